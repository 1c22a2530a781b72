/*
 * Shows the samples of a log or a reference as a chart with legend, toolbar and status line,
 * either in a tab of the report pages or as a window of its own. Samples and range are assigned
 * first; ShowLog or ShowReference then sets the source and notes, and ShowData lets m_man rebuild
 * the description that the chart reads. What the user does with notes, samples or the table goes
 * out through hooks that the owner may leave empty. Docking moves this same widget between tab
 * page and desktop, and m_ownPos, m_dragFloating and m_dockTimer tell the user's window moves from
 * the form's own.
 */
#include "ui/graphs/GraphFrm.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "graphs/LogReference.h"
#include "reports/ReportDataset.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/NotesDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SampleQueries.h"
#include "ui/FillArgs.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphDialogs.h"
#include "ui/graphs/GraphLegend.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

QHash<QString, QIcon>* g_styleIcons = nullptr;  // main thread

// The style's icon, made once: a style reads every size of an icon from its picture files each
// time it is asked, a fifth of the time a reference graph takes to open.
QIcon StyleIcon(const QStyle* style, QStyle::StandardPixmap which)
{
    if (!g_styleIcons) {
        g_styleIcons = new QHash<QString, QIcon>;
        // Icons hold pixmaps, which must not outlive the application object, so the cache is
        // deleted while that object is being destroyed. The null pointer makes a later call build
        // a new cache and register its routine again.
        qAddPostRoutine([] {
            delete g_styleIcons;
            g_styleIcons = nullptr;
        });
    }
    // The style's name is part of the key, so after a change of style the icons of the old one are
    // not handed out.
    const QString key = style->name() + QLatin1Char('/') + QString::number(int(which));
    auto it = g_styleIcons->constFind(key);
    if (it == g_styleIcons->constEnd())
        it = g_styleIcons->insert(key, style->standardIcon(which));
    return *it;
}

}  // namespace

// A prompt or dialogs object passed in is used but not owned; without dialogs the form makes and
// owns its own. The order matters: the legend made in CreateControls takes m_man, and ApplyTexts
// writes to widgets that CreateControls has made.
TGraphForm::TGraphForm(TAppSettings& settings, bool mainGraph, IUserPrompt* prompt, IGraphDialogs* dialogs, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_mainGraph(mainGraph), m_prompt(prompt), m_dialogs(dialogs),
      m_man(std::make_unique<TChartMan>())
{
    setObjectName(mainGraph ? QStringLiteral("GraphForm") : QStringLiteral("RefGraphForm"));
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<TGraphDialogs>(this);
        m_dialogs = m_ownDialogs.get();
    }
    m_man->AssignNotes(&m_notes);
    m_man->AssignNoteTypes(&m_settings.NoteAppearances);
    m_man->SetTestSwitch(m_settings.SwitchTest);
    CreateControls();
    setWindowIcon(StyleIcon(style(), mainGraph ? QStyle::SP_FileDialogContentsView : QStyle::SP_FileDialogInfoView));
    tbtnCreateRef->setVisible(mainGraph);
    ApplyTexts();
}

TGraphForm::~TGraphForm()
{
    m_chart->BeginUpdate();  // let go of the description without drawing the chart that goes
    // The members, m_man among them, are destroyed before QWidget deletes the child widgets. The
    // chart would otherwise outlive the description it points to.
    m_chart->SetDescription(nullptr);
}

// Without a prompt of its own the form asks for the program-wide one at each call.
IUserPrompt& TGraphForm::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }
IGraphDialogs& TGraphForm::Dialogs() const { return *m_dialogs; }

// Builds the widgets once and connects them. The texts stay empty here because ApplyTexts fills
// them in and repeats that when the language changes.
void TGraphForm::CreateControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* mid = new QHBoxLayout;
    mid->setSpacing(0);
    pnlStack = new QStackedWidget(this);
    lblPleaseWait = new QLabel(pnlStack);
    lblPleaseWait->setObjectName(QStringLiteral("lblPleaseWait"));
    lblPleaseWait->setAlignment(Qt::AlignCenter);
    m_chart = new TGraphChart(pnlStack);
    m_chart->TitleFor = [this](int a, int b) { return m_man->PaneTitle(a, b); };
    // The first page added to a QStackedWidget becomes the current one, so the waiting text shows
    // until ShowData switches to the chart.
    pnlStack->addWidget(lblPleaseWait);
    pnlStack->addWidget(m_chart);
    mid->addWidget(pnlStack, 1);

    tbarChart = new QToolBar(this);
    tbarChart->setObjectName(QStringLiteral("tbarChart"));
    tbarChart->setOrientation(Qt::Vertical);
    tbarChart->setIconSize(QSize(20, 20));
    auto act = [this](const char* name, QStyle::StandardPixmap icon, void (TGraphForm::*slot)()) {
        QAction* a = tbarChart->addAction(StyleIcon(style(), icon), QString());
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    btnDefaultView = act("btnDefaultView", QStyle::SP_BrowserReload, &TGraphForm::btnDefaultViewClick);
    btnZoomIn = act("btnZoomIn", QStyle::SP_ArrowUp, &TGraphForm::btnZoomInClick);
    btnZoomOut = act("btnZoomOut", QStyle::SP_ArrowDown, &TGraphForm::btnZoomOutClick);
    btnLeft = act("btnLeft", QStyle::SP_ArrowLeft, &TGraphForm::btnLeftClick);
    btnRight = act("btnRight", QStyle::SP_ArrowRight, &TGraphForm::btnRightClick);
    tbarChart->addSeparator();
    btnPrintGraph = tbarChart->addAction(StyleIcon(style(), QStyle::SP_DialogSaveButton), QString());
    btnPrintGraph->setObjectName(QStringLiteral("btnPrintGraph"));
    connect(btnPrintGraph, &QAction::triggered, this, [this] { btnPrintGraphClick(TPrintTarget::Printer); });
    // The button prints; its menu (and the main window's "Print Graph..." item) also offers
    // the preview and a PDF file, as the report table's "Print..." does.
    pmPrintGraph = CreatePrintMenu(this, QStringLiteral("pmPrintGraph"), QStringLiteral("actPrintGraph"),
                                   [this](TPrintTarget target) { btnPrintGraphClick(target); });
    btnPrintGraph->setMenu(pmPrintGraph);
    if (auto* b = qobject_cast<QToolButton*>(tbarChart->widgetForAction(btnPrintGraph)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnCreateRef = tbarChart->addAction(StyleIcon(style(), QStyle::SP_FileDialogNewFolder), QString());
    tbtnCreateRef->setObjectName(QStringLiteral("tbtnCreateRef"));
    // The hook is tested when the button is pressed, not here, so the owner can set it after the
    // form is made.
    connect(tbtnCreateRef, &QAction::triggered, this, [this] {
        if (OnCreateReference)
            OnCreateReference();
    });
    tbarChart->hide();
    mid->addWidget(tbarChart);
    root->addLayout(mid, 1);

    pnlStatus = new QWidget(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto* st = new QHBoxLayout(pnlStatus);
    st->setContentsMargins(6, 2, 6, 2);
    lblTimeStampAtCursor = new QLabel(pnlStatus);
    lblTimeStampAtCursor->setObjectName(QStringLiteral("lblTimeStampAtCursor"));
    lblTimeStampAtCursor->setTextFormat(Qt::RichText);
    lblTimeStampAtCursor->hide();
    btnStayOnTop = new QToolButton(pnlStatus);
    btnStayOnTop->setObjectName(QStringLiteral("btnStayOnTop"));
    btnStayOnTop->setCheckable(true);
    btnStayOnTop->setIcon(StyleIcon(style(), QStyle::SP_TitleBarShadeButton));
    connect(btnStayOnTop, &QToolButton::toggled, this, &TGraphForm::SetStayOnTop);
    tbAlphaBlend = new QSlider(Qt::Horizontal, pnlStatus);
    tbAlphaBlend->setObjectName(QStringLiteral("tbAlphaBlend"));
    tbAlphaBlend->setRange(0, 30);
    // Set before the signal is connected, so SetAlphaBlend does not run during construction.
    tbAlphaBlend->setValue(30);
    tbAlphaBlend->setFixedWidth(110);
    connect(tbAlphaBlend, &QSlider::valueChanged, this, &TGraphForm::SetAlphaBlend);
    st->addWidget(lblTimeStampAtCursor, 1);
    st->addWidget(btnStayOnTop);
    st->addWidget(tbAlphaBlend);
    root->addWidget(pnlStatus);

    actShowBreaks = new QAction(this);
    actShowBreaks->setObjectName(QStringLiteral("actShowBreaks"));
    connect(actShowBreaks, &QAction::triggered, this, &TGraphForm::actShowBreaksExecute);
    // A child of the chart that lies in no layout: ApplyTexts sizes it, and ShowData and
    // resizeEvent place it. Its click goes through actShowBreaks, so button and action do the
    // same.
    btnShowBreaks = new QPushButton(m_chart);
    btnShowBreaks->setObjectName(QStringLiteral("btnShowBreaks"));
    connect(btnShowBreaks, &QPushButton::clicked, actShowBreaks, &QAction::trigger);
    btnShowBreaks->hide();

    m_legend = new TGraphLegend(m_chart, m_man.get(), m_chart);
    m_legend->hide();
    m_legend->OnColorChanged = [this](int c) { StoreChannelColor(c); };
    m_legend->OnChannelSettings = [this](int c) {
        if (OnChannelSettings)
            OnChannelSettings(c);
    };

    pmChart = new QMenu(this);
    pmChart->setObjectName(QStringLiteral("pmChart"));
    auto item = [this](const char* name) {
        QAction* a = pmChart->addAction(QString());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actNoteAdd = item("actNoteAdd");
    actNoteDelete = item("actNoteDelete");
    actNoteEdit = item("actNoteEdit");
    pmChart->addSeparator();
    actGraphCopy = item("actGraphCopy");
    actGraphSaveAs = item("actGraphSaveAs");
    connect(actGraphCopy, &QAction::triggered, this, &TGraphForm::actGraphCopyExecute);
    connect(actGraphSaveAs, &QAction::triggered, this, &TGraphForm::actGraphSaveAsExecute);
    // Makes the handler for one note action. It keeps the address of the hook, not a copy, so a
    // hook set later is still found. The place comes from the "chartPos" property that
    // PreparePopup stored when the menu was opened.
    auto noteHook = [this](std::function<void(const TGraphCursorHit&)>* hook) {
        return [this, hook] {
            if (*hook)
                (*hook)(HitAt(pmChart->property("chartPos").toPoint()));
        };
    };
    connect(actNoteAdd, &QAction::triggered, this, noteHook(&OnNoteAdd));
    connect(actNoteEdit, &QAction::triggered, this, noteHook(&OnNoteEdit));
    connect(actNoteDelete, &QAction::triggered, this, noteHook(&OnNoteDelete));

    m_dockTimer = new QTimer(this);
    // Single shot and restarted by each move over the report pages, so it fires only when the
    // window has rested there for 300 ms.
    m_dockTimer->setSingleShot(true);
    m_dockTimer->setInterval(300);
    connect(m_dockTimer, &QTimer::timeout, this, &TGraphForm::DockIfDropped);

    // Lets eventFilter see the chart's own resizing, which moves a legend that is still at its
    // default place.
    m_chart->installEventFilter(this);
    connect(m_chart, &TGraphChart::CursorMoved, this, [this](int, const QPoint& pos) { ChartMouseMove(pos); });
    connect(m_chart, &TGraphChart::Clicked, this, &TGraphForm::ChartClick);
    // The highlighted gap does not survive a change of range; -1 means none.
    connect(m_chart, &TGraphChart::RangeChanged, this, [this] { m_highlightedGap = -1; });
}

// Saves the colour of one shown channel; c is its index among the shown channels. The matching
// channel of the source is found by ID, because positions in the two lists need not agree. A log's
// channel is saved whole, a reference's by its index in the source list together with the colour.
// A failure is reported in a message and does not leave this method.
void TGraphForm::StoreChannelColor(int c)
{
    // The colour belongs to the channel of the log (main.db) or of the reference (its file), so
    // it is there the next time either is shown.
    TGraphLogData& d = m_man->LogData();
    TChannels* source = d.SourceChannels();
    // An index out of range, no source or an unknown ID all give null, and then nothing is saved.
    TChannel* own = source && c >= 0 && c < d.Channels()->Count() ? source->FindByID(d.Channels()->Items(c)->ID()) : nullptr;
    if (!own)
        return;
    try {
        if (d.IsLog())
            TMainDBManager(m_settings.BasesDir).SaveChannel(own);
        else if (d.IsReference())
            TRefDBManager(m_settings.RefsDir()).SaveRefChannelColor(*d.Reference(), source->IndexOf(own), own->ChartColor());
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

// Sets the texts from the current language and can be repeated at any time after CreateControls.
// ShowReference calls it too, because the title of a reference graph is the name of the reference.
void TGraphForm::ApplyTexts()
{
    setWindowTitle(m_mainGraph ? _("Graph") : (LogData().IsReference() ? LogData().Reference()->Name : _("Reference")));
    lblPleaseWait->setText(_("Please wait..."));
    btnDefaultView->setToolTip(_("Reset view"));
    btnZoomIn->setToolTip(_("Zoom In"));
    btnZoomOut->setToolTip(_("Zoom Out"));
    btnLeft->setToolTip(_("Move Left"));
    btnRight->setToolTip(_("Move Right"));
    btnPrintGraph->setToolTip(_("Print Graph..."));
    ApplyPrintMenuTexts(pmPrintGraph);
    tbtnCreateRef->setToolTip(_("Create reference"));
    // The toolbar actions are made without text and take their tool tip as text, so this loop has
    // to follow the tool tips above.
    for (QAction* a : tbarChart->actions())
        a->setText(a->toolTip());
    btnStayOnTop->setToolTip(_("Stay on top"));
    tbAlphaBlend->setToolTip(_("Level of window transparency"));
    actShowBreaks->setText(_("&Breaks"));
    btnShowBreaks->setText(actShowBreaks->text());
    // No layout sizes this button, so it must be fitted to the new text by hand.
    btnShowBreaks->adjustSize();
    actNoteAdd->setText(_("Add note..."));
    actNoteDelete->setText(_("Delete note"));
    actNoteEdit->setText(_("Edit note..."));
    actGraphCopy->setText(_("Copy"));
    actGraphSaveAs->setText(_("Save As..."));
    m_legend->ApplyTexts();
    // The tab repeats the window title. While the form floats, its page is not among the tabs and
    // indexOf gives -1.
    if (m_tabs && m_tabPage) {
        const int i = m_tabs->indexOf(m_tabPage);
        if (i >= 0)
            m_tabs->setTabText(i, windowTitle());
    }
    lblTimeStampAtCursor->setText(TimeAtCursorText(m_man->Description().Times, m_chart->CursorPoint()));
}

// The form keeps only the pointer, so the dataset must stay alive as long as it is assigned.
// Nothing is drawn here; ShowData does that.
void TGraphForm::AssignSamples(const TReportDataset* samples)
{
    m_samples = samples;
    m_man->AssignSamples(samples);
}

void TGraphForm::AssignReportRange(const TReportRange* range)
{
    m_range = range;
    m_man->AssignReportRange(range);
}

// Shows a log with the notes stored in its configuration folder. The old notes are cleared first,
// so a log without a notes file does not show those of the log before. If reading the notes
// throws, the user gets a message and the graph is still drawn.
void TGraphForm::ShowLog(TGroupLog* log)
{
    m_man->LogData().SetLog(log);
    m_notes.clear();
    const QString notesFile = QDir(log->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName));
    if (QFileInfo::exists(notesFile)) {
        try {
            TNotesDBManager(notesFile).OpenNotes(m_notes);
        } catch (const std::exception& e) {
            Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        }
    }
    ShowData();
}

// The notes come from the caller and are put into m_notes, the list whose address m_man was given
// in the constructor. ApplyTexts comes last, as the title needs the new reference.
void TGraphForm::ShowReference(TLogReference* ref, const TGraphNotes& notes)
{
    m_man->LogData().SetReference(ref);
    m_notes = notes;
    ShowData();
    ApplyTexts();
}

// Rebuilds the description and brings chart, legend and toolbar in line with it. ShowLog and
// ShowReference end here after setting the source.
void TGraphForm::ShowData()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Asked before Rebuild, so that the answer tells of the change that led here, whatever the
    // rebuild does to that state.
    const bool sourceChanged = m_man->LogData().SourceChanged();
    const TChartDescription& d = m_man->Rebuild();
    // Series, legend states and the legend's room are set first; the chart is laid out and
    // drawn once at the end.
    m_chart->BeginUpdate();
    // Guards run in reverse order and also when something throws: the chart is drawn first, then
    // the normal cursor comes back. Everything set up to the end of the method is thus covered by
    // one drawing.
    auto endUpdate = qScopeGuard([this] { m_chart->EndUpdate(); });
    // Another source has other channels, so the per-channel views start afresh and the legend is
    // built anew. With the same source, views and legend states are kept and only the captions are
    // refreshed.
    if (sourceChanged) {
        for (TChannelView& v : m_chart->Views())
            v = TChannelView();
        m_chart->SetDescription(&d);
        m_legend->Setup(m_man->SetupLegend());
        PlaceLegend();
    } else {
        m_chart->SetDescription(&d);
        m_chart->Highlight = false;
        m_legend->ReapplyStates();
        m_legend->RefreshCaptions();
    }
    pnlStack->setCurrentWidget(m_chart);
    m_chart->setEnabled(d.Enabled);
    m_legend->setEnabled(d.Enabled);
    tbarChart->setEnabled(d.Enabled);
    // A disabled description has no graph to offer, so the chart shows its title instead.
    if (!d.Enabled)
        m_chart->SetTitle(d.Title);
    lblTimeStampAtCursor->show();
    tbarChart->show();
    btnShowBreaks->setVisible(m_settings.SwitchTest);
    btnShowBreaks->move(m_chart->width() - btnShowBreaks->width() - 6, 4);
    m_highlightedGap = -1;
}

// Empties the form. The description is withdrawn from the chart before the drawing, and the hidden
// toolbar also makes ChartClick ignore clicks until ShowData shows it again.
void TGraphForm::ClearGraph()
{
    m_man->LogData().Clear();
    m_notes.clear();
    m_chart->SetDescription(nullptr);
    m_chart->SetTitle(QString());
    m_chart->replot();
    m_legend->hide();
    lblTimeStampAtCursor->hide();
    tbarChart->hide();
}

// --- view ------------------------------------------------------------------------------------

void TGraphForm::SetRange(TPointRange r) { m_chart->SetRange(r); }

// Clears the fixed flag of each channel's view and then shows the whole range, from 0 to the
// number of points.
void TGraphForm::btnDefaultViewClick()
{
    for (TChannelView& v : m_chart->Views())
        v.Fixed = false;
    m_chart->SetRange({0, m_man->Description().PointCount});
}

void TGraphForm::btnZoomInClick() { SetRange(ZoomInRange(m_chart->Range())); }
void TGraphForm::btnZoomOutClick() { SetRange(ZoomOutRange(m_chart->Range())); }
void TGraphForm::btnLeftClick() { SetRange(MoveRange(m_chart->Range(), false)); }
void TGraphForm::btnRightClick() { SetRange(MoveRange(m_chart->Range(), true)); }

// Docked, window() is the main window; floating, it is this form.
bool TGraphForm::IsForeground() const { return window()->isActiveWindow(); }

// Tells what lies under a chart position: always the position, with data also the nearest point,
// and a channel only if its curve is at most 4 away. Otherwise the channel keeps its default.
TGraphCursorHit TGraphForm::HitAt(const QPoint& pos) const
{
    TGraphCursorHit h;
    h.Pos = pos;
    const int n = m_man->Description().PointCount;
    // Needed before the clamp: with no points its upper bound would be -1, below the lower one,
    // which std::clamp does not allow.
    if (n == 0)
        return h;
    // Positions beside the data give the first or last point: with n = 100, an index of 104
    // becomes 99 and -3 becomes 0.
    h.PointIndex = std::clamp(m_chart->PointAt(pos.x()), 0, n - 1);
    double dist = 0;
    const int c = m_chart->NearestChannel(pos, h.PointIndex, &dist);
    if (c >= 0 && dist <= 4)
        h.Channel = c;
    return h;
}

// Follows the mouse with cursor line, time text and pointer shape. Nothing happens while the
// window is inactive, so passing over it takes no focus from another window.
void TGraphForm::ChartMouseMove(const QPoint& pos)
{
    if (!IsForeground())
        return;
    if (!(QGuiApplication::mouseButtons() & Qt::RightButton))
        m_chart->setFocus();
    const TChartDescription& d = m_man->Description();
    const int a = m_chart->PointAt(pos.x());
    // Beside the data the marker stays at the last point, while the time text below is made from
    // the index really found.
    int marker = m_chart->CursorPoint();
    if (a >= 0 && a < d.PointCount) {
        marker = a;
        if (m_chart->ShowBreaks && !d.Gaps.empty())
            m_highlightedGap = m_chart->GapAt(a);
    }
    m_chart->SetCursor(pos.x(), marker, m_highlightedGap);
    lblTimeStampAtCursor->setText(TimeAtCursorText(d.Times, a));
    const TGraphCursorHit hit = HitAt(pos);
    // The hand marks what a click can act on: a curve within reach or a note that the owner's hook
    // reports.
    const bool hand = hit.Channel >= 0 || (NoteAtCursor && NoteAtCursor(hit));
    m_chart->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Offers adding where there is no note, and editing and deleting where there is one, each only if
// its hook is set.
void TGraphForm::PreparePopup(const QPoint& pos)
{
    const bool note = NoteAtCursor && NoteAtCursor(HitAt(pos));
    actNoteAdd->setEnabled(!note && OnNoteAdd);
    actNoteEdit->setEnabled(note && OnNoteEdit);
    actNoteDelete->setEnabled(note && OnNoteDelete);
    // popup() returns before an item is chosen, so the position is kept on the menu for the note
    // handlers.
    pmChart->setProperty("chartPos", pos);
}

void TGraphForm::ChartClick(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    // The toolbar is hidden until ShowData has run and again after ClearGraph, so this also keeps
    // clicks off an empty chart.
    if (tbarChart->isHidden() || !m_man->Description().Enabled)
        return;
    if (button == Qt::RightButton) {
        PreparePopup(pos);
        pmChart->popup(m_chart->mapToGlobal(pos));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const TGraphCursorHit hit = HitAt(pos);
    // Comes before the Ctrl branch, so the clicked sample is already reported when the table is
    // opened.
    if (m_mainGraph && OnSampleClicked)
        OnSampleClicked(hit.PointIndex);
    // A Ctrl click ends here, also in a reference graph, so it changes neither legend nor notes.
    if (modifiers & Qt::ControlModifier) {
        if (m_mainGraph && OnShowTable)
            OnShowTable();
        return;
    }
    m_legend->ChartClicked(hit.Channel);
    // Only a click inside a note's box opens its editor.
    if (OnNoteEdit && m_chart->NoteMarkAt(pos) >= 0)
        OnNoteEdit(hit);
}

// Moves the marker to a row of the sample table, the opposite way to OnSampleClicked. Rows outside
// the data, such as -1, are ignored.
void TGraphForm::SamplesCursorMoved(int row)
{
    const TChartDescription& d = m_man->Description();
    if (row < 0 || row >= d.PointCount)
        return;
    // There is no mouse position here, so -1 is passed for x and only the point index is given.
    m_chart->SetCursor(-1, row, m_highlightedGap);
    if (CenterOnSelect && CenterOnSelect()) {
        const TPointRange r = m_chart->Range();
        // Rows count from 0 and the helper gets row + 1. Only the start of the range moves; its
        // width, and so the zoom, stays.
        const int from = TChartMan::CenteredRangeStart(row + 1, r.From, r.To);
        SetRange({from, from + r.Width()});
    }
}

// --- window ----------------------------------------------------------------------------------

void TGraphForm::SetAlphaBlend(int position)
{
    // Each slider step adds 5 to the alpha: 0 gives 105, 15 gives 180 and 30 gives 255. Even the
    // lowest position leaves the window about 41 percent opaque.
    const int alpha = static_cast<int>(RoundHalfEven(position * 150.0 / 30.0)) + 105;
    if (isWindow())
        setWindowOpacity(alpha / 255.0);
}

void TGraphForm::SetStayOnTop(bool on)
{
    if (!isWindow())
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing window flags hides a window in Qt, so it has to be shown again.
    show();
}

bool TGraphForm::IsDocked() const { return !isWindow(); }

// Moves the form into its tab of the report pages, making the page on the first call and using it
// again later. It also runs when the form is already docked.
void TGraphForm::DockIntoMain()
{
    if (!m_tabs)
        return;
    if (!m_tabPage) {
        m_tabPage = new QWidget;
        m_tabPage->setObjectName(m_mainGraph ? QStringLiteral("tsRepGraph") : QStringLiteral("tsRefGraph"));
        auto* l = new QVBoxLayout(m_tabPage);
        l->setContentsMargins(0, 0, 0, 0);
        // Installed together with the page, so only once; eventFilter needs it to notice the tab
        // being dragged out.
        m_tabs->tabBar()->installEventFilter(this);
    }
    // Must be read before the flags and parent change, since afterwards the form is no window any
    // more.
    const bool wasFloating = isWindow();
    // A waiting drop or a running drag would otherwise still act on the form after it is docked.
    m_dockTimer->stop();
    m_dragFloating = false;
    setWindowFlags(Qt::Widget);
    setParent(m_tabPage);
    m_tabPage->layout()->addWidget(this);
    int i = m_tabs->indexOf(m_tabPage);
    if (i < 0) {
        const QIcon icon = windowIcon();
        // The main graph takes the second place among the tabs, while reference graphs go to the
        // end and get a close button.
        i = m_mainGraph ? m_tabs->insertTab(1, m_tabPage, icon, windowTitle()) : m_tabs->addTab(m_tabPage, icon, windowTitle());
        if (!m_mainGraph) {
            auto* close = new QToolButton(m_tabs->tabBar());
            close->setObjectName(QStringLiteral("btnCloseTab"));
            close->setAutoRaise(true);
            close->setIcon(StyleIcon(style(), QStyle::SP_TitleBarCloseButton));
            close->setIconSize(QSize(10, 10));
            connect(close, &QToolButton::clicked, this, [this] {
                // Closing the tab releases the reference graph.
                if (OnClosed)
                    OnClosed(this);
                // Deletion is deferred because this runs inside the click of a button on the tab
                // bar. OnClosed comes first, while the form still exists in full.
                deleteLater();
                if (m_tabPage)
                    m_tabPage->deleteLater();
            });
            m_tabs->tabBar()->setTabButton(i, QTabBar::RightSide, close);
        }
    }
    // Transparency and staying on top apply only to a window, so both are put away while docked.
    setWindowOpacity(1.0);
    tbAlphaBlend->hide();
    btnStayOnTop->hide();
    show();
    // A form that was a window brings its tab to the front; one that was already docked leaves the
    // current tab alone.
    if (wasFloating)
        m_tabs->setCurrentWidget(m_tabPage);
    emit Docked();
}

// Makes a window of the docked form, with the cursor near its upper left corner. Does nothing if
// it is a window already.
void TGraphForm::Undock(const QPoint& globalPos)
{
    if (isWindow())
        return;
    // Taken before the form leaves its layout, so the window gets the size the graph had in the
    // tab.
    const QSize size = this->size();
    if (m_tabs && m_tabPage) {
        const int i = m_tabs->indexOf(m_tabPage);
        if (i >= 0)
            m_tabs->removeTab(i);
    }
    setParent(nullptr);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(size);
    // A cursor at (500, 300) puts the window at (440, 288). The position is stored before move(),
    // so that moveEvent knows it as the form's own and does not start docking.
    m_ownPos = globalPos - QPoint(60, 12);
    move(m_ownPos);
    tbAlphaBlend->setValue(tbAlphaBlend->maximum());
    // Set directly as well, because a slider already at its maximum sends no signal.
    setWindowOpacity(1.0);
    tbAlphaBlend->show();
    btnStayOnTop->show();
    btnStayOnTop->setChecked(false);
    show();
    activateWindow();
    emit Undocked();
}

// Closing a floating graph returns it to its tab. Only a reference graph closed with Ctrl held is
// really released, and its owner is told before the deferred deletion.
void TGraphForm::closeEvent(QCloseEvent* event)
{
    if (!m_mainGraph && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        event->accept();
        if (OnClosed)
            OnClosed(this);
        deleteLater();
        return;
    }
    event->ignore();
    if (m_tabs)
        QTimer::singleShot(0, this, &TGraphForm::DockIntoMain);
}

void TGraphForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A graph window does not stay minimized; the state is taken back once this event has been
    // handled.
    if (event->type() == QEvent::WindowStateChange && isWindow() && isMinimized())
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
    if (event->type() == QEvent::LanguageChange)
        ApplyTexts();
}

void TGraphForm::keyPressEvent(QKeyEvent* event)
{
    // Compares the typed text, so only a lower-case "b" switches the breaks; all other keys go on
    // to QWidget.
    if (event->text() == QLatin1String("b")) {
        actShowBreaksExecute();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TGraphForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager moves a window dragged by its title bar without telling when the
    // button goes up: the window docks once it rests with the cursor over the report pages.
    if (!isWindow() || !isVisible() || m_dragFloating || pos() == m_ownPos)
        return;
    // Each move over the pages starts the 300 ms again, and leaving them cancels the docking.
    if (OverDockArea(QCursor::pos()))
        m_dockTimer->start();
    else
        m_dockTimer->stop();
}

// True for a screen position over the tab widget, tabs and page included. It is false without
// visible tabs or if the tabs belong to this very window.
bool TGraphForm::OverDockArea(const QPoint& globalPos) const
{
    if (!m_tabs || !m_tabs->isVisible() || m_tabs->window() == this)
        return false;
    return QRect(m_tabs->mapToGlobal(QPoint(0, 0)), m_tabs->size()).contains(globalPos);
}

// The timer's end. The cursor is checked again, because it may have left the pages while the
// window rested.
void TGraphForm::DockIfDropped()
{
    if (!isWindow() || !OverDockArea(QCursor::pos()))
        return;
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        m_dockTimer->start();  // still held where the platform tells: wait for the drop
        return;
    }
    DockIntoMain();
}

void TGraphForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    btnShowBreaks->move(std::max(0, m_chart->width() - btnShowBreaks->width() - 6), 4);
    // A legend the user has moved is kept within reach: in a chart 800 wide and 600 high, a legend
    // 150 wide may go to x = 650 and y = 580. The inner max keeps the upper bound from falling
    // below 0 when the chart is smaller than the legend.
    if (m_legend->isVisible() && m_legend->Moved) {
        QPoint p = m_legend->pos();
        p.setX(std::clamp(p.x(), 0, std::max(0, m_chart->width() - m_legend->width())));
        p.setY(std::clamp(p.y(), 0, std::max(0, m_chart->height() - 20)));
        m_legend->move(p);
    }
}

void TGraphForm::PlaceLegend()
{
    // isHidden, not isVisible: the graph's tab may not be the current one yet.
    if (m_legend->Moved || m_legend->isHidden()) {
        m_chart->RightReserve = 0;
        return;
    }
    // Example: a legend 150 wide in a chart 800 wide reserves 160, so the plot ends at 640. The
    // legend stands at 646, with 4 left to the edge.
    m_chart->RightReserve = m_legend->width() + 10;
    m_legend->move(std::max(0, m_chart->width() - m_legend->width() - 4), 34);
    m_chart->ApplyViews();
}

// Watches the chart for resizing and the tab bar for our tab being dragged out and dropped.
// Returning true keeps an event from its widget, which is done only while the drag moves the
// window.
bool TGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps an unmoved legend at the right edge, at the same place PlaceLegend gives it. A moved
    // one is handled in resizeEvent.
    if (watched == m_chart && event->type() == QEvent::Resize && !m_legend->Moved && !m_legend->isHidden())
        m_legend->move(std::max(0, m_chart->width() - m_legend->width() - 4), 34);
    // Dragging our tab out of the report tabs makes a window of it. Only mouse events look
    // at the tab widget: others (focus changes) come while it is being destroyed, when it is
    // no QTabWidget any more.
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (mouse && m_tabs && watched == m_tabs->tabBar() && m_tabPage) {
        QTabBar* bar = m_tabs->tabBar();
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            m_tabDragging = me->button() == Qt::LeftButton && bar->tabAt(me->pos()) == m_tabs->indexOf(m_tabPage);
            m_tabPressPos = me->pos();
        } else if (event->type() == QEvent::MouseMove && m_dragFloating) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Stored before move(), as in Undock, so that moveEvent takes it for the form's own
            // move.
            m_ownPos = me->globalPosition().toPoint() - m_dragOffset;
            move(m_ownPos);
            return true;
        } else if (event->type() == QEvent::MouseMove && m_tabDragging) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Only the vertical way counts, so sliding along the bar stays with the tab bar: with
            // a bar 30 high, the mouse must go more than 40 up or down.
            if (std::abs(me->pos().y() - m_tabPressPos.y()) > bar->height() + 10) {
                m_tabDragging = false;
                const QPoint global = me->globalPosition().toPoint();
                Undock(global);
                // The tab bar keeps the mouse: the new window follows it until the release.
                m_dragFloating = true;
                // Distance from the window's corner to the cursor, measured after Undock has
                // placed the window, so the window keeps its place under the mouse.
                m_dragOffset = global - pos();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_tabDragging = false;
            if (m_dragFloating) {
                m_dragFloating = false;
                // Let go over the report pages: back into its tab.
                if (OverDockArea(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
                    DockIntoMain();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

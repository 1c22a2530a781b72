/*
 * Builds the report page, captions it, and rearranges it when its width or its texts change.
 * Construction has a fixed order: the widgets first, then the two menus, then RetranslateUI, which
 * finds many menu items by their position and so depends on the order in which they were added.
 * The omit-samples controls write to the shared settings and then redraw themselves from them, so
 * the settings stay the one source of that state. Resizing and new texts both lead to
 * ArrangeForWidth, which moves existing widgets between layouts instead of creating new ones.
 */
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportFrameShared.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "storage/DBManager.h"
#include "ui/FillArgs.h"
#include "ui/reports/ReportDialogs.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/reports/TimeLine.h"
#include "ui/widgets/CollapsiblePanel.h"
#include "ui/widgets/ElideLabel.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace reportframe;

namespace reportframe {

// "%.0n": the integer with the locale's thousands separators.
QString NumText(qint64 v)
{
    // Separators go in from the right, so the positions still to come do not shift. 1234567 gets
    // one at 4 and one at 1 and becomes 1,234,567 where the separator is a comma; 123 starts at 0
    // and gets none. The sign is put on last and so never counts as a digit.
    const QChar sep = TFormatSettings::System().ThousandSeparator;
    QString digits = QString::number(v < 0 ? -v : v);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return v < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace reportframe

namespace {
// The omit button's pictures: 0 every sample (off), 1..6 the display styles.
QIcon OmitImage(int index)
{
    // Entry 0 stands for "off", so display style s is found at s + 1.
    static const char* const marks[] = {"1:1", "AVG", "REAL", "MAX", "MIN", "M-M", "EXT"};
    QPixmap pm(34, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(index == 0 ? QColor(140, 148, 160) : QColor(40, 110, 200));
    p.drawRoundedRect(QRectF(0.5, 0.5, 33, 17), 4, 4);
    QFont f;
    // A pixel size, not a point size, keeps the text within the 18-pixel picture at any screen
    // resolution.
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 34, 18), Qt::AlignCenter, QString::fromLatin1(marks[std::clamp(index, 0, 6)]));
    return QIcon(pm);
}

// A padlock for the lock button (no picture files in the tree for it).
QIcon LockImage()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 80, 95), 2));
    // Qt counts arc angles in sixteenths of a degree: 180 * 16 is the upper half circle. The two
    // lines below lengthen its ends to 8, just inside the body, which starts at 7.5 and is drawn
    // over them.
    p.drawArc(QRectF(4, 1.5, 8, 9), 0, 180 * 16);
    p.drawLine(QPointF(4, 6), QPointF(4, 8));
    p.drawLine(QPointF(12, 6), QPointF(12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 80, 95));
    p.drawRoundedRect(QRectF(2, 7.5, 12, 8), 1.5, 1.5);
    return QIcon(pm);
}

// Entry c - 1 belongs to menu code c, 1 to 12. RetranslateUI does the translation when it sets the
// captions.
const char* const SinceSelected[] = {N_("1 year"),   N_("6 months"), N_("3 months"), N_("1 month"),
                                     N_("2 weeks"),  N_("1 week"),   N_("3 days"),   N_("24 hours"),
                                     N_("12 hours"), N_("4 hours"),  N_("1 hour"),   N_("15 minutes")};
// Same order and length as SinceSelected, because one loop index reads both tables.
const char* const SinceLast[] = {N_("Last year"),     N_("Last 6 months"), N_("Last 3 months"), N_("Last month"),
                                 N_("Last 2 weeks"),  N_("Last week"),     N_("Last 3 days"),   N_("Last 24 hours"),
                                 N_("Last 12 hours"), N_("Last 4 hours"),  N_("Last hour"),     N_("Last 15 minutes")};
}  // namespace

// --- the frame -----------------------------------------------------------------------------

TReportFrame::TReportFrame(TAppSettings& settings, TMeasData* meas, IUserPrompt* prompt, IReportDialogs* dialogs,
                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_meas(meas), m_prompt(prompt), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportFrame"));
    // A dataset or dialogs passed in stay the caller's; for a null pointer the frame makes and
    // owns its own. This has to happen before CreateControls, which builds the table model on
    // *m_meas.
    if (!m_meas) {
        m_ownMeas = std::make_unique<TMeasData>();
        m_meas = m_ownMeas.get();
    }
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<TReportDialogs>(this);
        m_dialogs = m_ownDialogs.get();
    }
    CreateControls();
    CreateTimeLineMenu();
    CreateOmitMenu();
    RetranslateUI();  // also sets the omit button from the settings
    gbFilterTime->setEnabled(false);
}

// Members are destroyed before QWidget deletes the children, so without this step the grid would
// still hold a model whose dataset is gone.
TReportFrame::~TReportFrame()
{
    // The table reads the dataset until the end; the dataset may be ours.
    dbgrReport->setModel(nullptr);
}

// Without a prompt of its own the frame asks UserPrompt() at each call instead of keeping the
// result.
IUserPrompt& TReportFrame::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

// Creates the widgets without captions, which RetranslateUI adds. The signals are connected at the
// end, so that setting up a control does not run its handler.
void TReportFrame::CreateControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    // "Data filtering": the time filter left, the "Advanced" panel right.
    pnlMeasFilter = new TCollapsiblePanel(this);
    pnlMeasFilter->setObjectName(QStringLiteral("pnlMeasFilter"));
    // Side by side where the width allows, else "Advanced" goes below (ArrangeForWidth).
    auto* filterRow = new QBoxLayout(QBoxLayout::LeftToRight);
    filterRow->setSpacing(8);
    pnlMeasFilter->ContentLayout()->addLayout(filterRow);
    m_filterRow = filterRow;

    gbFilterTime = new QGroupBox(pnlMeasFilter);
    gbFilterTime->setObjectName(QStringLiteral("gbFilterTime"));
    auto* ft = new QVBoxLayout(gbFilterTime);
    ft->setSpacing(4);
    lblMeasSelection = new TElideLabel(gbFilterTime);
    lblMeasSelection->setObjectName(QStringLiteral("lblMeasSelection"));
    QFont selFont = lblMeasSelection->font();
    selFont.setBold(true);
    lblMeasSelection->setFont(selFont);
    ft->addWidget(lblMeasSelection);

    // One row of the three when wide; the selected samples on a row of their own when narrow
    // (ArrangeForWidth). They never wrap: a wrapped label's height is not known to the layouts.
    m_infoGrid = new QGridLayout;
    m_infoGrid->setHorizontalSpacing(18);
    m_infoGrid->setVerticalSpacing(2);
    lblTLLoggingPeriod = new QLabel(gbFilterTime);
    lblTLLoggingPeriod->setObjectName(QStringLiteral("lblTLLoggingPeriod"));
    lblTLTotalSamples = new QLabel(gbFilterTime);
    lblTLTotalSamples->setObjectName(QStringLiteral("lblTLTotalSamples"));
    lblTLSelectedSamples = new QLabel(gbFilterTime);
    lblTLSelectedSamples->setObjectName(QStringLiteral("lblTLSelectedSamples"));
    for (QLabel* l : {lblTLLoggingPeriod, lblTLTotalSamples, lblTLSelectedSamples})
        l->setTextFormat(Qt::RichText);
    m_infoGrid->addWidget(lblTLLoggingPeriod, 0, 0);
    m_infoGrid->addWidget(lblTLTotalSamples, 0, 1);
    m_infoGrid->addWidget(lblTLSelectedSamples, 0, 2);
    // The empty fourth column takes the spare width, so the three labels stay together at the
    // left.
    m_infoGrid->setColumnStretch(3, 1);
    ft->addLayout(m_infoGrid);

    TimeLine = new TTimeLine(gbFilterTime);
    TimeLine->setObjectName(QStringLiteral("TimeLine"));
    TimeLine->setToolTip(QString());
    ft->addWidget(TimeLine);

    // Pickers at the ends, earlier/later with the selection length centred between them.
    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(6);
    m_pickRow = pickRow;
    auto makePicker = [this](const char* name) {
        auto* d = new QDateTimeEdit(gbFilterTime);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setCalendarPopup(true);
        // Measured in the picker's own font with a text of the same length as the display format,
        // plus a fixed allowance, so date and time are not cut off.
        d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 44);
        return d;
    };
    dtpStartDateTime = makePicker("dtpStartDateTime");
    dtpEndDateTime = makePicker("dtpEndDateTime");
    pnlTLCenterButtons = new QWidget(gbFilterTime);
    pnlTLCenterButtons->setObjectName(QStringLiteral("pnlTLCenterButtons"));
    auto* cb = new QHBoxLayout(pnlTLCenterButtons);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(6);
    btnEarlierPeriod = new QToolButton(pnlTLCenterButtons);
    btnEarlierPeriod->setObjectName(QStringLiteral("btnEarlierPeriod"));
    btnEarlierPeriod->setArrowType(Qt::LeftArrow);
    btnLaterPeriod = new QToolButton(pnlTLCenterButtons);
    btnLaterPeriod->setObjectName(QStringLiteral("btnLaterPeriod"));
    btnLaterPeriod->setArrowType(Qt::RightArrow);
    lblSelectedTimeRange = new QLabel(pnlTLCenterButtons);
    lblSelectedTimeRange->setObjectName(QStringLiteral("lblSelectedTimeRange"));
    lblSelectedTimeRange->setTextFormat(Qt::RichText);
    lblSelectedTimeRange->setAlignment(Qt::AlignCenter);

    cb->addWidget(btnEarlierPeriod);
    cb->addWidget(lblSelectedTimeRange);
    cb->addWidget(btnLaterPeriod);
    // A child of the group and not of the centre panel: the lock stays beside the end picker when
    // ArrangeForWidth moves the centre panel to another row.
    btnLockTimeRange = new QToolButton(gbFilterTime);
    btnLockTimeRange->setObjectName(QStringLiteral("btnLockTimeRange"));
    btnLockTimeRange->setCheckable(true);
    btnLockTimeRange->setIcon(LockImage());
    btnLockTimeRange->setIconSize(QSize(16, 16));
    // The order counts: with the start picker at 0 and a stretch at 1, the centre panel has index
    // 2, and ArrangeForWidth puts it back at that index.
    pickRow->addWidget(dtpStartDateTime);
    pickRow->addStretch(1);
    pickRow->addWidget(pnlTLCenterButtons);
    pickRow->addStretch(1);
    pickRow->addWidget(btnLockTimeRange);
    pickRow->addWidget(dtpEndDateTime);
    ft->addLayout(pickRow);
    // Where the pickers need the whole row, the selection length goes on a row of its own.
    m_centerRow = new QHBoxLayout;
    // Two stretches and nothing between them while the frame is wide. The centre panel is inserted
    // at index 1 and so stands in the middle.
    m_centerRow->addStretch(1);
    m_centerRow->addStretch(1);
    ft->addLayout(m_centerRow);
    filterRow->addWidget(gbFilterTime, 1);

    // "Advanced": automatic generation, the omit-samples mode, "Generate".
    pnlGenerateAdw = new QGroupBox(pnlMeasFilter);
    pnlGenerateAdw->setObjectName(QStringLiteral("pnlGenerateAdw"));
    auto* adw = new QBoxLayout(QBoxLayout::TopToBottom, pnlGenerateAdw);
    adw->setSpacing(6);
    m_adwLayout = adw;
    chbAutoGenerate = new QCheckBox(pnlGenerateAdw);
    chbAutoGenerate->setObjectName(QStringLiteral("chbAutoGenerate"));
    btnOmitSamplesMode = new QToolButton(pnlGenerateAdw);
    btnOmitSamplesMode->setObjectName(QStringLiteral("btnOmitSamplesMode"));
    btnOmitSamplesMode->setCheckable(true);
    // A click on the button itself switches the mode on or off; its arrow opens the menu of
    // styles.
    btnOmitSamplesMode->setPopupMode(QToolButton::MenuButtonPopup);
    btnOmitSamplesMode->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnOmitSamplesMode->setIconSize(QSize(34, 18));
    btnOmitSamplesMode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    actGenerateDBGrid = new QAction(this);
    actGenerateDBGrid->setObjectName(QStringLiteral("actGenerateDBGrid"));
    btnGenerate = new QPushButton(pnlGenerateAdw);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    btnGenerate->setMinimumHeight(34);
    QFont gf = btnGenerate->font();
    gf.setBold(true);
    btnGenerate->setFont(gf);
    btnGenerate->setEnabled(false);
    adw->addWidget(chbAutoGenerate);
    adw->addWidget(btnOmitSamplesMode);
    adw->addStretch(1);
    adw->addWidget(btnGenerate);
    // Holds in the side-by-side arrangement; ArrangeForWidth lifts it when the panel moves below.
    pnlGenerateAdw->setFixedWidth(kAdvancedWidth);
    filterRow->addWidget(pnlGenerateAdw);
    root->addWidget(pnlMeasFilter);

    // The progress row of a running generation, hidden otherwise.
    pnlGenerateProgress = new QWidget(this);
    pnlGenerateProgress->setObjectName(QStringLiteral("pnlGenerateProgress"));
    auto* pr = new QHBoxLayout(pnlGenerateProgress);
    pr->setContentsMargins(6, 0, 6, 0);
    lblGenerateProgress = new QLabel(pnlGenerateProgress);
    lblGenerateProgress->setObjectName(QStringLiteral("lblGenerateProgress"));
    pbGenerate = new QProgressBar(pnlGenerateProgress);
    pbGenerate->setObjectName(QStringLiteral("pbGenerate"));
    // The bar counts in thousandths, while %p shows whole percent: a value of 370 reads 37 %.
    pbGenerate->setRange(0, 1000);
    pbGenerate->setFormat(QStringLiteral("%p %"));
    btnCancelGenerate = new QPushButton(pnlGenerateProgress);
    btnCancelGenerate->setObjectName(QStringLiteral("btnCancelGenerate"));
    pr->addWidget(lblGenerateProgress);
    pr->addWidget(pbGenerate, 1);
    pr->addWidget(btnCancelGenerate);
    pnlGenerateProgress->hide();
    root->addWidget(pnlGenerateProgress);

    // The report pages: the table page first; the graph docks beside it later.
    pgcReport = new QTabWidget(this);
    pgcReport->setObjectName(QStringLiteral("pgcReport"));
    // Created without a parent because addTab hands the page over to the tab widget.
    tsRepTable = new QWidget;
    tsRepTable->setObjectName(QStringLiteral("tsRepTable"));
    pnlDBGrid = new QWidget(tsRepTable);
    pnlDBGrid->setObjectName(QStringLiteral("pnlDBGrid"));
    auto* tl = new QVBoxLayout(tsRepTable);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(pnlDBGrid);
    auto* gl = new QVBoxLayout(pnlDBGrid);
    gl->setContentsMargins(6, 6, 6, 6);
    gl->setSpacing(6);
    lblReport = new TElideLabel(pnlDBGrid);
    lblReport->setObjectName(QStringLiteral("lblReport"));
    QFont rf = lblReport->font();
    rf.setBold(true);
    lblReport->setFont(rf);
    gl->addWidget(lblReport);
    lblReportNotice = new QLabel(pnlDBGrid);
    lblReportNotice->setObjectName(QStringLiteral("lblReportNotice"));
    lblReportNotice->setTextFormat(Qt::PlainText);
    lblReportNotice->setWordWrap(true);
    // With its width ignored, a long notice wraps instead of raising the layout's minimum width,
    // from which ArrangeForWidth takes the switching point.
    lblReportNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblReportNotice->setStyleSheet(QStringLiteral("QLabel { background: #fff4ce; border: 1px solid #e0c36a; padding: 4px; }"));
    lblReportNotice->hide();
    gl->addWidget(lblReportNotice);
    dbgrReport = new TReportGrid(pnlDBGrid);
    dbgrReport->setObjectName(QStringLiteral("dbgrReport"));
    m_model = new TReportTableModel(*m_meas, this);
    dbgrReport->setModel(m_model);
    gl->addWidget(dbgrReport, 1);
    auto* btnRow = new QHBoxLayout;
    btnExportToFile = new QPushButton(pnlDBGrid);
    btnExportToFile->setObjectName(QStringLiteral("btnExportToFile"));
    btnExportToFile->setEnabled(false);
    btnPrintTable = new QPushButton(pnlDBGrid);
    btnPrintTable->setObjectName(QStringLiteral("btnPrintTable"));
    btnPrintTable->setEnabled(false);
    btnPrintTable->setMenu(CreatePrintMenu(btnPrintTable, QStringLiteral("pmenuPrintTable"), QStringLiteral("actPrintTable"),
                                           [this](TPrintTarget target) { btnPrintTableClick(target); }));
    btnRow->addStretch(1);
    btnRow->addWidget(btnExportToFile);
    btnRow->addWidget(btnPrintTable);
    gl->addLayout(btnRow);
    pgcReport->addTab(tsRepTable, QString());
    root->addWidget(pgcReport, 1);

    // Column widths of the id and the time column follow the font.
    const QFontMetrics fm(dbgrReport->font());
    // Comes after setModel, since the header has no columns to size before that.
    dbgrReport->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("000000000")) + 16);
    dbgrReport->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.0")) + 24);

    connect(TimeLine, &TTimeLine::SelectionChanging, this, &TReportFrame::TimeLineSectionPositionChanging);
    connect(TimeLine, &TTimeLine::SelectionChanged, this, &TReportFrame::TimeLineSectionPositionChanged);
    connect(TimeLine, &TTimeLine::MouseReleased, this, &TReportFrame::TimeLineMouseUp);
    // While m_settingPickers is set, changes are not passed on, so code can fill the pickers
    // without its own values coming back as user input. The end picker works the same way.
    connect(dtpStartDateTime, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_settingPickers)
            dtpStartDateTimeChange();
    });
    connect(dtpEndDateTime, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_settingPickers)
            dtpEndDateTimeChange();
    });
    connect(btnEarlierPeriod, &QToolButton::clicked, this, &TReportFrame::btnEarlierPeriodClick);
    connect(btnLaterPeriod, &QToolButton::clicked, this, &TReportFrame::btnLaterPeriodClick);
    connect(chbAutoGenerate, &QCheckBox::toggled, this, &TReportFrame::chbAutoGenerateClick);
    connect(btnOmitSamplesMode, &QToolButton::clicked, this, &TReportFrame::btnOmitSamplesModeClick);
    connect(actGenerateDBGrid, &QAction::triggered, this, &TReportFrame::actGenerateDBGridExecute);
    // The button goes through the action, so both lead to the same handler, and a disabled action
    // also stops the click.
    connect(btnGenerate, &QPushButton::clicked, actGenerateDBGrid, &QAction::trigger);
    connect(btnExportToFile, &QPushButton::clicked, this, &TReportFrame::btnExportToFileClick);
    connect(btnCancelGenerate, &QPushButton::clicked, this, &TReportFrame::CancelGeneration);
}

// Builds the View and "Select range" menus. m_viewActions ends up with "Selection" at 0, "All
// measurements" at 1, the since-selected items at 2 to 13 and the since-last items at 14 to 25;
// RetranslateUI relies on these positions.
void TReportFrame::CreateTimeLineMenu()
{
    pmenuTimeLine = new QMenu(this);
    pmenuTimeLine->setObjectName(QStringLiteral("pmenuTimeLine"));
    mnuiTLView = pmenuTimeLine->addMenu(QString());
    mnuiTLView->setObjectName(QStringLiteral("mnuiTLView"));
    mnuiTLSelectRange = pmenuTimeLine->addMenu(QString());
    mnuiTLSelectRange->setObjectName(QStringLiteral("mnuiTLSelectRange"));
    connect(pmenuTimeLine, &QMenu::aboutToShow, this, &TReportFrame::pmenuTimeLinePopup);
    // Items are captioned in RetranslateUI; they carry their code and group index.
    auto* group = new QActionGroup(this);
    // Makes the view items exclude each other. "Selection" stays outside the group and cannot be
    // checked.
    group->setExclusive(true);
    // Without a group the item is a plain command, as in the range menu, where nothing stays
    // checked. The two properties are what the click handlers later receive.
    auto addItem = [](QMenu* menu, int code, int gi, QActionGroup* g) {
        QAction* a = menu->addAction(QString());
        a->setProperty("code", code);
        a->setProperty("groupIndex", gi);
        if (g) {
            a->setCheckable(true);
            g->addAction(a);
        }
        return a;
    };
    QAction* sel = mnuiTLView->addAction(QString());
    sel->setObjectName(QStringLiteral("mnuiTLVSelection"));
    sel->setProperty("code", -1);
    sel->setProperty("groupIndex", 0);
    connect(sel, &QAction::triggered, this, &TReportFrame::mnuiTLVSelectionClick);
    m_viewActions << sel;
    m_viewActions << addItem(mnuiTLView, 0, 4, group);
    QMenu* vss = mnuiTLView->addMenu(QString());
    vss->setObjectName(QStringLiteral("mnuiTLVSinceSelected"));
    QMenu* vsl = mnuiTLView->addMenu(QString());
    vsl->setObjectName(QStringLiteral("mnuiTLVSinceLast"));
    for (int c = 1; c <= 12; ++c)
        m_viewActions << addItem(vss, c, 3, group);
    for (int c = 1; c <= 12; ++c)
        m_viewActions << addItem(vsl, c, 4, group);
    // mid(1) leaves out "Selection", which has a handler of its own.
    for (QAction* a : m_viewActions.mid(1))
        connect(a, &QAction::triggered, this,
                [this, a] { mnuiTLViewClick(a->property("code").toInt(), a->property("groupIndex").toInt()); });

    // "All measurements" shares group index 2 with the since-last ranges and differs from them by
    // code 0. In the view menu the same pairing uses index 4.
    QAction* all = addItem(mnuiTLSelectRange, 0, 2, nullptr);
    all->setObjectName(QStringLiteral("mnuiSRAll"));
    QMenu* rss = mnuiTLSelectRange->addMenu(QString());
    rss->setObjectName(QStringLiteral("mnuiSRSinceSelected"));
    QMenu* rsl = mnuiTLSelectRange->addMenu(QString());
    rsl->setObjectName(QStringLiteral("mnuiSRSinceLast"));
    QList<QAction*> range{all};
    for (int c = 1; c <= 12; ++c)
        range << addItem(rss, c, 1, nullptr);
    for (int c = 1; c <= 12; ++c)
        range << addItem(rsl, c, 2, nullptr);
    for (QAction* a : range)
        connect(a, &QAction::triggered, this,
                [this, a] { mnuiSelectRangeClick(a->property("code").toInt(), a->property("groupIndex").toInt()); });
}

void TReportFrame::CreateOmitMenu()
{
    pmenuOmitMode = new QMenu(this);
    pmenuOmitMode->setObjectName(QStringLiteral("pmenuOmitMode"));
    // The styles have to be the first actions of this menu: other methods take actions()[s] as
    // style s. Further entries belong after the separator.
    for (int s = 0; s < StyleCount; ++s) {
        QAction* a = pmenuOmitMode->addAction(QString());
        a->setProperty("tag", s);
        a->setIcon(OmitImage(s + 1));
        connect(a, &QAction::triggered, this, [this, s] { mnuiOmitSamplesModeClick(s); });
    }
    pmenuOmitMode->addSeparator();
    mnuiOMDisplaySettings = pmenuOmitMode->addAction(QString());
    mnuiOMDisplaySettings->setObjectName(QStringLiteral("mnuiOMDisplaySettings"));
    connect(mnuiOMDisplaySettings, &QAction::triggered, this, [this] {
        if (OnDisplaySettings)
            OnDisplaySettings();
    });
    btnOmitSamplesMode->setMenu(pmenuOmitMode);
}

// Sets the texts that depend on the language and can run again later. Both menus must exist. New
// texts have new widths, so the arrangement is worked out again near the end.
void TReportFrame::RetranslateUI()
{
    pnlMeasFilter->SetCaption(_("Data filtering"));
    gbFilterTime->setTitle(_("Date and time"));
    pnlGenerateAdw->setTitle(_("Advanced"));
    chbAutoGenerate->setText(_("Automatically"));
    // The line breaks are replaced after the lookup, because the text is looked up with \n\r in
    // it. The lock button's tooltip below does the same with \r\n.
    chbAutoGenerate->setToolTip(_("Generate the report automatically with\n\rselected period of time if the new device\n\rdata has been imported")
                                    .replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    btnOmitSamplesMode->setToolTip(_("Omit samples mode"));
    actGenerateDBGrid->setText(_("Generate"));
    btnGenerate->setText(_("Generate"));
    lblGenerateProgress->setText(_("Generating the report..."));
    btnCancelGenerate->setText(_("Cancel"));
    btnCancelGenerate->setToolTip(_("Stop generating; the report shown stays (Esc)"));
    btnEarlierPeriod->setToolTip(_("Earlier period"));
    btnLaterPeriod->setToolTip(_("Later period"));

    btnLockTimeRange->setToolTip(_("Don't change selected time range,\r\nif you choose another log").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    btnExportToFile->setText(_("&Export to file..."));
    btnExportToFile->setToolTip(_("Export prepared data to CSV file"));
    btnPrintTable->setText(_("Print..."));
    ApplyPrintMenuTexts(btnPrintTable->menu());
    pgcReport->setTabText(pgcReport->indexOf(tsRepTable), _("Table"));
    mnuiTLView->setTitle(_("View"));
    mnuiTLSelectRange->setTitle(_("Select range"));
    m_viewActions[0]->setText(_("Selection"));
    m_viewActions[1]->setText(_("All measurements"));
    // Code 1 is at positions 2 and 14, code 12 at 13 and 25.
    for (int c = 1; c <= 12; ++c) {
        m_viewActions[1 + c]->setText(_(SinceSelected[c - 1]));
        m_viewActions[13 + c]->setText(_(SinceLast[c - 1]));
    }
    for (QMenu* m : {mnuiTLView, mnuiTLSelectRange}) {
        for (QAction* a : m->actions()) {
            if (QMenu* sub = a->menu()) {
                // The submenu is recognised by the end of its object name, so renaming it in
                // CreateTimeLineMenu would change its caption here.
                const bool last = sub->objectName().endsWith(QLatin1String("SinceLast"));
                sub->setTitle(last ? _("Since last") : _("Since selected"));
                if (m == mnuiTLSelectRange) {
                    const QList<QAction*> items = sub->actions();
                    // Range items are in no member list; they are reached through their submenu,
                    // where the item at c - 1 has code c.
                    for (int c = 1; c <= items.size(); ++c)
                        items[c - 1]->setText(last ? _(SinceLast[c - 1]) : _(SinceSelected[c - 1]));
                }
            } else if (m == mnuiTLSelectRange) {
                a->setText(_("All measurements"));
            }
        }
    }
    const QList<QAction*> styles = pmenuOmitMode->actions();
    for (int s = 0; s < StyleCount; ++s)
        styles[s]->setText(_(StyleNames[s]));
    mnuiOMDisplaySettings->setText(_("Display Settings..."));
    // The button shows the name of the style or "All samples", so its text changes with the
    // language too.
    UpdateOmitSamplesButtonFromSettings();
    ShowReportNotice();
    // New texts, new widths: measure the side-by-side arrangement again.
    if (m_narrow)
        ArrangeForWidth(QWIDGETSIZE_MAX, false);
    // m_wideMinWidth is measured only in the wide arrangement. A narrow frame was therefore made
    // wide just above; this call measures with the new texts and goes back to narrow if the width
    // demands it.
    ArrangeForWidth(width(), false);
    if (m_log) {
        RefreshTimeFilter(false, false);
    } else {
        // With no log there is nothing to add: the heading is the caption, and the colon stays
        // outside the translated text.
        lblMeasSelection->setText(_("Measurements selection") + QStringLiteral(":"));
    }
}

// --- omit mode, automatic generation -------------------------------------------------------

void TReportFrame::UpdateOmitSamplesButtonFromSettings()
{
    const bool on = m_settings.OmitSamplesMode;
    // A stored style outside the range becomes the nearest valid one, -1 for example 0, so that
    // indexing the names is in bounds.
    const int style = std::clamp(m_settings.DataDisplayStyle, 0, StyleCount - 1);
    // setChecked does not emit clicked, so this does not run btnOmitSamplesModeClick again.
    btnOmitSamplesMode->setChecked(on);
    // With the mode on, style 2 gives picture 3, marked MAX; with it off the picture is 0 whatever
    // the style.
    const int image = on ? style + 1 : 0;
    btnOmitSamplesMode->setIcon(OmitImage(image));
    btnOmitSamplesMode->setProperty("imageIndex", image);
    btnOmitSamplesMode->setText(on ? _(StyleNames[style]) : _("All samples"));
    const QList<QAction*> styles = pmenuOmitMode->actions();
    for (int s = 0; s < StyleCount; ++s) {
        styles[s]->setCheckable(true);
        // With the mode off no style is checked, although the settings keep the last one for the
        // next time.
        styles[s]->setChecked(on && s == style);
    }
}

// The button has already toggled when clicked arrives, so its state is the new mode. The settings
// are written first, because the redraw reads them and the callback may want them.
void TReportFrame::btnOmitSamplesModeClick()
{
    m_settings.OmitSamplesMode = btnOmitSamplesMode->isChecked();
    UpdateOmitSamplesButtonFromSettings();
    if (OnOmitModeChanged)
        OnOmitModeChanged();
    UpdateSelectedSamplesForPickers();
}

// Picking a style also switches the mode on. Picking the checked style again would clear its mark,
// as Qt toggles a checkable action; the redraw sets it again.
void TReportFrame::mnuiOmitSamplesModeClick(int style)
{
    m_settings.DataDisplayStyle = std::clamp(style, 0, StyleCount - 1);
    m_settings.OmitSamplesMode = true;
    UpdateOmitSamplesButtonFromSettings();
    if (OnOmitModeChanged)
        OnOmitModeChanged();
    UpdateSelectedSamplesForPickers();
}

// Shows an active automatic mode by a bold group title.
void TReportFrame::chbAutoGenerateClick()
{
    QFont f = pnlGenerateAdw->font();
    f.setBold(chbAutoGenerate->isChecked());
    pnlGenerateAdw->setFont(f);
    // Only the caption is bold: the controls inside keep their own fonts.
    for (QWidget* w : pnlGenerateAdw->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The children inherit the group's bold font, so each gets an explicit weight again: bold
        // for "Generate", normal for the others.
        QFont wf = w->font();
        wf.setBold(w == btnGenerate);
        w->setFont(wf);
    }
}

// --- arrangement by width ------------------------------------------------------------------

int TReportFrame::NarrowMinimumWidth() const
{
    // The pickers and the lock on one row inside the group and the panel.
    const int row = dtpStartDateTime->minimumSizeHint().width() + dtpEndDateTime->minimumSizeHint().width() +
                    btnLockTimeRange->sizeHint().width() + 3 * m_pickRow->spacing();
    // Two pickers of 180, a lock of 24 and a spacing of 6 make 180 + 180 + 24 + 18 = 402 and a
    // result of 450.
    return row + 48;
}

// The inherited hint is the minimum of the current layout. In the wide arrangement it would stop a
// parent layout from making the frame narrow enough to switch. The height is still the inherited
// one.
QSize TReportFrame::minimumSizeHint() const
{
    // Narrower than the side-by-side arrangement needs: the frame rearranges instead.
    return QSize(NarrowMinimumWidth(), QWidget::minimumSizeHint().height());
}

// Chooses between the wide and the narrow arrangement. With a wide minimum of 900, a width of 850
// gives narrow and 900 gives wide again. force carries out the moves even when the arrangement
// stays the same.
void TReportFrame::ArrangeForWidth(int width, bool force)
{
    // Measured only while wide: the narrow layout has a smaller minimum, and comparing with that
    // would make the frame switch back too early.
    if (!m_narrow)
        m_wideMinWidth = layout()->minimumSize().width();
    const bool narrow = width < m_wideMinWidth;
    // Runs before the early return, because the summary's stacking depends on the exact width and
    // can change while the frame stays narrow.
    PlaceSummary(narrow, width);
    if (narrow == m_narrow && !force)
        return;
    m_narrow = narrow;
    // The two directions are opposite: when the panel moves below the time filter, its controls
    // line up in a row and save height.
    m_filterRow->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_adwLayout->setDirection(narrow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (narrow) {
        // setFixedWidth has set both the minimum and the maximum, so both have to be released.
        pnlGenerateAdw->setMinimumWidth(0);
        pnlGenerateAdw->setMaximumWidth(QWIDGETSIZE_MAX);
        // The panel leaves one layout before it enters the other. Its parent widget is the same
        // for both rows, so it needs no new parent.
        m_pickRow->removeWidget(pnlTLCenterButtons);
        m_centerRow->insertWidget(1, pnlTLCenterButtons);
    } else {
        pnlGenerateAdw->setFixedWidth(kAdvancedWidth);
        m_centerRow->removeWidget(pnlTLCenterButtons);
        m_pickRow->insertWidget(2, pnlTLCenterButtons);
    }
}

void TReportFrame::PlaceSummary(bool narrow, int width)
{
    // Wide: the three in one row. Narrow: the selected samples below the other two, and
    // those two one below the other where they do not fit side by side.
    const int pair = lblTLLoggingPeriod->sizeHint().width() + m_infoGrid->horizontalSpacing() +
                     lblTLTotalSamples->sizeHint().width();
    // With a pair 400 wide, a frame of 450 stacks the labels (400 > 386) and one of 470 does not
    // (400 is below 406).
    const bool stacked = narrow && pair > width - 64;
    // Rows of total and selected: 0 and 0 when wide, 0 and 1 when narrow, 1 and 2 when stacked.
    const int rowOfTotal = stacked ? 1 : 0, rowOfSelected = !narrow ? 0 : stacked ? 2 : 1;
    int r, c, rs, cs;
    // The present cells are compared with the wanted ones, so that a resize which changes nothing
    // here leaves the grid alone.
    m_infoGrid->getItemPosition(m_infoGrid->indexOf(lblTLTotalSamples), &r, &c, &rs, &cs);
    const bool totalPlaced = r == rowOfTotal && c == (stacked ? 0 : 1);
    m_infoGrid->getItemPosition(m_infoGrid->indexOf(lblTLSelectedSamples), &r, &c, &rs, &cs);
    const bool selectedPlaced = r == rowOfSelected && c == (narrow ? 0 : 2);
    if (totalPlaced && selectedPlaced)
        return;
    // Both labels are taken out before either is put back, so they never share a cell on the way.
    m_infoGrid->removeWidget(lblTLTotalSamples);
    m_infoGrid->removeWidget(lblTLSelectedSamples);
    // A label alone on its row spans the three columns, so its length does not widen the first
    // column only.
    m_infoGrid->addWidget(lblTLTotalSamples, rowOfTotal, stacked ? 0 : 1, 1, stacked ? 3 : 1);
    m_infoGrid->addWidget(lblTLSelectedSamples, rowOfSelected, narrow ? 0 : 2, 1, narrow ? 3 : 1);
}

// While the frame is narrow, the stored wide minimum is kept and only the stacking of the summary
// is checked again.
void TReportFrame::TextsChanged()
{
    // A longer summary may no longer fit beside "Advanced": rearrange now, not at the next resize.
    ArrangeForWidth(width(), false);
}

// Moving widgets can bring further layout passes; they settle because ArrangeForWidth and
// PlaceSummary stop early once everything is in place.
void TReportFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeForWidth(width(), false);
}

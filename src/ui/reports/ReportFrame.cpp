#include "ui/reports/ReportFrame.h"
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
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace {
// Busy cursor for a scope: restored also when an error leaves it.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// "%.0n": the integer with the locale's thousands separators.
QString NumText(qint64 v)
{
    const QChar sep = TFormatSettings::System().ThousandSeparator;
    QString digits = QString::number(v < 0 ? -v : v);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return v < 0 ? QLatin1Char('-') + digits : digits;
}

const char* const StyleNames[] = {N_("Averaged"), N_("Real logged"), N_("Maximas"), N_("Minimas"), N_("[Max - Min]"),
                                  N_("[Max or Min]")};
constexpr int StyleCount = 6;

// The omit button's pictures: 0 every sample (off), 1..6 the display styles.
QIcon OmitImage(int index)
{
    static const char* const marks[] = {"1:1", "AVG", "REAL", "MAX", "MIN", "M-M", "EXT"};
    QPixmap pm(34, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(index == 0 ? QColor(140, 148, 160) : QColor(40, 110, 200));
    p.drawRoundedRect(QRectF(0.5, 0.5, 33, 17), 4, 4);
    QFont f;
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
    p.drawArc(QRectF(4, 1.5, 8, 9), 0, 180 * 16);
    p.drawLine(QPointF(4, 6), QPointF(4, 8));
    p.drawLine(QPointF(12, 6), QPointF(12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 80, 95));
    p.drawRoundedRect(QRectF(2, 7.5, 12, 8), 1.5, 1.5);
    return QIcon(pm);
}

const char* const SinceSelected[] = {N_("1 year"),   N_("6 months"), N_("3 months"), N_("1 month"),
                                     N_("2 weeks"),  N_("1 week"),   N_("3 days"),   N_("24 hours"),
                                     N_("12 hours"), N_("4 hours"),  N_("1 hour"),   N_("15 minutes")};
const char* const SinceLast[] = {N_("Last year"),     N_("Last 6 months"), N_("Last 3 months"), N_("Last month"),
                                 N_("Last 2 weeks"),  N_("Last week"),     N_("Last 3 days"),   N_("Last 24 hours"),
                                 N_("Last 12 hours"), N_("Last 4 hours"),  N_("Last hour"),     N_("Last 15 minutes")};
}  // namespace

// --- the grid ------------------------------------------------------------------------------

TReportGrid::TReportGrid(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TReportGrid::FitReportColumns()
{
    if (!model() || model()->columnCount() <= 2)
        return;
    const int n = model()->columnCount();
    const int w = (viewport()->width() - columnWidth(0) - columnWidth(1) - 30) / (n - 2);
    for (int c = 2; c < n; ++c)
        setColumnWidth(c, std::max(w, 40));
}

void TReportGrid::wheelEvent(QWheelEvent* e)
{
    // The wheel moves the current row and nothing else.
    m_wheelRest += e->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    e->accept();
    if (steps == 0 || !model() || model()->rowCount() == 0)
        return;
    const int by = (e->modifiers() & Qt::ControlModifier) ? 10 : 1;
    const int cur = currentIndex().isValid() ? currentIndex().row() : 0;
    const int row = std::clamp(cur - steps * by, 0, model()->rowCount() - 1);
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, col));
}

void TReportGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    FitReportColumns();
}

// --- the frame -----------------------------------------------------------------------------

TReportFrame::TReportFrame(TAppSettings& settings, TMeasData* meas, IUserPrompt* prompt, IReportDialogs* dialogs,
                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_meas(meas), m_prompt(prompt), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportFrame"));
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

TReportFrame::~TReportFrame()
{
    // The table reads the dataset until the end; the dataset may be ours.
    dbgrReport->setModel(nullptr);
}

IUserPrompt& TReportFrame::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

void TReportFrame::CreateControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    // "Data filtering": the time filter left, the "Advanced" panel right.
    pnlMeasFilter = new TCollapsiblePanel(this);
    pnlMeasFilter->setObjectName(QStringLiteral("pnlMeasFilter"));
    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(8);
    pnlMeasFilter->ContentLayout()->addLayout(filterRow);

    gbFilterTime = new QGroupBox(pnlMeasFilter);
    gbFilterTime->setObjectName(QStringLiteral("gbFilterTime"));
    auto* ft = new QVBoxLayout(gbFilterTime);
    ft->setSpacing(4);
    lblMeasSelection = new QLabel(gbFilterTime);
    lblMeasSelection->setObjectName(QStringLiteral("lblMeasSelection"));
    lblMeasSelection->setTextFormat(Qt::PlainText);
    QFont selFont = lblMeasSelection->font();
    selFont.setBold(true);
    lblMeasSelection->setFont(selFont);
    ft->addWidget(lblMeasSelection);

    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(18);
    lblTLLoggingPeriod = new QLabel(gbFilterTime);
    lblTLLoggingPeriod->setObjectName(QStringLiteral("lblTLLoggingPeriod"));
    lblTLTotalSamples = new QLabel(gbFilterTime);
    lblTLTotalSamples->setObjectName(QStringLiteral("lblTLTotalSamples"));
    lblTLSelectedSamples = new QLabel(gbFilterTime);
    lblTLSelectedSamples->setObjectName(QStringLiteral("lblTLSelectedSamples"));
    for (QLabel* l : {lblTLLoggingPeriod, lblTLTotalSamples, lblTLSelectedSamples}) {
        l->setTextFormat(Qt::RichText);
        infoRow->addWidget(l);
    }
    infoRow->addStretch(1);
    ft->addLayout(infoRow);

    TimeLine = new TTimeLine(gbFilterTime);
    TimeLine->setObjectName(QStringLiteral("TimeLine"));
    TimeLine->setToolTip(QString());
    ft->addWidget(TimeLine);

    // Pickers at the ends, earlier/later with the selection length centred between them.
    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(6);
    auto makePicker = [this](const char* name) {
        auto* d = new QDateTimeEdit(gbFilterTime);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setCalendarPopup(true);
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
    lblSelectedTimeRange->setMinimumWidth(200);
    cb->addWidget(btnEarlierPeriod);
    cb->addWidget(lblSelectedTimeRange);
    cb->addWidget(btnLaterPeriod);
    btnLockTimeRange = new QToolButton(gbFilterTime);
    btnLockTimeRange->setObjectName(QStringLiteral("btnLockTimeRange"));
    btnLockTimeRange->setCheckable(true);
    btnLockTimeRange->setIcon(LockImage());
    btnLockTimeRange->setIconSize(QSize(16, 16));
    pickRow->addWidget(dtpStartDateTime);
    pickRow->addStretch(1);
    pickRow->addWidget(pnlTLCenterButtons);
    pickRow->addStretch(1);
    pickRow->addWidget(btnLockTimeRange);
    pickRow->addWidget(dtpEndDateTime);
    ft->addLayout(pickRow);
    filterRow->addWidget(gbFilterTime, 1);

    // "Advanced": automatic generation, the omit-samples mode, "Generate".
    pnlGenerateAdw = new QGroupBox(pnlMeasFilter);
    pnlGenerateAdw->setObjectName(QStringLiteral("pnlGenerateAdw"));
    auto* adw = new QVBoxLayout(pnlGenerateAdw);
    adw->setSpacing(6);
    chbAutoGenerate = new QCheckBox(pnlGenerateAdw);
    chbAutoGenerate->setObjectName(QStringLiteral("chbAutoGenerate"));
    btnOmitSamplesMode = new QToolButton(pnlGenerateAdw);
    btnOmitSamplesMode->setObjectName(QStringLiteral("btnOmitSamplesMode"));
    btnOmitSamplesMode->setCheckable(true);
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
    pnlGenerateAdw->setFixedWidth(190);
    filterRow->addWidget(pnlGenerateAdw);
    root->addWidget(pnlMeasFilter);

    // The report pages: the table page first; the graph docks beside it later.
    pgcReport = new QTabWidget(this);
    pgcReport->setObjectName(QStringLiteral("pgcReport"));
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
    lblReport = new QLabel(pnlDBGrid);
    lblReport->setObjectName(QStringLiteral("lblReport"));
    lblReport->setTextFormat(Qt::PlainText);
    QFont rf = lblReport->font();
    rf.setBold(true);
    lblReport->setFont(rf);
    gl->addWidget(lblReport);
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
    {
        auto* menu = new QMenu(btnPrintTable);
        menu->setObjectName(QStringLiteral("pmenuPrintTable"));
        const std::pair<const char*, TPrintTarget> items[] = {{"actPrintTablePrinter", TPrintTarget::Printer},
                                                              {"actPrintTablePreview", TPrintTarget::Preview},
                                                              {"actPrintTablePdf", TPrintTarget::Pdf}};
        for (const auto& [name, target] : items) {
            QAction* a = menu->addAction(QString());
            a->setObjectName(QLatin1String(name));
            connect(a, &QAction::triggered, this, [this, target = target] { btnPrintTableClick(target); });
        }
        btnPrintTable->setMenu(menu);
    }
    btnRow->addStretch(1);
    btnRow->addWidget(btnExportToFile);
    btnRow->addWidget(btnPrintTable);
    gl->addLayout(btnRow);
    pgcReport->addTab(tsRepTable, QString());
    root->addWidget(pgcReport, 1);

    // Column widths of the id and the time column follow the font.
    const QFontMetrics fm(dbgrReport->font());
    dbgrReport->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("000000000")) + 16);
    dbgrReport->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.0")) + 24);

    connect(TimeLine, &TTimeLine::SelectionChanging, this, &TReportFrame::TimeLineSectionPositionChanging);
    connect(TimeLine, &TTimeLine::SelectionChanged, this, &TReportFrame::TimeLineSectionPositionChanged);
    connect(TimeLine, &TTimeLine::MouseReleased, this, &TReportFrame::TimeLineMouseUp);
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
    connect(btnGenerate, &QPushButton::clicked, actGenerateDBGrid, &QAction::trigger);
    connect(btnExportToFile, &QPushButton::clicked, this, &TReportFrame::btnExportToFileClick);
}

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
    group->setExclusive(true);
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
    for (QAction* a : m_viewActions.mid(1))
        connect(a, &QAction::triggered, this,
                [this, a] { mnuiTLViewClick(a->property("code").toInt(), a->property("groupIndex").toInt()); });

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

void TReportFrame::RetranslateUI()
{
    pnlMeasFilter->SetCaption(_("Data filtering"));
    gbFilterTime->setTitle(_("Date and time"));
    pnlGenerateAdw->setTitle(_("Advanced"));
    chbAutoGenerate->setText(_("Automatically"));
    chbAutoGenerate->setToolTip(_("Generate the report automatically with\n\rselected period of time if the new device\n\rdata has been imported")
                                    .replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    btnOmitSamplesMode->setToolTip(_("Omit samples mode"));
    actGenerateDBGrid->setText(_("Generate"));
    btnGenerate->setText(_("Generate"));
    btnEarlierPeriod->setToolTip(_("Earlier period"));
    btnLaterPeriod->setToolTip(_("Later period"));

    btnLockTimeRange->setToolTip(_("Don't change selected time range,\r\nif you choose another log").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    btnExportToFile->setText(_("&Export to file..."));
    btnExportToFile->setToolTip(_("Export prepared data to CSV file"));
    btnPrintTable->setText(_("Print..."));
    if (QMenu* menu = btnPrintTable->menu()) {
        menu->findChild<QAction*>(QStringLiteral("actPrintTablePrinter"))->setText(_("&Print..."));
        menu->findChild<QAction*>(QStringLiteral("actPrintTablePreview"))->setText(_("Print pre&view..."));
        menu->findChild<QAction*>(QStringLiteral("actPrintTablePdf"))->setText(_("Save as P&DF..."));
    }
    pgcReport->setTabText(pgcReport->indexOf(tsRepTable), _("Table"));
    mnuiTLView->setTitle(_("View"));
    mnuiTLSelectRange->setTitle(_("Select range"));
    m_viewActions[0]->setText(_("Selection"));
    m_viewActions[1]->setText(_("All measurements"));
    for (int c = 1; c <= 12; ++c) {
        m_viewActions[1 + c]->setText(_(SinceSelected[c - 1]));
        m_viewActions[13 + c]->setText(_(SinceLast[c - 1]));
    }
    for (QMenu* m : {mnuiTLView, mnuiTLSelectRange}) {
        for (QAction* a : m->actions()) {
            if (QMenu* sub = a->menu()) {
                const bool last = sub->objectName().endsWith(QLatin1String("SinceLast"));
                sub->setTitle(last ? _("Since last") : _("Since selected"));
                if (m == mnuiTLSelectRange) {
                    const QList<QAction*> items = sub->actions();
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
    UpdateOmitSamplesButtonFromSettings();
    if (m_log) {
        RefreshTimeFilter(false, false);
    } else {
        lblMeasSelection->setText(_("Measurements selection") + QStringLiteral(":"));
    }
}

// --- log focus and the time filter ---------------------------------------------------------

void TReportFrame::SetLog(TGroupLog* log)
{
    btnGenerate->setEnabled(false);
    actGenerateDBGrid->setEnabled(false);
    if (!log) {
        // Not a log: the filter keeps showing the last one, but generation waits for a log.
        m_log = nullptr;
        return;
    }
    const bool changed = log != m_log;
    m_log = log;
    btnGenerate->setEnabled(true);
    actGenerateDBGrid->setEnabled(true);
    if (changed) {
        m_partsBuiltFrom = nullptr;
        RefreshTimeFilter(!btnLockTimeRange->isChecked(), false);
    }
}

void TReportFrame::ForgetLogsNotIn(const std::function<bool(const TGroupLog*)>& stillLoaded)
{
    if (m_reportLog && !stillLoaded(m_reportLog))
        m_reportLog = nullptr;
    if (m_log && !stillLoaded(m_log)) {
        SetLog(nullptr);
        m_partsBuiltFrom = nullptr;
    }
}

TDateTime TReportFrame::FirstSampleTime() const
{
    const TDateTime first = m_log->StartLogTimeMeas();
    return TruncToSeconds(first > 0 ? first : m_log->CreatedLogTime());
}

TDateTime TReportFrame::LastSampleEnd() const
{
    const TDateTime last = m_log->EndLogTimeMeas();
    return TruncToSeconds((last > 0 ? last : m_log->CreatedLogTime()) + SecondsToDays(1));
}

QString TReportFrame::LogPathCaption(const char* title, const TGroupLog* log) const
{
    const TGroup* group = log->ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    return _(title) + FillArgs(QStringLiteral(":   %s » %s » %s"),
                           {device ? device->Name() : QString(), group ? group->Name() : QString(),
                            FillArgs(_("Log %s"), {log->ShortName()})});
}

void TReportFrame::RefreshTimeFilter(bool changeRange, bool afterDownload)
{
    if (!m_log)
        return;
    TGroupLog* log = m_log;
    lblMeasSelection->setText(LogPathCaption(N_("Measurements selection"), log));
    lblTLLoggingPeriod->setText(QStringLiteral("<html><u>") + _("Logging period") + QStringLiteral("</u>: ") +
                                DurationText(_("h"), _("m"), _("s"), log->LogPeriod(), true, false, 3, false));
    if (!log->Parts()->AllPartsLoaded) {
        TBusyCursor busy;
        TDBManager(m_settings.BasesDir, log).RefreshAllParts();
    }
    gbFilterTime->setEnabled(true);

    const TDateTime first = FirstSampleTime(), end = LastSampleEnd();
    TimeLine->BeginUpdate();
    const TDateTime dataStart = log->CreatedLogTime() > 0 ? log->CreatedLogTime() : first;
    TimeLine->SetDataSection(dataStart, end);
    UpdatePowerMarks(dataStart, end);
    lblTLTotalSamples->setText(QStringLiteral("<html><u>") + _("Total logged samples") + QStringLiteral("</u>: ") +
                               NumText(log->MeasCount()));

    TDateTime selStart = std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    TDateTime selEnd = std::max(TimeLine->SelStart(), TimeLine->SelEnd());
    if (changeRange) {
        const TDateTime newEnd = end;
        if (afterDownload) {
            selStart = newEnd - (selEnd - selStart);
        } else {
            // 3000 logging periods of the group settings; a log without a period shows whole.
            const TGroupSettings* gs = log->GroupSettings()->Last();
            const double period = gs ? gs->LogPeriod() : -1;
            selStart = period > 0 ? newEnd - SecondsToDays(3000 * period) : first;
        }
        selEnd = newEnd;
        if (selStart < first)
            selStart = first;
    }
    TimeLine->SetTotalRange(first, end);
    TimeLineSectionPositionChanged(selStart, selEnd);
    ZoomToSelection();
    RebuildPartSections();
    TimeLine->EndUpdate();
}

void TReportFrame::UpdatePowerMarks(TDateTime start, TDateTime end)
{
    TDevPowerEvents events;
    try {
        TDBManager(m_settings.BasesDir, m_log).ReadPowerEvents(events, start, end, m_log->DeviceDir());
    } catch (const std::exception& e) {
        // The marks are a help; a device folder without an event table must not stop the filter.
        events.clear();
        qWarning("power events: %s", e.what());
    }
    QVector<TTLMark> marks;
    marks.reserve(events.size());
    for (const TDevPowerEvent& ev : events) {
        TTLMark m;
        m.Time = ev.time;
        m.Kind = ev.kind == 2 ? 2 : 1;
        m.Hint = (m.Kind == 1 ? _("Startup") : _("Shutdown")) + QStringLiteral("\n\r") +
                 FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), ev.time, TFormatSettings::Invariant());
        marks << m;
    }
    TimeLine->SetPowerMarks(std::move(marks));
}

void TReportFrame::RebuildPartSections()
{
    const TParts* parts = m_log->Parts();
    const void* firstPart = parts->First();
    if (firstPart == m_partsBuiltFrom && TimeLine->PartSectionCount() == parts->Count())
        return;
    m_partsBuiltFrom = firstPart;
    QVector<TTLSection> sections;
    sections.reserve(parts->Count());
    const QString samples = _("samples");
    for (const TPartInfo* part : *parts) {
        TTLSection s;
        s.Start = TruncToSeconds(part->FirstTime());
        s.End = TruncToSeconds(part->LastTime());
        s.Caption = QString::number(part->PartNumber());
        s.Hint = QStringLiteral("part%1 (%2 ").arg(part->PartNumber()).arg(part->SampleCount()) + samples +
                 QStringLiteral(")\n\r") +
                 TimeRangeText(false, true, QStringLiteral(" ... "), part->FirstTime(), part->LastTime(),
                               QStringLiteral(" "), QStringLiteral("-"), QStringLiteral(":"));
        sections << s;
    }
    TimeLine->SetPartSections(std::move(sections));
}

void TReportFrame::SetPickers(TDateTime start, TDateTime end)
{
    m_settingPickers = true;
    dtpStartDateTime->setDateTime(ToQDateTime(TruncToSeconds(start)));
    dtpEndDateTime->setDateTime(ToQDateTime(TruncToSeconds(end)));
    m_settingPickers = false;
}

TDateTime TReportFrame::PickerTime(const QDateTimeEdit* dtp) const
{
    return TruncToSeconds(FromQDateTime(dtp->dateTime()));
}

void TReportFrame::TimeLineSectionPositionChanging(TDateTime start, TDateTime end)
{
    SetPickers(std::min(start, end), std::max(start, end));
    TimeLine->HideMarker0();
    DrawSelectionTimeRange();
}

void TReportFrame::TimeLineSectionPositionChanged(TDateTime start, TDateTime end)
{
    TimeLine->HideMarker0();
    if (start > end)
        std::swap(start, end);
    start = TruncToSeconds(start);
    end = TruncToSeconds(end);
    TimeLine->SetSelection(start, end);
    SetPickers(start, end);
    DrawSelectionTimeRange();
    UpdateSelectedSamples(start, end);
}

void TReportFrame::SetSelection(bool startChanged)
{
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    if (start > end) {
        if (startChanged)
            end = start;
        else
            start = end;
    }
    SetPickers(start, end);
    TimeLine->SetSelection(start, end);
    DrawSelectionTimeRange();
    UpdateSelectedSamples(start, end);
}

void TReportFrame::dtpStartDateTimeChange() { SetSelection(true); }
void TReportFrame::dtpEndDateTimeChange() { SetSelection(false); }

void TReportFrame::DrawSelectionTimeRange()
{
    // Both ends are whole seconds; rounding keeps day-number noise from showing as "59m 60s".
    const double seconds = std::round(DaysToSeconds(PickerTime(dtpEndDateTime) - PickerTime(dtpStartDateTime)));
    lblSelectedTimeRange->setText(QStringLiteral("<html>") + _("Time range") + QStringLiteral(":  <b>") +
                                  LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), seconds, true, false, 0, false));
}

TReportSettings TReportFrame::CurrentReportSettings() const
{
    TReportSettings rs;
    rs.OmitSamplesMode = m_settings.OmitSamplesMode;
    rs.DataDisplayStyle = m_settings.DataDisplayStyle;
    rs.MaxMeasShow = m_settings.MaxMeasShow;
    return rs;
}

void TReportFrame::UpdateSelectedSamples(TDateTime startTime, TDateTime endTime)
{
    if (!m_log)
        return;
    const TReportSettings rs = CurrentReportSettings();
    {
        TBusyCursor busy;
        m_selRange = ComputeReportRange(*m_log, startTime, endTime, rs);
    }
    QString text = QStringLiteral("<html><u>") + _("Selected samples") + QStringLiteral("</u>: <b>") +
                   NumText(m_selRange.ShownCount) + QStringLiteral("</b> (");
    if (rs.OmitSamplesMode) {
        const int style = std::clamp(rs.DataDisplayStyle, 0, StyleCount - 1);
        const QString name = style < 4 ? _(StyleNames[style]).toLower() : _(StyleNames[style]);
        text += QStringLiteral("<b>") + name + QStringLiteral("</b> ") + FillArgs(_("every %s samples"), {NumText(m_selRange.Step)});
    } else {
        text += FillArgs(_("max %s samples"), {NumText(rs.MaxMeasShow)});
    }
    lblTLSelectedSamples->setText(text + QStringLiteral(")"));
}

void TReportFrame::UpdateSelectedSamplesForPickers()
{
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
}

void TReportFrame::btnEarlierPeriodClick()
{
    TimeLine->HideMarker0();
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    const double len = end - start;
    if (!(start > TimeLine->DataStart()))
        return;
    end = start;
    start = start - len;
    SetPickers(start, end);
    TimeLine->SetSelection(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    if (TimeLine->SelEnd() < TimeLine->VisibleStart() || TimeLine->SelStart() > TimeLine->VisibleEnd())
        ZoomToSelection();
}

void TReportFrame::btnLaterPeriodClick()
{
    TimeLine->HideMarker0();
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    const double len = end - start;
    if (!(end < TimeLine->DataEnd()))
        return;
    start = end;
    end = end + len;
    SetPickers(start, end);
    TimeLine->SetSelection(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    if (TimeLine->SelEnd() < TimeLine->VisibleStart() || TimeLine->SelStart() > TimeLine->VisibleEnd())
        ZoomToSelection();
}

// --- time line menu and zoom ---------------------------------------------------------------

void TReportFrame::ZoomToSelection()
{
    const TDateTime selStart = std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    const TDateTime selEnd = std::max(TimeLine->SelStart(), TimeLine->SelEnd());
    const TDateTime e = std::min(TimeLine->TotalEnd(), selEnd);
    const int code = TTimeLine::PeriodCodeOfSpan(e - selStart);
    TimeLine->SetVisibleRange(TTimeLine::AddPeriod(e, code, -1), e, code);
}

void TReportFrame::mnuiSelectRangeClick(int code, int groupIndex)
{
    TDateTime s = m_menuTime != 0 ? m_menuTime : std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    TDateTime e = TimeLine->TotalEnd();
    if (groupIndex == 1)
        e = code == 0 ? TimeLine->DataEnd() : TTimeLine::AddPeriod(s, code, 1);
    else
        s = code == 0 ? TimeLine->DataStart() : TTimeLine::AddPeriod(e, code, -1);
    m_menuTime = 0;
    SetPickers(s, e);
    SetSelection(false);
    TimeLine->HideMarker0();
}

void TReportFrame::mnuiTLViewClick(int code, int groupIndex)
{
    if (!m_log)
        return;
    TDateTime s = m_menuTime != 0 ? m_menuTime : TimeLine->VisibleStart();
    TDateTime e = TimeLine->TotalEnd();
    const TDateTime lastSample = m_log->EndLogTimeMeas() > 0 ? m_log->EndLogTimeMeas() : e;
    m_menuTime = 0;
    if (groupIndex == 3) {
        e = TTimeLine::AddPeriod(s, code, 1);
        if (e == 0 || e > TimeLine->TotalEnd()) {
            e = lastSample;
            s = TTimeLine::AddPeriod(e, code, -1);
        }
    } else {
        if (code == 0) {
            code = TTimeLine::PeriodCodeOfSpan(lastSample - FirstSampleTime());
            s = TTimeLine::AddPeriod(lastSample, code, -1);
        } else {
            s = TTimeLine::AddPeriod(e, code, -1);
        }
    }
    TimeLine->SetVisibleRange(s, e, code);
}

void TReportFrame::mnuiTLVSelectionClick()
{
    m_menuTime = 0;
    ZoomToSelection();
}

void TReportFrame::pmenuTimeLinePopup()
{
    const bool whole = TimeLine->VisibleStart() <= TimeLine->TotalStart() && TimeLine->VisibleEnd() >= TimeLine->TotalEnd();
    const int code = whole ? 0 : TimeLine->PeriodCode();
    // One second of slack: the view ends "at the end" when it ends within it.
    const bool atEnd = std::abs(TimeLine->VisibleEnd() - TimeLine->TotalEnd()) < SecondsToDays(1);
    for (QAction* a : m_viewActions)
        if (a->isCheckable())
            a->setChecked(false);
    if (code == 0) {
        m_viewActions[1]->setChecked(true);
    } else if (atEnd) {
        m_viewActions[13 + code]->setChecked(true);
    } else {
        m_viewActions[1 + code]->setChecked(true);
    }
}

void TReportFrame::PopupTimeLineMenu(const QPoint& pos)
{
    m_menuTime = TimeLine->XToTime(pos.x());
    pmenuTimeLine->popup(TimeLine->mapToGlobal(pos));
}

void TReportFrame::TimeLineMouseUp(Qt::MouseButton button, const QPoint& pos)
{
    if (button == Qt::RightButton && gbFilterTime->isEnabled())
        PopupTimeLineMenu(pos);
}

// --- omit mode, automatic generation -------------------------------------------------------

void TReportFrame::UpdateOmitSamplesButtonFromSettings()
{
    const bool on = m_settings.OmitSamplesMode;
    const int style = std::clamp(m_settings.DataDisplayStyle, 0, StyleCount - 1);
    btnOmitSamplesMode->setChecked(on);
    const int image = on ? style + 1 : 0;
    btnOmitSamplesMode->setIcon(OmitImage(image));
    btnOmitSamplesMode->setProperty("imageIndex", image);
    btnOmitSamplesMode->setText(on ? _(StyleNames[style]) : _("All samples"));
    const QList<QAction*> styles = pmenuOmitMode->actions();
    for (int s = 0; s < StyleCount; ++s) {
        styles[s]->setCheckable(true);
        styles[s]->setChecked(on && s == style);
    }
}

void TReportFrame::btnOmitSamplesModeClick()
{
    m_settings.OmitSamplesMode = btnOmitSamplesMode->isChecked();
    UpdateOmitSamplesButtonFromSettings();
    if (OnOmitModeChanged)
        OnOmitModeChanged();
    UpdateSelectedSamplesForPickers();
}

void TReportFrame::mnuiOmitSamplesModeClick(int style)
{
    m_settings.DataDisplayStyle = std::clamp(style, 0, StyleCount - 1);
    m_settings.OmitSamplesMode = true;
    UpdateOmitSamplesButtonFromSettings();
    if (OnOmitModeChanged)
        OnOmitModeChanged();
    UpdateSelectedSamplesForPickers();
}

void TReportFrame::chbAutoGenerateClick()
{
    QFont f = pnlGenerateAdw->font();
    f.setBold(chbAutoGenerate->isChecked());
    pnlGenerateAdw->setFont(f);
    // Only the caption is bold: the controls inside keep their own fonts.
    for (QWidget* w : pnlGenerateAdw->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QFont wf = w->font();
        wf.setBold(w == btnGenerate);
        w->setFont(wf);
    }
}

void TReportFrame::CurrentDeviceDataUpdated()
{
    if (!m_log)
        return;
    RefreshTimeFilter(chbAutoGenerate->isChecked(), true);
    if (chbAutoGenerate->isChecked())
        actGenerateDBGridExecute();
}

// --- generation ----------------------------------------------------------------------------

void TReportFrame::actGenerateDBGridExecute()
{
    if (!m_log)
        return;
    TBusyCursor busy;
    TGroupLog* log = m_log;
    m_reportLog = log;
    const TReportSettings rs = CurrentReportSettings();
    try {
        m_reportRange = ComputeReportRange(*log, m_selRange.StartTime, m_selRange.EndTime, rs);
        TLoadSamplesResult res;
        try {
            res = LoadSamples(*m_meas, *log, m_reportRange.StartTime, m_reportRange.EndTime, rs);
        } catch (...) {
            m_model->Reload();  // the dataset may have been cleared
            throw;
        }
        // Marker 0: the table was cut at MaxMeasShow rows before the end of the range.
        const bool cut = !rs.OmitSamplesMode && res.LastRowTime > m_reportRange.StartTime &&
                         res.LastRowTime < m_reportRange.EndTime;
        TimeLine->SetMarker0(res.LastRowTime, cut);
        m_model->Reload();
        dbgrReport->FitReportColumns();
        if (m_model->rowCount() > 0)
            dbgrReport->setCurrentIndex(m_model->index(0, 0));
        lblReport->setText(LogPathCaption(N_("Report"), log));
        if (OnGenerated)
            OnGenerated(log);
        btnExportToFile->setEnabled(true);
        btnPrintTable->setEnabled(true);
        // The table page comes forward unless the graph is what the user looks at.
        if (QWidget* cur = pgcReport->currentWidget(); cur && cur != tsRepTable) {
            const auto kids = cur->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            if (kids.size() == 1 && !kids.first()->inherits("TGraphForm"))
                pgcReport->setCurrentWidget(tsRepTable);
        }
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

// --- export --------------------------------------------------------------------------------

void TReportFrame::btnExportToFileClick()
{
    const TGroupLog* log = m_meas->CurrentLog();
    if (!log)
        return;
    const TGroup* group = log->ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    const QString proposed = ProposedCsvFileName(device ? device->SerialNo() : QString(), group ? group->Num() : 0,
                                                 m_reportRange.StartTime, m_reportRange.EndTime);
    const QString file = m_dialogs->AskSaveFileName(_("Exporting prepared data..."), QDir::currentPath(), proposed,
                                                    _("CSV File (*.csv)"), QStringLiteral("*.csv"), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    try {
        if (ExportReportCsv(file, m_meas->qryMeas(), m_model->Captions(), SystemDecimalSeparator(), &Prompt()))
            m_dialogs->OpenWithDefaultProgram(file);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

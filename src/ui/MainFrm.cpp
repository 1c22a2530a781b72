#include "ui/MainFrm.h"
#include "comm/AutoDownloadListU.h"
#include "comm/BuffersU.h"
#include "config/LogFreeing.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "graphs/LogReference.h"
#include "storage/RefDBManager.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "storage/DBManager.h"
#include "ui/FillArgs.h"
#include "ui/SplashU.h"
#include "ui/StartupU.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/MainGraph.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/CollapsiblePanel.h"
#include "ui/widgets/MarkOnlyMouseDown.h"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const char* const kLeftGroups[] = {N_("Current measurements"), N_("Reports"), N_("Configuration"), N_("Info")};
struct TLeftButton {
    int group;
    const char* key;
    const char* caption;
    bool visible;
};
const TLeftButton kLeftButtons[] = {
    {0, "CurrMeasTable", N_("Table"), true},  {0, "Applets", N_("Web views"), true},
    {1, "RepTable", N_("Table"), false},      {1, "RepGraph", N_("Graph"), false},
    {1, "RepLogs", N_("Logs"), true},         {1, "RepRefs", N_("References"), true},
    {2, "ConfDevices", N_("Devices"), true},  {2, "ConfSettings", N_("Settings"), true},
    {3, "InfoAbout", N_("About"), true},
};

// Pages whose content later windows bring: key, title.
const std::pair<const char*, const char*> kPlainPages[] = {
    {"CurrMeasTable", N_("Current measurements")},
    {"Applets", N_("Web views")},
    {"ConfSettings", N_("Program settings")},
};

QIcon LeftIcon(const QString& key, QStyle* style)
{
    if (key == QLatin1String("RepLogs")) return TreeImage(5);
    if (key == QLatin1String("RepRefs")) return TreeImage(7);
    if (key == QLatin1String("ConfDevices")) return TreeImage(3);
    if (key == QLatin1String("CurrMeasTable")) return TreeImage(6);
    if (key == QLatin1String("Applets")) return style->standardIcon(QStyle::SP_DriveNetIcon);
    if (key == QLatin1String("ConfSettings")) return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (key == QLatin1String("InfoAbout")) return style->standardIcon(QStyle::SP_MessageBoxInformation);
    return style->standardIcon(QStyle::SP_FileIcon);
}

QLabel* TitleLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setProperty("role", QStringLiteral("pageTitle"));
    return l;
}

QLabel* NoteLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setProperty("role", QStringLiteral("note"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

QColor RowColor(TEventLogColor c, const QPalette& pal)
{
    const QColor fixed = EventLogColorValue(c);
    return fixed.isValid() ? fixed : pal.color(QPalette::WindowText);
}
}  // namespace

// ---------------------------------------------------------------------------------------
TMainForm::TMainForm(TAppSettings& settings, IUserPrompt* prompt, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_prompt(prompt)
{
    setObjectName(QStringLiteral("MainForm"));
    ProgramArguments = QCoreApplication::arguments().mid(1);
    resize(1180, 760);
    CreateActions();
    CreateMenus();

    ElSplitterV1 = new QSplitter(Qt::Horizontal);
    ElSplitterV1->setObjectName(QStringLiteral("ElSplitterV1"));
    ElSplitterV1->setChildrenCollapsible(false);
    ElSplitterV1->addWidget(CreateLeftMenu());
    ElSplitterV1->addWidget(CreatePages());
    ElSplitterV1->setStretchFactor(1, 1);
    splLog = new QSplitter(Qt::Vertical);
    splLog->setObjectName(QStringLiteral("splLog"));
    splLog->addWidget(ElSplitterV1);
    splLog->addWidget(CreateLogPanel());
    splLog->setStretchFactor(0, 1);
    splLog->setSizes({560, 150});
    setCentralWidget(splLog);
    CreateStatusBar();
    ApplyStyle();

    RetranslateUI();

    // The program-wide objects, after the texts are translated.
    m_references = std::make_unique<TLogReferences>();
    m_autoDownloadList = std::make_unique<TAutoDownloadList>();
    m_devices = std::make_unique<TDevices>(m_settings.BasesDir, m_autoDownloadList.get());
    m_autoDownloadList->WatchClockChanges();
    m_syncElements = std::make_unique<TSyncElements>();
    m_visDevLists = std::make_unique<TVisDevLists>(m_devices.get(), treeDevDevices, treeRepDevices);
    // The device settings tree is built when its page is first shown, not at start-up.
    m_visDevLists->SetDevTreeDeferred(true);
    m_visDevLists->SetLang(m_settings.Lang);
    auto* adl = m_autoDownloadList.get();
    m_visDevLists->RepOperator()->SetNextDownloadProvider(
        [adl](const TDevice* d) { return adl->NextFireTime(d->SerialNo()); });
    m_visRefLists = std::make_unique<TVisRefLists>(treeRepRefs);
    m_visRefLists->Operator()->SetLang(m_settings.Lang);
    const QString refsDir = m_settings.RefsDir();
    TLogReferences* refs = m_references.get();
    m_visRefLists->SetLoaders([refsDir] { TRefDBManager(refsDir).RegisterStrayRefFiles(true); },
                              [refsDir, refs] { TRefDBManager(refsDir).LoadReferenceList(*refs); });
    m_visRefLists->SetSource([refs] {
        QList<TRefTreeEntry> list;
        for (int i = 0; i < refs->Count(); ++i) {
            const TLogReference* r = refs->At(i);
            TRefTreeEntry e;
            e.ID = r->ID;
            e.FileName = r->Filename;
            e.Name = r->Name;
            e.Description = r->Description;
            e.CreationTime = r->CreationTime;
            e.StartTime = r->StartTime;
            e.EndTime = r->EndTime;
            list << e;
        }
        return list;
    });
    connect(m_visDevLists.get(), &TVisDevLists::CheckChanged, this, [this] { FilterLogChange(); });
    connect(treeRepDevices->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnRepTreeCurrentChanged(current); });

    // The report page's right-hand side: time filter, report table, export.
    auto* reportFrame = new TReportFrame(m_settings, nullptr, m_prompt, nullptr, pnlReportArea);
    SetReportPanel(reportFrame);
    SetReportTabs(reportFrame->pgcReport);
    connect(this, &TMainForm::FocusedLogChanged, reportFrame, &TReportFrame::SetLog);
    connect(treeRepDevices, &QAbstractItemView::doubleClicked, reportFrame,
            [reportFrame] { reportFrame->actGenerateDBGridExecute(); });
    connect(this, &TMainForm::ReportTreePageShown, reportFrame, [reportFrame] {
        reportFrame->UpdateOmitSamplesButtonFromSettings();
        reportFrame->UpdateSelectedSamplesForPickers();
    });
    m_graph = CreateMainGraph(*this, *reportFrame);
    // A reload, a device refresh or the end of a download may free a log the report, its data
    // or the graph points to: they let go of it before it is freed.
    SetLogFreeingObserver(m_devices.get(), [this, reportFrame](const TGroupLog* log) {
        reportFrame->ForgetLogsNotIn([log](const TGroupLog* l) { return l != log; });
        ForgetMainGraphLog(*m_graph, *reportFrame);
    });

    qApp->installEventFilter(this);  // hints: duration and on-demand texts
    AddEventLogObserver(this);
    btnLMenuClick(LeftMenuButton(QStringLiteral("RepLogs")));
}

TMainForm::~TMainForm()
{
    RemoveEventLogObserver(this);
    SetLogFreeingObserver(m_devices.get(), {});
    qApp->removeEventFilter(this);
    hide();
    // Workers first: downloads and the current-reading poller read the devices.
    for (auto& step : m_beforeDevicesFreed)
        step();
    m_syncElements.reset();
    m_visRefLists.reset();
    m_visDevLists.reset();
    m_references.reset();
    m_devices.reset();
    m_autoDownloadList.reset();
}

IUserPrompt& TMainForm::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

void TMainForm::AddBeforeDevicesFreed(std::function<void()> step) { m_beforeDevicesFreed.push_back(std::move(step)); }

// --- creation ----------------------------------------------------------------------------
void TMainForm::CreateActions()
{
    auto make = [this](const char* name) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actImportMeas = make("actImportMeas");
    actImportMeas->setEnabled(false);  // the import windows bring it to life
    actPrintGraph = make("actPrintGraph");
    actPrintGraph->setEnabled(false);  // the graph window brings it to life
    actFileExit = make("actFileExit");
    actFileExit->setShortcut(QKeySequence::Quit);
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);
    actOptions = make("actOptions");
    actOptions->setEnabled(false);  // the menu item has no function
    actShowLog = make("actShowLog");
    actShowLog->setCheckable(true);
    actShowLog->setChecked(true);
    connect(actShowLog, &QAction::triggered, this, [this](bool on) { SetEventLogVisible(on); });
    actHelpAbout = make("actHelpAbout");
    connect(actHelpAbout, &QAction::triggered, this, &TMainForm::ShowAbout);
}

void TMainForm::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mnubarMain"));
    m_menuFile = bar->addMenu(QString());
    m_menuFile->addAction(actImportMeas);
    m_menuFile->addAction(actPrintGraph);
    m_menuFile->addSeparator();
    m_menuFile->addAction(actFileExit);
    m_menuTools = bar->addMenu(QString());
    m_menuTools->addAction(actOptions);
    m_menuView = bar->addMenu(QString());
    m_menuView->addAction(actShowLog);
    m_menuHelp = bar->addMenu(QString());
    m_menuHelp->addAction(actHelpAbout);
}

QWidget* TMainForm::CreateLeftMenu()
{
    scrlboxLeftMenu = new QScrollArea;
    scrlboxLeftMenu->setObjectName(QStringLiteral("scrlboxLeftMenu"));
    scrlboxLeftMenu->setWidgetResizable(true);
    scrlboxLeftMenu->setFrameShape(QFrame::NoFrame);
    scrlboxLeftMenu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("leftMenuBox"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(8, 10, 8, 10);
    v->setSpacing(2);
    for (int g = 0; g < 4; ++g) {
        auto* panel = new QWidget(box);
        panel->setObjectName(QStringLiteral("pnlLMenuGroup%1").arg(g));
        auto* pv = new QVBoxLayout(panel);
        pv->setContentsMargins(0, g == 0 ? 0 : 10, 0, 0);
        pv->setSpacing(2);
        auto* title = new QLabel(panel);
        title->setProperty("role", QStringLiteral("menuGroup"));
        pv->addWidget(title);
        m_leftGroupTitles << title;
        for (const TLeftButton& b : kLeftButtons) {
            if (b.group != g)
                continue;
            auto* btn = new QToolButton(panel);
            btn->setObjectName(QStringLiteral("btnLMenu_") + QLatin1String(b.key));
            btn->setCheckable(true);
            btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            btn->setIcon(LeftIcon(QLatin1String(b.key), style()));
            btn->setIconSize(QSize(22, 22));
            btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            btn->setMinimumHeight(36);
            btn->setVisible(b.visible);
            connect(btn, &QToolButton::clicked, this, [this, btn] { btnLMenuClick(btn); });
            pv->addWidget(btn);
            m_leftButtons << btn;
        }
        v->addWidget(panel);
    }
    v->addStretch(1);
    scrlboxLeftMenu->setWidget(box);
    scrlboxLeftMenu->setMinimumWidth(205);
    scrlboxLeftMenu->setMaximumWidth(280);
    return scrlboxLeftMenu;
}

QWidget* TMainForm::MakeTitledPage(const QString& name, const QString& key)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(18, 14, 18, 14);
    auto* title = TitleLabel(page, "lblPageTitle");
    v->addWidget(title);
    m_pageTitles.insert(key, title);
    return page;
}

QWidget* TMainForm::CreatePages()
{
    pglstLeftMenu = new QStackedWidget;
    pglstLeftMenu->setObjectName(QStringLiteral("pglstLeftMenu"));
    for (const auto& p : kPlainPages) {
        QWidget* page = MakeTitledPage(QStringLiteral("pg") + QLatin1String(p.first), QLatin1String(p.first));
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
        pglstLeftMenu->addWidget(page);
    }
    pglstLeftMenu->addWidget(CreateReportPage());

    // Device configuration: the device tree beside the area of the device settings frame.
    QWidget* devPage = MakeTitledPage(QStringLiteral("pgConfDevices"), QStringLiteral("ConfDevices"));
    auto* devSplit = new QSplitter(Qt::Horizontal, devPage);
    devSplit->setObjectName(QStringLiteral("splConfDevices"));
    auto* devLeft = new QWidget(devSplit);
    auto* dl = new QVBoxLayout(devLeft);
    dl->setContentsMargins(0, 0, 0, 0);
    treeDevDevices = new TTreeView(devLeft);
    treeDevDevices->setObjectName(QStringLiteral("treeDevDevices"));
    dl->addWidget(treeDevDevices);
    pnlDevSettingsArea = new QWidget(devSplit);
    pnlDevSettingsArea->setObjectName(QStringLiteral("pnlDevSettingsArea"));
    auto* da = new QVBoxLayout(pnlDevSettingsArea);
    m_lblDevAreaNote = NoteLabel(pnlDevSettingsArea);
    da->addWidget(m_lblDevAreaNote);
    devSplit->setStretchFactor(1, 1);
    devSplit->setSizes({360, 500});
    static_cast<QVBoxLayout*>(devPage->layout())->addWidget(devSplit, 1);
    pglstLeftMenu->addWidget(devPage);

    pgInfoAbout = MakeTitledPage(QStringLiteral("pgInfoAbout"), QStringLiteral("InfoAbout"));
    memAbout = new QPlainTextEdit(pgInfoAbout);
    memAbout->setObjectName(QStringLiteral("memAbout"));
    memAbout->setReadOnly(true);
    static_cast<QVBoxLayout*>(pgInfoAbout->layout())->addWidget(memAbout, 1);
    pglstLeftMenu->addWidget(pgInfoAbout);
    pglstLeftMenu->setCurrentWidget(pgInfoAbout);
    return pglstLeftMenu;
}

QWidget* TMainForm::CreateReportPage()
{
    pgRep = new QWidget;
    pgRep->setObjectName(QStringLiteral("pgRep"));
    auto* outer = new QHBoxLayout(pgRep);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, pgRep);
    split->setObjectName(QStringLiteral("splRep"));
    outer->addWidget(split);

    pglRepList = new QStackedWidget(split);
    pglRepList->setObjectName(QStringLiteral("pglRepList"));
    pglRepList->setMinimumWidth(260);

    // The log tree with its filter and the cache button.
    pgRepLDevices = new QWidget;
    pgRepLDevices->setObjectName(QStringLiteral("pgRepLDevices"));
    auto* lv = new QVBoxLayout(pgRepLDevices);
    lv->setContentsMargins(10, 10, 4, 8);
    m_lblRepLogsTitle = TitleLabel(pgRepLDevices, "lblRepLogsTitle");
    lv->addWidget(m_lblRepLogsTitle);
    treeRepDevices = new TTreeView(pgRepLDevices);
    treeRepDevices->setObjectName(QStringLiteral("treeRepDevices"));
    treeRepDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treeRepDevices, &QWidget::customContextMenuRequested, this, &TMainForm::OnRepTreeContextMenu);
    treeRepDevices->SetVertScrollHintProvider([this](int position, const QModelIndex& top) {
        return treeRepDevicesVertScrollHintNeeded(treeRepDevices, position, top);
    });
    lv->addWidget(treeRepDevices, 1);

    pnlRepDevFilter = new TCollapsiblePanel(pgRepLDevices);
    pnlRepDevFilter->setObjectName(QStringLiteral("pnlRepDevFilter"));
    auto* fw = new QWidget(pnlRepDevFilter);
    auto* grid = new QGridLayout(fw);
    grid->setContentsMargins(0, 0, 0, 0);
    edtFilterLogDescr = new QLineEdit(fw);
    edtFilterLogDescr->setObjectName(QStringLiteral("edtFilterLogDescr"));
    edtFilterLogDescr->setClearButtonEnabled(true);
    chbFilterLogStartTime = new QCheckBox(fw);
    chbFilterLogStartTime->setObjectName(QStringLiteral("chbFilterLogStartTime"));
    chbFilterLogEndTime = new QCheckBox(fw);
    chbFilterLogEndTime->setObjectName(QStringLiteral("chbFilterLogEndTime"));
    auto picker = [fw](const char* name) {
        auto* d = new QDateTimeEdit(fw);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setCalendarPopup(true);
        d->setDateTime(QDateTime::currentDateTime());
        d->setEnabled(false);
        return d;
    };
    dtpFilterLogStartTime = picker("dtpFilterLogStartTime");
    dtpFilterLogEndTime = picker("dtpFilterLogEndTime");
    btnFilterLogClear = new QPushButton(fw);
    btnFilterLogClear->setObjectName(QStringLiteral("btnFilterLogClear"));
    // Each date under its box, indented: labels and dates stay whole in the narrow pane.
    const int indent = fw->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6;
    grid->addWidget(edtFilterLogDescr, 0, 0, 1, 2);
    grid->addWidget(chbFilterLogStartTime, 1, 0, 1, 2);
    grid->addWidget(dtpFilterLogStartTime, 2, 1);
    grid->addWidget(chbFilterLogEndTime, 3, 0, 1, 2);
    grid->addWidget(dtpFilterLogEndTime, 4, 1);
    grid->addWidget(btnFilterLogClear, 5, 1, Qt::AlignRight);
    grid->setColumnMinimumWidth(0, indent);
    grid->setColumnStretch(1, 1);
    pnlRepDevFilter->ContentLayout()->addWidget(fw);
    pnlRepDevFilter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    lv->addWidget(pnlRepDevFilter);
    connect(edtFilterLogDescr, &QLineEdit::textChanged, this, [this] { FilterLogChange(); });
    connect(chbFilterLogStartTime, &QCheckBox::toggled, this, [this](bool on) {
        dtpFilterLogStartTime->setEnabled(on);
        FilterLogChange();
    });
    connect(chbFilterLogEndTime, &QCheckBox::toggled, this, [this](bool on) {
        dtpFilterLogEndTime->setEnabled(on);
        FilterLogChange();
    });
    connect(dtpFilterLogStartTime, &QDateTimeEdit::dateTimeChanged, this, [this] { FilterLogChange(); });
    connect(dtpFilterLogEndTime, &QDateTimeEdit::dateTimeChanged, this, [this] { FilterLogChange(); });
    connect(btnFilterLogClear, &QPushButton::clicked, this, &TMainForm::btnFilterLogClearClick);
    connect(pnlRepDevFilter, &TCollapsiblePanel::Restored, this, [this] { edtFilterLogDescr->setFocus(); });

    btnBuffNextLogs = new QPushButton(pgRepLDevices);
    btnBuffNextLogs->setObjectName(QStringLiteral("btnBuffNextLogs"));
    connect(btnBuffNextLogs, &QPushButton::clicked, this,
            [this] { btnBuffNextLogsClick(QApplication::keyboardModifiers() & Qt::ControlModifier); });
    lv->addWidget(btnBuffNextLogs);
    pglRepList->addWidget(pgRepLDevices);

    // The reference tree.
    pgRepLRefs = new QWidget;
    pgRepLRefs->setObjectName(QStringLiteral("pgRepLRefs"));
    auto* rv = new QVBoxLayout(pgRepLRefs);
    rv->setContentsMargins(10, 10, 4, 8);
    m_lblRepRefsTitle = TitleLabel(pgRepLRefs, "lblRepRefsTitle");
    rv->addWidget(m_lblRepRefsTitle);
    treeRepRefs = new TTreeView(pgRepLRefs);
    treeRepRefs->setObjectName(QStringLiteral("treeRepRefs"));
    treeRepRefs->SetVertScrollHintProvider([this](int position, const QModelIndex& top) {
        return treeRepDevicesVertScrollHintNeeded(treeRepRefs, position, top);
    });
    rv->addWidget(treeRepRefs, 1);
    pglRepList->addWidget(pgRepLRefs);

    // The time filter and the report pages go here.
    pnlReportArea = new QWidget(split);
    pnlReportArea->setObjectName(QStringLiteral("pnlReportArea"));
    auto* ra = new QVBoxLayout(pnlReportArea);
    m_lblReportAreaNote = NoteLabel(pnlReportArea);
    ra->addWidget(m_lblReportAreaNote);
    split->setStretchFactor(1, 1);
    split->setSizes({340, 700});
    return pgRep;
}

QWidget* TMainForm::CreateLogPanel()
{
    pnlLog = new QWidget;
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    auto* v = new QVBoxLayout(pnlLog);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget(pnlLog);
    header->setObjectName(QStringLiteral("pnlLogHeader"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 2, 4, 2);
    lblEventLogTitle = new QLabel(header);
    lblEventLogTitle->setObjectName(QStringLiteral("lblEventLogTitle"));
    btnHideEventLog = new QToolButton(header);
    btnHideEventLog->setObjectName(QStringLiteral("btnHideEventLog"));
    btnHideEventLog->setAutoRaise(true);
    btnHideEventLog->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(btnHideEventLog, &QToolButton::clicked, this, [this] { SetEventLogVisible(false); });
    h->addWidget(lblEventLogTitle, 1);
    h->addWidget(btnHideEventLog);
    v->addWidget(header);
    treeLog = new QTreeWidget(pnlLog);
    treeLog->setObjectName(QStringLiteral("treeLog"));
    treeLog->setColumnCount(3);
    treeLog->setRootIsDecorated(false);
    treeLog->setAlternatingRowColors(true);
    treeLog->setUniformRowHeights(true);
    treeLog->setFrameShape(QFrame::NoFrame);
    InstallMarkOnlyMouseDown(treeLog);
    v->addWidget(treeLog);
    return pnlLog;
}

void TMainForm::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statbarMain"));
    btnShowEventLog = new QToolButton(bar);
    btnShowEventLog->setObjectName(QStringLiteral("btnShowEventLog"));
    btnShowEventLog->setDefaultAction(actShowLog);
    btnShowEventLog->setAutoRaise(true);
    btnShowEventLog->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(btnShowEventLog);
    lblStatusDataDir = new QLabel(bar);
    lblStatusDataDir->setObjectName(QStringLiteral("lblStatusDataDir"));
    bar->addPermanentWidget(lblStatusDataDir);
}

void TMainForm::ApplyStyle()
{
    // A light, flat look: a tinted left menu with highlighted current button, plain page headers.
    setStyleSheet(QStringLiteral(
        "#scrlboxLeftMenu, #leftMenuBox { background: #eef1f5; }"
        "QLabel[role=\"menuGroup\"] { color: #6b7785; font-size: 8pt; font-weight: bold; padding: 6px 6px 2px 6px;"
        " text-transform: uppercase; }"
        "#leftMenuBox QToolButton { text-align: left; border: none; border-radius: 6px; padding: 4px 8px;"
        " color: #22303d; background: transparent; }"
        "#leftMenuBox QToolButton:hover { background: #dde4ec; }"
        "#leftMenuBox QToolButton:checked { background: #2f6fb3; color: white; }"
        "QLabel[role=\"pageTitle\"] { font-size: 13pt; font-weight: bold; color: #22303d; padding-bottom: 6px; }"
        "QLabel[role=\"note\"] { color: #8a949e; }"
        "#pnlLogHeader, #panelHeader { background: #eef1f5; border-top: 1px solid #d4dae1; }"
        "#lblEventLogTitle { font-weight: bold; color: #22303d; }"
        "#treeRepDevices, #treeDevDevices, #treeRepRefs { border: 1px solid #d4dae1; border-radius: 4px; }"
        "#pnlRepDevFilter { border: 1px solid #d4dae1; border-radius: 4px; }"));
}

// --- texts -------------------------------------------------------------------------------
QString TMainForm::CaptionText() const
{
    return QStringLiteral("%1  %2").arg(ProductInfo().ProductName, VersionText(3)) + m_settings.SwitchesText();
}

QString TMainForm::BuffNextLogsHint() const
{
    return FillArgs(_("Cache next %d logs") + QStringLiteral("\n\r") + QStringLiteral("(") + _("Ctrl+Click to cache all logs") +
                    QStringLiteral(")"),
                {QString::number(m_settings.LogsPerGroupBufferLimit)});
}

void TMainForm::RetranslateUI()
{
    setWindowTitle(CaptionText());
    if (auto* reportFrame = findChild<TReportFrame*>())
        reportFrame->RetranslateUI();
    if (m_graph)
        m_graph->ApplyTexts();
    m_menuFile->setTitle(_("File"));
    m_menuTools->setTitle(_("Tools"));
    m_menuView->setTitle(_("View"));
    m_menuHelp->setTitle(_("Help"));
    actImportMeas->setText(_("Import measurements..."));
    actPrintGraph->setText(_("Print Graph..."));
    actFileExit->setText(_("Exit"));
    actOptions->setText(_("Options..."));
    actShowLog->setText(_("Show Log"));
    actHelpAbout->setText(_("About..."));

    for (int g = 0; g < m_leftGroupTitles.size(); ++g)
        m_leftGroupTitles[g]->setText(_(kLeftGroups[g]));
    for (QAbstractButton* b : m_leftButtons) {
        const QString key = b->objectName().section(QLatin1Char('_'), 1);
        for (const TLeftButton& lb : kLeftButtons)
            if (key == QLatin1String(lb.key)) {
                b->setText(_(lb.caption));
                b->setToolTip(_(lb.caption));
            }
    }
    for (const auto& p : kPlainPages)
        if (QLabel* t = m_pageTitles.value(QLatin1String(p.first)))
            t->setText(_(p.second));
    m_pageTitles.value(QStringLiteral("ConfDevices"))->setText(_("Devices"));
    m_pageTitles.value(QStringLiteral("InfoAbout"))->setText(_("About"));
    m_lblRepLogsTitle->setText(_("Logs"));
    m_lblRepRefsTitle->setText(_("References"));
    if (m_lblReportAreaNote)
        m_lblReportAreaNote->setText(_("Select a log on the left to see its report."));
    if (m_lblDevAreaNote)
        m_lblDevAreaNote->setText(_("Select a device, group, log or channel to see its settings."));
    treeRepDevices->SetPlaceholderText(_("No devices with logs yet.\nAdd a device on the Devices page and download its data."));
    treeDevDevices->SetPlaceholderText(_("No devices yet."));
    treeRepRefs->SetPlaceholderText(_("No saved references.\nReferences saved from a graph are listed here."));

    edtFilterLogDescr->setPlaceholderText(_("Description (regular expression)"));
    chbFilterLogStartTime->setText(_("Start (sample) time"));
    chbFilterLogEndTime->setText(_("End time"));
    btnFilterLogClear->setText(_("Clear fields"));
    btnBuffNextLogs->setText(_("Cache more logs"));
    btnBuffNextLogs->setToolTip(BuffNextLogsHint());
    lblEventLogTitle->setText(_("Event log"));
    btnHideEventLog->setToolTip(_("Hide"));
    treeLog->setHeaderLabels({_("Time"), _("Category"), _("Description")});
    for (int i = 0; i < treeLog->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = treeLog->topLevelItem(i);
        row->setText(1, EventLogCategoryText(static_cast<quint8>(row->data(1, Qt::UserRole).toUInt())));
    }
    lblStatusDataDir->setText(QDir::toNativeSeparators(m_settings.BasesDir));

    const TProductInfo& product = ProductInfo();
    memAbout->setPlainText(product.ProductName + QLatin1Char('\n') + QStringLiteral("(") +
                           FillArgs(_("Data Acquisition and Visualisation Manager for %s devices"), {product.DeviceFamilyName}) +
                           QStringLiteral(")") + QLatin1Char('\n') + QLatin1Char('\n') + QStringLiteral("Copyright (c) ") +
                           product.MakerFullName + QLatin1Char('\n') + product.MakerWebAddress);
    FilterLogChange();
    if (m_visDevLists) {
        m_visDevLists->SetLang(m_settings.Lang);
        m_visDevLists->RebuildTrees(1);
    }
    if (m_visRefLists) {
        m_visRefLists->Operator()->SetLang(m_settings.Lang);
        m_visRefLists->RebuildRefTree(1);
    }
    emit Retranslated();
}

// --- navigation --------------------------------------------------------------------------
QAbstractButton* TMainForm::LeftMenuButton(const QString& key) const
{
    for (QAbstractButton* b : m_leftButtons)
        if (b->objectName() == QStringLiteral("btnLMenu_") + key)
            return b;
    return nullptr;
}

QWidget* TMainForm::PageFor(const QString& key) const
{
    return pglstLeftMenu->findChild<QWidget*>(QStringLiteral("pg") + key, Qt::FindDirectChildrenOnly);
}

QWidget* TMainForm::ActivePage() const { return pglstLeftMenu->currentWidget(); }

void TMainForm::btnLMenuClick(QAbstractButton* sender)
{
    if (!sender || !m_leftButtons.contains(sender))
        return;
    for (QAbstractButton* b : m_leftButtons)
        b->setChecked(false);
    sender->setChecked(true);
    const QString key = sender->objectName().section(QLatin1Char('_'), 1);
    QWidget* page = PageFor(key);
    if (!page) {
        page = pgRep;
        if (key == QLatin1String("RepTable") || key == QLatin1String("RepGraph")) {
            if (m_reportTabs && m_reportTabs->count() > 0) {
                if (key == QLatin1String("RepGraph"))
                    m_reportTabs->setCurrentIndex(m_reportTabs->count() - 1);
                else if (QWidget* ts = m_reportTabs->findChild<QWidget*>(QStringLiteral("ts") + key))
                    m_reportTabs->setCurrentWidget(ts);
            }
        } else if (key == QLatin1String("RepLogs") || key == QLatin1String("RepRefs")) {
            const bool refs = key == QLatin1String("RepRefs");
            pglRepList->setCurrentWidget(refs ? pgRepLRefs : pgRepLDevices);
            emit ReportTreePageShown(refs);
        }
    }
    if (pglstLeftMenu->currentWidget() != page)
        pglstLeftMenu->setCurrentWidget(page);
    emit PageShown(key);
}

void TMainForm::SetPageContent(const QString& key, QWidget* content)
{
    QWidget* page = PageFor(key);
    if (!page || !content)
        return;
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    // The stretch that kept the title at the top gives way to the content.
    for (int i = v->count() - 1; i >= 0; --i)
        if (v->itemAt(i)->spacerItem())
            delete v->takeAt(i);
    if (QWidget* old = m_pageContent.value(key))
        old->deleteLater();
    v->addWidget(content, 1);
    m_pageContent.insert(key, content);
}

void TMainForm::SetReportPanel(QWidget* panel)
{
    if (!panel)
        return;
    if (m_lblReportAreaNote) {
        m_lblReportAreaNote->deleteLater();
        m_lblReportAreaNote = nullptr;
    }
    pnlReportArea->layout()->addWidget(panel);
}

void TMainForm::SetDevSettingsPanel(QWidget* panel, QWidget* treeControls)
{
    if (!panel)
        return;
    if (m_lblDevAreaNote) {
        m_lblDevAreaNote->deleteLater();
        m_lblDevAreaNote = nullptr;
    }
    pnlDevSettingsArea->layout()->setContentsMargins(0, 0, 0, 0);
    pnlDevSettingsArea->layout()->addWidget(panel);
    if (auto* treeColumn = treeControls ? qobject_cast<QVBoxLayout*>(treeDevDevices->parentWidget()->layout()) : nullptr)
        treeColumn->insertWidget(0, treeControls);
}

void TMainForm::ShowItemSettings(TCommonItem* item)
{
    m_visDevLists->DevOperator()->SelectItem(item);
    btnLMenuClick(LeftMenuButton(QStringLiteral("ConfDevices")));
    treeDevDevices->setFocus();
}

void TMainForm::RefreshDevice(const QString& serial)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TDevice* device = m_devices->FindBySerial(serial);
    if (!device)
        return;
    m_devices->ReloadDevice(device, 0);
    m_visDevLists->RefreshDevice(device, true);
    device->ResetModified(true);
    FilterLogChange();
}

// --- start-up and shutdown ---------------------------------------------------------------
int TMainForm::ChooseCacheLimit()
{
    const int limit = m_settings.LogsPerGroupBufferLimit;
    if (limit <= 10)
        return limit;
    const int count = TDBManager(m_settings.BasesDir).CountBufferedLogs(limit, true);
    if (count <= 500)
        return limit;
    const QString text = FillArgs(_("The program will cache information about %d logs.\n\rThis can significantly increase the "
                                "application start time.\n\rCurrent value of the \"%s\" parameter is set to %d, so it is "
                                "recommended to decrease it.\n\r\n\rDo you want to run the program with the default "
                                "setting (%d logs per group) instead?"),
                              {QString::number(count), _("Number of closed logs to cache"), QString::number(limit),
                               QStringLiteral("10")});
    if (Prompt().AskYesNo(ProductInfo().ProductName, text, IUserPrompt::Icon::Question, false) == IUserPrompt::Answer::Yes)
        return 10;
    return limit;
}

void TMainForm::ReloadConfiguration(int perGroupLimit, TSplash* progressTarget)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QPointer<TSplash> target(progressTarget);
    auto restore = qScopeGuard([this] {
        m_visDevLists->SetProgressCallback({}, {});
        QGuiApplication::restoreOverrideCursor();
    });
    if (target) {
        m_visDevLists->SetProgressCallback(
            [target](const QTreeView* tree, TGroupLog* log) {
                if (target) {
                    TDetailsSender s;
                    s.kind = TDetailsSender::TreeControl;
                    s.name = tree->objectName();
                    target->BeforeGetLogDetails(s, log);
                }
            },
            [target](const TDetailsSender& s, TGroupLog* log) {
                if (target)
                    target->BeforeGetLogDetails(s, log);
            });
    }
    m_visDevLists->LoadDevices(perGroupLimit);
    if (m_devices->IsModified(true)) {
        m_visDevLists->RebuildTrees(2);
        m_devices->ResetModified(true);
        m_devices->MarkAllSchedulingReady();
        for (TDevice* d : *m_devices)
            if (m_autoDownloadList->HasEvent(d->SerialNo()) && m_autoDownloadList->IsPaused(d->SerialNo()))
                m_autoDownloadList->Resume(d->SerialNo());
    }
    FilterLogChange();
}

void TMainForm::FirstDisplay()
{
    if (m_firstDisplayDone)
        return;
    m_firstDisplayDone = true;
    TSplash* splash = Splash();
    try {
        ReloadConfiguration(ChooseCacheLimit(), splash);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(ProductInfo().ProductName, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        try {
            m_visRefLists->RegisterStrayRefFiles();
            m_visRefLists->LoadReferenceList();
            m_visRefLists->RebuildRefTree(0);
        } catch (const std::exception& e) {
            Prompt().ShowMessage(ProductInfo().ProductName, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        }
    }
    // Devices and groups open, so the logs are in sight from the start (groups only while
    // that stays a short list).
    int logItems = 0;
    QAbstractItemModel* repModel = treeRepDevices->model();
    for (int d = 0; d < repModel->rowCount(); ++d) {
        const QModelIndex di = repModel->index(d, 0);
        for (int g = 0; g < repModel->rowCount(di); ++g)
            logItems += repModel->rowCount(repModel->index(g, 0, di));
    }
    treeRepDevices->expandToDepth(logItems <= 300 ? 1 : 0);
    if (splash)
        splash->CloseSplash(true);
    dtpFilterLogEndTime->setDateTime(QDateTime::currentDateTime());
    SetLogFilterMinimised(true);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        QTimer::singleShot(0, this, &TMainForm::FirstDisplay);
    }
}

bool TMainForm::ConfirmClose()
{
    if (!m_devices || !m_devices->AnyDownloading())
        return true;
    const IUserPrompt::Answer a = Prompt().AskYesNo(
        ProductInfo().ProductName,
        _("At least one device still downloads the data.\r\n\r\nAre you sure you want to abort this operation and "
          "close the application?"),
        IUserPrompt::Icon::Warning, true);
    return a != IUserPrompt::Answer::No;
}

void TMainForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUI();
    QMainWindow::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!m_restartPending && !ConfirmClose()) {
        event->ignore();
        return;
    }
    m_settings.CaptureWindowPosition();
    event->accept();
}

void TMainForm::Restart()
{
    if (Prompt().AskOkCancel(QGuiApplication::applicationDisplayName(),
                             _("The program requires a restart. Click OK to do it now."),
                             IUserPrompt::Icon::Information) != IUserPrompt::Answer::Ok)
        return;
    if (!ConfirmClose())
        return;
    // Every argument is passed on as it came, so "/m" and "/test" reach the new instance as two.
    // The lock is kept until the new process has started (it waits for it): a failed start
    // leaves this instance running with its lock.
    const QStringList& args = ProgramArguments;
    const QString program = QCoreApplication::applicationFilePath();
    qputenv(RestartMarkerVariable, "1");
    const bool started = StartProcess ? StartProcess(program, args) : QProcess::startDetached(program, args);
    qunsetenv(RestartMarkerVariable);
    if (!started) {
        Prompt().ShowMessage(ProductInfo().ProductName, FillArgs(_("The program could not be started again: %s"), {program}),
                             IUserPrompt::Icon::Error);
        return;
    }
    if (ReleaseInstanceLock)
        ReleaseInstanceLock();
    m_restartPending = true;
    close();
}

// --- event log ---------------------------------------------------------------------------
void TMainForm::AddEventLogEntry(const QString& description, quint8 category, TDateTime time)
{
    ::AddEventLogEntry(this, description, category, time);
}

void TMainForm::EventLogEntryAdded(const TEventLogEntry& entry)
{
    auto* row = new QTreeWidgetItem({entry.TimeText, entry.CategoryText, entry.Description});
    row->setData(1, Qt::UserRole, entry.Category);  // the category text follows the language
    const QColor c = RowColor(entry.Color, treeLog->palette());
    for (int i = 0; i < 3; ++i)
        row->setForeground(i, c);
    treeLog->insertTopLevelItem(0, row);
    for (int i = 0; i < 3; ++i)
        treeLog->resizeColumnToContents(i);
}

void TMainForm::SetEventLogVisible(bool visible)
{
    pnlLog->setVisible(visible);
    actShowLog->setChecked(visible);
}

bool TMainForm::EventLogVisible() const { return !pnlLog->isHidden(); }

// --- cache button and log filter -----------------------------------------------------------
void TMainForm::btnBuffNextLogsClick(bool ctrl)
{
    if (m_devices->AnyDownloading()) {
        Prompt().ShowMessage(QString(), _("Logs are downloading from the device. Please try again later."),
                             IUserPrompt::Icon::Information);
        return;
    }
    if (!m_devices->HasUncachedCheckedLogs()) {
        Prompt().ShowMessage(QString(), _("There is no more unbuffered logs."), IUserPrompt::Icon::Information);
        return;
    }
    ReloadConfiguration(ctrl ? 10000 : m_settings.LogsPerGroupBufferLimit, nullptr);
}

int TMainForm::FilterLogChange()
{
    if (!m_visDevLists)
        return 0;
    const QString text = edtFilterLogDescr->text();
    const TDateTime start = chbFilterLogStartTime->isChecked() ? FromQDateTime(dtpFilterLogStartTime->dateTime()) : 0;
    const TDateTime end = chbFilterLogEndTime->isChecked() ? FromQDateTime(dtpFilterLogEndTime->dateTime()) : 0;
    const int count = m_visDevLists->RepOperator()->FilterLogs(text, start, end);
    const bool active = !text.isEmpty() || start != 0 || end != 0;
    pnlRepDevFilter->SetCaption(active ? QStringLiteral("<b>") + _("Log filtering") + QStringLiteral(" (") +
                                             QString::number(count) + QStringLiteral(")</b>")
                                       : _("Log filtering"));
    return count;
}

void TMainForm::btnFilterLogClearClick()
{
    const QSignalBlocker b1(edtFilterLogDescr), b2(chbFilterLogStartTime), b3(chbFilterLogEndTime);
    edtFilterLogDescr->clear();
    chbFilterLogStartTime->setChecked(false);
    chbFilterLogEndTime->setChecked(false);
    dtpFilterLogStartTime->setEnabled(false);
    dtpFilterLogEndTime->setEnabled(false);
    FilterLogChange();
}

void TMainForm::SetLogFilterMinimised(bool minimised) { pnlRepDevFilter->SetMinimised(minimised); }

// --- system events, hints, menus -----------------------------------------------------------
void TMainForm::WMTimeChange()
{
    if (m_devices && m_autoDownloadList)
        m_autoDownloadList->RecomputeAll();
}

bool TMainForm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    const bool handled = QMainWindow::nativeEvent(eventType, message, result);
#ifdef Q_OS_WIN
    // Windows tells the top-level windows that the clock was set (elsewhere the plan list's
    // own clock watcher does).
    constexpr unsigned kWmTimeChange = 0x001E;
    if (eventType == "windows_generic_MSG" && reinterpret_cast<const unsigned*>(
                                                   static_cast<const char*>(message) + sizeof(void*))[0] == kWmTimeChange)
        WMTimeChange();
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return handled;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QMainWindow::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return QMainWindow::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    QRect rect;
    if (auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget()); view && view->viewport() == w) {
        const QModelIndex index = view->indexAt(help->pos());
        text = index.data(Qt::ToolTipRole).toString();  // built now, for this item only
        rect = view->visualRect(index);
    } else if (w == btnBuffNextLogs) {
        text = BuffNextLogsHint();
    } else {
        text = w->toolTip();
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const int duration = w->objectName() == QLatin1String("seLogsPerGroupBufferLimit") ? 10000 : 5000;
    QToolTip::showText(help->globalPos(), text, w, rect, duration);
    return true;
}

QString TMainForm::treeRepDevicesVertScrollHintNeeded(const QTreeView* tree, int position, const QModelIndex& top) const
{
    // Reference items carry reference IDs, not configuration objects.
    if (tree == treeRepDevices && top.isValid() && top.data(TreeLevelRole).toInt() == 0)
        if (const auto* device = dynamic_cast<const TDevice*>(TDevTreeOperator::ObjectOf(top)))
            return device->Name();
    return QString::number(position);
}

void TMainForm::OnRepTreeCurrentChanged(const QModelIndex& current)
{
    TGroupLog* log = nullptr;
    if (current.isValid() && current.data(TreeLevelRole).toInt() == 2)
        log = static_cast<TGroupLog*>(TDevTreeOperator::ObjectOf(current));
    if (log)
        m_visDevLists->LoadLogDetails(log, false);
    emit FocusedLogChanged(log);
}

QMenu* TMainForm::BuildRepTreeMenu()
{
    if (!pmenuRepTree) {
        pmenuRepTree = new QMenu(this);
        pmenuRepTree->setObjectName(QStringLiteral("pmenuRepTree"));
    }
    pmenuRepTree->clear();
    const QModelIndex index = treeRepDevices->currentIndex();
    TCommonItem* obj = index.isValid() ? TDevTreeOperator::ObjectOf(index) : nullptr;
    if (!obj)
        return nullptr;
    const int level = index.data(TreeLevelRole).toInt();
    if (level == 0) {
        auto* d = static_cast<TDevice*>(obj);
        QAction* dl = pmenuRepTree->addAction(_("Download data"));
        dl->setObjectName(QStringLiteral("mnuiRepDownload"));
        dl->setEnabled(d->NetSrvAct() && static_cast<bool>(OnDownloadData));
        connect(dl, &QAction::triggered, this, [this, d] { if (OnDownloadData) OnDownloadData(d); });
        QAction* info = pmenuRepTree->addAction(_("Device Info"));
        info->setObjectName(QStringLiteral("mnuiRepDeviceInfo"));
        info->setEnabled(d->NetSrvAct() && static_cast<bool>(OnDeviceInfo));
        connect(info, &QAction::triggered, this, [this, d] { if (OnDeviceInfo) OnDeviceInfo(d); });
        if (OnRepDeviceMenu)
            OnRepDeviceMenu(pmenuRepTree, d);
        pmenuRepTree->addSeparator();
    }
    const QString caption = level == 0 ? _("Device Settings") : level == 1 ? _("Group Settings") : _("Log Settings");
    QAction* settings = pmenuRepTree->addAction(caption + QStringLiteral("..."));
    settings->setObjectName(QStringLiteral("mnuiRepItemSettings"));
    connect(settings, &QAction::triggered, this, [this, obj] { ShowItemSettings(obj); });
    return pmenuRepTree;
}

void TMainForm::OnRepTreeContextMenu(const QPoint& pos)
{
    const QModelIndex index = treeRepDevices->indexAt(pos);
    if (index.isValid())
        treeRepDevices->setCurrentIndex(index);
    if (QMenu* menu = BuildRepTreeMenu())
        menu->popup(treeRepDevices->viewport()->mapToGlobal(pos));
}

void TMainForm::ShowAbout()
{
    const TProductInfo& product = ProductInfo();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("AboutForm"));
    dlg.setWindowTitle(_("About") + QLatin1Char(' ') + product.ProductName);
    auto* v = new QVBoxLayout(&dlg);
    auto* pic = new QLabel(&dlg);
    pic->setPixmap(QPixmap(QStringLiteral(":/ABOUT_PICTURE")).scaledToWidth(420, Qt::SmoothTransformation));
    v->addWidget(pic);
    auto* name = new QLabel(QStringLiteral("<b style=\"font-size:15pt\">%1</b>").arg(product.ProductName.toHtmlEscaped()), &dlg);
    v->addWidget(name);
    QString version = _("Version") + QLatin1Char(' ') + VersionText(4);
    if (m_settings.SwitchTest)
        version += QStringLiteral(" (%1 %2)").arg(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
    v->addWidget(new QLabel(version, &dlg));
    v->addWidget(new QLabel(product.MakerFullName.toHtmlEscaped(), &dlg));
    const QString site = product.MakerWebAddress + QStringLiteral("/") +
                         (m_settings.Lang == QLatin1String("pl") ? QStringLiteral("pl") : QStringLiteral("en"));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()), &dlg);
    link->setOpenExternalLinks(true);
    v->addWidget(link);
    auto* sys = new QLabel(FillArgs(QStringLiteral("%s (%s: %s)"), {QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                                                   QSysInfo::kernelVersion()}),
                           &dlg);
    sys->setProperty("role", QStringLiteral("note"));
    v->addWidget(sys);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    v->addWidget(buttons);
    dlg.exec();
}

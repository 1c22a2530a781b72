// TMainForm: building the window's controls (actions, menus, left menu, pages, report page,
// event-log panel, status bar), its look and its translated texts.
#include "ui/MainFrm.h"
#include "ui/GuardedApplication.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "ui/FillArgs.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/CollapsiblePanel.h"
#include "ui/widgets/MarkOnlyMouseDown.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The position in this array is the number held in TLeftButton::group. CreateLeftMenu counts its
// groups to 4 and RetranslateUI reads the titles back by index, so a new group needs this array
// and that loop changed together.
const char* const kLeftGroups[] = {N_("Current measurements"), N_("Reports"), N_("Configuration"), N_("Info")};
// One left-menu button. The key ends up in the button's object name, and both the icon choice and
// the caption lookup go through it. The caption stays untranslated here and passes through _()
// whenever texts are applied.
struct TLeftButton {
    int group;
    const char* key;
    const char* caption;
    bool visible;
};
// Buttons appear within their group in the order of this table. RepTable and RepGraph are created
// like the others but start hidden, so their captions are kept up to date even while nobody sees
// them.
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

// Keys without a line of their own fall through to the plain file icon. RepTable and RepGraph take
// that path today, and so would any new key added to kLeftButtons alone.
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

// The "role" property is what the stylesheet in ApplyStyle selects on, so the look depends on this
// exact string. The label has no text until RetranslateUI fills it.
QLabel* TitleLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setProperty("role", QStringLiteral("pageTitle"));
    return l;
}

// Unlike a title label, a note gets no object name and is reached only through the member its
// caller keeps. Word wrap lets a long hint fit a narrow pane.
QLabel* NoteLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setProperty("role", QStringLiteral("note"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}
}  // namespace

// --- creation ----------------------------------------------------------------------------
void TMainForm::CreateActions()
{
    // Each action is owned by the form and gets an object name but no text; RetranslateUI supplies
    // that for every language.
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
    // This is the platform's standard quit shortcut. On a platform that defines none the action
    // simply has no shortcut.
    actFileExit->setShortcut(QKeySequence::Quit);
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);
    actOptions = make("actOptions");
    actOptions->setEnabled(false);  // the menu item has no function
    actShowLog = make("actShowLog");
    actShowLog->setCheckable(true);
    actShowLog->setChecked(true);
    // The signal is triggered, not toggled, so only a user's activation calls SetEventLogVisible.
    // Code may set the check mark with setChecked without calling back into this slot.
    connect(actShowLog, &QAction::triggered, this, [this](bool on) { SetEventLogVisible(on); });
    actHelpAbout = make("actHelpAbout");
    connect(actHelpAbout, &QAction::triggered, this, &TMainForm::ShowAbout);
}

// Needs CreateActions to have run, because it adds the action pointers made there. The menus are
// created with empty titles and kept in members so that RetranslateUI can name them.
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

// Builds one panel for each group, each with a title above its buttons, inside a scroll area. The
// returned widget has no parent yet, so the caller must place it in a layout or another owner.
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
    // The bound must equal the number of entries in kLeftGroups, since g also serves as the index
    // of the group's title.
    for (int g = 0; g < 4; ++g) {
        auto* panel = new QWidget(box);
        panel->setObjectName(QStringLiteral("pnlLMenuGroup%1").arg(g));
        auto* pv = new QVBoxLayout(panel);
        // The gap of 10 pixels separates a group from the one above it; the first group needs none
        // because the outer layout already has a top margin.
        pv->setContentsMargins(0, g == 0 ? 0 : 10, 0, 0);
        pv->setSpacing(2);
        auto* title = new QLabel(panel);
        title->setProperty("role", QStringLiteral("menuGroup"));
        pv->addWidget(title);
        // Titles are appended in group order, so entry g of this list belongs to kLeftGroups[g].
        // RetranslateUI relies on that match.
        m_leftGroupTitles << title;
        for (const TLeftButton& b : kLeftButtons) {
            // The whole table is scanned once per group, so the rows of a group need not stand
            // together in kLeftButtons.
            if (b.group != g)
                continue;
            auto* btn = new QToolButton(panel);
            // RetranslateUI recovers the key from the part after the underscore, so the prefix
            // must keep exactly one underscore, at its end.
            btn->setObjectName(QStringLiteral("btnLMenu_") + QLatin1String(b.key));
            // A checked button is highlighted by the stylesheet. Qt flips the check state before
            // it emits clicked, so btnLMenuClick receives the button with its new state, and
            // nothing in this function makes the buttons exclusive.
            btn->setCheckable(true);
            btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            btn->setIcon(LeftIcon(QLatin1String(b.key), style()));
            btn->setIconSize(QSize(22, 22));
            btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            btn->setMinimumHeight(36);
            // An explicit hide survives the showing of the parent, so a button marked false stays
            // hidden until code shows it.
            btn->setVisible(b.visible);
            connect(btn, &QToolButton::clicked, this, [this, btn] { btnLMenuClick(btn); });
            pv->addWidget(btn);
            m_leftButtons << btn;
        }
        v->addWidget(panel);
    }
    v->addStretch(1);
    // The scroll area takes ownership of the box. It is handed over once its layout is in place,
    // because a layout added after setWidget would leave the content invisible.
    scrlboxLeftMenu->setWidget(box);
    // With the horizontal scroll bar switched off, content wider than the area would be cut, so
    // the minimum width is what keeps the captions readable.
    scrlboxLeftMenu->setMinimumWidth(205);
    scrlboxLeftMenu->setMaximumWidth(280);
    return scrlboxLeftMenu;
}

// Returns an unowned page whose layout is a QVBoxLayout holding just the title; callers cast the
// layout back to that type. The title is registered under the key for RetranslateUI, and a second
// page with the same key would take over the entry and leave the first title without texts.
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

// Stacks the plain pages first, then the report page, the device page and the about page. The
// report page has no entry in m_pageTitles, as its two lists carry their own title labels.
QWidget* TMainForm::CreatePages()
{
    pglstLeftMenu = new QStackedWidget;
    pglstLeftMenu->setObjectName(QStringLiteral("pglstLeftMenu"));
    for (const auto& p : kPlainPages) {
        // The key gives the object name as well: "Applets" becomes "pgApplets".
        QWidget* page = MakeTitledPage(QStringLiteral("pg") + QLatin1String(p.first), QLatin1String(p.first));
        // The cast holds because MakeTitledPage always installs a QVBoxLayout. The stretch keeps
        // the title at the top of the otherwise empty page.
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
    // Index 1 is the settings area, the second child created in the splitter. It takes the extra
    // width when the window grows, while the tree keeps its size.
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
    // Without this call the stack would open on the first page added, CurrMeasTable.
    pglstLeftMenu->setCurrentWidget(pgInfoAbout);
    return pglstLeftMenu;
}

// Builds a splitter with a stack of two lists on the left, logs and references, and the report
// area on the right. Signals are connected only after the filter's widgets have their starting
// values, so building the page does not set off a filter run through them.
QWidget* TMainForm::CreateReportPage()
{
    pgRep = new QWidget;
    pgRep->setObjectName(QStringLiteral("pgRep"));
    auto* outer = new QHBoxLayout(pgRep);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, pgRep);
    split->setObjectName(QStringLiteral("splRep"));
    outer->addWidget(split);

    // A widget created with a splitter as parent is inserted into it at once. Creation order
    // therefore decides the sides: this stack is index 0 on the left and pnlReportArea, created
    // later, is index 1.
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
    // The tree emits customContextMenuRequested only under this policy.
    treeRepDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treeRepDevices, &QWidget::customContextMenuRequested, this, &TMainForm::OnRepTreeContextMenu);
    // Both report trees share one hint method, so each provider passes its own tree along to tell
    // the method which one is scrolling.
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
    // A picker starts at the current time and disabled; its check box enables it. The date is set
    // before dateTimeChanged is connected below.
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
    // The description and both check boxes span the two columns, while the dates and the clear
    // button sit in column 1 alone.
    grid->addWidget(edtFilterLogDescr, 0, 0, 1, 2);
    grid->addWidget(chbFilterLogStartTime, 1, 0, 1, 2);
    grid->addWidget(dtpFilterLogStartTime, 2, 1);
    grid->addWidget(chbFilterLogEndTime, 3, 0, 1, 2);
    grid->addWidget(dtpFilterLogEndTime, 4, 1);
    grid->addWidget(btnFilterLogClear, 5, 1, Qt::AlignRight);
    // Only spanning widgets touch column 0, so it has no width of its own. This minimum, the check
    // box indicator plus 6 pixels, is what indents the dates.
    grid->setColumnMinimumWidth(0, indent);
    grid->setColumnStretch(1, 1);
    pnlRepDevFilter->ContentLayout()->addWidget(fw);
    // The Maximum policy stops the panel from growing past its size hint, so spare height goes to
    // the tree, which was added with stretch 1.
    pnlRepDevFilter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    lv->addWidget(pnlRepDevFilter);
    connect(edtFilterLogDescr, &QLineEdit::textChanged, this, [this] { FilterLogChange(); });
    // Enabling a picker does not change its date and so emits no dateTimeChanged. The filter has
    // to be run here explicitly, or ticking the box would have no effect until the date was
    // edited.
    connect(chbFilterLogStartTime, &QCheckBox::toggled, this, [this](bool on) {
        dtpFilterLogStartTime->setEnabled(on);
        FilterLogChange();
    });
    connect(chbFilterLogEndTime, &QCheckBox::toggled, this, [this](bool on) {
        dtpFilterLogEndTime->setEnabled(on);
        FilterLogChange();
    });
    // This fires for dates set by code as well as by the user, so code that changes both dates
    // runs the filter once for each change.
    connect(dtpFilterLogStartTime, &QDateTimeEdit::dateTimeChanged, this, [this] { FilterLogChange(); });
    connect(dtpFilterLogEndTime, &QDateTimeEdit::dateTimeChanged, this, [this] { FilterLogChange(); });
    connect(btnFilterLogClear, &QPushButton::clicked, this, &TMainForm::btnFilterLogClearClick);
    connect(pnlRepDevFilter, &TCollapsiblePanel::Restored, this, [this] { edtFilterLogDescr->setFocus(); });

    btnBuffNextLogs = new QPushButton(pgRepLDevices);
    btnBuffNextLogs->setObjectName(QStringLiteral("btnBuffNextLogs"));
    // The Ctrl key is read at the moment the click is handled. A plain click passes no flag and
    // Ctrl+Click passes the Control flag, which matches the two choices named in BuffNextLogsHint.
    connect(btnBuffNextLogs, &QPushButton::clicked, this,
            GuardedSlot([this] { btnBuffNextLogsClick(QApplication::keyboardModifiers() & Qt::ControlModifier); }));
    lv->addWidget(btnBuffNextLogs);
    // The page was created without a parent; adding it to the stack gives it its owner.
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
    // RetranslateUI tests this label for null before using it, as it does the note of the device
    // page, so either may be absent when the language changes.
    m_lblReportAreaNote = NoteLabel(pnlReportArea);
    ra->addWidget(m_lblReportAreaNote);
    split->setStretchFactor(1, 1);
    split->setSizes({340, 700});
    return pgRep;
}

// Builds the event log: a header with title and hide button above a flat list. The returned panel
// has no parent, so the caller must take it over.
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
    // The hide button and the Show Log action end in the same method, SetEventLogVisible, which
    // makes it the one place to change how the panel is shown.
    connect(btnHideEventLog, &QToolButton::clicked, this, [this] { SetEventLogVisible(false); });
    h->addWidget(lblEventLogTitle, 1);
    h->addWidget(btnHideEventLog);
    v->addWidget(header);
    treeLog = new QTreeWidget(pnlLog);
    treeLog->setObjectName(QStringLiteral("treeLog"));
    // The columns are time, category and description. Column 1 also has to carry the category
    // number under Qt::UserRole, from which RetranslateUI rebuilds the visible text.
    treeLog->setColumnCount(3);
    treeLog->setRootIsDecorated(false);
    treeLog->setAlternatingRowColors(true);
    // This spares the view from measuring each row, but it holds only while all rows have the same
    // height.
    treeLog->setUniformRowHeights(true);
    treeLog->setFrameShape(QFrame::NoFrame);
    InstallMarkOnlyMouseDown(treeLog);
    v->addWidget(treeLog);
    return pnlLog;
}

// Needs CreateActions to have run, because the log button takes actShowLog as its default action.
void TMainForm::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statbarMain"));
    btnShowEventLog = new QToolButton(bar);
    btnShowEventLog->setObjectName(QStringLiteral("btnShowEventLog"));
    // The button takes its text and check state from the action and follows later changes, so
    // RetranslateUI has no line for it.
    btnShowEventLog->setDefaultAction(actShowLog);
    btnShowEventLog->setAutoRaise(true);
    btnShowEventLog->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(btnShowEventLog);
    lblStatusDataDir = new QLabel(bar);
    lblStatusDataDir->setObjectName(QStringLiteral("lblStatusDataDir"));
    // A permanent widget stays visible while a temporary status message is shown; the log button,
    // added with addWidget, may be covered by one.
    bar->addPermanentWidget(lblStatusDataDir);
}

// The rules find widgets by object name and by the "role" property, both set in the Create
// methods. Renaming either there drops the styling without any error.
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
    // The switches text is appended after arg has run, so a percent sign in it is not taken for a
    // placeholder.
    return QStringLiteral("%1  %2").arg(ProductInfo().ProductName, VersionText(3)) + m_settings.SwitchesText();
}

QString TMainForm::BuffNextLogsHint() const
{
    // The number comes from the settings on each call. With a limit of 50 the untranslated first
    // line reads "Cache next 50 logs", and the Ctrl+Click remark follows in brackets.
    return FillArgs(_("Cache next %d logs") + QStringLiteral("\n\r") + QStringLiteral("(") + _("Ctrl+Click to cache all logs") +
                    QStringLiteral(")"),
                {QString::number(m_settings.LogsPerGroupBufferLimit)});
}

// Puts every text of the window in place, both for the first time and after a change of language.
// All Create methods must have run, since most widgets are used without a null test; only the
// parts tested below may be missing.
void TMainForm::RetranslateUI()
{
    setWindowTitle(CaptionText());
    // The report frame is searched for among all descendants, so this works wherever it was
    // placed, and nothing happens while there is none.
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

    // The list's size is the bound while g also indexes kLeftGroups, so the list must not hold
    // more titles than that array.
    for (int g = 0; g < m_leftGroupTitles.size(); ++g)
        m_leftGroupTitles[g]->setText(_(kLeftGroups[g]));
    for (QAbstractButton* b : m_leftButtons) {
        // Takes everything after the first underscore: "btnLMenu_RepLogs" gives "RepLogs".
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
    // These two lookups are used without a null test, so CreatePages must have registered both
    // keys.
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
    // The category is translated from its stored number, because the text on screen is still in
    // the previous language. The time and description of existing rows stay as they were written.
    for (int i = 0; i < treeLog->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = treeLog->topLevelItem(i);
        row->setText(1, EventLogCategoryText(static_cast<quint8>(row->data(1, Qt::UserRole).toUInt())));
    }
    // Not a translated text, but set here so that the label is filled along with everything else.
    lblStatusDataDir->setText(QDir::toNativeSeparators(m_settings.BasesDir));

    const TProductInfo& product = ProductInfo();
    memAbout->setPlainText(product.ProductName + QLatin1Char('\n') + QStringLiteral("(") +
                           FillArgs(_("Data Acquisition and Visualisation Manager for %s devices"), {product.DeviceFamilyName}) +
                           QStringLiteral(")") + QLatin1Char('\n') + QLatin1Char('\n') + QStringLiteral("Copyright (c) ") +
                           product.MakerFullName + QLatin1Char('\n') + product.MakerWebAddress);
    FilterLogChange();
    // The list objects may not exist yet. The language is set before the rebuild so that the new
    // tree nodes are made with the new texts.
    if (m_visDevLists) {
        m_visDevLists->SetLang(m_settings.Lang);
        m_visDevLists->RebuildTrees(1);
    }
    if (m_visRefLists) {
        m_visRefLists->Operator()->SetLang(m_settings.Lang);
        m_visRefLists->RebuildRefTree(1);
    }
    // Sent last, so that receivers find every text of the window already replaced.
    emit Retranslated();
}

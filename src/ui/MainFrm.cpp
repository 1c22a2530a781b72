// The main window: creation of the program-wide objects, navigation, start-up and shutdown,
// the event log, the cache button and log filter, system events, hints and menus. Its
// controls and texts are built in MainFrmLayout.cpp.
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
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// An invalid colour from EventLogColorValue stands for "no fixed colour": the row then takes the
// palette's window text, so it stays readable on a dark or light theme.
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
    // The first argument is the program path. Restart passes the path separately, so keeping it
    // here would hand it over twice.
    ProgramArguments = QCoreApplication::arguments().mid(1);
    resize(1180, 760);
    CreateActions();
    CreateMenus();

    // The panels are built before the program-wide objects because the tree builders below take
    // treeDevDevices, treeRepDevices and treeRepRefs as finished widgets.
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
    // Only the upper part has a stretch factor, so extra window height goes to the pages and the
    // event log keeps its size.
    splLog->setStretchFactor(0, 1);
    splLog->setSizes({560, 150});
    setCentralWidget(splLog);
    CreateStatusBar();
    ApplyStyle();

    RetranslateUI();

    // The program-wide objects, after the texts are translated.
    m_references = std::make_unique<TLogReferences>();
    // The plan list comes before the devices, which receive a raw pointer to it; the destructor
    // frees the two in the opposite order.
    m_autoDownloadList = std::make_unique<TAutoDownloadList>();
    m_devices = std::make_unique<TDevices>(m_settings.BasesDir, m_autoDownloadList.get());
    m_autoDownloadList->WatchClockChanges();
    m_syncElements = std::make_unique<TSyncElements>();
    m_visDevLists = std::make_unique<TVisDevLists>(m_devices.get(), treeDevDevices, treeRepDevices);
    // The device settings tree is built when its page is first shown, not at start-up.
    m_visDevLists->SetDevTreeDeferred(true);
    m_visDevLists->SetLang(m_settings.Lang);
    auto* adl = m_autoDownloadList.get();
    // The provider keeps a raw pointer to the plan list. That holds because the destructor frees
    // m_visDevLists before m_autoDownloadList.
    m_visDevLists->RepOperator()->SetNextDownloadProvider(
        [adl](const TDevice* d) { return adl->NextFireTime(d->SerialNo()); });
    m_visRefLists = std::make_unique<TVisRefLists>(treeRepRefs);
    m_visRefLists->Operator()->SetLang(m_settings.Lang);
    const QString refsDir = m_settings.RefsDir();
    TLogReferences* refs = m_references.get();
    // Both loaders capture the directory by value and open a manager of their own per call, so a
    // later change of the directory in the settings does not reach them.
    m_visRefLists->SetLoaders([refsDir] { TRefDBManager(refsDir).RegisterStrayRefFiles(true); },
                              [refsDir, refs] { TRefDBManager(refsDir).LoadReferenceList(*refs); });
    // The entries are assembled afresh from the reference list at each call, in the list's own
    // order, so a rebuilt tree shows what the last load left there. The raw refs pointer stays
    // valid because m_visRefLists is freed before m_references.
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
    // Setting another model on a Qt view gives it a new selection model, so this connection lasts
    // only as long as the tree keeps its present model. It therefore has to follow the creation of
    // m_visDevLists, which is given the tree.
    connect(treeRepDevices->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnRepTreeCurrentChanged(current); });

    // The report page's right-hand side: time filter, report table, export.
    auto* reportFrame = new TReportFrame(m_settings, nullptr, m_prompt, nullptr, pnlReportArea);
    SetReportPanel(reportFrame);
    SetReportTabs(reportFrame->pgcReport);
    // Selecting a log in the tree reaches the report through this signal: OnRepTreeCurrentChanged
    // loads the details and then emits it, with null for anything that is not a log.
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
        // The predicate is true for every log except the one about to be freed, so that single log
        // is dropped and the others stay in the report.
        reportFrame->ForgetLogsNotIn([log](const TGroupLog* l) { return l != log; });
        ForgetMainGraphLog(*m_graph, *reportFrame);
    });

    qApp->installEventFilter(this);  // hints: duration and on-demand texts
    AddEventLogObserver(this);
    // The start page is opened last, when the report frame is already connected: the first
    // ReportTreePageShown would otherwise pass without a receiver.
    btnLMenuClick(LeftMenuButton(QStringLiteral("RepLogs")));
}

// Tears down by hand instead of leaving it to member destruction, whose order would differ. The
// child widgets are deleted later, by the QWidget destructor, so the trees still exist while their
// builders are freed.
TMainForm::~TMainForm()
{
    // From here on no event-log entry may reach the window, since entries written by the steps
    // below would otherwise go to a log panel that is being taken down.
    RemoveEventLogObserver(this);
    SetLogFreeingObserver(m_devices.get(), {});
    qApp->removeEventFilter(this);
    hide();
    // Workers first: downloads and the current-reading poller read the devices.
    for (auto& step : m_beforeDevicesFreed)
        step();
    // Users go before what they use: the tree builders hold pointers to the devices and
    // references, and the devices hold one to the plan list, which is therefore freed last.
    m_syncElements.reset();
    m_visRefLists.reset();
    m_visDevLists.reset();
    m_references.reset();
    m_devices.reset();
    m_autoDownloadList.reset();
}

IUserPrompt& TMainForm::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

void TMainForm::AddBeforeDevicesFreed(std::function<void()> step) { m_beforeDevicesFreed.push_back(std::move(step)); }

// --- navigation --------------------------------------------------------------------------
QAbstractButton* TMainForm::LeftMenuButton(const QString& key) const
{
    // Buttons are recognised by object name, so the key "RepLogs" finds "btnLMenu_RepLogs". An
    // unknown key gives null, which btnLMenuClick ignores.
    for (QAbstractButton* b : m_leftButtons)
        if (b->objectName() == QStringLiteral("btnLMenu_") + key)
            return b;
    return nullptr;
}

QWidget* TMainForm::PageFor(const QString& key) const
{
    // Only direct children of the page list are searched, so a widget deep inside a page cannot be
    // taken for a page. The report keys have no page of their own and give null, which
    // btnLMenuClick turns into pgRep.
    return pglstLeftMenu->findChild<QWidget*>(QStringLiteral("pg") + key, Qt::FindDirectChildrenOnly);
}

QWidget* TMainForm::ActivePage() const { return pglstLeftMenu->currentWidget(); }

void TMainForm::btnLMenuClick(QAbstractButton* sender)
{
    // Callers may pass the result of LeftMenuButton unchecked: null and buttons outside the left
    // menu change nothing and send no signal.
    if (!sender || !m_leftButtons.contains(sender))
        return;
    for (QAbstractButton* b : m_leftButtons)
        b->setChecked(false);
    sender->setChecked(true);
    // The key is everything after the first underscore: "btnLMenu_RepTable" gives "RepTable".
    const QString key = sender->objectName().section(QLatin1Char('_'), 1);
    QWidget* page = PageFor(key);
    if (!page) {
        // A key without a page of its own belongs to the report page. Its tree or tab is then
        // chosen below; with no tabs registered, the table and graph keys just open the report
        // page.
        page = pgRep;
        if (key == QLatin1String("RepTable") || key == QLatin1String("RepGraph")) {
            if (m_reportTabs && m_reportTabs->count() > 0) {
                // The graph is taken to be the last tab whatever its name, while the table tab is
                // looked up as "tsRepTable". A tab added after the graph would change what
                // "RepGraph" opens.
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
    // Sent on every accepted click, also when the page was already in front, so receivers must
    // cope with repeated calls for the same key.
    emit PageShown(key);
}

// Puts a widget below the page's title and replaces an earlier one under the same key. An unknown
// key or a null widget leaves the page as it is, and the caller then keeps the widget.
void TMainForm::SetPageContent(const QString& key, QWidget* content)
{
    QWidget* page = PageFor(key);
    if (!page || !content)
        return;
    // The cast is unchecked: every page that PageFor can return must have a QVBoxLayout.
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    // The stretch that kept the title at the top gives way to the content.
    for (int i = v->count() - 1; i >= 0; --i)
        if (v->itemAt(i)->spacerItem())
            delete v->takeAt(i);
    // Deletion waits for the event loop, so the old content may itself be the one that asked for
    // its replacement.
    if (QWidget* old = m_pageContent.value(key))
        old->deleteLater();
    v->addWidget(content, 1);
    m_pageContent.insert(key, content);
}

void TMainForm::SetReportPanel(QWidget* panel)
{
    // Unlike SetPageContent, this adds to the area without removing an earlier panel; only the
    // placeholder note goes, on the first call.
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
    // The controls go to index 0, above the tree and whatever else is in its column. They are left
    // out when null or when the tree's parent has no vertical box layout.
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
    // The guard puts the cursor back on every way out, including the early return for an unknown
    // serial number and an exception from the reload.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TDevice* device = m_devices->FindBySerial(serial);
    if (!device)
        return;
    m_devices->ReloadDevice(device, 0);
    m_visDevLists->RefreshDevice(device, true);
    // The modified marks are cleared after the tree refresh, the same order as in
    // ReloadConfiguration. The filter then runs last, so that reloaded logs obey it too.
    device->ResetModified(true);
    FilterLogChange();
}

// --- start-up and shutdown ---------------------------------------------------------------
int TMainForm::ChooseCacheLimit()
{
    const int limit = m_settings.LogsPerGroupBufferLimit;
    // Up to 10 logs per group the question is skipped, and so is the database count. Above that,
    // 500 logs in total are still accepted silently: a limit of 50 that would cache 500 logs
    // returns 50, while 501 logs bring up the question.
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
    // Only Yes lowers the limit, and just for this load: the value in the settings is not changed,
    // so the next start asks again if the count is still high.
    if (Prompt().AskYesNo(ProductInfo().ProductName, text, IUserPrompt::Icon::Question, false) == IUserPrompt::Answer::Yes)
        return 10;
    return limit;
}

void TMainForm::ReloadConfiguration(int perGroupLimit, TSplash* progressTarget)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The splash may be deleted while the load is running. The weak pointer turns null then, and
    // each callback tests it before use.
    QPointer<TSplash> target(progressTarget);
    // Runs on an exception too, so that no callback stays registered with m_visDevLists after the
    // load and the wait cursor does not stick.
    auto restore = qScopeGuard([this] {
        m_visDevLists->SetProgressCallback({}, {});
        QGuiApplication::restoreOverrideCursor();
    });
    if (target) {
        // Two sources report progress: the first callback receives a tree and wraps its object
        // name into a TDetailsSender, the second passes on a sender that is already complete. Both
        // end in the same splash method.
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
    // The trees are rebuilt from the modified marks, so the marks are cleared only afterwards;
    // clearing them first would lose the record of what changed.
    if (m_devices->IsModified(true)) {
        m_visDevLists->RebuildTrees(2);
        m_devices->ResetModified(true);
        m_devices->MarkAllSchedulingReady();
        // Only devices that are in the list, have a planned event and are paused get resumed. This
        // comes after MarkAllSchedulingReady, so planning is released before the events start
        // again.
        for (TDevice* d : *m_devices)
            if (m_autoDownloadList->HasEvent(d->SerialNo()) && m_autoDownloadList->IsPaused(d->SerialNo()))
                m_autoDownloadList->Resume(d->SerialNo());
    }
    // Applied even when nothing was modified, so the rows and the count in the filter caption
    // agree with the present list.
    FilterLogChange();
}

void TMainForm::FirstDisplay()
{
    // The flag is set before any work, because a prompt below runs its own event loop and a second
    // call could arrive during it.
    if (m_firstDisplayDone)
        return;
    m_firstDisplayDone = true;
    TSplash* splash = Splash();
    // Devices and references are loaded in separate try blocks: an error in the first is shown and
    // the second still runs. The cache question is inside this block as well, since its database
    // count can fail.
    try {
        ReloadConfiguration(ChooseCacheLimit(), splash);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(ProductInfo().ProductName, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        try {
            // Stray files are registered first so that the load after it finds them; the tree is
            // built last, from the loaded list.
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
    // The tree has three levels: devices, groups, logs. The loops add up the logs of every group.
    QAbstractItemModel* repModel = treeRepDevices->model();
    for (int d = 0; d < repModel->rowCount(); ++d) {
        const QModelIndex di = repModel->index(d, 0);
        for (int g = 0; g < repModel->rowCount(di); ++g)
            logItems += repModel->rowCount(repModel->index(g, 0, di));
    }
    // Depth 1 opens devices and groups, depth 0 devices only. Two devices with three groups of 50
    // logs each make 300 and open fully; one more log leaves the groups closed.
    treeRepDevices->expandToDepth(logItems <= 300 ? 1 : 0);
    if (splash)
        splash->CloseSplash(true);
    // Presets the picker to now; the end bound takes effect only while its check box is ticked.
    dtpFilterLogEndTime->setDateTime(QDateTime::currentDateTime());
    SetLogFilterMinimised(true);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        // Show events come again whenever the window is hidden and shown, hence the flag. The zero
        // timer lets this event finish first, so the long load starts from the event loop with the
        // window already on its way to the screen.
        QTimer::singleShot(0, this, &TMainForm::FirstDisplay);
    }
}

bool TMainForm::ConfirmClose()
{
    // With no devices or no running download the answer is yes without a question. Otherwise only
    // an explicit No keeps the program open.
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
    // Restart has already asked about running downloads, so a pending restart skips the question.
    // The window position is recorded only for a close that goes through.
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
    // The child process inherits the environment, so the marker is set just for the start and
    // removed right after it, whether or not the start succeeded.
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
    // Set before close(), because closeEvent reads it to avoid asking the download question a
    // second time.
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
    // The colour is worked out once, when the row is made; rows already in the list keep theirs if
    // the palette changes later.
    const QColor c = RowColor(entry.Color, treeLog->palette());
    for (int i = 0; i < 3; ++i)
        row->setForeground(i, c);
    // The newest entry goes on top, and the tree takes ownership of the row.
    treeLog->insertTopLevelItem(0, row);
    for (int i = 0; i < 3; ++i)
        treeLog->resizeColumnToContents(i);
}

void TMainForm::SetEventLogVisible(bool visible)
{
    pnlLog->setVisible(visible);
    actShowLog->setChecked(visible);
}

// isVisible() would also be false while the main window itself is not shown; isHidden() reflects
// only the panel's own state.
bool TMainForm::EventLogVisible() const { return !pnlLog->isHidden(); }

// --- cache button and log filter -----------------------------------------------------------
void TMainForm::btnBuffNextLogsClick(bool ctrl)
{
    // Reloading could free logs that a download is still working on, so the button does nothing
    // but explain while any device is downloading.
    if (m_devices->AnyDownloading()) {
        Prompt().ShowMessage(QString(), _("Logs are downloading from the device. Please try again later."),
                             IUserPrompt::Icon::Information);
        return;
    }
    if (!m_devices->HasUncachedCheckedLogs()) {
        Prompt().ShowMessage(QString(), _("There is no more unbuffered logs."), IUserPrompt::Icon::Information);
        return;
    }
    // Ctrl raises the limit to 10000 logs per group for this load only. There is no splash at this
    // point, so no progress is reported.
    ReloadConfiguration(ctrl ? 10000 : m_settings.LogsPerGroupBufferLimit, nullptr);
}

int TMainForm::FilterLogChange()
{
    // Filter controls can send signals before the constructor has made the tree builders; there is
    // nothing to filter yet and the count is 0.
    if (!m_visDevLists)
        return 0;
    const QString text = edtFilterLogDescr->text();
    // Zero means "no bound", so an unticked check box drops its limit whatever date the picker
    // shows.
    const TDateTime start = chbFilterLogStartTime->isChecked() ? FromQDateTime(dtpFilterLogStartTime->dateTime()) : 0;
    const TDateTime end = chbFilterLogEndTime->isChecked() ? FromQDateTime(dtpFilterLogEndTime->dateTime()) : 0;
    const int count = m_visDevLists->RepOperator()->FilterLogs(text, start, end);
    // Any one condition makes the filter active, and the caption then turns bold with the number
    // returned by FilterLogs: 12 gives "Log filtering (12)".
    const bool active = !text.isEmpty() || start != 0 || end != 0;
    pnlRepDevFilter->SetCaption(active ? QStringLiteral("<b>") + _("Log filtering") + QStringLiteral(" (") +
                                             QString::number(count) + QStringLiteral(")</b>")
                                       : _("Log filtering"));
    return count;
}

void TMainForm::btnFilterLogClearClick()
{
    // With signals blocked, clearing three controls does not filter three times; one call at the
    // end does it. Slots of the check boxes do not run either, so the date pickers are disabled
    // here by hand.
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
    // The message can arrive while the window is still being built or already being taken down,
    // when either object may be null.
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
    // A Windows MSG begins with the window handle, and the message number follows it. Skipping one
    // pointer, 8 bytes on a 64-bit system, therefore reads that number without windows.h. The base
    // class result is returned unchanged, so other handling of the message goes on.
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
    // The filter sits on the application and sees events of all its objects; hints of dialogs and
    // other windows keep Qt's own behaviour.
    if (!w || w->window() != this)
        return QMainWindow::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    QRect rect;
    // Item views receive their hint events on the viewport, so the view is found through the
    // parent. The event position is then already in the coordinates indexAt expects, and the
    // item's rectangle makes the hint vanish when the mouse leaves it.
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
        // An ignored hint event is offered to the parent widget next, so a control without a text
        // can still show the hint of its container.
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
    // Level 2 is a log, which is what permits the unchecked cast. Devices, groups and an empty
    // selection send null, so listeners drop the former log.
    if (current.isValid() && current.data(TreeLevelRole).toInt() == 2)
        log = static_cast<TGroupLog*>(TDevTreeOperator::ObjectOf(current));
    // Details are loaded before the signal, so receivers such as the report frame find them in
    // place.
    if (log)
        m_visDevLists->LoadLogDetails(log, false);
    emit FocusedLogChanged(log);
}

QMenu* TMainForm::BuildRepTreeMenu()
{
    // One menu object is kept and refilled at each request; clear() deletes the actions it owns,
    // together with their connections.
    if (!pmenuRepTree) {
        pmenuRepTree = new QMenu(this);
        pmenuRepTree->setObjectName(QStringLiteral("pmenuRepTree"));
    }
    pmenuRepTree->clear();
    const QModelIndex index = treeRepDevices->currentIndex();
    TCommonItem* obj = index.isValid() ? TDevTreeOperator::ObjectOf(index) : nullptr;
    // Null means there is no focused item, and OnRepTreeContextMenu then shows nothing.
    if (!obj)
        return nullptr;
    const int level = index.data(TreeLevelRole).toInt();
    if (level == 0) {
        auto* d = static_cast<TDevice*>(obj);
        QAction* dl = pmenuRepTree->addAction(_("Download data"));
        dl->setObjectName(QStringLiteral("mnuiRepDownload"));
        // Needs both a device with NetSrvAct and an installed hook. The hook is tested again when
        // the item is triggered, because it may have been emptied since.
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
    // BuildRepTreeMenu works on the current item, so the clicked one is made current first, which
    // also loads a log's details. A click on empty space keeps the former item and offers its
    // menu.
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
    // Names are escaped because the label reads its text as HTML, where an ampersand or angle
    // bracket would be taken as markup.
    auto* name = new QLabel(QStringLiteral("<b style=\"font-size:15pt\">%1</b>").arg(product.ProductName.toHtmlEscaped()), &dlg);
    v->addWidget(name);
    QString version = _("Version") + QLatin1Char(' ') + VersionText(4);
    // The build date and time appear only when the test switch is on.
    if (m_settings.SwitchTest)
        version += QStringLiteral(" (%1 %2)").arg(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
    v->addWidget(new QLabel(version, &dlg));
    v->addWidget(new QLabel(product.MakerFullName.toHtmlEscaped(), &dlg));
    // Only "pl" leads to the Polish pages; every other program language gets the English ones.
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

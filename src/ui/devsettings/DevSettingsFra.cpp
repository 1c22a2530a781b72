/*
 * Drives the device settings page: it follows the focused tree item, saves or drops edits, adds
 * and deletes devices and logs, and tests a connection on a worker thread. m_item and m_level are
 * set together, and the level decides which type m_item is cast to, so the two must stay in step.
 * Edits stay in the controls and raise m_changed until SaveItem copies them into the item, stores
 * it and refreshes the tree. Deleting first emits a signal so that the report and graph drop their
 * pointers, then removes the data, then the tree entry, and blanks the page last.
 */
#include "ui/devsettings/DevSettingsFra.h"
#include "comm/DeviceCheck.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/MainDBManager.h"
#include "ui/MainFrm.h"
#include "ui/devsettings/PlanEditor.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/ColorSelector.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTreeView>
#include <QUrl>

// TestFinished carries this type. The declaration here and the registration in the constructor let
// it travel through queued connections, which copy their arguments by meta type.
Q_DECLARE_METATYPE(TDeviceTestOutcome)

namespace {
QString AppTitle() { return ProductInfo().ProductName; }

// The hourglass while a short piece of work runs on the main thread.
struct TBusyCursor {
    // Override cursors form a stack, so each set needs one restore. Doing both in a scoped object
    // keeps them paired when the work throws.
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};
}  // namespace

TDevSettingsFrame::TDevSettingsFrame(TAppSettings& settings, TDevices& devices, TVisDevLists& lists, QTreeView* tree,
                                     IUserPrompt* prompt, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_devices(devices), m_lists(lists), m_tree(tree), m_prompt(prompt)
{
    qRegisterMetaType<TDeviceTestOutcome>();
    setObjectName(QStringLiteral("TDevSettingsFrame"));
    // fromLocalFile treats the text as a path, so a '#' in a folder name stays part of the path
    // and does not start a URL fragment.
    OpenFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    // The controls must exist before anything is connected: the control pointers are null until
    // CreateControls has run.
    CreateControls();
    ConnectChangeSignals();

    connect(btnDevLstAdd, &QPushButton::clicked, this, &TDevSettingsFrame::btnDevLstAddClick);
    connect(btnDevLstDelete, &QPushButton::clicked, this, &TDevSettingsFrame::btnDevLstDeleteClick);
    connect(btnDevLstRefresh, &QPushButton::clicked, this, [this] {
        if (!m_devices.AnyDownloading()) {
            m_lists.LoadDevices(m_settings.LogsPerGroupBufferLimit);
            m_lists.RebuildTrees(2);
        }
    });
    connect(btnSave, &QPushButton::clicked, this, &TDevSettingsFrame::btnSaveClick);
    connect(btnUndo, &QPushButton::clicked, this, &TDevSettingsFrame::btnUndoClick);
    connect(btnDevNetTestConnection, &QPushButton::clicked, this, &TDevSettingsFrame::btnDevNetTestConnectionClick);
    connect(lblLogFolderName, &QLabel::linkActivated, this, [this] {
        // The cast holds at level 2 alone. The second test is needed because calling an empty
        // std::function throws.
        if (m_level == 2 && OpenFolder)
            OpenFolder(static_cast<TGroupLog*>(m_item)->DevLogConfDir());
    });
    connect(&m_lists, &TVisDevLists::CheckChanged, this, &TDevSettingsFrame::TreeCheckChanged);
    // A view has no selection model until a model is set on it, so the tree needs its model before
    // this frame is built. Otherwise focus changes do not arrive here.
    if (m_tree && m_tree->selectionModel())
        connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) { FocusChanged(current); });
    // m_level is still -1 here, so the fill inside RetranslateUI sets just the title. ShowBlank
    // then brings the buttons and the stack into their starting state.
    RetranslateUI();
    ShowBlank();
}

TDevSettingsFrame::~TDevSettingsFrame() = default;

void TDevSettingsFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUI();
    QWidget::changeEvent(event);
}

IUserPrompt& TDevSettingsFrame::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

// Devices() and VisDevLists() are dereferenced at once and kept as references, so the main form
// must already have both when this is called.
TDevSettingsFrame* TDevSettingsFrame::Install(TMainForm& form, IUserPrompt& prompt)
{
    auto* frame = new TDevSettingsFrame(form.Settings(), *form.Devices(), *form.VisDevLists(), form.treeDevDevices, &prompt);
    form.SetDevSettingsPanel(frame, frame->pnlDevLstControl);
    // Remembers the key of the page shown before, which is how the handler notices that the device
    // page was left. It is shared because the lambda's own captures are const.
    auto last = std::make_shared<QString>();
    connect(&form, &TMainForm::PageShown, frame, [frame, last](const QString& key) {
        if (key == QLatin1String("ConfDevices"))
            frame->PageShown();
        else if (*last == QLatin1String("ConfDevices"))
            frame->ConfirmLeave();  // leaving the page with unsaved edits asks
        *last = key;
    });
    // Whatever shows a log that goes lets go of it first.
    auto* report = form.pnlReportArea ? form.pnlReportArea->findChild<TReportFrame*>() : nullptr;
    if (report) {
        // The predicate answers true for the logs that may stay, here every log but the one being
        // deleted.
        connect(frame, &TDevSettingsFrame::LogDeleting, report,
                [report](TGroupLog* log) { report->ForgetLogsNotIn([log](const TGroupLog* l) { return l != log; }); });
        connect(frame, &TDevSettingsFrame::DeviceDeleting, report, [report](TDevice* device, bool fromDisk) {
            // Without fromDisk the report is left alone. With it, logs whose group belongs to the
            // device go, and a log without a parent group stays.
            if (fromDisk)
                report->ForgetLogsNotIn([device](const TGroupLog* l) {
                    return !l->ParentGroup() || l->ParentGroup()->ParentDevice() != device;
                });
        });
    }
    // The graph lets go of the same logs the report does.
    if (TGraphForm* graph = form.MainGraph()) {
        // The log on the graph, or null when the graph shows something else. IsLog() is asked
        // first, and the two handlers below compare the result with what is being deleted.
        const auto shown = [graph]() -> TGroupLog* { return graph->LogData().IsLog() ? graph->LogData().Log() : nullptr; };
        connect(frame, &TDevSettingsFrame::LogDeleting, graph, [graph, shown](TGroupLog* log) {
            if (shown() == log)
                graph->ClearGraph();
        });
        connect(frame, &TDevSettingsFrame::DeviceDeleting, graph, [graph, shown](TDevice* device, bool fromDisk) {
            const TGroupLog* log = shown();
            if (fromDisk && log && log->ParentGroup() && log->ParentGroup()->ParentDevice() == device)
                graph->ClearGraph();
        });
    }
    return frame;
}

// --- focus and paging ------------------------------------------------------------------
void TDevSettingsFrame::ShowBlank()
{
    // Clearing the item and the level together turns the save, delete and test buttons into
    // no-ops, since their handlers check one or the other.
    m_item = nullptr;
    m_level = -1;
    btnDevLstDelete->setEnabled(false);
    lblPropTitle->setText(_("Settings"));
    pglstDevSettings->setCurrentWidget(pgBlank);
    SetChanged(false);
}

void TDevSettingsFrame::FocusChanged(const QModelIndex& current)
{
    // This has to run before m_item is replaced, because ConfirmLeave saves m_item. Refilling the
    // same item does not ask, and neither does an invalid index.
    if (m_changed && current.isValid() && TDevTreeOperator::ObjectOf(current) != m_item)
        ConfirmLeave();
    TCommonItem* obj = current.isValid() ? TDevTreeOperator::ObjectOf(current) : nullptr;
    if (!obj) {
        ShowBlank();
        return;
    }
    m_item = obj;
    m_level = current.data(TreeLevelRole).toInt();
    // Levels 0 and 2, device and log, are the ones btnDevLstDeleteClick handles.
    btnDevLstDelete->setEnabled(m_level == 0 || m_level == 2);
    // The details are loaded before FillItem reads the log. The load is left out while any
    // download runs.
    if (m_level == 2 && !m_devices.AnyDownloading())
        m_lists.LoadLogDetails(static_cast<TGroupLog*>(obj), false);
    // Maps a level to its index in the stack, where 0 is the blank page: a log, level 2, opens
    // index 3. The order must match the one in which CreateControls adds the pages.
    static const int pages[] = {1, 2, 3, 4};
    pglstDevSettings->setCurrentIndex(m_level >= 0 && m_level <= 3 ? pages[m_level] : 0);
    FillItem();
    // Comes after the fill, so a newly focused item starts with Save and Undo disabled.
    SetChanged(false);
}

void TDevSettingsFrame::PageShown()
{
    if (m_tree)
        FocusChanged(m_tree->currentIndex());
}

bool TDevSettingsFrame::HasChanges() const { return m_changed && m_item; }

bool TDevSettingsFrame::ConfirmLeave()
{
    if (!HasChanges())
        return true;
    const auto answer = Prompt().AskYesNo(AppTitle(), _("The settings of the selected item were changed. Do you want to save the changes?"),
                                          IUserPrompt::Icon::Question, false);
    // Any answer but Yes clears just the changed flag. The edited texts remain in the controls
    // until the next FillItem.
    if (answer == IUserPrompt::Answer::Yes)
        return SaveItem();
    SetChanged(false);
    return true;
}

// The one place that writes m_changed, so that the flag and the two buttons cannot drift apart.
void TDevSettingsFrame::SetChanged(bool changed)
{
    m_changed = changed;
    btnSave->setEnabled(changed);
    btnUndo->setEnabled(changed);
}

void TDevSettingsFrame::MarkChanged()
{
    // FillItem sets controls through the same setters that emit change signals. Without the
    // m_filling test, showing an item would already count as editing it.
    if (!m_filling && m_item)
        SetChanged(true);
}

void TDevSettingsFrame::AddressChanged()
{
    if (m_filling)
        return;
    // A test result belongs to the address that was tested, so it disappears as soon as the
    // address is edited.
    lblDevNetTestStatus->setVisible(false);
    MarkChanged();
}

void TDevSettingsFrame::ConnectChangeSignals()
{
    const auto mark = [this] { MarkChanged(); };
    for (QLineEdit* e : {edtDevName, edtGrName, edtGrDesc, edtLogDesc, edtChName, edtChUnit, edtChLabelOFF, edtChLabelON,
                         edtChLoV, edtChHiV, edtChChartMin, edtChChartMax, edtChExpr})
        connect(e, &QLineEdit::textChanged, this, mark);
    for (QLineEdit* e : {edtipDevNetIP, edtDevNetDomain})
        connect(e, &QLineEdit::textChanged, this, [this] { AddressChanged(); });
    connect(edtDevNetPort, qOverload<int>(&QSpinBox::valueChanged), this, [this] { AddressChanged(); });
    // One of the two radio buttons is enough: they exclude each other, so switching either way
    // toggles this one.
    connect(rbDevNetIP, &QRadioButton::toggled, this, [this] { AddressChanged(); });
    connect(grpDevNetService, &QGroupBox::toggled, this, [this] {
        MarkChanged();
        if (!m_filling)
            grpDevNetDLAActive->CheckPlan();
    });
    connect(grpDevNetDLAActive, &QGroupBox::toggled, this, mark);
    connect(grpDevNetDLAActive, &TPlanEditor::PlanChanged, this, mark);
    connect(chbDevNetCurrMeas, &QCheckBox::toggled, this, mark);
    // stateChanged is needed for the three-state box, because toggled stays silent between
    // partially checked and checked.
    connect(chbGrCommonScale, &QCheckBox::stateChanged, this, mark);
    connect(chbLogCommonScale, &QCheckBox::toggled, this, mark);
    connect(seLogBreakTime, qOverload<double>(&QDoubleSpinBox::valueChanged), this, mark);
    // activated comes from the user's choice alone, not from setCurrentIndex in FillChannel.
    connect(cbChFormat, qOverload<int>(&QComboBox::activated), this, mark);
    connect(cbChPrec, &QComboBox::currentTextChanged, this, mark);
    connect(gbChartMinMax, &QGroupBox::toggled, this, mark);
    connect(colselChChartColor, &TColorSelector::ColorChanged, this, [this](quint32 color) {
        // The level is tested before the cast. A signal that reports the colour the channel
        // already has is not an edit.
        if (m_level == 3 && color != static_cast<TChannel*>(m_item)->ChartColor())
            MarkChanged();
    });
}

// --- Save and Undo ---------------------------------------------------------------------
void TDevSettingsFrame::btnUndoClick()
{
    // No copy of the old values is needed: until Save the edits live in the controls alone, so
    // filling from the item again brings the stored values back.
    FillItem();
    SetChanged(false);
}

void TDevSettingsFrame::btnSaveClick() { SaveItem(); }

// Returns true when there is nothing to save or the save worked. False means the user has been
// told why and the page is still marked as changed.
bool TDevSettingsFrame::SaveItem()
{
    if (!m_item)
        return true;
    try {
        switch (m_level) {
        case 0: {
            auto* d = static_cast<TDevice*>(m_item);
            const TDeviceEdit e = DeviceEditFromControls();
            // The address is checked before ApplyDeviceEdit, so a rejected address leaves the
            // device as it was.
            const QString addressError = DeviceAddressError(e);
            if (!addressError.isEmpty()) {
                Prompt().ShowMessage(AppTitle(), addressError, IUserPrompt::Icon::Warning);
                return false;
            }
            if (!ApplyDeviceEdit(*d, e))  // an invalid plan is not stored: the editor shows the stored one again
                grpDevNetDLAActive->Load(d->NetDLPlan(), d->NetSrvAct() && d->NetAutoLDL(), d->NetAutoLDL());
            // Same format as InfoText, which is local to DevSettingsPages.cpp. A change to one
            // needs the same change in the other.
            lblDevSerial->setText(QStringLiteral("<html><u>%1</u>: %2").arg(_("Serial No"), d->SerialNo().toHtmlEscaped()));
            m_lists.RefreshDevice(d, false);
            emit DeviceSaved(d);
            break;
        }
        case 1: {
            auto* g = static_cast<TGroup*>(m_item);
            g->SetName(edtGrName->text());
            g->SetDesc(edtGrDesc->text());
            const Qt::CheckState s = chbGrCommonScale->checkState();
            // Partially checked is stored as cbGrayed. FillGroup maps the three states back the
            // same way.
            g->SetCommonScale(s == Qt::Checked ? cbChecked : s == Qt::Unchecked ? cbUnchecked : cbGrayed);
            TMainDBManager(m_devices.BasesDir()).SaveGroup(g);
            m_lists.RefreshGroup(g);
            break;
        }
        case 2: {
            auto* l = static_cast<TGroupLog*>(m_item);
            l->SetLogDesc(edtLogDesc->text());
            // FillLog limits the box to the logging period: for a period of 10 seconds, 10 is
            // still stored. For a negative period the box holds 0, the test fails and the old
            // break time stays.
            if (seLogBreakTime->value() <= l->LogPeriod())
                l->SetLogBreakTime(seLogBreakTime->value());
            l->SetCommonScale(chbLogCommonScale->isChecked());
            TMainDBManager(m_devices.BasesDir()).SaveLog(l);
            l->SyncLogDesc();  // main_log.db only when the description differs from the stored one
            m_lists.RefreshLog(l);
            break;
        }
        case 3: {
            auto* c = static_cast<TChannel*>(m_item);
            // SaveChannel has already shown its message, so a second one is not needed.
            if (!SaveChannel(c))
                return false;
            TMainDBManager(m_devices.BasesDir()).SaveChannel(c);
            m_lists.RefreshChannel(c);
            break;
        }
        default:
            return true;
        }
    } catch (const std::exception& e) {
        // Setters may have run before the exception. The changed flag stays set, so Save can be
        // tried again.
        Prompt().ShowMessage(AppTitle(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return false;
    }
    m_devices.MarkModified();
    SetChanged(false);
    return true;
}

// --- the tree's check boxes ------------------------------------------------------------
void TDevSettingsFrame::TreeCheckChanged(TCommonItem* object)
{
    TBusyCursor busy;
    try {
        // The type is found by dynamic_cast and not by m_level, because the ticked object need not
        // be the focused one. For a device the schedule is updated after the save and is skipped
        // when the save throws.
        if (auto* d = dynamic_cast<TDevice*>(object)) {
            TMainDBManager(m_devices.BasesDir()).SaveDevice(d);
            d->UpdateSchedule();
        } else if (auto* l = dynamic_cast<TGroupLog*>(object)) {
            TMainDBManager(m_devices.BasesDir()).SaveLog(l);
        }
    } catch (const std::exception& e) {
        Prompt().ShowMessage(AppTitle(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    m_devices.MarkModified();
}

// --- Add and Delete --------------------------------------------------------------------
void TDevSettingsFrame::btnDevLstAddClick()
{
    // Adding moves the focus to the new device, so open edits are settled first. A failed save
    // stops here and keeps the edited item on the page.
    if (!ConfirmLeave())
        return;
    TNewDeviceDefaults defaults;
    defaults.domain = m_settings.TCPDefaultDomain;
    defaults.firstIP = m_settings.TCPFirstIP;
    defaults.port = m_settings.TCPDefaultPort;
    TDevice* d = nullptr;
    try {
        d = AddNewDevice(m_devices, defaults, Now());
    } catch (const std::exception& e) {
        Prompt().ShowMessage(AppTitle(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    // The trees must know the device before SelectItem can find it. The focus change that follows
    // fills the page.
    m_lists.AddDevice(d);
    // The new device is what the user edits next.
    m_lists.DevOperator()->SelectItem(d);
    emit DeviceAdded(d);
}

void TDevSettingsFrame::btnDevLstDeleteClick()
{
    if (m_level == 0)
        DeleteDevice(static_cast<TDevice*>(m_item));
    else if (m_level == 2)
        DeleteLog(static_cast<TGroupLog*>(m_item));
}

void TDevSettingsFrame::DeleteDevice(TDevice* d)
{
    if (!d)
        return;
    if (d->Downloading()) {
        Prompt().ShowMessage(AppTitle(), DeleteWhileDownloadingText(), IUserPrompt::Icon::Information);
        return;
    }
    bool fromDisk = false;
    // A device that never reported its serial number has nothing on disk worth asking about.
    if (!IsProvisionalSerial(d->SerialNo())) {
        if (Prompt().AskYesNo(AppTitle(), _("Are you sure you want to delete the selected device from list?"),
                              IUserPrompt::Icon::Question, true) != IUserPrompt::Answer::Yes)
            return;
        // Answering No here still removes the device from the list and leaves fromDisk false.
        fromDisk = Prompt().AskYesNo(AppTitle(), _("Do you want to delete it from your hard drive also?"),
                                     IUserPrompt::Icon::Question, true) == IUserPrompt::Answer::Yes;
    }
    // Emitted while d is still valid, because the receivers compare their logs' parent device with
    // it.
    emit DeviceDeleting(d, fromDisk);
    QString error;
    bool moved = true;
    try {
        // The leading :: selects the free function. Without it the name would resolve to this
        // member, which takes one argument. A false result does not stop the removal below; its
        // text is shown at the end.
        moved = ::DeleteDevice(m_devices, d, fromDisk, &error);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(AppTitle(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    m_lists.RemoveDevice(d);
    ShowBlank();  // after the trees let go: their new focus does not fill the page
    if (!moved)
        Prompt().ShowMessage(AppTitle(), error, IUserPrompt::Icon::Warning);
}

void TDevSettingsFrame::DeleteLog(TGroupLog* l)
{
    TGroup* group = l ? l->ParentGroup() : nullptr;
    TDevice* d = group ? group->ParentDevice() : nullptr;
    // The group is required because its list owns the log. A missing device merely skips the
    // download check below.
    if (!l || !group)
        return;
    if (d && d->Downloading()) {
        Prompt().ShowMessage(AppTitle(), DeleteWhileDownloadingText(), IUserPrompt::Icon::Information);
        return;
    }
    if (Prompt().AskYesNo(AppTitle(), _("Are you sure you want to delete the selected Data Log from hard drive?"),
                          IUserPrompt::Icon::Question, true) != IUserPrompt::Answer::Yes)
        return;
    emit LogDeleting(l);
    QString error;
    bool moved = true;
    try {
        moved = DeleteLogData(l, &error);
    } catch (const std::exception& e) {
        // On an exception the log stays in its group and in the tree.
        Prompt().ShowMessage(AppTitle(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    // The tree entry has to go first, because the next line destroys the log it points to.
    m_lists.RemoveLog(l);
    group->Logs()->Remove(l);  // destroys the log
    ShowBlank();  // after the trees let go: their new focus does not fill the page
    if (!moved)
        Prompt().ShowMessage(AppTitle(), error, IUserPrompt::Icon::Warning);
}

// --- Test ------------------------------------------------------------------------------
void TDevSettingsFrame::btnDevNetTestConnectionClick()
{
    // One test at a time: m_testThread is set until the finished handler clears it.
    if (m_level != 0 || m_testThread)
        return;
    // Reads the controls and not the device, so an address can be tested before it is saved. The
    // worker gets copies, since widgets may be used on the main thread alone.
    const QString host = rbDevNetDomain->isChecked() ? edtDevNetDomain->text().trimmed() : edtipDevNetIP->text();
    const int port = edtDevNetPort->value();
    const QString serial = static_cast<TDevice*>(m_item)->SerialNo();
    lblDevNetTestStatus->setText(DeviceTestConnectingText());
    lblDevNetTestStatus->setStyleSheet(QString());
    lblDevNetTestStatus->setToolTip(QString());
    lblDevNetTestStatus->setVisible(true);
    btnDevNetTestConnection->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    // Shared by the worker and the handler, so the result outlives whichever goes first. It needs
    // no lock: the worker writes it before finished is emitted, and the handler reads it after.
    auto result = std::make_shared<TDeviceTestResult>();
    m_testThread = QThread::create([result, host, port, serial] { *result = TestDeviceConnection(host, port, serial); });
    m_testThread->setObjectName(QStringLiteral("DeviceTest"));
    QThread* thread = m_testThread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued to this frame: dropped when the frame is gone before the test ends.
    connect(thread, &QThread::finished, this, [this, result] {
        // Cleared first because the thread object deletes itself. A receiver of TestFinished can
        // then start the next test.
        m_testThread = nullptr;
        QGuiApplication::restoreOverrideCursor();
        btnDevNetTestConnection->setEnabled(true);
        // Indexed by the outcome's number, so outcome 0 is maroon. A further outcome needs a
        // further entry here.
        static const char* const colors[] = {"maroon", "purple", "green"};
        lblDevNetTestStatus->setText(DeviceTestText(result->outcome));
        lblDevNetTestStatus->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colors[int(result->outcome)])));
        lblDevNetTestStatus->setToolTip(result->hint);
        lblDevNetTestStatus->setVisible(true);
        emit TestFinished(result->outcome);
    });
    // Takes back the busy cursor when the frame goes during a test. The thread is the context
    // object, so the connection ends when a finished thread is deleted.
    connect(this, &QObject::destroyed, thread, [] { QGuiApplication::restoreOverrideCursor(); });
    // Started after the connections are made, so that even a very short test cannot finish
    // unnoticed.
    thread->start();
}

#include "ui/comm/CommWindows.h"
#include "comm/AutoDownloadListU.h"
#include "comm/DeviceCheck.h"
#include "comm/DownloadU.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "import/DriveWatcher.h"
#include "ui/MainFrm.h"
#include "ui/comm/DownloadWindows.h"
#include "ui/comm/WebDevInfoDialog.h"
#include "ui/import/ImportWindows.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include <QAction>
#include <QCheckBox>
#include <QToolButton>

TCommWindows::TCommWindows(TMainForm& form, IUserPrompt& prompt) : QObject(&form), m_form(form), m_prompt(prompt)
{
    TAppSettings& settings = form.Settings();
    m_checkUi = std::make_unique<TDeviceCheckWindowUi>(form.VisDevLists(), prompt);

    // Downloads.
    m_list = std::make_unique<TDownloaderList>(*form.Devices(), *form.SyncElements());
    // After a download only the newest log of every group is read again; other logs get
    // their details when they are focused.
    m_list->SetPerGroupLimit(0);
    m_list->Defaults.KeepWorkDir = settings.SwitchNDT.load();
    m_list->Defaults.ParallelConversion = settings.SwitchPC.load();
    m_downloadWindows = std::make_unique<TDownloadWindows>(*m_list, form.VisDevLists(), prompt, &form,
                                                           [&settings] { return settings.Lang; });
    m_downloadWindows->OnDeviceReloaded = [this](TDevice* device) { NewDataMerged(device); };
    form.OnDownloadData = [this](TDevice* device) { m_downloadWindows->DownloadData(device); };
    form.OnRepDeviceMenu = [this](QMenu* menu, TDevice* device) { m_downloadWindows->AddDeviceMenuItems(menu, device); };
    form.OnDeviceInfo = [this](TDevice* device) {
        TWebDevInfoDialog::Execute(*m_form.Devices(), device, m_checkUi.get(), &m_form);
    };
    if (TAutoDownloadList* plans = form.AutoDownloadList()) {
        TDevices* devices = form.Devices();
        plans->SetHandler(MakeAutoDownloadHandler(
            [devices](const QString& serial) {
                TAutoDownloadDeviceState s;
                if (const TDevice* d = devices->FindBySerial(serial)) {
                    s.exists = true;
                    s.netSrvAct = d->NetSrvAct();
                    s.netAutoLDL = d->NetAutoLDL();
                    s.downloading = d->Downloading();
                }
                return s;
            },
            [this](const QString& serial) { StartPlanned(serial); }));
    }

    // Import.
    m_importWindows = std::make_unique<TImportWindows>(
        [&settings] {
            TImportOptions o;
            o.BasesDir = settings.BasesDir;
            o.AllParts = settings.SwitchAC.load();
            o.ParallelConversion = settings.SwitchPC.load();
            return o;
        },
        prompt, &form, [&form] { return form.Devices() ? form.Devices()->Count() : 0; },
        // The newest log of every group and one more without details are read.
        [&form] { form.ReloadConfiguration(1); });
    m_importWindows->OnImportEnded = [this](const TImportResult& r) {
        TDevices* devices = m_form.Devices();
        if (r.Outcome == TImportResult::Imported && devices)
            if (TDevice* device = devices->FindBySerial(r.SerialNo))
                NewDataMerged(device);
    };
    if (form.actImportMeas) {
        connect(form.actImportMeas, &QAction::triggered, this, [this] { m_importWindows->actImportMeasExecute(); });
        form.actImportMeas->setEnabled(true);
    }
    m_driveWatcher = new TDriveWatcher(this);
    m_importWindows->WatchDrives(m_driveWatcher);
    m_driveWatcher->Start();

    form.AddBeforeDevicesFreed([this] { Shutdown(); });
}

TCommWindows::~TCommWindows() { Shutdown(); }

void TCommWindows::Shutdown()
{
    // Once: the main window runs it before its devices go, and then frees this object after
    // its own members are gone.
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_driveWatcher)
        m_driveWatcher->Stop();
    if (m_list)
        m_list->StopAll();
    m_downloadWindows.reset();
    m_importWindows.reset();
    m_list.reset();
    m_form.OnDownloadData = nullptr;
    m_form.OnRepDeviceMenu = nullptr;
    m_form.OnDeviceInfo = nullptr;
    if (TAutoDownloadList* plans = m_form.AutoDownloadList())
        plans->SetHandler(nullptr);
}

void TCommWindows::StartPlanned(const QString& serial)
{
    TDevice* device = m_form.Devices() ? m_form.Devices()->FindBySerial(serial) : nullptr;
    if (!device || !m_list)
        return;
    // The same check as a manual download, without boxes.
    TDeviceCheck check(*m_form.Devices(), m_checkUi.get());
    if (check.Run(device, false, false) != TDeviceCheck::Passed || check.Target->Downloading())
        return;
    m_list->Start(check.Target, std::nullopt, false);
}

void TCommWindows::NewDataMerged(TDevice* device)
{
    // The report shows one of this device's logs: its totals follow the new data; with
    // "Automatically" checked the selection moves to the newest data and the table is made
    // again, otherwise the user's selection stays.
    auto* report = m_form.pnlReportArea ? m_form.pnlReportArea->findChild<TReportFrame*>() : nullptr;
    TGroupLog* log = report ? report->FocusedLog() : nullptr;
    const TGroup* group = log ? log->ParentGroup() : nullptr;
    if (!group || group->ParentDevice() != device)
        return;
    // The reload reads only the newest logs again: the shown log may be an older one that
    // the new data finished or extended.
    m_form.VisDevLists()->LoadLogDetails(log, true);
    report->CurrentDeviceDataUpdated();
}

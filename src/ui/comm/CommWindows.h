#pragma once
#include <QObject>
#include <memory>

class IUserPrompt;
class TDeviceCheckWindowUi;
class TDownloaderList;
class TDownloadWindows;
class TDriveWatcher;
class TImportWindows;
class TMainForm;

// Puts the download and import windows into the main window: the download list with its
// progress windows and tree bars, "Download data" and "Device Info" of the report device tree,
// planned downloads, "Import measurements..." and the offer of an attached drive's export.
//
// Thread: main thread only. A child of the main window; its download list is stopped and freed
// in the main window's exit sequence, before the devices go. The prompt is not owned.
class TCommWindows : public QObject {
    Q_OBJECT
public:
    TCommWindows(TMainForm& form, IUserPrompt& prompt);
    ~TCommWindows() override;

    TDownloaderList* Downloads() const { return m_list.get(); }
    TDownloadWindows* DownloadWindows() const { return m_downloadWindows.get(); }
    TImportWindows* ImportWindows() const { return m_importWindows.get(); }
    TDriveWatcher* DriveWatcher() const { return m_driveWatcher; }

private:
    // New data of the device was merged and the device reloaded (end of a download or an import).
    void NewDataMerged(class TDevice* device);
    void StartPlanned(const QString& serial);
    void Shutdown();

    TMainForm& m_form;
    IUserPrompt& m_prompt;
    std::unique_ptr<TDeviceCheckWindowUi> m_checkUi;
    std::unique_ptr<TDownloaderList> m_list;
    std::unique_ptr<TDownloadWindows> m_downloadWindows;
    std::unique_ptr<TImportWindows> m_importWindows;
    TDriveWatcher* m_driveWatcher = nullptr;
    bool m_shutDown = false;
};

#pragma once
#include "import/DataImport.h"
#include <QFileDialog>
#include <QPointer>
#include <functional>

class IUserPrompt;
class QLabel;
class QProgressBar;
class TDriveWatcher;
class TTaskForm;

// The folder dialog of the import ("Choose a directory with new measurements."): folders only,
// log folders left out of the listing, the OK button reads "Import"; a typed folder that does
// not exist is refused with a message and the dialog stays open.
// Thread: main thread only. The prompt is not owned.
class TSelDirDialog : public QFileDialog {
    Q_OBJECT
public:
    TSelDirDialog(IUserPrompt& prompt, QWidget* parent = nullptr);
    // The folder the user chose (or typed).
    QString SelectedFolder() const;
    // Whether the listing shows a folder of this name (log folders are hidden).
    static bool FolderListed(const QString& name);

    void accept() override;

private:
    IUserPrompt& m_prompt;
};

// The import's windows: "Import measurements..." and the offer after a drive with an export
// was attached open the folder dialog; the import then runs with the hourglass, a
// "Please wait..." window and the task window of its file copier.
//
// Thread: main thread only. The prompt is not owned; the task windows are owned by Qt (they
// free themselves and their copier when closed).
class TImportWindows : public QObject, public IImportHost {
    Q_OBJECT
public:
    // options: read at each import (data folder and switches). deviceCount: the configured
    // devices. reload: reloads the device lists and trees.
    TImportWindows(std::function<TImportOptions()> options, IUserPrompt& prompt, QWidget* mainWindow,
                   std::function<int()> deviceCount, std::function<void()> reload, QObject* parent = nullptr);
    ~TImportWindows() override;

    // "Import measurements...": the folder dialog with no preselection.
    void actImportMeasExecute() { ImportFromDir(QString()); }
    // The folder dialog (preselecting a folder when given), its checks and the import. Not
    // opened again while it is open.
    void ImportFromDir(const QString& preselected);
    // Offers the import of a newly attached drive's export.
    void WatchDrives(TDriveWatcher* watcher);
    void DriveAttached(const QString& root, const QString& exportFolder);

    // Runs the folder dialog; default exec(). Tests drive the dialog here.
    std::function<int(TSelDirDialog& dialog)> ExecDialog;
    // After an import ran to its end (the device lists were reloaded when it asked for it).
    std::function<void(const TImportResult& result)> OnImportEnded;

    bool DialogOpen() const { return m_dialogOpen; }
    TTaskForm* LastTaskForm() const;
    TImportResult::TOutcome LastOutcome() const { return m_lastOutcome; }

    // IImportHost
    void SetBusy(bool busy) override;
    void WaitStep() override;
    void WaitDone() override;
    void FileCopierStarted(TFileCopier* copier) override;
    int ConfiguredDeviceCount() override;
    void ReloadDeviceLists() override;

private:
    std::function<TImportOptions()> m_options;
    IUserPrompt& m_prompt;
    QPointer<QWidget> m_mainWindow;
    std::function<int()> m_deviceCount;
    std::function<void()> m_reload;
    bool m_dialogOpen = false;
    QPointer<TTaskForm> m_taskForm;
    QPointer<QWidget> m_wait;
    QProgressBar* m_waitBar = nullptr;
    TImportResult::TOutcome m_lastOutcome = TImportResult::NotExport;
};

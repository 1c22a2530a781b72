#pragma once
#include "comm/DeviceCheck.h"
#include "comm/DownloadU.h"
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <functional>

class IUserPrompt;
class QDialog;
class QMenu;
class QProgressBar;
class QTreeView;
class TDevice;
class TDevices;
class TDownloadForm;
class TVisDevLists;

// The device check answered by the windows: hourglass, warning boxes titled with the program's
// name, selection in the report device tree, tree refresh after a renamed device.
// Main thread; the tree holder and the prompt are not owned.
class TDeviceCheckWindowUi : public IDeviceCheckUi {
public:
    TDeviceCheckWindowUi(TVisDevLists* vis, IUserPrompt& prompt) : m_vis(vis), m_prompt(prompt) {}
    void SetBusy(bool busy) override;
    void ShowWarning(const QString& text) override;
    void SelectDevice(TDevice* device) override;
    void RefreshTrees() override;

private:
    TVisDevLists* m_vis;
    IUserPrompt& m_prompt;
};

// The windows of the running downloads: one progress window per download, the progress bar in
// the device's row of the report device tree (a click shows or hides the window), the progress
// column while any download runs, and the start of a manual download ("Download data": device
// check, log choice, start).
//
// Thread: main thread only. The download list, the tree holder and the prompt are not owned and
// must outlive this object; it owns the progress windows and the bars (through the tree).
class TDownloadWindows : public QObject, public IDownloadUi {
    Q_OBJECT
public:
    // mainWindow: parent of the windows (may be null in tests). lang: the setting Lang, read
    // when the log choice opens.
    TDownloadWindows(TDownloaderList& list, TVisDevLists* vis, IUserPrompt& prompt, QWidget* mainWindow,
                     std::function<QString()> lang, QObject* parent = nullptr);
    ~TDownloadWindows() override;

    // "Download data" on a device of the report tree.
    void DownloadData(TDevice* device);
    // Runs the log choice dialog; default exec(). Tests drive the dialog here.
    std::function<int(QDialog& dialog)> ExecDialog;
    // After a download's end: the device was reloaded and its tree items refreshed. The report
    // refreshes its time filter (and regenerates when "Automatically" is checked) when it shows
    // a log of this device.
    std::function<void(TDevice* device)> OnDeviceReloaded;

    // "Show download progress" in the device's context menu while the device downloads.
    void AddDeviceMenuItems(QMenu* menu, TDevice* device);
    TDownloadForm* FormOf(const QString& serial) const;
    QProgressBar* BarOf(const QString& serial) const;
    bool ProgressColumnShown() const { return m_columnShown; }
    static QColor BarColor();  // $FFC140 (blue-green-red)

    // IDownloadUi
    void DownloadStarted(TDownloader* downloader) override;
    void ShowProgressColumn(bool shown) override;
    void DownloadEnded(TDownloader* downloader, TDevice* device) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TEntry {
        TDownloader* Downloader = nullptr;
        QPointer<TDownloadForm> Form;
        QPointer<QProgressBar> Bar;
    };
    QTreeView* Tree() const;
    void PlaceBar(TEntry& entry);
    void RemoveBar(TEntry& entry);
    void PlaceBars();
    void UpdateBar(TEntry& entry);

    TDownloaderList& m_list;
    TVisDevLists* m_vis;
    IUserPrompt& m_prompt;
    QPointer<QWidget> m_mainWindow;
    std::function<QString()> m_lang;
    TDeviceCheckWindowUi m_checkUi;
    QHash<QString, TEntry> m_entries;  // by serial number (upper case)
    QSet<QString> m_manual;            // serial numbers (upper case) of running downloads the user started
    bool m_columnShown = false;
};

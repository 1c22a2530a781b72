#pragma once
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/UserPrompt.h"
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QCheckBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QPushButton;
class TAppSettings;
class TAutoDownloadList;
class TLogReferences;
class TSyncElements;
class TTreeView;
class TVisDevLists;
class TVisRefLists;
class TSplash;
class TCollapsiblePanel;
class TGraphForm;

// The program's main window: menu bar, the left menu of large buttons that selects a page,
// the page list, the event-log panel and the status bar. It creates and owns the
// program-wide objects (plan events, devices, connection gate, tree builders) and frees them
// in the exit order: hide, stop and join the workers registered with AddBeforeDevicesFreed
// (downloads, current-reading poller), then the tree builders, the references and the devices.
//
// How later windows plug in:
//   - pages: PageFor(key) gives the page widget of a left-menu destination ("CurrMeasTable",
//     "Applets", "ConfDevices", "ConfSettings"); a page shows its title until a frame is put
//     into its content area with SetPageContent(key, widget);
//   - the report page's right-hand area is pnlReportArea (SetReportPanel(widget)); when the
//     report pages register their tab widget with SetReportTabs, the "RepTable"/"RepGraph"
//     keys switch its tabs; ReportTreePageShown fires on every "RepLogs"/"RepRefs" visit;
//   - the report tree's "Download data" and "Device Info" menu items call OnDownloadData /
//     OnDeviceInfo and stay disabled while those are empty.
//   - a change of language: every window takes part through changeEvent(QEvent::LanguageChange)
//     (ui/Retranslate.h); the main window answers with RetranslateUI.
//
// Thread: main thread only. Worker threads reach it through AddEventLogEntry's hand-over.
// The settings object and the prompt are not owned and must outlive the window's use of them
// (the exit sequence frees the settings before the window; the destructor does not touch them).
class TMainForm : public QMainWindow, public IEventLogObserver {
    Q_OBJECT
public:
    // prompt: where questions go (null: UserPrompt()).
    explicit TMainForm(TAppSettings& settings, IUserPrompt* prompt = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    TAppSettings& Settings() const { return m_settings; }
    TDevices* Devices() const { return m_devices.get(); }
    TLogReferences* References() const { return m_references.get(); }
    TAutoDownloadList* AutoDownloadList() const { return m_autoDownloadList.get(); }
    TSyncElements* SyncElements() const { return m_syncElements.get(); }
    TVisDevLists* VisDevLists() const { return m_visDevLists.get(); }
    TVisRefLists* VisRefLists() const { return m_visRefLists.get(); }
    // The main graph (the second report tab).
    TGraphForm* MainGraph() const { return m_graph; }

    // --- start-up and shutdown ---
    // Per-group cache limit of the first load; asks when a large limit would cache many logs.
    int ChooseCacheLimit();
    // Reloads the device list from the main database and rebuilds the trees of what changed.
    // Errors reach the caller after the cursor and progress handlers were restored.
    void ReloadConfiguration(int perGroupLimit, TSplash* progressTarget = nullptr);
    // The first display: cache limit, configuration, references, splash closing, log filter.
    void FirstDisplay();
    bool FirstDisplayDone() const { return m_firstDisplayDone; }
    bool ConfirmClose();
    void Restart();
    bool RestartPending() const { return m_restartPending; }
    // Start-up gives these: releasing the single-instance lock, starting a process.
    std::function<void()> ReleaseInstanceLock;
    std::function<bool(const QString& program, const QStringList& arguments)> StartProcess;
    // The arguments a restart passes on (the present process's, unless start-up or a test sets them).
    QStringList ProgramArguments;
    // Stop-and-join steps run, in the order added, before the tree builders and devices go.
    void AddBeforeDevicesFreed(std::function<void()> step);

    // --- navigation ---
    void btnLMenuClick(QAbstractButton* sender);
    QAbstractButton* LeftMenuButton(const QString& key) const;
    QWidget* PageFor(const QString& key) const;
    QWidget* ActivePage() const;
    void SetPageContent(const QString& key, QWidget* content);
    void SetReportPanel(QWidget* panel);
    // The device settings frame beside treeDevDevices and its control panel above the tree.
    void SetDevSettingsPanel(QWidget* panel, QWidget* treeControls);
    void SetReportTabs(QTabWidget* tabs) { m_reportTabs = tabs; }
    void ShowItemSettings(TCommonItem* item);
    void RefreshDevice(const QString& serial);

    // --- event log ---
    void AddEventLogEntry(const QString& description, quint8 category, TDateTime time = 0);
    void EventLogEntryAdded(const TEventLogEntry& entry) override;
    void SetEventLogVisible(bool visible);
    bool EventLogVisible() const;

    // --- caching and filters ---
    // The cache button: ctrl as if Ctrl were held.
    void btnBuffNextLogsClick(bool ctrl);
    QString BuffNextLogsHint() const;
    int FilterLogChange();
    void btnFilterLogClearClick();
    void SetLogFilterMinimised(bool minimised);

    void RetranslateUI();
    QString CaptionText() const;
    // The system clock was set: planned downloads compute their next times again.
    void WMTimeChange();
    // The hint beside the scroll bar of treeRepDevices or treeRepRefs while it is dragged:
    // the device's name when the top item is a device, otherwise the scroll position.
    QString treeRepDevicesVertScrollHintNeeded(const QTreeView* tree, int position, const QModelIndex& top) const;
    // Fills the report tree's context menu for the focused item (shown by the tree's request).
    QMenu* BuildRepTreeMenu();
    void ShowAbout();

    // Hooks of later windows.
    std::function<void(TDevice*)> OnDownloadData, OnDeviceInfo;
    // Adds items of later windows to a device's context menu in the report tree.
    std::function<void(QMenu*, TDevice*)> OnRepDeviceMenu;

    // Controls other parts and tests address by name.
    QAction* actShowLog = nullptr;
    QAction* actFileExit = nullptr;
    QAction* actImportMeas = nullptr;
    QAction* actPrintGraph = nullptr;
    QAction* actHelpAbout = nullptr;
    QAction* actOptions = nullptr;
    QScrollArea* scrlboxLeftMenu = nullptr;
    QSplitter* ElSplitterV1 = nullptr;
    QSplitter* splLog = nullptr;
    QStackedWidget* pglstLeftMenu = nullptr;
    QStackedWidget* pglRepList = nullptr;
    QWidget* pgRep = nullptr;
    QWidget* pgRepLDevices = nullptr;
    QWidget* pgRepLRefs = nullptr;
    QWidget* pnlReportArea = nullptr;
    QWidget* pgInfoAbout = nullptr;
    QPlainTextEdit* memAbout = nullptr;
    TTreeView* treeRepDevices = nullptr;
    TTreeView* treeDevDevices = nullptr;
    TTreeView* treeRepRefs = nullptr;
    QWidget* pnlDevSettingsArea = nullptr;
    TCollapsiblePanel* pnlRepDevFilter = nullptr;
    QLineEdit* edtFilterLogDescr = nullptr;
    QCheckBox* chbFilterLogStartTime = nullptr;
    QCheckBox* chbFilterLogEndTime = nullptr;
    QDateTimeEdit* dtpFilterLogStartTime = nullptr;
    QDateTimeEdit* dtpFilterLogEndTime = nullptr;
    QPushButton* btnFilterLogClear = nullptr;
    QPushButton* btnBuffNextLogs = nullptr;
    QWidget* pnlLog = nullptr;
    QLabel* lblEventLogTitle = nullptr;
    QToolButton* btnHideEventLog = nullptr;
    QTreeWidget* treeLog = nullptr;
    QToolButton* btnShowEventLog = nullptr;
    QLabel* lblStatusDataDir = nullptr;
    QMenu* pmenuRepTree = nullptr;

signals:
    // "RepLogs" or "RepRefs" was visited (refs true for the reference tree).
    void ReportTreePageShown(bool refs);
    // The focused item of the log tree changed (null when it is not a log).
    void FocusedLogChanged(TGroupLog* log);
    // A left-menu page became the active one.
    void PageShown(const QString& key);
    // RetranslateUI has set the window's texts; pages of later windows set theirs.
    void Retranslated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void CreateActions();
    void CreateMenus();
    QWidget* CreateLeftMenu();
    QWidget* CreatePages();
    QWidget* CreateReportPage();
    QWidget* CreateLogPanel();
    void CreateStatusBar();
    QWidget* MakeTitledPage(const QString& name, const QString& key);
    void ApplyStyle();
    void OnRepTreeCurrentChanged(const QModelIndex& current);
    void OnRepTreeContextMenu(const QPoint& pos);
    IUserPrompt& Prompt() const;

    TAppSettings& m_settings;
    IUserPrompt* m_prompt;
    std::unique_ptr<TLogReferences> m_references;
    std::unique_ptr<TAutoDownloadList> m_autoDownloadList;
    std::unique_ptr<TDevices> m_devices;
    std::unique_ptr<TSyncElements> m_syncElements;
    std::unique_ptr<TVisDevLists> m_visDevLists;
    std::unique_ptr<TVisRefLists> m_visRefLists;
    std::vector<std::function<void()>> m_beforeDevicesFreed;
    QList<QAbstractButton*> m_leftButtons;
    QList<QLabel*> m_leftGroupTitles;
    QHash<QString, QLabel*> m_pageTitles;
    QHash<QString, QWidget*> m_pageContent;
    QPointer<QTabWidget> m_reportTabs;
    TGraphForm* m_graph = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuTools = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuHelp = nullptr;
    QLabel* m_lblRepLogsTitle = nullptr;
    QLabel* m_lblRepRefsTitle = nullptr;
    QLabel* m_lblDevTreeTitle = nullptr;
    QLabel* m_lblReportAreaNote = nullptr;
    QLabel* m_lblDevAreaNote = nullptr;
    bool m_restartPending = false;
    bool m_firstShow = true;
    bool m_firstDisplayDone = false;
};

#pragma once
#include "comm/CurrMeasuresU.h"
#include <QPointer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeView;
class TAppSettings;
class TCMAllDevicesTreeManager;
class TCMDeviceTableManager;
class TDevices;
class TMainForm;
class TSyncElements;

// The page "Tables of current measurements": the "All devices" page and one tab per polled
// device, whose device panel shows the channel table, the chart of the marked rows and the
// buttons. It owns the poller and shows what the polls store: every poll's end arrives on
// the main thread and a short single-shot timer repaints once for a burst of them.
//
// Thread: main thread only. The settings, the configured devices and the gate are not owned
// and must outlive Shutdown (the main window runs it before the devices go).
class TCurrMeasFrame : public QWidget {
    Q_OBJECT
public:
    TCurrMeasFrame(TAppSettings& settings, TDevices* devices, TSyncElements* gate, QWidget* parent = nullptr);
    ~TCurrMeasFrame() override;

    TCMAskDevicesThr* Poller() const { return m_poller.get(); }
    TCMDeviceTableManager* DeviceTable() const { return m_table; }
    TCMAllDevicesTreeManager* AllDevices() const { return m_all; }

    // Starts polling (the first device list change then starts the first cycle).
    void Start();
    // Stops and joins the poller; the page then shows no further readings. Safe twice.
    void Shutdown();
    // After every rebuild of the device lists: the polled devices and the device tabs follow.
    void DeviceListsChanged();
    // Shows the tab of the device; false when it has none (current measurements are off).
    bool SelectDevice(const QString& serial);
    // The serial of the device whose tab is selected (empty on "All devices").
    QString SelectedSerial() const;
    void RetranslateUI();
    // Repaints what is shown now (the batched repaint calls it).
    void RefreshShown();

    // Controls tests and other parts address by name.
    QLabel* lblCMTNoDevices = nullptr;
    QTabWidget* pgcCMTPageControl = nullptr;
    QWidget* tsCMTAllDevices = nullptr;
    QWidget* tsCMTCurrDevice = nullptr;
    QLabel* lblNoTables = nullptr;
    QComboBox* cbbNoTables = nullptr;
    QWidget* pnlCMTAllClient = nullptr;
    QWidget* pnlCMTCurrDevice = nullptr;
    QLabel* lblCMTCurrLastUpdate = nullptr;
    QPushButton* btnCMTCurrMeasure = nullptr;
    QPushButton* btnCMTCurrResetMinMax = nullptr;
    QPushButton* btnCMTCurrResetBuffer = nullptr;
    QCheckBox* chbCMTCurrShowInactiveCh = nullptr;
    QWidget* pnlCurrMeasPoolingTest = nullptr;
    QLabel* lblCurrMeasCurrentErr = nullptr;
    QLineEdit* edtCurrMeasCurrentErr = nullptr;
    QLabel* lblCurrMeasSettingsErr = nullptr;
    QLineEdit* edtCurrMeasSettingsErr = nullptr;
    QSplitter* splCMTCurr = nullptr;
    QTreeView* treeCMTCurr = nullptr;
    QWidget* pnlCMTCGraph = nullptr;
    QCustomPlot* chartCMTCurr = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildAllDevicesPage();
    void BuildDevicePanel();
    void pgcCMTPageControlChange(int index);
    void cbbNoTablesChange();
    void PollEnded(TCurrMeasDevice* device, bool ok, TPollFailure failure);
    void ScheduleRepaint();
    TCurrMeasDevicePtr ShownDevice() const;
    void RefreshDeviceTable();
    void RefreshChart();
    std::vector<TCurrMeasDevicePtr> DevicesInTabOrder() const;
    void UpdatePageControlVisibility();

    TAppSettings& m_settings;
    TDevices* m_devices;
    std::unique_ptr<TCMAskDevicesThr> m_poller;
    TCMDeviceTableManager* m_table = nullptr;
    TCMAllDevicesTreeManager* m_all = nullptr;
    QTimer* m_repaint = nullptr;
    bool m_shutDown = false;
    bool m_rebuildingTabs = false;
    bool m_refreshing = false;  // the display guard: a refresh never re-enters itself
};

// --- the page in the main window --------------------------------------------------------
// Creates the page's frame in the main window's "CurrMeasTable" page, follows the device
// lists, joins the poller in the exit sequence and starts polling.
TCurrMeasFrame* InstallCurrMeasFrame(TMainForm& form);
// The installed frame (null before InstallCurrMeasFrame).
TCurrMeasFrame* CurrMeasFrameOf(const TMainForm& form);
// Opens the page of current measurements on the device's tab (the device settings page's
// "Current measurements" button). False when the device is not polled.
bool ShowCurrentMeasurements(TMainForm& form, const QString& serial);
// The polling interval changed on the settings page (0: only on demand).
void SetCurrMeasInterval(TMainForm& form, int ms);

#pragma once
#include "comm/DeviceEditing.h"
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QThread;
class QTreeView;
class IUserPrompt;
class TAppSettings;
class TChannel;
class TColorSelector;
class TCommonItem;
class TDevice;
class TDevices;
class TGroup;
class TGroupLog;
class TMainForm;
class TPlanEditor;
class TVisDevLists;

// The device settings page (pgConfDevices): beside the settings device tree, one settings page
// for the focused device, group, log or channel with "Save" and "Undo"; "Add" and "Delete" in
// the control panel above the tree; the device's network test and plan editor. Nothing is
// changed before "Save", except the tree's check boxes, which are stored at once. Leaving an
// item or the page with unsaved edits asks whether to save them.
//
// The registry work is comm/DeviceEditing (the same code as `corvanectl devices`); the frame
// fills controls, reads them back and calls it.
//
// Thread: main thread only. Not owned: the settings, the device list, the tree lists, the tree
// view and the prompt; they outlive the frame. The connection test runs on a thread of its
// own that reports back through a queued signal, so the page stays responsive; a test still
// running when the frame goes ends on its own and its result is dropped.
class TDevSettingsFrame : public QWidget {
    Q_OBJECT
public:
    TDevSettingsFrame(TAppSettings& settings, TDevices& devices, TVisDevLists& lists, QTreeView* tree,
                      IUserPrompt* prompt = nullptr, QWidget* parent = nullptr);
    ~TDevSettingsFrame() override;

    // Puts the frame on the main window's device page: the settings beside the tree and the
    // control panel above it; wires the page's visits, the report's and graph's clearing and
    // the leaving question. Returns the frame (owned by the main window).
    static TDevSettingsFrame* Install(TMainForm& form, IUserPrompt& prompt);

    // --- what the tree and the main window drive ---
    // The focused tree item changed (also when the page is shown): fill the page for it.
    void FocusChanged(const QModelIndex& current);
    // The page is shown again: the page is filled again for the focused item.
    void PageShown();
    // Unsaved edits: asks whether to save them (Yes saves, No drops them). False when a save
    // was wanted and failed (the edits are then still on the page).
    bool ConfirmLeave();
    TCommonItem* Item() const { return m_item; }
    int ItemLevel() const { return m_level; }  // -1 none, 0 device, 1 group, 2 log, 3 channel
    bool HasChanges() const;
    bool TestRunning() const { return m_testThread != nullptr; }

    // --- buttons ---
    void btnDevLstAddClick();
    void btnDevLstDeleteClick();
    void btnSaveClick();
    void btnUndoClick();
    void btnDevNetTestConnectionClick();
    // A check box of the tree changed (already in the item's Checked): stored at once.
    void TreeCheckChanged(TCommonItem* object);
    void RetranslateUI();

    // Opens the folder of a log (default: the system file explorer); tests replace it.
    std::function<void(const QString& folder)> OpenFolder;

    // --- controls addressed by name ---
    QWidget* pnlDevLstControl = nullptr;  // "Control Panel" above the tree
    QPushButton* btnDevLstAdd = nullptr;
    QPushButton* btnDevLstDelete = nullptr;
    QPushButton* btnDevLstRefresh = nullptr;
    QLabel* lblPropTitle = nullptr;
    QStackedWidget* pglstDevSettings = nullptr;
    QWidget* pgBlank = nullptr;
    QWidget* pgDeviceSettings = nullptr;
    QWidget* pgGroupSettings = nullptr;
    QWidget* pgLogSettings = nullptr;
    QWidget* pgChannelSettings = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnDefault = nullptr;
    // device
    QLabel *lblDevSerial = nullptr, *lblDevCreationTime = nullptr, *lblDevDiskSize = nullptr;
    QLineEdit* edtDevName = nullptr;
    QGroupBox* grpDevNetService = nullptr;
    QGroupBox* grpDevNetSettings = nullptr;
    QRadioButton *rbDevNetIP = nullptr, *rbDevNetDomain = nullptr;
    QLineEdit *edtipDevNetIP = nullptr, *edtDevNetDomain = nullptr;
    QSpinBox* edtDevNetPort = nullptr;
    QPushButton* btnDevNetTestConnection = nullptr;
    QLabel* lblDevNetTestStatus = nullptr;
    TPlanEditor* grpDevNetDLAActive = nullptr;
    QCheckBox* chbDevNetCurrMeas = nullptr;
    // group
    QLabel *lblGrNum = nullptr, *lblGrDiskSize = nullptr;
    QLineEdit *edtGrName = nullptr, *edtGrDesc = nullptr;
    QCheckBox* chbGrCommonScale = nullptr;
    // log
    QLabel *lblLogNum = nullptr, *lblLogID = nullptr, *lblLogDiskSize = nullptr, *lblLogFolderName = nullptr;
    QLineEdit* edtLogDesc = nullptr;
    QLabel *lblLogCreationTime = nullptr, *lblLogStartLogTime = nullptr, *lblLogEndLogTime = nullptr;
    QLabel *lblLogPeriod = nullptr, *lblLogMeasCount = nullptr;
    QDoubleSpinBox* seLogBreakTime = nullptr;
    QCheckBox* chbLogCommonScale = nullptr;
    // channel
    QLabel *lblChNo = nullptr, *lblChMode = nullptr;
    QLineEdit *edtChName = nullptr, *edtChUnit = nullptr, *edtChLabelOFF = nullptr, *edtChLabelON = nullptr;
    QComboBox *cbChFormat = nullptr, *cbChPrec = nullptr;
    QLineEdit *edtChLoV = nullptr, *edtChHiV = nullptr;
    QGroupBox* gbChartMinMax = nullptr;
    QLineEdit *edtChChartMin = nullptr, *edtChChartMax = nullptr;
    TColorSelector* colselChChartColor = nullptr;
    QLineEdit* edtChExpr = nullptr;

signals:
    // A device's settings were saved (name, address, plan, current measurements): the current
    // measurement window connects here to follow NetCMAct and the address.
    void DeviceSaved(TDevice* device);
    // A device was added through "Add".
    void DeviceAdded(TDevice* device);
    // About to remove a device (fromDisk: its folder goes too) or a log: whoever shows its
    // data lets go of it now (the report, the graph's ClearGraph).
    void DeviceDeleting(TDevice* device, bool fromDisk);
    void LogDeleting(TGroupLog* log);
    // The test ended with this status text (tests wait for it).
    void TestFinished(TDeviceTestOutcome outcome);

protected:
    // A change of the program's language sets every text again.
    void changeEvent(QEvent* event) override;

private:
    // DevSettingsPages.cpp: building and filling the pages.
    void CreateControls();
    QWidget* CreateDevicePage();
    QWidget* CreateGroupPage();
    QWidget* CreateLogPage();
    QWidget* CreateChannelPage();
    void ConnectChangeSignals();
    void FillDevice(TDevice* device);
    void FillGroup(TGroup* group);
    void FillLog(TGroupLog* log);
    void FillChannel(TChannel* channel);
    void FillItem();
    TDeviceEdit DeviceEditFromControls() const;
    bool SaveChannel(TChannel* channel);

    // DevSettingsFra.cpp: the actions.
    void ShowBlank();
    void SetChanged(bool changed);
    void MarkChanged();
    void AddressChanged();
    bool SaveItem();
    void DeleteDevice(TDevice* device);
    void DeleteLog(TGroupLog* log);
    IUserPrompt& Prompt() const;

    TAppSettings& m_settings;
    TDevices& m_devices;
    TVisDevLists& m_lists;
    QTreeView* m_tree;
    IUserPrompt* m_prompt;
    TCommonItem* m_item = nullptr;
    int m_level = -1;
    bool m_filling = false;  // controls are being filled: their signals are no edits
    bool m_changed = false;
    QThread* m_testThread = nullptr;
    QList<QLabel*> m_captions;  // caption labels with their message identifiers (RetranslateUI)
};

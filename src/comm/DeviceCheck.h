#pragma once
#include "comm/WebDeviceInfo.h"
#include <QString>

class TDevice;
class TDevices;

// A serial number containing "NET" (any case) is a placeholder of a device added by hand that
// has not reported its own number yet.
bool IsProvisionalSerial(const QString& serial);

// What the device check needs from the windows: the hourglass, warning boxes, the report
// device tree. The main window implements it; tests answer it. Main thread only.
class IDeviceCheckUi {
public:
    virtual ~IDeviceCheckUi() = default;
    // Hourglass cursor on/off around the information request.
    virtual void SetBusy(bool busy) = 0;
    // A warning box titled with the application title.
    virtual void ShowWarning(const QString& text) = 0;
    // Selects the device in the report device tree.
    virtual void SelectDevice(TDevice* device) = 0;
    // The device list changed (a serial number or a name): refresh the trees.
    virtual void RefreshTrees() = 0;
};

// Makes sure that the device answering at a configured address is the configured one,
// before a download or the information dialog. A device added with a provisional serial
// number (one containing "NET") takes the serial number the device reports, or the other
// configured device that already has that number becomes the target.
//
// Main thread only (it blocks for the information request). Devices belong to TDevices;
// the check only points at them. The UI interface is not owned and may be null when the
// check does not run interactively.
class TDeviceCheck {
public:
    enum TResult {
        NotNetworked,     // NetSrvAct is not set: nothing was done
        Passed,           // Target is the device to talk to
        ConnectionError,  // the information request failed
        Incompatible      // the device reports another serial number (or an unusable one, or
                          // none where the configured one is provisional)
    };

    TDeviceCheck(TDevices& devices, IDeviceCheckUi* ui);

    // forInfoDialog: the information dialog asked (the information is always requested).
    // Warnings and the tree selection only when interactive. A database error while the
    // renamed device is saved raises (ESqlError, EFileError) to the caller.
    TResult Run(TDevice* device, bool interactive, bool forInfoDialog);

    TDevice* Target = nullptr;  // after Passed: the device the operation goes on with
    TWebDeviceInfo Info;        // the information answer when it was requested
    bool Asked = false;         // whether the information was requested

    static QString ConnectionErrorText();
    static QString IncompatibleText();

private:
    TDevices& m_devices;
    IDeviceCheckUi* m_ui;
};

#pragma once
#include <QString>

class IAutoDownloadList;

// The fields of a device that decide its plan event.
struct TDeviceScheduleState {
    QString serialNo;
    bool checked = false;
    bool netSrvAct = false;
    bool netAutoLDL = false;
    QString netDLPlan;
    bool schedulingReady = false;  // the device list has finished loading
};

// Brings the device's event in `list` in line with the device (a device's UpdateSchedule):
// nothing without a serial number or a list. A checked, network-enabled, automatic device
// gets an event under its serial number, planned with its plan (a plan equal to the present
// one or one the scheduler rejects leaves the event's plan as it was), started, and paused
// until the device is ready for scheduling; any other device loses its event.
// Main thread only, like the list.
void ApplyDeviceSchedule(IAutoDownloadList* list, const TDeviceScheduleState& device);

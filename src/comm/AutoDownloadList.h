#pragma once
#include "core/DateTimeU.h"
#include <QString>

// The automatic-download list as the device model sees it: one plan event per device,
// registered under the device's serial number. The scheduler implements it; TDevice's
// UpdateSchedule drives it. Main thread only.
class IAutoDownloadList {
public:
    virtual ~IAutoDownloadList() = default;
    virtual bool HasEvent(const QString& serial) const = 0;
    virtual void CreateEvent(const QString& serial) = 0;  // no-op when it exists
    virtual void RemoveEvent(const QString& serial) = 0;  // destroys it
    virtual void RenameEvent(const QString& oldSerial, const QString& newSerial) = 0;
    // A plan equal to the present one or one the scheduler rejects leaves the event as it was.
    virtual void SetPlan(const QString& serial, const QString& plan) = 0;
    virtual bool IsRunning(const QString& serial) const = 0;
    virtual void Start(const QString& serial) = 0;
    virtual bool IsPaused(const QString& serial) const = 0;
    virtual void Pause(const QString& serial) = 0;
    virtual void Resume(const QString& serial) = 0;
    // Every event computes its next firing time again from now (after a clock change).
    virtual void RecomputeAll() = 0;
};

// Next firing time of a plan text from now; false for an empty plan. A plan the scheduler
// rejects gives true with Time 0 and an empty Text (no firing time).
bool NextPlannedDownload(const QString& plan, TDateTime& time, QString& text);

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
// Main thread only, like the list. It uses the interface only, so the configuration model
// reaches the plans through it and nothing else.
void ApplyDeviceSchedule(IAutoDownloadList* list, const TDeviceScheduleState& device);

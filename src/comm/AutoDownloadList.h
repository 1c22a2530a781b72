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

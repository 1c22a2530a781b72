/*
 * Creates, plans and starts a device's download event, or removes it, as the device's flags ask.
 */
#include "comm/AutoDownloadList.h"

void ApplyDeviceSchedule(IAutoDownloadList* list, const TDeviceScheduleState& device)
{
    if (!list || device.serialNo.isEmpty())
        return;
    const QString& serial = device.serialNo;
    if (device.checked && device.netSrvAct && device.netAutoLDL) {
        list->CreateEvent(serial);
        // Set before the start, so a new event computes its first firing time from this plan.
        list->SetPlan(serial, device.netDLPlan);
        if (!list->IsRunning(serial))
            list->Start(serial);
        if (device.schedulingReady)
            list->Resume(serial);
        else
            list->Pause(serial);
    } else if (list->HasEvent(serial)) {
        list->Resume(serial);
        list->RemoveEvent(serial);
    }
}

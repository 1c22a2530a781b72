#pragma once
#include <functional>

class TDevices;
class TGroupLog;

// Who keeps pointers into a device list's logs (the report, its data, the graph) registers
// here to let go of a log just before it is freed: a reload, a device refresh or the end of a
// download may drop any log. The observer is called from the log's destructor, while the log
// is still whole. An empty observer removes the registration; remove it before the list goes.
// Main thread only, like the configuration model.
void SetLogFreeingObserver(const TDevices* devices, std::function<void(const TGroupLog*)> observer);

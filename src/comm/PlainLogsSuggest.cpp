// The parts of the log list that read the configuration model.
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "storage/DbFileCheck.h"
#include <QFileInfo>

QString TPlainLog::ShortName() const { return TLogNameConverter(LogName).ShortName(); }

bool IsSuggestedFor(const TPlainLog& row, const TDevice* device)
{
    const TGroups* groups = device ? device->Groups() : nullptr;
    const TGroup* group = groups ? groups->Find(row.GroupNumber - 1) : nullptr;
    if (!group)
        return true;
    const TGroupLog* log = group->Logs() ? group->Logs()->Find(row.LogName) : nullptr;
    if (!log || !log->LogFinished())
        return true;
    constexpr double OneMs = 1.0 / MSecsPerDay;
    if (log->FinishedLogTime() < row.EndDate - OneMs)
        return true;
    // A finished log whose local folder lacks a part (one that failed, a damaged file, a
    // merge stopped half-way) is new data too.
    const QString folder = log->DevLogConfDir();
    return !folder.isEmpty() && QFileInfo::exists(folder) && !LocalLogComplete(folder);
}

TWebDevicePlainLogs::TWebDevicePlainLogs(const TDevice* device)
    : TWebDevicePlainLogs(device->GetAddress(), device->NetPort(),
                          [device](const TPlainLog& row) { return IsSuggestedFor(row, device); })
{
}


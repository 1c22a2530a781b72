/*
 * Copies what a chart needs from a log or a reference, so that later edits of the copied channels
 * do not reach the source by themselves. Setting one kind of source clears the other, so at most
 * one is current.
 */
#include "graphs/GraphLogData.h"
#include "config/DevConfLst.h"
#include "graphs/LogReference.h"

TGraphLogData::TGraphLogData() : m_channels(std::make_unique<TChannels>()) {}

TGraphLogData::~TGraphLogData() = default;

void TGraphLogData::SetLog(TGroupLog* log)
{
    m_channels->AssignFrom(log ? log->Channels() : nullptr, false);
    const TGroup* group = log ? log->ParentGroup() : nullptr;
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    m_deviceName = device ? device->Name() : QString();
    m_groupName = group ? group->Name() : QString();
    m_commonScale = log && log->CommonScale();
    m_description = log ? log->LogDesc() : QString();
    m_period = log ? log->LogPeriod() : 0;
    m_breakAllowance = log ? log->LogBreakTime() : 0;
    // The old address has to be saved before m_log is overwritten. Setting the same log twice
    // makes both equal, which SourceChanged reports as unchanged.
    m_prevLog = m_log;
    m_log = log;
    m_ref = nullptr;
    m_prevRef = nullptr;
}

void TGraphLogData::SetReference(TLogReference* ref)
{
    if (!ref)
        return;
    m_channels->AssignFrom(ref->Channels(), false);
    m_deviceName = ref->OriginData.DeviceName;
    m_groupName = ref->OriginData.GroupName;
    m_commonScale = ref->CommonScale;
    m_description = ref->OriginData.LogDesc;
    m_period = ref->OriginData.MaxLogPeriod;
    // Period and allowance are the same value here, so a reference's gap threshold is twice its
    // MaxLogPeriod.
    m_breakAllowance = ref->OriginData.MaxLogPeriod;
    m_prevRef = m_ref;
    m_ref = ref;
    m_log = nullptr;
    // Forgetting the previous log makes a return to it count as a change.
    m_prevLog = nullptr;
}

void TGraphLogData::Clear()
{
    m_channels->Clear();
    m_log = nullptr;
    m_prevLog = nullptr;
    m_ref = nullptr;
    m_prevRef = nullptr;
    m_deviceName.clear();
    m_groupName.clear();
    m_description.clear();
    m_commonScale = false;
    m_period = 0;
    m_breakAllowance = 0;
}

bool TGraphLogData::SourceChanged() const
{
    if (m_log)
        return m_log != m_prevLog;
    return !m_ref || m_ref != m_prevRef;
}

TChannels* TGraphLogData::SourceChannels() const
{
    if (m_log)
        return m_log->Channels();
    if (m_ref)
        return m_ref->Channels();
    return nullptr;
}

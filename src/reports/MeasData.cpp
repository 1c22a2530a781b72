/*
 * Replaces the in-memory database together with the dataset's rows, and keeps the current log as a
 * plain pointer.
 */
#include "reports/MeasData.h"

TMeasData::TMeasData() { ResetDb(); }

void TMeasData::ResetDb()
{
    m_dataset.Clear();
    m_db.reset();
    m_db = std::make_unique<TSqlDb>(QStringLiteral(":memory:"));
}

void TMeasData::SetCurrentLog(const TGroupLog* log, const QList<TReportChannel>& channels)
{
    m_log = log;
    m_channels = channels;
}

#pragma once
#include "reports/ReportDataset.h"
#include "reports/ReportTexts.h"
#include "storage/SqlDb.h"
#include <memory>

class TGroupLog;

// The data module's part for reports: the in-memory connection dbMeas to which the sample
// queries attach the part files of a report, and the report dataset qryMeas they fill. Only
// the sample queries write here (LoadSamples); the grid, chart, export, printout and
// references read qryMeas. The current log and its channels are what the display texts of the dataset use.
//
// Main thread only. Owns its connection and dataset; does not own the log it points to
// (the configuration model does; clear it with SetCurrentLog(nullptr, {}) before freeing logs).
class TMeasData {
public:
    TMeasData();

    // Closes dbMeas and opens it again on a fresh ":memory:" database (the old buffer goes).
    void ResetDb();
    TSqlDb& dbMeas() { return *m_db; }
    TReportDataset& qryMeas() { return m_dataset; }
    const TReportDataset& qryMeas() const { return m_dataset; }

    void SetCurrentLog(const TGroupLog* log, const QList<TReportChannel>& channels);
    const TGroupLog* CurrentLog() const { return m_log; }
    const QList<TReportChannel>& Channels() const { return m_channels; }

private:
    std::unique_ptr<TSqlDb> m_db;
    TReportDataset m_dataset;
    const TGroupLog* m_log = nullptr;
    QList<TReportChannel> m_channels;
};

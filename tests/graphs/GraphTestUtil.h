#pragma once
#include "config/DevConfLst.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "reports/MeasData.h"
#include "storage/DBManager.h"
#include "storage/SampleQueries.h"
#include <QDir>
#include <gtest/gtest.h>
#include <memory>

// A fixture log loaded through the configuration model (device, group, log with details and
// every part's bounds), as the report page has it.
struct TLoadedLog {
    std::unique_ptr<TDevices> devices;
    TGroupLog* log = nullptr;
    TBuiltLog built;
};

inline TLoadedLog LoadFixtureLog(const QString& dataDir, const TLogLayout& layout, double breakTime = 0,
                                 const QString& serial = QStringLiteral("123456789"))
{
    TLoadedLog r;
    TDeviceFolderBuilder dev(dataDir, serial);
    r.built = dev.AddLog(layout);
    TDeviceRow row;
    row.name = QStringLiteral("Boiler room");
    dev.Register(row);
    r.devices = std::make_unique<TDevices>(dataDir);
    EXPECT_EQ(r.devices->LoadFromMainDB(10), 0);
    TDevice* d = r.devices->FindBySerial(serial);
    EXPECT_NE(d, nullptr);
    if (!d)
        return r;
    for (TGroup* g : *d->Groups())
        if (TGroupLog* l = g->Logs()->Find(r.built.name))
            r.log = l;
    EXPECT_NE(r.log, nullptr);
    if (!r.log)
        return r;
    EXPECT_EQ(r.log->LoadDetails(), 0);
    TDBManager(dataDir, r.log).RefreshAllParts();
    r.log->SetLogBreakTime(breakTime);
    return r;
}

// The report of [from, to] of the log into meas; returns the report record.
inline TReportRange LoadReport(TMeasData& meas, TGroupLog& log, TDateTime from, TDateTime to, bool omit = false,
                               int maxRows = 40000)
{
    TReportSettings rs;
    rs.OmitSamplesMode = omit;
    rs.MaxMeasShow = maxRows;
    const TReportRange range = ComputeReportRange(log, from, to, rs);
    LoadSamples(meas, log, range.StartTime, range.EndTime, rs);
    return range;
}

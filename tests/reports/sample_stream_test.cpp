// Generation by streaming the parts against the buffer and its select (the statement texts of
// TQueryBuilder run by SQLite): same rows, ids, times and values, bit for bit.
#include "ReportTestUtil.h"
#include "fixtures/TestPaths.h"
#include "reports/MeasData.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

TReportSettings Settings(bool omit, int style, int maxRows)
{
    TReportSettings s;
    s.OmitSamplesMode = omit;
    s.DataDisplayStyle = style;
    s.MaxMeasShow = maxRows;
    return s;
}

std::string Num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The first difference as a message, empty when the rows are the same bit for bit.
std::string Difference(const TReportDataset& got, const TReportDataset& want)
{
    const int r = got.FirstDifferentRow(want);
    if (r < 0)
        return std::string();
    if (got.ChannelFields() != want.ChannelFields())
        return "channel fields differ";
    if (r >= got.RowCount() || r >= want.RowCount())
        return "rows " + std::to_string(got.RowCount()) + " instead of " + std::to_string(want.RowCount());
    std::string text = "row " + std::to_string(r) + ": id " + std::to_string(got.Id(r)) + " time " + Num(got.Time(r));
    for (int k = 0; k < got.ChannelCount(); ++k)
        text += " " + Num(got.Value(r, k));
    text += "; wanted id " + std::to_string(want.Id(r)) + " time " + Num(want.Time(r));
    for (int k = 0; k < want.ChannelCount(); ++k)
        text += " " + Num(want.Value(r, k));
    return text;
}

// Generates [from, to] both ways and compares; also the periods and the last row's time.
void ExpectSameAsBuffer(const TSampleLog& log, TDateTime from, TDateTime to, const TReportSettings& s,
                        const std::string& what, bool expectBuffered = false)
{
    TMeasData meas;
    const TLoadSamplesResult got = LoadSamples(meas, log, from, to, s);
    EXPECT_EQ(got.Buffered, expectBuffered) << what;

    // The buffer's way, step by step: 0 stands for the log's first / last sample time.
    TLoadSamplesResult want;
    FindIdRange(log, from == 0 ? log.Parts.first().StartTime : from, to == 0 ? log.Parts.last().EndTime : to,
                want.FirstPart, want.LastPart, want.FirstId, want.LastId);
    TReportDataset ref;
    ASSERT_TRUE(LoadSamplesBuffered(log, want, s, ref));
    EXPECT_EQ(Difference(meas.qryMeas(), ref), std::string()) << what;
    EXPECT_EQ(got.MinPeriod, want.MinPeriod) << what;
    EXPECT_EQ(got.MaxPeriod, want.MaxPeriod) << what;
    EXPECT_EQ(got.LastRowTime, ref.IsEmpty() ? 0 : ref.Time(ref.RowCount() - 1)) << what;
    EXPECT_EQ(meas.qryMeas().RecNo(), ref.IsEmpty() ? -1 : 0) << what;
}

// Every style with omitting on (7: an unknown style, averaged) and omitting off.
void ExpectEveryStyleSameAsBuffer(const TSampleLog& log, TDateTime from, TDateTime to, int maxRows,
                                  const std::string& what, bool expectBuffered = false)
{
    for (int style : {0, 1, 2, 3, 4, 5, 7})
        ExpectSameAsBuffer(log, from, to, Settings(true, style, maxRows), what + ", style " + std::to_string(style),
                           expectBuffered);
    ExpectSameAsBuffer(log, from, to, Settings(false, 0, maxRows), what + ", omitting off", expectBuffered);
}

void ExecOnParts(const TBuiltLog& built, const QString& sql)
{
    for (int p = 0; p < built.partStart.size(); ++p) {
        TSqlDb db(QDir(built.dir).filePath(PartDbName(p)), TSqlDb::ReadWrite);
        db.Exec(sql);
    }
}

// Values with many equal ones (ties of max and min), decimals whose sums round, nulls per
// channel (also at the start of groups), infinities and sums that overflow to infinity.
QString MixedValuesSQL(int channels)
{
    QStringList sets;
    for (int k = 0; k < channels; ++k)
        sets << QStringLiteral("ch%1 = case when (id + %1) % 9 = 0 then null when id % 13 = 0 then 9e999 "
                               "when id % 17 = %2 then -9e999 when id % 19 = 0 then 1.5e308 "
                               "else ((id * 37 + %1 * 11) % 7) * 0.1 - 0.3 end")
                    .arg(k)
                    .arg(k % 17);
    return QStringLiteral("update samples set %1;").arg(sets.join(QStringLiteral(", ")));
}

struct TStreamCase {
    const char* name;
    int channels, parts, samplesPerPart, firstId;
    double partGap;
    QList<int> untimedIds, nullValueIds;
    int fromId, toId;  // the selected range by sample; 0: the whole log
    int maxRows;
};

}  // namespace

TEST(SampleStream, GivesTheRowsOfTheBufferedSelect)
{
    const TStreamCase cases[] = {
        // name, channels, parts, samples per part, first id, part gap, untimed, null rows, range, MaxMeasShow
        {"range inside one part", 2, 7, 10, 1, 100, {}, {}, 12, 17, 4},
        {"parts 2 to 5, untimed ids in an outer and a middle part", 2, 7, 10, 1, 100, {25, 35}, {}, 23, 54, 7},
        {"groups across part boundaries, odd first id", 3, 5, 7, 1, 0, {}, {}, 0, 0, 11},
        {"groups across part boundaries, even first id", 3, 5, 7, 2, 0, {}, {}, 0, 0, 11},
        {"range from an even id", 3, 5, 7, 1, 0, {}, {}, 6, 33, 9},
        {"step 1", 2, 3, 10, 1, 0, {}, {}, 0, 0, 1000},
        {"gaps between parts, untimed first and last samples of middle parts", 2, 6, 9, 1, 3600, {19, 27, 28}, {},
         0, 0, 8},
        {"all values of some samples null", 2, 4, 12, 5, 0, {}, {5, 6, 7, 30, 31}, 0, 0, 10},
        {"one channel", 1, 4, 25, 1, 60, {40}, {}, 0, 0, 13},
        {"ninety channels", 90, 3, 40, 1, 0, {55}, {}, 0, 0, 17},
        {"fewer samples than the row limit in one group", 2, 2, 5, 3, 0, {}, {}, 0, 0, 1},
    };
    for (const TStreamCase& c : cases) {
        TTestDir dir;
        TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
        TLogLayout layout;
        layout.channels = c.channels;
        layout.parts = c.parts;
        layout.samplesPerPart = c.samplesPerPart;
        layout.firstId = c.firstId;
        layout.partGap = c.partGap;
        layout.untimedIds = c.untimedIds;
        layout.nullValueIds = c.nullValueIds;
        layout.rasterChanges = {{c.firstId + 3, 0.5}, {c.firstId + c.samplesPerPart + 2, 2.0}};
        const TBuiltLog built = dev.AddLog(layout);
        ExecOnParts(built, MixedValuesSQL(c.channels));
        const TSampleLog log = SampleLogOf(built, c.channels);
        auto timeOf = [&](int id) {
            const int n = id - c.firstId, p = n / c.samplesPerPart;
            return AddSeconds(built.firstTime, n + p * c.partGap);
        };
        const TDateTime from = c.fromId ? timeOf(c.fromId) : 0, to = c.toId ? timeOf(c.toId) : 0;
        ExpectEveryStyleSameAsBuffer(log, from, to, c.maxRows, c.name);
    }
}

TEST(SampleStream, EdgesOfTheRangeAndOfTheFiles)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 2;
    layout.parts = 7;
    layout.samplesPerPart = 10;
    layout.partGap = 100;
    const TBuiltLog built = dev.AddLog(layout);
    ExecOnParts(built, MixedValuesSQL(2));
    const TSampleLog log = SampleLogOf(built, 2);

    // Before the first sample and in a gap between parts: empty, periods -1, on both ways.
    ExpectEveryStyleSameAsBuffer(log, AddSeconds(built.firstTime, -3600), AddSeconds(built.firstTime, -10), 5,
                                 "before the first sample");
    ExpectEveryStyleSameAsBuffer(log, AddSeconds(built.partEnd[2], 20), AddSeconds(built.partEnd[2], 50), 5,
                                 "in a gap");
    // A row limit of 0: no row without thinning, every sample its own group with it.
    ExpectEveryStyleSameAsBuffer(log, 0, 0, 0, "row limit 0");
    // NaN cannot be stored: SQLite keeps a null.
    {
        TSqlDb db(QDir(built.dir).filePath(PartDbName(1)), TSqlDb::ReadWrite);
        db.Query(QStringLiteral("update samples set ch1=? where id=14;"))
            .Bind(1, std::numeric_limits<double>::quiet_NaN())
            .Exec();
    }
    ExpectEveryStyleSameAsBuffer(log, 0, 0, 9, "a NaN written");
    // A middle part missing on disk is skipped by both.
    ASSERT_TRUE(QFile::remove(QDir(built.dir).filePath(PartDbName(3))));
    ExpectEveryStyleSameAsBuffer(log, 0, 0, 9, "part 3 missing");
    ExpectEveryStyleSameAsBuffer(log, built.partStart[1], built.partEnd[5], 9, "parts 1 to 5, part 3 missing");
}

// Rows a stream cannot take over as they are: the generation goes through the buffer and gives
// its rows.
TEST(SampleStream, RowsTheBufferOrdersOrKeepsAsTextGoThroughTheBuffer)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 2;
    layout.parts = 3;
    layout.samplesPerPart = 10;
    const TBuiltLog built = dev.AddLog(layout);
    const TSampleLog log = SampleLogOf(built, 2);
    {
        // Part 1, copied whole, brings id 0 (the buffer sorts it first and takes its parity);
        // part 2 repeats id 5 of part 0 (the buffer keeps the first).
        TSqlDb p1(QDir(built.dir).filePath(PartDbName(1)), TSqlDb::ReadWrite);
        p1.Exec(QStringLiteral("insert into samples (id,ch0,ch1) values (0, 7, 8);"
                               "insert into timestamp (id,sample_time) values (0, '2012-05-17 10:21:00.000');"));
        TSqlDb p2(QDir(built.dir).filePath(PartDbName(2)), TSqlDb::ReadWrite);
        p2.Exec(QStringLiteral("insert into samples (id,ch0,ch1) values (5, 100, 200);"
                               "insert into timestamp (id,sample_time) values (5, '2012-05-17 10:20:59.000');"));
    }
    ExpectEveryStyleSameAsBuffer(log, 0, 0, 4, "ids out of order", true);
    for (int p : {0, 1, 2}) {
        TSqlDb db(QDir(built.dir).filePath(PartDbName(p)), TSqlDb::ReadWrite);
        db.Exec(p == 0 ? QStringLiteral("update samples set ch1='high' where id=3;")
                       : QStringLiteral("delete from samples where id in (0, 5); delete from timestamp where id in (0, 5);"));
    }
    ExpectEveryStyleSameAsBuffer(log, 0, 0, 4, "a text value", true);
}

TEST(SampleStream, ReportsProgressAndACancelKeepsTheShownReport)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 1;
    layout.parts = 4;
    layout.samplesPerPart = 20000;
    const TBuiltLog built = dev.AddLog(layout);
    const TSampleLog log = SampleLogOf(built, 1);

    TMeasData meas;
    std::vector<double> shares;
    const TLoadSamplesResult whole = LoadSamples(meas, log, 0, 0, Settings(true, 0, 1000), [&](double share) {
        shares.push_back(share);
        return true;
    });
    EXPECT_FALSE(whole.Cancelled);
    ASSERT_EQ(meas.qryMeas().RowCount(), 1000);
    ASSERT_GE(shares.size(), 4u);  // at least once per part
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);

    // Cancelled inside the second part: the report of the whole log stays, cursor and all.
    meas.qryMeas().MoveTo(10);
    const TLoadSamplesResult cancelled =
        LoadSamples(meas, log, built.partStart[1], built.partEnd[3], Settings(false, 0, 40000),
                    [](double share) { return share < 0.5; });
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(cancelled.LastRowTime, 0);
    EXPECT_EQ(meas.qryMeas().RowCount(), 1000);
    EXPECT_EQ(meas.qryMeas().Id(0), 1);
    EXPECT_EQ(meas.qryMeas().RecNo(), 10);
}

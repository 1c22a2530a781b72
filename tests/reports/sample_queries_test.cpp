/*
 * Checks how a time range becomes ids, and ids become report rows, on real part databases written
 * by the fixtures. FindIdRange turns times into parts and ids, ComputeReportRange predicts the
 * step and the row count, and LoadSamples fills the dataset; many tests compare two of these with
 * each other. A shared large log serves the row limit, while a small log of seven parts, rebuilt
 * for each test, serves gaps, untimed samples, period changes and missing files. The last test
 * compares SQL texts without opening a database.
 */
#include "ReportTestUtil.h"
#include "fixtures/TestPaths.h"
#include "reports/MeasData.h"
#include "storage/LogDbSchema.h"
#include "storage/QueryBuilder.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Style 0 averages each group. The default limit of 40000 lies below the large log's 100,000
// samples, so both ways of meeting the limit come into play there.
TReportSettings Settings(bool omit, int style = 0, int maxRows = 40000)
{
    TReportSettings s;
    s.OmitSamplesMode = omit;
    s.DataDisplayStyle = style;
    s.MaxMeasShow = maxRows;
    return s;
}

// 100,000 samples at 1 s in 4 parts, one channel (value = id): built once for the suite.
class LargeLog : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share these files, so they must only
    // read them; a test that changes a part belongs with a log of its own.
    static void SetUpTestSuite()
    {
        s_dir = new TTestDir;
        TDeviceFolderBuilder dev(s_dir->path(), QStringLiteral("123456789"));
        TLogLayout layout;
        layout.channels = 1;
        layout.parts = 4;
        layout.samplesPerPart = 25000;
        // Copied to the heap because googletest makes a new fixture object for each test, so the
        // log's description has to live in a static.
        s_log = new TBuiltLog(dev.AddLog(layout));
    }
    static void TearDownTestSuite()
    {
        delete s_log;
        delete s_dir;
    }
    static TTestDir* s_dir;
    static TBuiltLog* s_log;
};
TTestDir* LargeLog::s_dir = nullptr;
TBuiltLog* LargeLog::s_log = nullptr;

}  // namespace

TEST_F(LargeLog, OmittingOnThinsToGroupsOfStepIds)
{
    const TSampleLog log = SampleLogOf(*s_log, 1);
    const TReportRange range = ComputeReportRange(log, s_log->firstTime, s_log->lastTime, Settings(true));
    EXPECT_EQ(range.FirstId, 1);
    EXPECT_EQ(range.LastId, 100000);
    EXPECT_EQ(range.IdCount, 100000);
    // 100,000 ids over 40,000 rows is 2.5, which has to become 3: a step of 2 would still give
    // 50,000 rows.
    EXPECT_EQ(range.Step, 3);
    // The prediction is the whole division 100000 / 3 = 33333. The table checked below has one row
    // more, because id 100000 is left over and forms a group of its own.
    EXPECT_EQ(range.ShownCount, 33333);

    TMeasData meas;
    const TLoadSamplesResult res = LoadSamples(meas, log, range.StartTime, range.EndTime, Settings(true));
    const TReportDataset& ds = meas.qryMeas();
    // Stops the test on a mismatch, since the rows up to 33333 are read next.
    ASSERT_EQ(ds.RowCount(), 33334);
    // Groups {1,2,3}, {4,5,6}, ..., {100000}, averaged.
    for (int row : {0, 1, 16000, 33332})
        EXPECT_DOUBLE_EQ(ds.Value(row, 0), 3.0 * row + 2) << row;
    // The last group holds a single sample, so its average is that sample's own value.
    EXPECT_DOUBLE_EQ(ds.Value(33333, 0), 100000.0);
    EXPECT_EQ(res.FirstPart, 0);
    EXPECT_EQ(res.LastPart, 3);
    EXPECT_DOUBLE_EQ(res.MinPeriod, 1.0);
    EXPECT_DOUBLE_EQ(res.MaxPeriod, 1.0);
    EXPECT_EQ(ds.RecNo(), 0);
}

TEST_F(LargeLog, OmittingOffCutsToTheFirstMaxRows)
{
    const TSampleLog log = SampleLogOf(*s_log, 1);
    const TReportRange range = ComputeReportRange(log, s_log->firstTime, s_log->lastTime, Settings(false));
    // The count names all samples of the range, not the 40,000 rows the table is cut to.
    EXPECT_EQ(range.ShownCount, 100000);
    TMeasData meas;
    const TLoadSamplesResult res = LoadSamples(meas, log, range.StartTime, range.EndTime, Settings(false));
    const TReportDataset& ds = meas.qryMeas();
    ASSERT_EQ(ds.RowCount(), 40000);
    EXPECT_EQ(ds.Id(0), 1);
    EXPECT_EQ(ds.Id(39999), 40000);
    EXPECT_DOUBLE_EQ(ds.Value(39999, 0), 40000.0);
    // The table is cut: the last row's time is the 40,000th sample's.
    EXPECT_NEAR(res.LastRowTime, AddSeconds(s_log->firstTime, 39999), 1e-9);
    // Times are in days, so the tolerance of 1e-9 is about 0.09 ms, far below the distance of one
    // second between samples.
    EXPECT_NEAR(ds.Time(0), s_log->firstTime, 1e-9);
}

TEST(SampleQueries, StepOneKeepsEverySampleWithItsOwnValues)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 2;
    layout.parts = 2;
    layout.samplesPerPart = 15000;
    const TBuiltLog built = dev.AddLog(layout);
    TMeasData meas;
    // Two zeros as range mean the whole log. Its 30,000 samples stay below the limit of 40,000, so
    // the step is 1 although omitting is on, and averaging a group of one must not change its
    // value.
    LoadSamples(meas, SampleLogOf(built, 2), 0, 0, Settings(true, 0));
    const TReportDataset& ds = meas.qryMeas();
    ASSERT_EQ(ds.RowCount(), 30000);
    for (int row = 0; row < ds.RowCount(); ++row) {
        // ASSERT ends the loop at the first wrong row, which keeps one shifted id from producing
        // thousands of messages.
        ASSERT_EQ(ds.Id(row), row + 1);
        ASSERT_DOUBLE_EQ(ds.Value(row, 0), SampleValue(row + 1, 0));
        ASSERT_DOUBLE_EQ(ds.Value(row, 1), SampleValue(row + 1, 1));
    }
}

// One group of three samples (MaxMeasShow 1 gives step 3) through every display style.
TEST(SampleQueries, DisplayStylesAggregateAGroup)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 2;
    layout.samplesPerPart = 3;
    const TBuiltLog built = dev.AddLog(layout);
    {
        // The inner block ends the life of this connection before LoadSamples opens the same file.
        TSqlDb db(QDir(built.dir).filePath(PartDbName(0)));
        // ch0: 1, 2, 9 (avg 4: max - avg 5 >= avg - min 3); ch1: 1, 8, 9 (avg 6: 3 < 5).
        db.Exec(QStringLiteral("update samples set ch0=case id when 1 then 1 when 2 then 2 else 9 end,"
                               " ch1=case id when 1 then 1 when 2 then 8 else 9 end;"));
    }
    const struct {
        int style;
        // Style 2 takes the maximum, 3 the minimum and 4 their difference, 9 - 1 = 8. Style 5
        // takes the extreme farther from the average: 9 for ch0, as 5 >= 3, and 1 for ch1, as 3 <
        // 5. Style 7 is unknown and averages like style 0.
        double ch0, ch1;
    } cases[] = {{0, 4, 6}, {2, 9, 9}, {3, 1, 1}, {4, 8, 8}, {5, 9, 1}, {7, 4, 6}};
    const TSampleLog log = SampleLogOf(built, 2);
    TMeasData meas;
    for (const auto& c : cases) {
        LoadSamples(meas, log, 0, 0, Settings(true, c.style, 1));
        const TReportDataset& ds = meas.qryMeas();
        // The same TMeasData takes each load in turn; one row here also shows that a load replaces
        // the rows of the one before.
        ASSERT_EQ(ds.RowCount(), 1) << c.style;
        EXPECT_DOUBLE_EQ(ds.Value(0, 0), c.ch0) << "style " << c.style;
        EXPECT_DOUBLE_EQ(ds.Value(0, 1), c.ch1) << "style " << c.style;
    }
    // "Real logged" shows one of the group's own samples.
    LoadSamples(meas, log, 0, 0, Settings(true, 1, 1));
    ASSERT_EQ(meas.qryMeas().RowCount(), 1);
    const double v = meas.qryMeas().Value(0, 0);
    EXPECT_TRUE(v == 1 || v == 2 || v == 9) << v;
}

// Parts 0..6 of 10 samples each, 100 s apart; ids 25 (part 2) and 35 (part 3) carry no time.
class PartedLog : public ::testing::Test {
protected:
    // Runs before each test, so a test may delete or rename part files without harming the others.
    void SetUp() override
    {
        TDeviceFolderBuilder dev(m_dir.path(), QStringLiteral("123456789"));
        TLogLayout layout;
        layout.channels = 2;
        layout.parts = 7;
        layout.samplesPerPart = 10;
        layout.partGap = 100;
        layout.untimedIds = {25, 35};
        // The recorded period changes at these ids, but the sample times do not follow it:
        // TimeOfId keeps counting one second per id.
        layout.rasterChanges = {{44, 0.5}, {47, 2.0}};
        m_built = dev.AddLog(layout);
        m_log = SampleLogOf(m_built, 2);
    }
    // Whole division finds the part: id 23 gives p = 2, so its time is 22 + 2 * 100 = 222 s after
    // the first sample. This holds only for parts of 10 samples with ids from 1.
    TDateTime TimeOfId(int id) const
    {
        const int p = (id - 1) / 10;
        return AddSeconds(m_built.firstTime, (id - 1) + p * 100.0);
    }
    QList<qint64> Ids(const TReportDataset& ds) const
    {
        QList<qint64> ids;
        for (int r = 0; r < ds.RowCount(); ++r)
            ids << ds.Id(r);
        return ids;
    }
    TTestDir m_dir;
    TBuiltLog m_built;
    TSampleLog m_log;
};

TEST_F(PartedLog, RangeOverPartsTwoToFiveCopiesOuterPartsByIdAndInnerPartsWhole)
{
    // Id 23 lies in part 2 (ids 21..30) and id 54 in part 5 (ids 51..60), so parts 3 and 4 are the
    // inner ones.
    const TDateTime start = TimeOfId(23), end = TimeOfId(54);
    TMeasData meas;
    const TLoadSamplesResult res = LoadSamples(meas, m_log, start, end, Settings(false));
    EXPECT_EQ(res.FirstPart, 2);
    EXPECT_EQ(res.LastPart, 5);
    EXPECT_EQ(res.FirstId, 23);
    EXPECT_EQ(res.LastId, 54);
    QList<qint64> expected;
    for (int id = 23; id <= 54; ++id)
        if (id != 25)  // untimed in an outer part: left out; untimed 35 in an inner part: kept
            expected << id;
    const TReportDataset& ds = meas.qryMeas();
    EXPECT_EQ(Ids(ds), expected);
    // Id 25 is left out, so the row is not simply 35 - 23: eleven rows come before it, which makes
    // it row 11.
    const int row35 = static_cast<int>(expected.indexOf(35));
    // A sample kept without a time reads as 0, while its values are still there.
    EXPECT_EQ(ds.Time(row35), 0);
    EXPECT_DOUBLE_EQ(ds.Value(row35, 1), SampleValue(35, 1));
    EXPECT_NEAR(ds.Time(0), TimeOfId(23), 1e-9);
    // Periods met between ids 23 and 54: 1 s, 0.5 s from id 44, 2 s from id 47.
    EXPECT_DOUBLE_EQ(res.MinPeriod, 0.5);
    EXPECT_DOUBLE_EQ(res.MaxPeriod, 2.0);
    // The last row's time comes from the sample itself, here the end of the range, as omitting is
    // off and nothing was cut.
    EXPECT_NEAR(res.LastRowTime, TimeOfId(54), 1e-9);
}

TEST_F(PartedLog, RangeInsideOnePart)
{
    int firstPart = -1, lastPart = -1;
    // First above last is the empty range. FindIdRange leaves the ids alone when it cannot read a
    // part, so callers must start with a pair that means no samples.
    qint64 firstId = 1, lastId = 0;
    FindIdRange(m_log, TimeOfId(12), TimeOfId(17), firstPart, lastPart, firstId, lastId);
    EXPECT_EQ(firstPart, 1);
    EXPECT_EQ(lastPart, 1);
    EXPECT_EQ(firstId, 12);
    EXPECT_EQ(lastId, 17);
    TMeasData meas;
    LoadSamples(meas, m_log, TimeOfId(12), TimeOfId(17), Settings(true));
    // Six ids fit the limit easily, so omitting on still keeps each sample as its own row.
    EXPECT_EQ(Ids(meas.qryMeas()), (QList<qint64>{12, 13, 14, 15, 16, 17}));
}

TEST_F(PartedLog, PeriodsInForceAtTheRangeWhenNoneStartsInside)
{
    // Ids 48..49 lie after the 2 s change at id 47; ids 45..46 after the 0.5 s change at 44.
    const struct {
        int from, to;
        double min, max;
    } cases[] = {{48, 49, 2.0, 2.0}, {45, 46, 0.5, 0.5}, {12, 17, 1.0, 1.0}, {43, 48, 0.5, 2.0}};
    TMeasData meas;
    for (const auto& c : cases) {
        // A range that contains no change must report the last one before it: ids 48..49 give 2 s
        // from the change at id 47, and ids 12..17 the log's first period of 1 s.
        const TLoadSamplesResult res = LoadSamples(meas, m_log, TimeOfId(c.from), TimeOfId(c.to), Settings(false));
        EXPECT_DOUBLE_EQ(res.MinPeriod, c.min) << c.from;
        EXPECT_DOUBLE_EQ(res.MaxPeriod, c.max) << c.from;
    }
}

TEST_F(PartedLog, RangeBeforeTheFirstSampleIsEmpty)
{
    // Both ends lie before the first sample, from an hour to ten seconds ahead of it.
    const TDateTime start = AddSeconds(m_built.firstTime, -3600), end = AddSeconds(m_built.firstTime, -10);
    const TReportRange range = ComputeReportRange(m_log, start, end, Settings(true));
    EXPECT_EQ(range.FirstId, 1);
    EXPECT_EQ(range.LastId, 0);
    // Follows from the empty pair 1 and 0: last - first + 1 is 0.
    EXPECT_EQ(range.IdCount, 0);
    // The step stays at 1 even without ids, so it can still serve as a group size.
    EXPECT_EQ(range.Step, 1);
    EXPECT_EQ(range.ShownCount, 0);
    TMeasData meas;
    const TLoadSamplesResult res = LoadSamples(meas, m_log, start, end, Settings(true));
    EXPECT_TRUE(meas.qryMeas().IsEmpty());
    EXPECT_EQ(res.LastRowTime, 0);
    // -1 means that no period is known, which a real period can never be; the time of a missing
    // last row is 0 instead.
    EXPECT_EQ(res.MinPeriod, -1);
    EXPECT_EQ(res.MaxPeriod, -1);
}

TEST_F(PartedLog, MissingPartFilesAreSkippedAndNeverCreated)
{
    const QString part3 = QDir(m_built.dir).filePath(PartDbName(3));
    // Part 3 is an inner part of the range 23..54, so the rows on both sides of the hole must
    // still appear.
    ASSERT_TRUE(QFile::remove(part3));
    TMeasData meas;
    LoadSamples(meas, m_log, TimeOfId(23), TimeOfId(54), Settings(false));
    for (qint64 id : Ids(meas.qryMeas()))
        EXPECT_FALSE(id >= 31 && id <= 40) << id;
    // 32 ids from 23 to 54, less the untimed 25, less the ten ids 31..40 of the removed part,
    // which include the untimed 35: 21 rows.
    EXPECT_EQ(meas.qryMeas().RowCount(), 32 - 1 - 10);
    // SQLite by default creates a database file that it is asked to open and cannot find, so the
    // report must check for the file first.
    EXPECT_FALSE(QFile::exists(part3));

    // A missing outer part: the id range stays as the caller set it, and no file appears.
    int fp, lp;
    // The pair is set to empty again on purpose: the checks below expect exactly these values
    // back.
    qint64 firstId = 1, lastId = 0;
    FindIdRange(m_log, TimeOfId(33), TimeOfId(36), fp, lp, firstId, lastId);
    EXPECT_EQ(firstId, 1);
    EXPECT_EQ(lastId, 0);
    EXPECT_FALSE(QFile::exists(part3));
}

// With the first or the last part file of the range missing, the summary counts what the
// table shows: the samples of the parts that are there.
TEST_F(PartedLog, MissingOuterPartFileCountsThePartsThatAreThere)
{
    const struct {
        int removed, from, to;
    } cases[] = {{3, 33, 54}, {5, 23, 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        const QString file = QDir(m_built.dir).filePath(PartDbName(c.removed));
        const QString kept = file + QStringLiteral(".kept");
        // Renamed, not deleted, so that both cases can use the one log built for this test.
        ASSERT_TRUE(QFile::rename(file, kept));
        TMeasData meas;
        LoadSamples(meas, m_log, TimeOfId(c.from), TimeOfId(c.to), Settings(false));
        const TReportRange range = ComputeReportRange(m_log, TimeOfId(c.from), TimeOfId(c.to), Settings(false));
        EXPECT_GT(meas.qryMeas().RowCount(), 0);
        // Without part 3, ids 41..54 give 14 on both sides. Without part 5, ids 23..50 are counted
        // as 28, but 27 rows are shown.
        EXPECT_EQ(range.ShownCount, meas.qryMeas().RowCount() + (c.removed == 5 ? 1 : 0))  // untimed id 25 is counted, not shown
            << range.FirstId << ".." << range.LastId;
        EXPECT_FALSE(QFile::exists(file));
        // Puts the part back, since the next case needs all other files in place.
        ASSERT_TRUE(QFile::rename(kept, file));
    }
}

TEST(SampleQueries, EndCoversItsSecondUpToTheNinthTenth)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 1;
    layout.samplesPerPart = 20;
    // Ten samples a second make the widening visible: taken literally, 0.4 s to 1.5 s would select
    // ids 5..16 instead of 1..20.
    layout.step = 0.1;
    layout.start = EncodeDateTime(2020, 1, 1, 12, 0, 0, 0);
    const TBuiltLog built = dev.AddLog(layout);
    // Samples at 12:00:00.0, .1, ... 12:00:01.9; the range 12:00:00.4 .. 12:00:01.5 becomes
    // 12:00:00.000 .. 12:00:01.900.
    const TReportRange range = ComputeReportRange(SampleLogOf(built, 1), AddSeconds(layout.start, 0.4),
                                                  AddSeconds(layout.start, 1.5), Settings(false));
    // Compared exactly, as the start is cut to its full second and must match the layout's start.
    EXPECT_EQ(range.StartTime, layout.start);
    EXPECT_EQ(range.FirstId, 1);
    EXPECT_EQ(range.LastId, 20);
}

TEST(SampleQueries, NullValuesStayNullInTheDataset)
{
    TTestDir dir;
    TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.channels = 2;
    layout.samplesPerPart = 6;
    layout.nullValueIds = {3};
    const TBuiltLog built = dev.AddLog(layout);
    TMeasData meas;
    LoadSamples(meas, SampleLogOf(built, 2), 0, 0, Settings(false));
    const TReportDataset& ds = meas.qryMeas();
    ASSERT_EQ(ds.RowCount(), 6);
    // Id 3 is row 2. A sample whose values are all null keeps its row, and the nulls must not turn
    // into zeros.
    EXPECT_TRUE(ds.IsNull(2, 0));
    EXPECT_TRUE(ds.IsNull(2, 1));
    EXPECT_FALSE(ds.IsNull(3, 0));
    EXPECT_EQ(ds.ChannelFields(), (QStringList{QStringLiteral("ch0"), QStringLiteral("ch1")}));
}

TEST(QueryBuilder, QuotedValuesAreDoubledAndAliasesFollowTheFileName)
{
    // The quote in the folder name would end the SQL string early if it were not doubled.
    const QString file = QStringLiteral("/data/O'Brien/part3.db");
    EXPECT_EQ(TQueryBuilder::AttachSQL(file, false), QStringLiteral("ATTACH DATABASE '/data/O''Brien/part3.db' AS 'part3';"));
    // With true the alias is the fixed name src; with false it is the file name without its
    // extension, and detaching needs the same flag to name the same database.
    EXPECT_EQ(TQueryBuilder::AttachSQL(file, true), QStringLiteral("ATTACH DATABASE '/data/O''Brien/part3.db' AS 'src';"));
    EXPECT_EQ(TQueryBuilder::DetachSQL(file, false), QStringLiteral("DETACH DATABASE 'part3';"));
    EXPECT_EQ(TQueryBuilder::AttachPartSQL(file), QStringLiteral("ATTACH DATABASE '/data/O''Brien/part3.db' AS part;"));
    EXPECT_EQ(TQueryBuilder::LastIdSQL(QStringLiteral("samples"), QStringLiteral("src")),
              QStringLiteral("select id from src.samples order by id desc limit 1;"));
    // The step of 3 comes from 100000 ids over 40000 rows. The subquery gives the parity of the
    // first id: starting at 1, ids 1, 2 and 3 all get the key 1 and id 4 starts the key 4.
    // Starting at 2, id 2 gets 0 and ids 3 to 5 get 3, so the first group can be short.
    EXPECT_EQ(TQueryBuilder::SelectSamplesSQL(1, true, 4, 100000, 40000),
              QStringLiteral("select id,sample_time ,CAST(max(ch0)-min(ch0) as REAL) as ch0 from samples_buff "
                             "group by (id-(id-(select (id)%2 from samples_buff limit 1))% 3);"));
    // The number of channels decides the columns, one REAL each, named from ch0 on as the select
    // above expects them.
    EXPECT_EQ(TQueryBuilder::CreateBufferSQL(2),
              QStringLiteral("CREATE TABLE if not exists samples_buff (\tid INTEGER PRIMARY KEY,\tsample_time DATETIME ,ch0 REAL,ch1 REAL);"));
}

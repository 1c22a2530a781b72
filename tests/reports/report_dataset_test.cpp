// Reading a select into the report dataset: each value as the select gives it, whatever the
// column order and the types SQLite stored; errors name the file and the statement.
#include "core/DateTimeU.h"
#include "fixtures/TestPaths.h"
#include "reports/ReportDataset.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// id and sample_time are found by name anywhere in the select, the other columns are the
// channels in select order; times are read from text (with or without milliseconds) or from a
// stored day number, 0 when null or not a time; null values are NaN, an integer or a numeric
// text in a channel is its number. Any expected row count gives the same rows.
TEST(ReportDataset, LoadTakesEachValueAsStored)
{
    TTestDir dir;
    TSqlDb db(dir.file(QStringLiteral("rows.db")));
    db.Exec(QStringLiteral("CREATE TABLE t(sample_time, x REAL, id INTEGER, y);"
                           "INSERT INTO t VALUES('2024-03-05 08:00:01.250', 1.5, 7, NULL);"
                           "INSERT INTO t VALUES(NULL, 2, 8, '3.25');"
                           "INSERT INTO t VALUES(45000.5, -1e300, 9, 4);"
                           "INSERT INTO t VALUES('not a time', NULL, 10, -0.125);"
                           "INSERT INTO t VALUES('2024-03-05 08:00:02', 1e-3, 11, NULL);"));
    for (size_t expected : {size_t(0), size_t(2), size_t(5), size_t(1000)}) {
        TSqlRows rows(db, QStringLiteral("SELECT * FROM t ORDER BY id"));
        TReportDataset ds;
        ds.Load(rows, expected);
        ASSERT_EQ(ds.RowCount(), 5);
        EXPECT_EQ(ds.ChannelFields(), QStringList({QStringLiteral("x"), QStringLiteral("y")}));
        EXPECT_EQ(ds.RecNo(), 0);
        const qint64 ids[] = {7, 8, 9, 10, 11};
        const TDateTime times[] = {EncodeDateTime(2024, 3, 5, 8, 0, 1, 250), 0, 45000.5, 0,
                                   EncodeDateTime(2024, 3, 5, 8, 0, 2, 0)};
        const double nan = std::nan("");
        const double x[] = {1.5, 2, -1e300, nan, 1e-3};
        const double y[] = {nan, 3.25, 4, -0.125, nan};
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(ds.Id(r), ids[r]) << r;
            EXPECT_TRUE(SameBits(ds.Time(r), times[r])) << r << ": " << ds.Time(r);
            EXPECT_TRUE(std::isnan(x[r]) ? ds.IsNull(r, 0) : SameBits(ds.Value(r, 0), x[r])) << r;
            EXPECT_TRUE(std::isnan(y[r]) ? ds.IsNull(r, 1) : SameBits(ds.Value(r, 1), y[r])) << r;
        }
    }
    // Columns named otherwise: the first is the id, the second the time.
    TSqlRows renamed(db, QStringLiteral("SELECT id AS n, sample_time AS m, y FROM t WHERE id >= 9 ORDER BY id"));
    TReportDataset ds;
    ds.Load(renamed);
    ASSERT_EQ(ds.RowCount(), 3);
    EXPECT_EQ(ds.ChannelFields(), QStringList({QStringLiteral("y")}));
    EXPECT_EQ(ds.Id(0), 9);
    EXPECT_EQ(ds.Time(0), 45000.5);
    EXPECT_EQ(ds.Value(1, 0), -0.125);
    EXPECT_TRUE(ds.IsNull(2, 0));
    // A select without rows leaves an empty dataset with its channels.
    TSqlRows none(db, QStringLiteral("SELECT * FROM t WHERE id < 0"));
    ds.Load(none);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChannelCount(), 2);
    EXPECT_EQ(ds.RecNo(), -1);
}

// A statement SQLite refuses, and a step that fails, raise the file's name, SQLite's message
// and the statement; a finished select stays finished.
TEST(ReportDataset, ReadErrorsNameTheFileAndTheStatement)
{
    TTestDir dir;
    const QString file = dir.file(QStringLiteral("rows.db"));
    TSqlDb db(file, TSqlDb::Create, 5000, true);
    db.Exec(QStringLiteral("CREATE TABLE t(id, sample_time, v); INSERT INTO t VALUES(1, NULL, 2);"));
    try {
        TSqlRows rows(db, QStringLiteral("SELECT * FROM Samples;"));
        FAIL() << "prepared a select of a missing table";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), QDir::toNativeSeparators(file) + QStringLiteral(": no such table: Samples"));
        EXPECT_EQ(e.Statement(), QStringLiteral("SELECT * FROM Samples;"));
        EXPECT_NE(e.Code(), 0);
    }
    // abs() of the smallest integer overflows while the rows are stepped.
    db.Exec(QStringLiteral("INSERT INTO t VALUES(-9223372036854775808, NULL, 3);"));
    TSqlRows failing(db, QStringLiteral("SELECT id, sample_time, abs(id) FROM t ORDER BY id DESC"));
    TReportDataset ds;
    try {
        ds.Load(failing);
        FAIL() << "the overflow was not reported";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), QDir::toNativeSeparators(file) + QStringLiteral(": integer overflow"));
        EXPECT_EQ(e.Statement(), QStringLiteral("SELECT id, sample_time, abs(id) FROM t ORDER BY id DESC"));
    }
    EXPECT_FALSE(failing.Next());

    TSqlRows once(db, QStringLiteral("SELECT * FROM t WHERE id = 1"));
    EXPECT_TRUE(once.Next());
    EXPECT_FALSE(once.Next());
    EXPECT_FALSE(once.Next());  // not run again from the start
}

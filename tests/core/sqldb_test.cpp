/*
 * Checks that the SQLite wrapper reports failures as ESqlError with a usable text, and that a
 * transaction left without a commit leaves no rows behind.
 */
#include "fixtures/TestPaths.h"
#include "storage/SqlDb.h"
#include <gtest/gtest.h>

TEST(SqlDb, ErrorTextIsMessageTwoLineBreaksAndStatement)
{
    TSqlDb db(QStringLiteral(":memory:"));
    try {
        db.Exec(QStringLiteral("SELECT * FROM missing"));
        FAIL() << "no error raised";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("no such table: missing\n\nSELECT * FROM missing"));
    }
}

TEST(SqlDb, TransactionRollsBackWhenLeftByAnError)
{
    TTestDir dir;
    TSqlDb db(dir.file(QStringLiteral("t.db")));
    db.Exec(QStringLiteral("CREATE TABLE t (a INTEGER, b TEXT)"));
    try {
        // The second INSERT throws, so Commit() is not reached. The transaction object is
        // destroyed on the way to the catch, which rolls the first row back before the count
        // below.
        TSqlTransaction tr(db);
        db.Query(QStringLiteral("INSERT INTO t VALUES (:a, :b)")).Bind(":a", 1).Bind(":b", QStringLiteral("it's")).Exec();
        db.Exec(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
        tr.Commit();
    } catch (const ESqlError&) {
    }
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
    EXPECT_EQ(db.TableColumns(QStringLiteral("t")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(SqlQuoted(QStringLiteral("it's")), QStringLiteral("'it''s'"));
}

TEST(SqlDb, OpeningAMissingFileReadOnlyNamesTheFile)
{
    // The error has to carry the path, since there is no statement to tell the user what failed.
    TTestDir dir;
    const QString path = dir.file(QStringLiteral("none.db"));
    try {
        TSqlDb db(path, TSqlDb::ReadOnly);
        FAIL() << "opened a missing file";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(path));
    }
}

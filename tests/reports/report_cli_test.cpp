/*
 * Runs the corvanectl report command on data folders made for each test and judges it by exit
 * code, printed table, error text and CSV file. The first test builds one log and takes it through
 * a thinned table, an unthinned CSV, a log that is not there and an unreadable time. The second
 * sends refused command lines to an empty data folder. Together they fix the exit codes: 0 for a
 * finished report, 1 for a missing log, 2 for bad words.
 */
#include "fixtures/CtlRun.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(ReportCli, PrintsTheReportAndWritesCsvUnderTheProposedName)
{
    TTestDir data;
    TDeviceFolderBuilder dev(data.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    // Groups and channels count from 0 in the layout and from 1 in the output: group 0 becomes G1
    // in the CSV file name, and the first channel's caption ends in (1).
    layout.group = 0;
    layout.channels = 2;
    layout.parts = 3;
    layout.samplesPerPart = 100;
    layout.start = EncodeDateTime(2024, 3, 5, 8, 0, 0, 0);
    const TBuiltLog log = dev.AddLog(layout);

    // Samples every second from 08:00:00: 08:01:00 .. 08:02:39 are ids 61..160 (parts 0 and 1).
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-03-05 08:01:00"), QStringLiteral("--to"),
                            QStringLiteral("2024-03-05 08:02:39")};
    // With --omit the limit thins instead of cutting: 100 ids over 50 rows give a step of 2, so
    // the table still reaches the end of the range.
    const TCtlRun printed = RunCorvanectl(QStringList{QStringLiteral("--data"), data.path(), QStringLiteral("report"),
                                            QStringLiteral("123456789"), log.name} + range +
                                QStringList{QStringLiteral("--omit"), QStringLiteral("--max"), QStringLiteral("50")});
    // The run's error text goes into the failure message, since the exit code alone would not say
    // what went wrong.
    ASSERT_EQ(printed.code, 0) << printed.err.toStdString();
    const QStringList lines = printed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // This has to stop the test on a mismatch, because the next checks index the first two lines.
    ASSERT_EQ(lines.size(), 1 + 50);  // 100 ids in groups of 2
    EXPECT_EQ(lines[0], QStringLiteral("No.\tDate and time\tChannel 1 [V] (1)\tChannel 2 [V] (2)"));
    // Averaged group {61, 62}: 61.5 with the channel mask of the fixture, "0.00".
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\t61.50\t61.75"))) << lines[1].toStdString();

    // The CSV goes to a subfolder of its own, made before the run, so the test knows exactly where
    // to look for the proposed name.
    const QString out = data.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Without --omit each sample gets its own row, so the same range now gives 100 rows instead of
    // 50.
    const TCtlRun csv = RunCorvanectl(QStringList{QStringLiteral("--data"), data.path(), QStringLiteral("report"),
                                        QStringLiteral("123456789"), log.name} + range +
                            QStringList{QStringLiteral("--csv"), out});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    // The name is built from the device, the group and the range: 08:01:00 to 08:02:39 on 5 March
    // 2024 becomes 20240305_080100-080239, with the date written once.
    const QString file = QDir(out).filePath(QStringLiteral("123456789 G1 (20240305_080100-080239).csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << csv.out.toStdString();
    // Counts line ends, not lines: the header and each of the 100 rows must end in CRLF, the last
    // row included.
    EXPECT_EQ(f.readAll().count("\r\n"), 1 + 100);

    const TCtlRun missing = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("report"), QStringLiteral("123456789"),
                                 QStringLiteral("g0_2000_01_01_00_00_00"), QStringLiteral("--from"), QStringLiteral("2024-03-05"),
                                 QStringLiteral("--to"), QStringLiteral("2024-03-06")});
    // The words are well formed but name a log the device does not have, hence 1 and not 2.
    EXPECT_EQ(missing.code, 1);
    const TCtlRun badTime = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("report"), QStringLiteral("123456789"),
                                 log.name, QStringLiteral("--from"), QStringLiteral("yesterday"), QStringLiteral("--to"),
                                 QStringLiteral("2024-03-06")});
    // The log exists this time, so only the unreadable --from can be the cause of the 2.
    EXPECT_EQ(badTime.code, 2);
}

// Words the report refuses before it reads anything: exit code 2 and what was wrong.
TEST(ReportCli, RefusesBadWords)
{
    // The folder stays empty: no device or log is ever built, so a command that looked for the log
    // before checking its words could not give the expected messages.
    TTestDir data;
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-03-05"), QStringLiteral("--to"),
                            QStringLiteral("2024-03-06")};
    const QString log = QStringLiteral("g0_2024_03_05_08_00_00");
    struct Case {
        QStringList words;
        // Only a part of the error text, searched for with contains(), so the rest of the message
        // may change freely.
        const char* err;
    } cases[] = {
        {{QStringLiteral("123456789"), log, QStringLiteral("--from"), QStringLiteral("2024-03-05")}, "usage:"},
        {QStringList{QStringLiteral("123456789")} + range, "usage:"},
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--max")}, "usage:"},
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--max"), QStringLiteral("0")},
         "--max: bad value \"0\""},
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--style"), QStringLiteral("6")},
         "--style: bad value \"6\""},
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--bogus")},
         "unknown option --bogus"},
        {{QStringLiteral("123456789"), log, QStringLiteral("--from"), QStringLiteral("2024-13-01"), QStringLiteral("--to"),
          QStringLiteral("2024-03-06")},
         "bad time \"2024-13-01\""},
        {QStringList{QStringLiteral(".."), log} + range, "bad name \"..\""},
        // The display limit's range of the program settings bounds --max.
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--max"), QStringLiteral("100001")},
         "--max: bad value \"100001\""},
        {QStringList{QStringLiteral("123456789"), log} + range + QStringList{QStringLiteral("--max"), QStringLiteral("9")},
         "--max: bad value \"9\""},
        {{QStringLiteral("123456789"), log, QStringLiteral("--from"), QStringLiteral("2024-03-06"), QStringLiteral("--to"),
          QStringLiteral("2024-03-05 12:00:00")},
         "--from 2024-03-06 is after --to 2024-03-05 12:00:00"},
    };
    // The words of the case go into each failure message, as all cases share the same two checks.
    for (const Case& c : cases) {
        const TCtlRun r = RunCorvanectl(QStringList{QStringLiteral("--data"), data.path(), QStringLiteral("report")} + c.words);
        EXPECT_EQ(r.code, 2) << c.words.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << c.words.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

/*
 * Drives the command-line tool's "ref" commands against device folders built in a temporary
 * directory, and judges each run by its exit code, its printed text and the files left in "refs".
 * What one run leaves for the next is on disk, so the order of commands matters: the file name
 * printed by "ref create" feeds the later show, edit and delete. Exit code 0 means done, 2 that
 * the words were refused, 1 that a well-formed request could not be carried out. Two tests hold
 * the device's writer lock in the test process to see a run turned away.
 */
#include "fixtures/CtlRun.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"
#include <QCoreApplication>
#include <memory>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
TCtlRun RunCtl(const QString& xdg, const QStringList& args)
{
    return RunCorvanectl(args, {{QStringLiteral("XDG_DATA_HOME"), xdg}});  // the trash stays in the test folder
}
}  // namespace

// A reference made headless from a thinned report: listed, shown with ten times the periods,
// deleted into the trash while its register row stays.
TEST(RefCli, CreateListShowDelete)
{
    TTestDir tmp;
    // References land in "refs" beside the folder given to --data, so keeping the data one level
    // down keeps them inside the test folder.
    const QString bases = tmp.file(QStringLiteral("bases"));
    const QString xdg = tmp.file(QStringLiteral("xdg"));
    ASSERT_TRUE(QDir().mkpath(xdg));
    TDeviceFolderBuilder dev(bases, QStringLiteral("123456789"));
    TLogLayout layout;
    layout.group = 0;
    layout.channels = 2;
    // One sample a second from 08:00:00 puts the last one 999 s later, at 08:16:39, so the range
    // asked for below takes in the whole log.
    layout.samplesPerPart = 1000;
    layout.start = EncodeDateTime(2024, 3, 5, 8, 0, 0, 0);
    const TBuiltLog log = dev.AddLog(layout);
    dev.Register();
    const QStringList data{QStringLiteral("--data"), bases};

    const TCtlRun made = RunCtl(xdg, data + QStringList{"ref", "create", "123456789", log.name, "--from", "2024-03-05 08:00:00",
                                                     "--to", "2024-03-05 08:16:39", "--name", "Morning", "--omit", "--max", "100"});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    // The output holds the file name and nothing else but white space; the summary goes to err, so
    // a script can take the name as it is.
    const QString file = made.out.trimmed();
    EXPECT_TRUE(QFileInfo::exists(QDir(tmp.file(QStringLiteral("refs"))).filePath(file))) << file.toStdString();
    // 1000 samples with at most 100 wanted: 1000 / 100 = step 10.
    EXPECT_TRUE(made.err.contains(QStringLiteral("100 samples, step 10"))) << made.err.toStdString();

    const TCtlRun listed = RunCtl(xdg, data + QStringList{"ref", "list"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("1\t%1\tMorning\t").arg(file))) << listed.out.toStdString();

    const TCtlRun shown = RunCtl(xdg, data + QStringList{"ref", "show", file});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("Sampling periods: 10s\n"))) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("Number of samples: 100\n"))) << shown.out.toStdString();
    // The log name is shown in its short form: group 0, date 240305, then the time.
    EXPECT_TRUE(shown.out.contains(QStringLiteral("Source of data: 123456789 > 0240305/080000\n"))) << shown.out.toStdString();

    // Renaming only the description leaves the name; then the name.
    ASSERT_EQ(RunCtl(xdg, data + QStringList{"ref", "edit", file, "--desc", "Before lunch"}).code, 0);
    const TCtlRun renamed = RunCtl(xdg, data + QStringList{"ref", "edit", file, "--name", "Forenoon"});
    ASSERT_EQ(renamed.code, 0) << renamed.err.toStdString();
    const TCtlRun shownAgain = RunCtl(xdg, data + QStringList{"ref", "show", file});
    EXPECT_TRUE(shownAgain.out.contains(QStringLiteral("Name: Forenoon\n"))) << shownAgain.out.toStdString();
    // Each edit passed one option, so the description from the run before must survive the rename.
    EXPECT_TRUE(shownAgain.out.contains(QStringLiteral("Description: Before lunch\n"))) << shownAgain.out.toStdString();
    EXPECT_TRUE(RunCtl(xdg, data + QStringList{"ref", "list"}).out.contains(QStringLiteral("\tForenoon\t")));
    // An option without its value is a usage error (2); below, a well-formed name with no file
    // behind it is a failed request (1).
    EXPECT_EQ(RunCtl(xdg, data + QStringList{"ref", "edit", file, "--name"}).code, 2);
    EXPECT_EQ(RunCtl(xdg, data + QStringList{"ref", "edit", "ref_00000000000000000.db", "--name", "x"}).code, 1);

    // A device folder held by a writer (a download in another process) refuses a new reference.
    {
        // The lock lives until the end of this block; the runs after it find the device free
        // again.
        TWriterLock held(QDir(bases).filePath(QStringLiteral("123456789")));
        ASSERT_TRUE(held.TryLock(TWriterActivity::Downloading));
        const TCtlRun busy = RunCtl(xdg, data + QStringList{"ref", "create", "123456789", log.name, "--from",
                                                             "2024-03-05 08:00:00", "--to", "2024-03-05 08:16:39", "--name", "Busy"});
        EXPECT_EQ(busy.code, 1);
        EXPECT_TRUE(busy.err.contains(QStringLiteral("device is busy (downloading in process"))) << busy.err.toStdString();
        // Still the one reference made above. The pattern has no extension, so a leftover
        // temporary file would be counted too.
        EXPECT_EQ(QDir(tmp.file(QStringLiteral("refs"))).entryList({QStringLiteral("ref_*")}, QDir::Files).size(), 1);
    }

    // A name that leads out of the folder is refused as a bad word, unlike the proper but absent
    // name on the next line.
    EXPECT_EQ(RunCtl(xdg, data + QStringList{"ref", "show", "../main.db"}).code, 2);
    EXPECT_EQ(RunCtl(xdg, data + QStringList{"ref", "show", "ref_00000000000000000.db"}).code, 1);

    const TCtlRun deleted = RunCtl(xdg, data + QStringList{"ref", "delete", file});
    ASSERT_EQ(deleted.code, 0) << deleted.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(tmp.file(QStringLiteral("refs"))).filePath(file)));
    EXPECT_TRUE(RunCtl(xdg, data + QStringList{"ref", "list"}).out.isEmpty());
    // Opened read-only, past the tool, because "ref list" no longer shows the row. A count of 1
    // also proves that the refused "Busy" run registered nothing.
    TSqlDb reg(QDir(tmp.file(QStringLiteral("refs"))).filePath(QStringLiteral("main_refs.db")), TSqlDb::ReadOnly);
    EXPECT_EQ(reg.Scalar(QStringLiteral("SELECT count(*) FROM Refs")).toInt(), 1);
}

// Words "ref create" refuses before it reads anything: exit code 2 and what was wrong.
TEST(RefCli, CreateRefusesBadWords)
{
    TTestDir tmp;
    const QString xdg = tmp.file(QStringLiteral("xdg"));
    ASSERT_TRUE(QDir().mkpath(xdg));
    // Complete except for --name, and no device folder is built under this path: a run that got as
    // far as looking for the log would not give the errors expected here.
    const QStringList head{QStringLiteral("--data"), tmp.path(), QStringLiteral("ref"), QStringLiteral("create"),
                           QStringLiteral("123456789"), QStringLiteral("g0_2024_03_05_08_00_00"),
                           QStringLiteral("--from"), QStringLiteral("2024-03-05"), QStringLiteral("--to"),
                           QStringLiteral("2024-03-06")};
    // The words are appended to head, so the last case gives --to a second time and its bad value
    // must still be reported.
    struct Case {
        QStringList words;
        const char* err;
    } cases[] = {
        {{}, "usage:"},  // no --name
        {{QStringLiteral("--name")}, "usage:"},
        {{QStringLiteral("--name"), QStringLiteral("R"), QStringLiteral("--desc")}, "usage:"},
        {{QStringLiteral("--name"), QStringLiteral("R"), QStringLiteral("--max"), QStringLiteral("x")},
         "--max: bad value \"x\""},
        {{QStringLiteral("--name"), QStringLiteral("R"), QStringLiteral("--style"), QStringLiteral("1")},
         "unknown option --style"},
        {{QStringLiteral("--name"), QStringLiteral("R"), QStringLiteral("--to"), QStringLiteral("later")},
         "bad time \"later\""},
    };
    for (const Case& c : cases) {
        const TCtlRun r = RunCtl(xdg, head + c.words);
        EXPECT_EQ(r.code, 2) << c.words.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << c.words.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

// A reference reads the log's files: while a download of another process holds the device
// folder, "ref create" makes nothing and names the holder.
TEST(RefCli, CreateWaitsForNoWriter)
{
    TTestDir tmp;
    const QString bases = tmp.file(QStringLiteral("bases"));
    const QString xdg = tmp.file(QStringLiteral("xdg"));
    ASSERT_TRUE(QDir().mkpath(xdg));
    TDeviceFolderBuilder dev(bases, QStringLiteral("123456789"));
    TLogLayout layout;
    layout.group = 0;
    layout.samplesPerPart = 100;
    layout.start = EncodeDateTime(2024, 3, 5, 8, 0, 0, 0);
    const TBuiltLog log = dev.AddLog(layout);
    dev.Register();
    // Both runs use the same words, so the lock alone decides between refusal and success.
    const QStringList args{"--data", bases, "ref", "create", "123456789", log.name, "--from", "2024-03-05",
                           "--to", "2024-03-06", "--name", "Held"};
    // On the heap so that the lock can be released in the middle of the test.
    auto held = std::make_unique<TWriterLock>(dev.DeviceDir());
    ASSERT_TRUE(held->TryLock(TWriterActivity::Downloading));
    const TCtlRun refused = RunCtl(xdg, args);
    EXPECT_EQ(refused.code, 1);
    // The holder is this test process, so its own process number must appear in the message.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("downloading in process %1").arg(QCoreApplication::applicationPid())))
        << refused.err.toStdString();
    // Either outcome passes: no "refs" folder at all, or one without reference files.
    EXPECT_FALSE(QDir(tmp.file(QStringLiteral("refs"))).exists() &&
                 !QDir(tmp.file(QStringLiteral("refs"))).entryList({QStringLiteral("ref_*.db")}).isEmpty());
    held.reset();
    const TCtlRun made = RunCtl(xdg, args);
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
}

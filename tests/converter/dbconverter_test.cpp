// TDBConverter: the program's wrapper of the converter library, with the real library.
#include "core/ProgramPaths.h"
#include "fixtures/RawFixtures.h"
#include "fixtures/TestPaths.h"
#include "import/DBConverterU.h"
#include "storage/SqlDb.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

qint64 SampleCount(const QString& db)
{
    TSqlDb d(db, TSqlDb::ReadOnly);
    return d.Scalar("select count(*) from samples;").toLongLong();
}

} // namespace

TEST(DBConverter, MasksOfFileNames)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {
        {"part0.db", "part*.db", true},     {"part123.db", "part*.db", true},   {"PART7.DB", "part*.db", true},
        {"part.db", "part*.db", true},      {"log.db", "part*.db", false},      {"part1.db_samples", "part*.db", false},
        {"xpart1.db", "part*.db", false},   {"a1", "[a-c]?", true},             {"d1", "[a-c]?", false},
        {"d1", "[^a-c]?", true},            {"b1", "[^a-c]?", false},           {"*x", "\\*x", true},
        {"ax", "\\*x", false},              {"]", "[\\]]", true},               {"a", "[a", false},
        {"abc", "a*c*", true},              {"", "*", true},                    {"", "?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDBConverter::MatchesMask(QString::fromLatin1(c.name), QString::fromLatin1(c.mask)), c.match) << c.name << " ~ " << c.mask;
}

TEST(DBConverter, WithoutTheLibraryEveryAnswerIsMinusOne)
{
    for (bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "a file that is not a library" : "no library");
        TTestDir programDir;
        if (garbage)
            WriteFile(programDir.file("converter.so"), "not a library");
        SetProgramDirOverride(programDir.path());
        {
            TDBConverter conv;
            EXPECT_FALSE(conv.IsLoaded());
            TTestDir out;
            EXPECT_EQ(conv.Convert(out.path(), out.path(), true, "main_log.db"), -1);
            EXPECT_EQ(conv.LastError(), -1);
            EXPECT_TRUE(conv.LastErrorText().startsWith("The converter library could not be loaded: "))
                << conv.LastErrorText().toStdString();
            EXPECT_TRUE(conv.LastErrorText().endsWith(QDir::toNativeSeparators(TDBConverter::LibraryPath())));
            EXPECT_EQ(conv.Terminate(), -1);
            EXPECT_EQ(conv.ConvertProgress(), -1.0f);
            EXPECT_EQ(conv.GetLastSampleID(out.file("part0.db")), -1);
        }
        SetProgramDirOverride(QString());
    }
    TDBConverter conv;
    EXPECT_TRUE(conv.IsLoaded()) << TDBConverter::LibraryPath().toStdString();
}

TEST(DBConverter, ConvertRules)
{
    TTestDir raw;
    TRawPartLayout part;
    part.Count = 30;
    WriteRawPart(raw.path(), part);
    TDBConverter conv;

    // Any number of trailing separators, and a target folder that does not exist yet.
    for (const char* tail : {"", "/", "//"}) {
        SCOPED_TRACE(tail);
        TTestDir out;
        const QString target = out.path() + "/new/deeper";
        EXPECT_EQ(conv.Convert(raw.path() + tail, target + tail, true, "part0.db"), 0) << conv.LastErrorText().toStdString();
        EXPECT_EQ(SampleCount(target + "/part0.db"), 30);
    }

    TTestDir out;
    const QString target = out.file("part0.db");
    // Without overwrite an existing non-empty file is kept as it is and counts as done.
    WriteFile(target, "kept");
    EXPECT_EQ(conv.Convert(raw.path(), out.path(), false, "part0.db"), 0);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    kept.close();
    // An empty one is converted anew, and so is any file with overwrite.
    WriteFile(target, "");
    EXPECT_EQ(conv.Convert(raw.path(), out.path(), false, "part0.db"), 0);
    EXPECT_EQ(SampleCount(target), 30);
    WriteFile(target, "replaced");
    EXPECT_EQ(conv.Convert(raw.path(), out.path(), true, "part0.db"), 0);
    EXPECT_EQ(SampleCount(target), 30);

    // A part needs its three raw files and samples; the wrapper says which is missing.
    struct Case {
        const char* name;
        const char* file;
        bool remove;  // else made empty
        int code;
    };
    const Case cases[] = {
        {"no raster", "part0.db_raster", true, 10002},
        {"no time stamps", "part0.db_timestamp", true, 10002},
        {"no samples", "part0.db_samples", true, 10002},
        {"empty samples", "part0.db_samples", false, 10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestDir src;
        WriteRawPart(src.path(), part);
        if (c.remove)
            QFile::remove(src.file(c.file));
        else
            WriteFile(src.file(c.file), "");
        TTestDir dst;
        EXPECT_EQ(conv.Convert(src.path(), dst.path(), true, "part0.db"), -1);
        EXPECT_EQ(conv.LastError(), c.code);
        EXPECT_TRUE(conv.LastErrorText().contains(c.file)) << conv.LastErrorText().toStdString();
        EXPECT_TRUE(FilesIn(dst.path()).isEmpty());
    }
    // Other names go straight to the library, which answers with its own code.
    TTestDir dst;
    EXPECT_EQ(conv.Convert(raw.path(), dst.path(), true, "log.db"), 10002);
    EXPECT_EQ(conv.LastError(), 10002);
    EXPECT_TRUE(FilesIn(dst.path()).isEmpty());
}

// Progress arrives on the main thread while a conversion runs, whether the conversion runs
// on the main thread (an import) or on a worker (a download); terminating it from the main
// thread on the first report leaves no database behind.
TEST(DBConverter, ProgressAndTerminateFromTheMainThread)
{
    TTestDir raw;
    TRawPartLayout part;
    part.Channels = 8;
    part.Count = 400000;
    WriteRawPart(raw.path(), part);

    for (bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "caller on a worker thread" : "caller on the main thread");
        TTestDir out;
        QList<float> reports;
        QStringList paths;
        int rc = 0, lastError = 0;
        bool reportedOnMainThread = true;
        auto run = [&] {
            TDBConverter conv;
            conv.SetProgressInterval(5);
            QObject ctx;
            ctx.moveToThread(QCoreApplication::instance()->thread());
            QObject::connect(&conv, &TDBConverter::ProgressReport, &ctx, [&](const QString& path, int max, float value) {
                reportedOnMainThread = reportedOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                EXPECT_EQ(max, 100);
                if (reports.isEmpty())
                    conv.Terminate();
                reports << value;
                paths << path;
            }, Qt::DirectConnection);
            rc = conv.Convert(raw.path(), out.path(), true, "part0.db");
            lastError = conv.LastError();
        };
        if (onWorker) {
            QEventLoop loop;
            std::thread worker([&] {
                run();
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            });
            loop.exec();
            worker.join();
        } else {
            run();
        }
        EXPECT_EQ(rc, 10007);
        EXPECT_EQ(lastError, 10007);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_TRUE(reportedOnMainThread);
        for (float v : reports) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 100.0f);
        }
        EXPECT_EQ(QDir::cleanPath(QDir::fromNativeSeparators(paths.first())), QDir::cleanPath(out.file("part0.db")));
        EXPECT_TRUE(FilesIn(out.path()).isEmpty()) << FilesIn(out.path()).join(' ').toStdString();
    }
}

// Conversions of two objects on two threads, serialised and in parallel, both complete.
TEST(DBConverter, ConversionsFromSeveralThreads)
{
    TTestDir raw;
    TRawPartLayout part;
    part.Count = 20000;
    WriteRawPart(raw.path(), part);
    for (bool parallel : {false, true}) {
        TTestDir out1, out2;
        int rc1 = -2, rc2 = -2;
        std::thread a([&] { TDBConverter c(parallel); rc1 = c.Convert(raw.path(), out1.path(), true, "part0.db"); });
        std::thread b([&] { TDBConverter c; c.SetParallelConversion(parallel); rc2 = c.Convert(raw.path(), out2.path(), true, "part0.db"); });
        a.join();
        b.join();
        EXPECT_EQ(rc1, 0);
        EXPECT_EQ(rc2, 0);
        EXPECT_EQ(SampleCount(out1.file("part0.db")), 20000);
        EXPECT_EQ(SampleCount(out2.file("part0.db")), 20000);
    }
}

// A download aborted while its conversion waits for another thread's conversion to end
// stops without converting; the other conversion is not disturbed by it.
TEST(DBConverter, TerminateWhileWaitingForTheLock)
{
    TTestDir raw, small;
    TRawPartLayout big;
    big.Channels = 8;
    big.Count = 250000;
    WriteRawPart(raw.path(), big);
    TRawPartLayout little;
    little.Count = 10;
    WriteRawPart(small.path(), little);

    TTestDir outA, outB;
    TDBConverter a, b;
    std::atomic<int> rcA{-2}, rcB{-2};  // watched by this thread while the others write them
    std::thread ta([&] { rcA = a.Convert(raw.path(), outA.path(), true, "part0.db"); });
    while (a.ConvertProgress() <= 0.0f && rcA == -2)
        QThread::msleep(1);
    std::thread tb([&] { rcB = b.Convert(small.path(), outB.path(), true, "part0.db"); });
    while (!b.IsConverting() && rcB == -2)
        QThread::msleep(1);
    EXPECT_EQ(b.Terminate(), 0);
    tb.join();
    EXPECT_EQ(rcB.load(), 10007);
    EXPECT_EQ(b.LastError(), 10007);
    EXPECT_FALSE(b.LastErrorText().isEmpty());
    EXPECT_TRUE(FilesIn(outB.path()).isEmpty());
    ta.join();
    EXPECT_EQ(rcA.load(), 0) << a.LastErrorText().toStdString();
    EXPECT_EQ(SampleCount(outA.file("part0.db")), 250000);
    // The next conversion of the same object runs normally.
    EXPECT_EQ(b.Convert(small.path(), outB.path(), true, "part0.db"), 0);
}

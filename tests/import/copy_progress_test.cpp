// The copy with progress the import runs for every file: the steps the task window shows, the
// bytes that arrive, on the kernel's copy path and on the plain read-and-write path it falls
// back to for a source on another kind of file system (an export on a memory stick).
#include "comm/DBUpdater.h"
#include "fixtures/TestPaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

QByteArray Pattern(qint64 size)
{
    QByteArray bytes(int(size), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 4093) & 0xff);
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Where a source on another file system kind than the test folder can live; empty when none.
QString OtherFileSystemDir()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable()
               ? QStringLiteral("/dev/shm")
               : QString();
}

struct TCopyCase {
    const char* name;
    qint64 size;
    bool otherFileSystem;
};

class CopyWithProgress : public ::testing::TestWithParam<TCopyCase> {};

}  // namespace

// Every chunk step is reported once, in order, with its own position (the kernel may copy
// ahead of the steps), and the target holds exactly the source's bytes with no temporary
// file left beside it.
TEST_P(CopyWithProgress, StepsFollowTheChunksAndTheBytesArrive)
{
    const TCopyCase c = GetParam();
    TTestDir dir;
    std::unique_ptr<QTemporaryDir> other;
    QString srcDir = dir.path();
    if (c.otherFileSystem) {
        if (OtherFileSystemDir().isEmpty())
            GTEST_SKIP() << "no memory file system to hold the source";
        other = std::make_unique<QTemporaryDir>(OtherFileSystemDir() + QStringLiteral("/corvane-copy-XXXXXX"));
        ASSERT_TRUE(other->isValid());
        srcDir = other->path();
    }
    const QByteArray bytes = Pattern(c.size);
    const QString src = QDir(srcDir).filePath(QStringLiteral("part0.db"));
    WriteFile(src, bytes);
    QDir(dir.path()).mkpath(QStringLiteral("dest"));
    const QString dst = QDir(dir.path()).filePath(QStringLiteral("dest/part0.db"));

    std::vector<qint64> steps;
    CopyFileWithProgress(src, dst, [&](const TCopyProgress& p) {
        EXPECT_EQ(p.FileName, QStringLiteral("part0.db"));
        EXPECT_EQ(p.Total, c.size);
        EXPECT_DOUBLE_EQ(p.Percent, double(p.Copied) / double(p.Total) * 100.0);
        steps.push_back(p.Copied);
    });

    const qint64 chunk = CopyChunkSize(c.size);
    std::vector<qint64> expected;
    for (qint64 at = 0; at < c.size;) {
        at = std::min(at + chunk, c.size);
        expected.push_back(at);
    }
    EXPECT_EQ(steps, expected);
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == bytes);
    EXPECT_EQ(QDir(QFileInfo(dst).path()).entryList(QDir::Files), QStringList{QStringLiteral("part0.db")});
}

INSTANTIATE_TEST_SUITE_P(
    Import, CopyWithProgress,
    ::testing::Values(TCopyCase{"SmallerThanOneChunk", 20480, false},
                      TCopyCase{"ChunksNotOnPageBoundaries", 3 * 1024 * 1024 + 4097, false},
                      TCopyCase{"WholeMiBs", 2 * 1024 * 1024, false},
                      TCopyCase{"OtherFileSystemSmall", 20480, true},
                      TCopyCase{"OtherFileSystemNotOnPageBoundaries", 3 * 1024 * 1024 + 4097, true}),
    [](const ::testing::TestParamInfo<TCopyCase>& info) { return std::string(info.param.name); });

// A copy on the main thread keeps the window live: an event posted before it is handled while
// the copy still runs, not only once it returned.
TEST(CopyWithProgressEvents, PendingEventsHandledDuringTheCopy)
{
    TTestDir dir;
    const QByteArray bytes = Pattern(2 * 1024 * 1024 + 123);
    const QString src = dir.file("part1.db"), dst = dir.file("copy.db");
    WriteFile(src, bytes);
    bool copying = false;
    int handledWhileCopying = 0;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&] { handledWhileCopying += copying ? 1 : 0; }, Qt::QueuedConnection);
    CopyFileWithProgress(src, dst, [&](const TCopyProgress& p) { copying = p.Copied < p.Total; });
    copying = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(handledWhileCopying, 1);
}

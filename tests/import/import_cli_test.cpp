// corvanectl import: the same import headless, the question answered by --yes.
#include "ImportTestUtil.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace importtest;

namespace {

// The code stays -1 unless the program exits normally, so a crash or a timeout can't pass for the
// exit codes 0, 1 and 2 the test expects.
struct TRun {
    int code = -1;
    QString out, err;
};

// Blocks until the program ends. Configuration, data and temporary files are all pointed below
// dir, so runs sharing one dir see each other's imports and the user's own settings stay out.
TRun Corvanectl(const TTestDir& dir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file("xdg"));
    env.insert(QStringLiteral("TMPDIR"), dir.file("tmp"));
    QDir().mkpath(dir.file("tmp"));
    p.setProcessEnvironment(env);
    p.start(QDir(TestBinDir()).filePath(QStringLiteral("corvanectl")),
            QStringList{"--data", dir.file("data"), "import"} + args);
    TRun r;
    // False after 120000 ms, or if the program could not start; the result then has code -1 and
    // empty texts.
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST(ImportCli, ExtraLogsOnlyWithYesThenNothingNew)
{
    TTestDir dir;
    const QString F = MakeExport(dir.file("export"), "--raw", {"--groups", "1", "--logs", "2", "--running", "0"});
    // A log folder of another export that this export's list does not name.
    const QString other = MakeExport(dir.file("other"), "--raw", {"--groups", "1", "--logs", "3", "--running", "0"});
    // Three logs here against two in F, so the last folder should be one F lacks; the next
    // assertion stops the test otherwise.
    const QString extra = ExportLogFolders(other).last();
    ASSERT_FALSE(ExportLogFolders(F).contains(extra));
    // Only the folder moves; F's own log list is not touched, so the log stays unlisted.
    ASSERT_TRUE(QDir().rename(QDir(other).filePath(extra), QDir(F).filePath(extra)));
    const QString device = dir.file("data/SIM000001");

    TRun r = Corvanectl(dir, {F});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Following logs weren't included")) << r.out.toStdString();
    // The line breaks on both sides demand the name on a line of its own, not inside a path.
    EXPECT_TRUE(r.out.contains("\n" + extra + "\n"));
    EXPECT_TRUE(r.out.contains("imported SIM000001"));
    EXPECT_TRUE(r.out.contains("Updated\t"));  // the details lines
    EXPECT_FALSE(QFileInfo::exists(QDir(device).filePath(extra)));
    EXPECT_TRUE(QFileInfo::exists(QDir(device).filePath(ExportLogFolders(F).first() + "/part0.db")));

    // The listed logs are already local from the first run, leaving the extra one to bring in.
    r = Corvanectl(dir, {F, "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(device).filePath(extra + "/log.db")));
    EXPECT_TRUE(QFileInfo::exists(QDir(device).filePath(extra + "/part0.db")));

    r = Corvanectl(dir, {F, "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("There is no new data to import")) << r.out.toStdString();

    // The import target itself holds device folders, not an export: refused with 1, while a
    // missing folder argument gives 2.
    r = Corvanectl(dir, {dir.file("data")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("Selected directory does not contain data!")) << r.out.toStdString();
    EXPECT_EQ(Corvanectl(dir, {}).code, 2);
}

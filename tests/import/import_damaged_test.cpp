// An import into a device folder whose databases were damaged: a local part or log database
// that does not open cleanly is treated as missing and copied again from the export, the
// damaged file kept beside it as "*.damaged".
#include "ImportTestUtil.h"
#include "fixtures/LocalCopyCheck.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace importtest;

TEST(ImportDamaged, DamagedLocalDatabasesAreCopiedAgainAndKeptAside)
{
    // Two logs of one group; the second is still recording.
    const QStringList options{"--groups", "1", "--logs", "2", "--parts", "3", "--samples", "30", "--channels", "2", "--running", "1"};
    TTestDir exports;
    const QString ref = MakeExport(exports.file("db"), "--db", options);
    const QString raw = MakeExport(exports.file("raw"), "--raw", options);
    const QStringList logs = DbRows(QDir(ref).filePath("main_log.db"), "select log_name from logs order by log_name");
    ASSERT_EQ(logs.size(), 2);
    struct Case {
        int log;
        const char* file;
        qint64 keep;  // bytes kept; -1: half
    };
    const Case cases[] = {
        {0, "part0.db", 0},   // a finished part, empty
        {0, "part1.db", -1},  // a finished part, cut
        {0, "log.db", 0},     // a log description, empty
        {1, "part2.db", -1},  // the newest part, cut
    };
    for (const QString& folder : {ref, raw}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(folder.toStdString());
            SCOPED_TRACE(c.file);
            TImportEnv env;
            ASSERT_EQ(env.Run(folder).Outcome, TImportResult::Imported);
            const QString file = QDir(QDir(env.DeviceDir()).filePath(logs[c.log])).filePath(c.file);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(c.keep < 0 ? f.size() / 2 : c.keep));
            f.close();

            const TImportResult r = env.Run(folder);
            EXPECT_EQ(r.Outcome, TImportResult::Imported) << r.Message.toStdString();
            EXPECT_TRUE(QFileInfo::exists(file + ".damaged"));
            EXPECT_TRUE(env.events.Has(QDir::toNativeSeparators(file), elcError));
            for (const QString& log : logs)
                EXPECT_EQ(LogContent(QDir(env.DeviceDir()).filePath(log)).join('\n').toStdString(),
                          LogContent(QDir(ref).filePath(log)).join('\n').toStdString());
        }
    }
}

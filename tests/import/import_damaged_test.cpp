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
    const QStringList options = TwoLogDeviceOptions();
    TTestDir exports;
    const QString ref = MakeExport(exports.file("db"), "--db", options);
    const QString raw = MakeExport(exports.file("raw"), "--raw", options);
    const QStringList logs = DbRows(QDir(ref).filePath("main_log.db"), "select log_name from logs order by log_name");
    ASSERT_EQ(logs.size(), 2);
    for (const QString& folder : {ref, raw}) {
        for (const TDamage& c : DamageCases()) {
            SCOPED_TRACE(folder.toStdString());
            SCOPED_TRACE(c.file);
            TImportEnv env;
            ASSERT_EQ(env.Run(folder).Outcome, TImportResult::Imported);
            const QString file = QDir(QDir(env.DeviceDir()).filePath(logs[c.log])).filePath(c.file);
            ASSERT_TRUE(Damage(file, c));

            const TImportResult r = env.Run(folder);
            EXPECT_EQ(r.Outcome, TImportResult::Imported) << r.Message.toStdString();
            EXPECT_TRUE(QFileInfo::exists(file + ".damaged"));
            EXPECT_TRUE(env.events.Has(QDir::toNativeSeparators(file), elcInformation));
            for (const QString& log : logs)
                EXPECT_EQ(LogContent(QDir(env.DeviceDir()).filePath(log)).join('\n').toStdString(),
                          LogContent(QDir(ref).filePath(log)).join('\n').toStdString());
        }
    }
}

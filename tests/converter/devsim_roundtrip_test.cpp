// The simulator's raw export, converted by the converter library through TDBConverter into
// a device folder, read back by the program's own loaders.
#include "config/DevConfLst.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "import/DBConverterU.h"
#include "storage/DBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The counts taken from the converted databases are the reference: samplesPerLog and partsPerLog
// are filled while converting, then compared with what the program's loaders report for the same
// logs.
TEST(ConverterRoundTrip, SimulatorExportLoadsIntoTheConfigurationModel)
{
    TTestDir raw, data;
    const QString serial = QStringLiteral("SIM000042");
    QString errors;
    ASSERT_EQ(TDevSim::RunExport({"--serial", serial, "--groups", "2", "--logs", "2", "--channels", "5", "--parts", "3",
                                  "--samples", "40", "--raw", raw.path()}, &errors), 0) << errors.toStdString();

    TDeviceFolderBuilder device(data.path(), serial);  // the device folder and its main.db row
    const QString deviceDir = QDir(data.path()).filePath(serial);
    TDBConverter conv;
    ASSERT_EQ(conv.Convert(raw.path(), deviceDir, true, "main_log.db"), 0) << conv.LastErrorText().toStdString();

    const QStringList logs = QDir(raw.path()).entryList({"g*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Two groups with two logs each give four folders, which lie side by side in the export root.
    ASSERT_EQ(logs.size(), 4);
    QMap<QString, qint64> samplesPerLog;
    QMap<QString, int> partsPerLog;
    for (const QString& log : logs) {
        const QString src = QDir(raw.path()).filePath(log), dst = QDir(deviceDir).filePath(log);
        ASSERT_EQ(conv.Convert(src, dst, true, "log.db"), 0) << conv.LastErrorText().toStdString();
        for (const QString& f : QDir(src).entryList({"part*.db_samples"})) {
            // Drops the eight characters of "_samples", so "part0.db_samples" becomes "part0.db",
            // the name Convert takes for a part.
            const QString name = f.chopped(int(strlen("_samples")));
            const int rc = conv.Convert(src, dst, true, name);
            // A skipped part adds nothing to either map, so partsPerLog counts only parts that
            // have a converted database.
            if (rc == -1 && conv.LastError() == 10001)
                continue;  // a part the recorder has not written to yet
            ASSERT_EQ(rc, 0) << log.toStdString() << "/" << name.toStdString() << ": " << conv.LastErrorText().toStdString();
            TSqlDb db(QDir(dst).filePath(name), TSqlDb::ReadOnly);
            samplesPerLog[log] += db.Scalar("select count(*) from samples;").toLongLong();
            partsPerLog[log] += 1;
        }
    }
    // Runs after the last conversion and before the loaders below first read the folder.
    device.Register();

    QStringList names;
    ASSERT_EQ(TDBManager::GetLogNames(deviceDir, names, 1), 0);
    EXPECT_EQ(names, logs);

    TDevices devices(data.path());
    ASSERT_EQ(devices.LoadFromMainDB(100), 0);
    ASSERT_EQ(devices.Count(), 1);
    TDevice* d = devices.Items(0);
    ASSERT_EQ(d->Groups()->Count(), 2);
    int loaded = 0;
    for (int g = 0; g < d->Groups()->Count(); ++g) {
        const TGroupLogs* groupLogs = d->Groups()->Items(g)->Logs();
        for (int i = 0; i < groupLogs->Count(); ++i) {
            TGroupLog* l = groupLogs->Items(i);
            SCOPED_TRACE(l->LogName().toStdString());
            // Checked before the lookups below because operator[] of a QMap inserts a zero for an
            // unknown key, which would blur a wrong log name into a wrong count.
            ASSERT_TRUE(samplesPerLog.contains(l->LogName()));
            EXPECT_EQ(l->Channels()->Count(), 5);
            TDBManager mgr(data.path(), l);
            mgr.RefreshAllParts();
            EXPECT_EQ(l->Parts()->Count(), partsPerLog[l->LogName()]);
            // Rules out that the next comparison passes as zero against zero.
            EXPECT_GT(samplesPerLog[l->LogName()], 0);
            EXPECT_EQ(l->MeasCount(), samplesPerLog[l->LogName()]);
            ++loaded;
        }
    }
    // The loops above check nothing for a group without logs, so the total of 2 x 2 logs is tested
    // as well.
    EXPECT_EQ(loaded, 4);
}

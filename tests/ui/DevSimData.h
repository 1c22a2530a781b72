#pragma once
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// A data folder with the logs of one simulated recorder (serial SIM000001) downloaded by
// corvanectl from corvane-devsim: made once per test program, copied for every test that
// changes it.
inline QString DownloadedDataFolder()
{
    static std::unique_ptr<TTestDir> dir;
    static QString data;
    if (dir)
        return data;
    dir = std::make_unique<TTestDir>();
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "2", "--samples", "300", "--channels", "4", "--period", "1"});
    EXPECT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const QString folder = dir->file(QStringLiteral("bases"));
    const QList<QPair<QString, QString>> env = {{QStringLiteral("TMPDIR"), dir->path()}};
    const TCtlRun add = RunCorvanectl({"--data", folder, "devices", "add", "--serial", "SIM000001", "--ip", "127.0.0.1",
                                       "--port", QString::number(sim.Port())}, env);
    EXPECT_EQ(add.code, 0) << add.err.toStdString();
    const TCtlRun dl = RunCorvanectl({"--data", folder, "download", "SIM000001", "--all"}, env);
    EXPECT_EQ(dl.code, 0) << dl.out.toStdString() << dl.err.toStdString();
    data = folder;
    return data;
}

// Copies a folder with everything in it; false when a file cannot be copied.
inline bool CopyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = QDir(to).filePath(QDir(from).relativeFilePath(src));
        if (it.fileInfo().isDir()) {
            QDir().mkpath(dst);
        } else if (!QFile::copy(src, dst)) {
            return false;
        }
    }
    return true;
}

// The name of the first log folder ("g...") of the recorder in a data folder.
inline QString FirstLogName(const QString& data)
{
    for (const QString& e : QDir(QDir(data).filePath(QStringLiteral("SIM000001"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (e.startsWith(QLatin1String("g")))
            return e;
    return QString();
}

// With CORVANE_GRAPH_SHOTS set, a picture of the widget lands there (to look at the windows).
inline void Shot(QWidget* w, const QString& name)
{
    const QString shots = qEnvironmentVariable("CORVANE_GRAPH_SHOTS");
    if (shots.isEmpty() || !w)
        return;
    if (qobject_cast<QDialog*>(w))
        w->adjustSize();
    w->grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

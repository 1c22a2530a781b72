/*
 * Decides which folder counts as the program's own and where it can write, with a mutex-guarded
 * override taking precedence over the executable's folder.
 */
#include "core/ProgramPaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex g_lock;  // guards g_override
QString g_override;
}

void SetProgramDirOverride(const QString& dir)
{
    QMutexLocker lock(&g_lock);
    g_override = dir;
}

QString ProgramDir()
{
    {
        QMutexLocker lock(&g_lock);
        if (!g_override.isEmpty())
            return g_override;
    }
    return QCoreApplication::applicationDirPath();
}

QString WritableProgramDir()
{
    const QString dir = ProgramDir();
    if (QFileInfo(dir).isWritable())
        return dir;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The per-user folder may not exist yet, so it is created before its path is returned.
    QDir().mkpath(appData);
    return appData;
}

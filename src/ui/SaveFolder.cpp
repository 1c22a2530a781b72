/*
 * Keeps one folder in a function-local static, set after a save and checked for existence whenever
 * a dialog asks for it.
 */
#include "ui/SaveFolder.h"
#include <QDir>
#include <QFileInfo>

namespace {
QString& Folder()
{
    static QString folder;
    return folder;
}
}  // namespace

QString LastSaveFolder()
{
    const QString& f = Folder();
    return !f.isEmpty() && QFileInfo(f).isDir() ? f : QDir::currentPath();
}

void RememberSaveFolder(const QString& savedFile)
{
    if (!savedFile.isEmpty())
        Folder() = QFileInfo(savedFile).absolutePath();
}

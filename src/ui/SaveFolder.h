#pragma once
#include <QString>

// The folder the program's save dialogs (CSV export, pictures) start in: the folder of the
// file saved last in this session, the working folder before the first save.
// Thread: main thread only.
QString LastSaveFolder();
void RememberSaveFolder(const QString& savedFile);

#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Recognition of the folders a recorder exports to removable media.
//
// A folder is an export when it holds a file named "main_log" with any extension. The first
// such file (by name) decides the form: "main_log.db" makes a database export, anything else
// (the raw tables "main_log.bin_...") a raw export. Log folders are the sub-folders whose
// names have the recorder's log-name form. Stateless; any thread may call these.

enum class TExportKind { None = 0, Database = 1, Raw = 2 };

// Longest export path the import accepts (longer ones are refused before anything is read).
constexpr int MaxImportPathLength = 210;

// The first file of folder (sorted by name, case-insensitive) whose name matches "main_log.*";
// empty when there is none.
QString FirstMainLogFile(const QString& folder);
TExportKind ExportKindOf(const QString& folder);
inline bool IsExportFolder(const QString& folder) { return ExportKindOf(folder) != TExportKind::None; }

// "^g\d\d?_\d{4}_[0-1]\d_[0-3]\d_[0-2]\d_[0-5]\d_[0-5]\d$"
bool IsExportLogFolderName(const QString& name);
// The sub-folders of folder with a log-folder name, sorted.
QStringList ExportLogFolders(const QString& folder);
// Folders the import's folder dialog leaves out of its listing (log folders, by the mask
// "g*_[1-2][0-9][0-9][0-9]_[0-1][0-9]_[0-3][0-9]_[0-2][0-9]_[0-5][0-9]_[0-5][0-9]").
bool IsHiddenInImportDialog(const QString& name);

// The newest last-write time of the files of folder matching "main_log.*_logs" (the log list
// of a raw export); an invalid QDateTime when there is none.
QDateTime RawExportListTime(const QString& folder);
// On a newly attached drive: among the root and the folders directly under it, the one whose
// "main_log.*_logs" file is newest; empty when none has one.
QString FindDriveExport(const QString& root);

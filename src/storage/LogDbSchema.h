#pragma once
#include <QString>
#include <QStringList>

class TSqlDb;

// The layouts of a device folder's databases, in one place: the converter library writes
// them, the test fixtures build them, and the readers rely on their tables and columns.
//
//   <device folder>/main_log.db     device database: logs, const_dev_info, dev_settings, event_log
//   <log folder>/log.db             log database: log_files, group_settings, chan_conf, event_log
//   <log folder>/part%d.db          part database: samples, timestamp, samples_raster, samples_view
//
// Times are local-time texts "yyyy-mm-dd hh:nn:ss.zzz"; an unfinished log or part carries the
// text "NULL" as its end_date. The logs table comes without the descr column: the log-list
// loader adds it on opening (AddLogDescrColumn).
//
// Part databases: samples holds one row per sample (id, ch0..chN-1 REAL), timestamp one row
// per timed sample (id, sample_time), samples_raster the logging period in seconds in force
// from sample id on. samples_view joins them; sample_time is null for a sample without a row
// in timestamp.
//
// Pure functions; any thread may call them (the TSqlDb given belongs to the caller's thread).

// File names inside the device and log folders.
extern const char* const DeviceMainDbName;  // "main_log.db"
extern const char* const LogDbName;         // "log.db"
extern const char* const LogSettingsDbName; // "log_settings.db"
QString PartDbName(int partNumber);         // "part%d.db"

// main_log.db
QStringList DeviceMainDbSchema();
// log.db; the group_settings statement is GroupSettingsCreateSQL().
QStringList LogDbSchema();
// The current 11-column layout of group_settings (the merge recreates an older 10-column table with it).
QString GroupSettingsCreateSQL();
// part%d.db with channelCount REAL columns ch0..ch<channelCount-1>; samples_view included.
QStringList PartDbSchema(int channelCount);
QString SamplesViewCreateSQL(int channelCount);

// Run the statements of a layout on an open connection (inside one transaction).
void CreateDeviceMainDb(TSqlDb& db);
void CreateLogDb(TSqlDb& db);
void CreatePartDb(TSqlDb& db, int channelCount);

// "ALTER TABLE logs ADD COLUMN descr TEXT;" ignoring the error of an existing column.
// Returns true when the column was added.
bool AddLogDescrColumn(TSqlDb& db);

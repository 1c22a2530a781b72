#pragma once
#include "SimDevice.h"
#include <QByteArray>
#include <QString>

// The raw table files of a simulated recorder, in the program's raw format (written with
// the converter's raw-format writer, so the converter reads exactly what the recorder serves).
// Pure functions of the device and `grown` (see TSimDevice); any thread may call them.
namespace SimRaw {

QByteArray TableBytes(const TSimTable& table);
QByteArray TimestampBytes(const TSimSamples& samples);

// The whole answer of one raw request, by key ("logs", "cons_dev_info", "dev_settings",
// "event_log" for the device; "chan_conf", "conf_xml", "group_settings", "log_files" (and
// "event_log", written into exports only) for a log; "samples", "raster", "timestamp" for a part). idFirst < 0: all rows.
QByteArray DeviceFile(const TSimDevice& dev, const QString& key, qint64 grown, int port, qint64 idFirst);
QByteArray LogFile(const TSimDevice& dev, const TSimLog& log, const QString& key, qint64 grown, qint64 idFirst);
QByteArray PartFile(const TSimDevice& dev, const TSimLog& log, const TSimPart& part, const QString& key, qint64 idFirst);

// Writes every raw file of the device into dir as an export on removable media holds them:
// main_log.bin_<key> at the top (the log list as the plain table, whatever the --log-list form), one folder per log with log.db_<key> and part%d.db_<key>.
// Throws ERawError (kind Io) when a file cannot be written.
void WriteExport(const TSimDevice& dev, const QString& dir, qint64 grown, int port);

}

/*
 * Builds the SQL text of the device, log and part databases and runs it on a connection the caller
 * has opened. The schema functions only return statements; the Create functions pass them to
 * RunAll, which applies a list as one unit. Because of IF NOT EXISTS, running a layout again adds
 * absent tables but leaves those already there as they are, so a changed column list does not
 * reach existing files.
 */
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"

const char* const DeviceMainDbName = "main_log.db";
const char* const LogDbName = "log.db";
const char* const LogSettingsDbName = "log_settings.db";

QString PartDbName(int partNumber) { return QStringLiteral("part%1.db").arg(partNumber); }

QStringList DeviceMainDbSchema()
{
    // log_name is unique: the merges rely on "insert or ignore" and "replace" by log name.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS logs(id INTEGER PRIMARY KEY, group_num INTEGER, "
                       "log_name TEXT UNIQUE, start_date DATETIME, end_date DATETIME);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS const_dev_info(id INTEGER PRIMARY KEY, "
                       "property_name TEXT, property_value TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dev_settings(id INTEGER PRIMARY KEY, "
                       "property_name TEXT, property_value TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS event_log(id INTEGER PRIMARY KEY, ev_time DATETIME, "
                       "ev_code INTEGER, ev_message TEXT);"),
    };
}

QString GroupSettingsCreateSQL()
{
    // An older group_settings has to be out of the way before this runs, or the statement leaves
    // it unchanged.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS group_settings(name TEXT, start_date DATETIME, end_date DATETIME, "
        "description TEXT, log_period FLOAT, alt_log_period FLOAT, log_type INTEGER, chan_cnt INTEGER, "
        "log_xml_conf  blob, base_trigger INTEGER, alt_trigger INTEGER);");
}

QStringList LogDbSchema()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS log_files(id INTEGER PRIMARY KEY, part_number INTEGER, "
                       "start_date DATETIME, end_date DATETIME);"),
        GroupSettingsCreateSQL(),
        QStringLiteral("CREATE TABLE IF NOT EXISTS chan_conf(num INTEGER PRIMARY KEY, name TEXT, mode INTEGER, "
                       "unit TEXT, format INTEGER, label_on TEXT, label_off TEXT, hi_value REAL, "
                       "low_value REAL, prec TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS event_log(id INTEGER PRIMARY KEY, ev_time DATETIME, "
                       "ev_code INTEGER, ev_message TEXT);"),
    };
}

QString SamplesViewCreateSQL(int channelCount)
{
    // Each piece starts with a comma because it follows sample_time: two channels give ", s.ch0 AS
    // ch0, s.ch1 AS ch1", and zero channels give an empty text that still leaves valid SQL.
    QString cols;
    for (int k = 0; k < channelCount; ++k)
        cols += QStringLiteral(", s.ch%1 AS ch%1").arg(k);
    return QStringLiteral("CREATE VIEW IF NOT EXISTS samples_view AS SELECT s.id AS id, t.sample_time AS sample_time%1 "
                          "FROM samples s LEFT JOIN timestamp t ON t.id = s.id;")
        .arg(cols);
}

QStringList PartDbSchema(int channelCount)
{
    // The pieces follow the id column, so two channels give "id INTEGER PRIMARY KEY, ch0 REAL, ch1
    // REAL". The view below must get the same count, since it names these columns.
    QString cols;
    for (int k = 0; k < channelCount; ++k)
        cols += QStringLiteral(", ch%1 REAL").arg(k);
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS samples(id INTEGER PRIMARY KEY%1);").arg(cols),
        QStringLiteral("CREATE TABLE IF NOT EXISTS timestamp(id INTEGER PRIMARY KEY, sample_time DATETIME);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS samples_raster(id INTEGER PRIMARY KEY, raster REAL);"),
        SamplesViewCreateSQL(channelCount),
    };
}

static void RunAll(TSqlDb& db, const QStringList& statements)
{
    // If a statement raises, Commit is not reached and the transaction ends with its scope, so no
    // half-made layout stays behind.
    TSqlTransaction tr(db);
    for (const QString& s : statements)
        db.Exec(s);
    tr.Commit();
}

void CreateDeviceMainDb(TSqlDb& db) { RunAll(db, DeviceMainDbSchema()); }
void CreateLogDb(TSqlDb& db) { RunAll(db, LogDbSchema()); }
void CreatePartDb(TSqlDb& db, int channelCount) { RunAll(db, PartDbSchema(channelCount)); }

bool AddLogDescrColumn(TSqlDb& db)
{
    // SQLite has no IF NOT EXISTS for columns, so the attempt itself is the test, and the call can
    // be repeated on a file that was handled before.
    try {
        db.Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;").arg(QStringLiteral("logs"), QStringLiteral("descr TEXT")));
        return true;
    } catch (const ESqlError&) {
        return false;  // the column exists already
    }
}

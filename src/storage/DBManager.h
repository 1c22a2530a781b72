#pragma once
#include "core/DateTimeU.h"
#include <QList>
#include <QString>
#include <QStringList>

class TGroupLog;
class TParts;
class TPartInfo;
class TPartHeaders;
class TCommonDevice;
class TSqlDb;

// A power event of the device's event log: kind 1 start-up, 2 shutdown.
struct TDevPowerEvent {
    TDateTime time = 0;
    int kind = 0;
};
using TDevPowerEvents = QList<TDevPowerEvent>;

// Which log names GetLogNames selects (bits, processed in this order).
enum TLogNamesWhich {
    lnAll = 1,          // every log (no other bit is processed)
    lnNewestOfGroup = 2, // one log per group
    lnOlder = 4,        // the logs that are not the group's one
    lnUnfinished = 8,   // end_date 'NULL'
    lnFinished = 16,    // end_date not 'NULL'
};

// Operations on a device folder's databases (main_log.db, log.db, part%d.db) and the
// registration of device folders in main.db.
//
// Made for one task and freed after it. Every operation that names a folder or file opens its
// own connection and closes it before returning; nothing is kept between calls.
// Thread: the thread that made it. GetLastId, GetLogNames and ListPartHeaders are static and
// used by download threads with connections of their own; the rest runs on the main thread.
// The log given at construction is not owned and must outlive the manager.
// Missing files are answers (result codes); SQL errors raise ESqlError.
class TDBManager {
public:
    // basesDir: the data folder; log: the log worked on (null for device-level work).
    explicit TDBManager(const QString& basesDir, TGroupLog* log = nullptr);

    const QString& BasesDir() const { return m_basesDir; }
    TGroupLog* Log() const { return m_log; }
    // Use an open connection on the log's log.db (not owned) instead of opening one per
    // operation: the log loader already holds it.
    void UseLogDb(TSqlDb* db) { m_logDb = db; }

    // The part numbers covering [startTime, endTime]; -1 for none (the range is empty unless
    // both are set).
    static void FindPartRange(const TParts* parts, TDateTime startTime, TDateTime endTime, int& firstPart,
                              int& lastPart);
    // Bounds of the timed samples of part<partNumber>.db of the log; 0 when it has a timed
    // sample, -1 otherwise (a missing file leaves the outputs untouched).
    int ReadPartBounds(int partNumber, TDateTime& firstTime, TDateTime& lastTime, qint64& firstId,
                       qint64& lastId);
    // Gives the part the bounds of its file's timed samples; false when it has none.
    bool LoadPartBounds(TPartInfo* part, int partNumber);
    // Every part of log_files whose file exists; flags the list AllPartsLoaded.
    void RefreshAllParts();
    // The first and last part only; readFiles reads their bounds from the part files.
    void RefreshOuterParts(bool readFiles);
    // One header per part number of <logDir>/log.db (nothing when it is missing or list is null).
    static void ListPartHeaders(const QString& logDir, TPartHeaders* list);
    // LogPeriod of the log's last group settings from the first two samples of part 0.
    void EstimateLogPeriod();
    // Highest id of table (schema: optional prefix without the "."); -1 missing file, 0 empty.
    static qint64 GetLastId(const QString& dbFile, const QString& tableName, const QString& schema = QString());
    // Sorted, case-insensitive, duplicate-free log names of <deviceDir>/main_log.db selected by
    // the TLogNamesWhich bits. 0, or 1 when the file is missing.
    static int GetLogNames(const QString& deviceDir, QStringList& list, int which);
    // Logs that a start-up with perGroup logs per group would cache, over all active devices.
    int CountBufferedLogs(int perGroup, bool skipUnchecked);
    // 0, or 1 when the file is missing.
    int DeleteLogRow(const QString& deviceDir, const QString& logName);
    // The log's LogDesc into main_log.db: 0 written, 1 file missing, -1 nothing to write.
    int SaveLogDescription();
    // Rows for log names missing from the list (group and start from the name, end "NULL").
    // 0, 1 when the file is missing, -1 when names is null.
    int AddLogRows(const QString& deviceDir, const QStringList* names);
    // The device folder's log folders (log-name form, holding a log.db), sorted.
    static QStringList LogFolderNames(const QString& deviceDir);
    // Properties and events of <sourceDir>/main_log.db into <deviceDir>/main_log.db.
    // 0, 1 when a file is missing.
    int MergeDeviceInfo(const QString& sourceDir, const QString& deviceDir);
    // Logs of <sourceDir>/main_log.db into <deviceDir>/main_log.db; 1 when the source is missing.
    int MergeLogList(const QString& sourceDir, const QString& deviceDir);
    // Start-up and shutdown events of <deviceDir>/main_log.db between the times; 0.
    // deviceDir empty: the device folder of the manager's log.
    int ReadPowerEvents(TDevPowerEvents& events, TDateTime startTime, TDateTime endTime,
                        const QString& deviceDir = QString());

    // --- registration in main.db ---
    // Registers the device folder's identity. 0 done; 1 no main_log.db; -1 its serial number
    // cannot name a folder (not registered).
    int RegisterDeviceDir(const QString& deviceDir);
    void MarkDeviceDeleted(const TCommonDevice* device);
    // Active serial numbers of exactly 9 characters; nothing when main.db does not exist.
    void GetActiveSerials(QStringList& list);
    int GetActiveDeviceCount();

private:
    QString LogDir() const;
    QString DeviceDirOfLog() const;
    QString m_basesDir;
    TGroupLog* m_log;
    TSqlDb* m_logDb = nullptr;
};

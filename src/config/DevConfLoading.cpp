// The configuration model: loading devices, groups and log details from the databases.
#include "config/DevConfLst.h"
#include "comm/AutoDownloadList.h"
#include "core/EventLogU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/DBManager.h"
#include "storage/DataModule.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

// Brings the device list in line with the active rows of the Devices table, and returns 1 if the
// data folder cannot be made. Rows are copied out first; then each device is found or created by
// serial number, filled if new, and given its groups, logs and plan event. Loading runs downwards
// from here: LoadGroups reads a device's log list and picks the logs to load, and LoadDetails
// reads each picked log's own database. One TMainDBManager is passed along the whole way for
// lookups in the main database.
int TDevices::LoadFromMainDB(int perGroupLimit)
{
    // mkdir makes just the last folder of the path, so a missing parent also ends in this message.
    if (!QDir(m_basesDir).exists() && !QDir().mkdir(m_basesDir)) {
        UserPrompt().ShowMessage(ProductInfo().ProductName,
                                 QString(_("Could not create \"%s\" directory!")).replace(QLatin1String("%s"), m_basesDir),
                                 IUserPrompt::Icon::Error);
        return 1;
    }
    TDM& dm = DM();
    TSqlDb& mainDb = dm.OpenMain(m_basesDir);
    // Run before the select, which needs the table to be there even in a new database.
    mainDb.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));

    // A has... flag is set when the column exists and its value is not null. Without it the setter
    // is skipped and the device keeps its default.
    struct Row {
        int devId;
        QString serial, name, plan, domain, ip;
        bool hasSrv, hasAuto, hasPlan, hasLast, hasCM, hasAsk;
        bool srv, autoLdl, cm, ask, checked;
        TDateTime last, added;
        int port;
    };
    QList<Row> rows;
    {
        // Read the rows first: the group loads below open main.db through other connections.
        TSqlQuery q(mainDb, QStringLiteral("select * from Devices where Active=1 group by SerialNo order by DevID;"));
        // The table may lack these six columns, so their presence is checked once before the rows
        // are read.
        const bool hasSrv = q.ColumnIndex("NetSrvAct") >= 0, hasAuto = q.ColumnIndex("NetAutoLDL") >= 0,
                   hasPlan = q.ColumnIndex("NetDLPlan") >= 0, hasLast = q.ColumnIndex("LastDLTime") >= 0,
                   hasCM = q.ColumnIndex("NetCMAct") >= 0, hasAsk = q.ColumnIndex("NetAskDomain") >= 0;
        while (q.Next()) {
            Row r{};
            r.devId = static_cast<int>(q.Int("DevID"));
            r.serial = q.Text("SerialNo");
            r.name = q.Text("Name");
            r.hasSrv = hasSrv && !q.IsNull("NetSrvAct");
            r.srv = hasSrv && q.Int("NetSrvAct") != 0;
            r.hasAuto = hasAuto && !q.IsNull("NetAutoLDL");
            r.autoLdl = hasAuto && q.Int("NetAutoLDL") != 0;
            r.plan = hasPlan ? q.Text("NetDLPlan") : QString();
            // An empty plan counts as no plan, unlike the other optional values, where a null test
            // is enough.
            r.hasPlan = hasPlan && !q.IsNull("NetDLPlan") && !r.plan.isEmpty();
            r.hasLast = hasLast && !q.IsNull("LastDLTime");
            r.last = r.hasLast ? ReadTimeStamp(q.Text("LastDLTime")) : 0;
            r.hasCM = hasCM && !q.IsNull("NetCMAct");
            r.cm = hasCM && q.Int("NetCMAct") != 0;
            r.hasAsk = hasAsk && !q.IsNull("NetAskDomain");
            r.ask = hasAsk && q.Int("NetAskDomain") != 0;
            r.domain = q.Text("NetDomain");
            r.ip = q.Text("NetIP");
            r.port = static_cast<int>(q.Int("NetPort"));
            r.added = ReadTimeStamp(q.Text("AddTime"));
            r.checked = q.Int("Checked") != 0;
            rows.append(r);
        }
    }
    // The query has gone out of scope by now, so it no longer uses the connection being closed.
    dm.CloseMain();

    QStringList serials;
    std::unique_ptr<TMainDBManager> mainRows;  // made by the first device with logs, kept for the others
    for (const Row& r : rows) {
        serials << r.serial;
        bool created = false;
        TDevice* d = FindOrCreate(r.serial, &created);
        d->ResetModified(false);
        // A device already in the list keeps its settings in memory, even if the row differs; its
        // logs are reloaded below all the same.
        if (created) {
            d->SetDevID(r.devId);
            // FindOrCreate has already stored this number, so no plan event is renamed; the call
            // goes through the base setter and sets the folder again.
            d->SetSerialNo(r.serial);
            d->SetName(r.name);
            if (r.hasSrv) d->SetNetSrvAct(r.srv);
            if (r.hasAuto) d->SetNetAutoLDL(r.autoLdl);
            if (r.hasPlan) d->SetNetDLPlan(r.plan);
            if (r.hasLast) d->SetLastDLTime(r.last);
            if (r.hasCM) d->SetNetCMAct(r.cm);
            if (r.hasAsk) d->SetNetAskDomain(r.ask);
            d->SetNetDomain(r.domain);
            d->SetNetIP(r.ip);
            d->SetNetPort(r.port);
            d->SetAddTime(r.added);
            d->SetChecked(r.checked);
        }
        // LoadGroups returns 1 for a missing database, an unreadable one or an empty log list, and
        // each of these leaves the device marked as having no logs.
        d->SetHasLogs(d->Groups()->LoadGroups(perGroupLimit, &mainRows) == 0);
        d->UpdateSchedule();
    }
    // The select takes active rows only, so a device whose row was made inactive is dropped here
    // too.
    DeleteMissing(serials);
    return 0;
}

// Returns 1 only for a null device; whether logs were found is told by HasLogs. With no shared
// manager passed, LoadGroups makes one for this load alone.
int TDevices::ReloadDevice(TDevice* device, int perGroupLimit)
{
    if (!device)
        return 1;
    device->SetHasLogs(device->Groups()->LoadGroups(perGroupLimit) == 0);
    return 0;
}


namespace {

// The data folder of a log: the device list's, else the parent of the device folder.
QString BasesDirOf(const TGroupLog* log)
{
    const TGroup* g = log->ParentGroup();
    const TDevice* d = g ? g->ParentDevice() : nullptr;
    if (d && d->Owner())
        return d->Owner()->BasesDir();
    // For a log in "/data/123" without a device list this gives "/data".
    return log->DeviceDir().isEmpty() ? QString() : QFileInfo(log->DeviceDir()).path();
}

bool HasCol(const TSqlQuery& q, const char* col) { return q.ColumnIndex(col) >= 0; }

}  // namespace

// Loads one log on its own, with a manager that lives for this call. Without a known data folder
// the manager stays null and the lookups in the main database are skipped.
int TGroupLog::LoadDetails()
{
    std::unique_ptr<TMainDBManager> rows;
    const QString bases = BasesDirOf(this);
    if (!bases.isEmpty())
        rows = std::make_unique<TMainDBManager>(bases);
    return LoadDetails(rows.get());
}

// Reads the log's database in a fixed order: parts, channels, settings, then the values that
// depend on them. Returns 1 if the file is missing, -1 if it could not be opened, which the user
// is told, and 0 otherwise. LoadGroups drops the log on any result but 0. The rows pointer may be
// null.
int TGroupLog::LoadDetails(TMainDBManager* rows)
{
    if (m_devLogConfDir.isEmpty() || !QFileInfo(QDir(m_devLogConfDir).filePath(LogDbName)).isFile())
        return 1;
    TDM& dm = DM();
    QString gsSql;
    TSqlDb* opened = nullptr;
    try {
        TSqlDb& db = dm.OpenDevLogConf(m_devLogConfDir);
        QStringList cols = db.TableColumns(QStringLiteral("group_settings"));
        // Leaves this column out of the select, so its content is not fetched. A table with name,
        // log_xml_conf and chan_cnt gives "select name,chan_cnt from group_settings limit 1;".
        cols.removeAll(QStringLiteral("log_xml_conf"));
        gsSql = QStringLiteral("select %1 from group_settings limit 1;").arg(cols.join(QLatin1Char(',')));
        // A reference cannot be bound inside the try block and used after it, hence the pointer.
        opened = &db;
    } catch (const ESqlError&) {
        dm.CloseDevLogConf();
        UserPrompt().ShowMessage(ProductInfo().ProductName,
                                 QString(_("Could not open \"%s\" file!"))
                                     .replace(QLatin1String("%s"), QDir(m_devLogConfDir).filePath(LogDbName)),
                                 IUserPrompt::Icon::Error);
        return -1;
    }
    // One connection on log.db serves the whole load of this log (it is opened once, not per step).
    struct TCloser {
        TDM& dm;
        // Closes the connection on every way out, also when a query below throws. The queries live
        // in inner scopes, so they are finished before this runs.
        ~TCloser() { dm.CloseDevLogConf(); }
    } closer{dm};
    TSqlDb& db = *opened;
    {
        TDBManager parts(BasesDirOf(this), this);
        // Lets the manager work on the connection opened above. The parts it refreshes decide
        // MeasCount, and LoadGroups drops a loaded log that ends up with none.
        parts.UseLogDb(&db);
        parts.RefreshOuterParts(true);
    }
    {
        TSqlQuery q(db, QStringLiteral("select * from chan_conf;"));
        const bool hasPrec = HasCol(q, "prec");
        int counter = 0;
        m_channels->ResetModified(false);
        while (q.Next()) {
            bool created = false;
            TChannel* ch = m_channels->FindOrCreate(static_cast<int>(q.Int("num")), &created);
            ch->ResetModified(false);
            // A channel held from an earlier load, or a number that comes twice, is left
            // unchanged. Numbering goes on behind it: after a channel with ID 3 the next new one
            // gets 4.
            if (!created) {
                counter = ch->ID() + 1;
                continue;
            }
            try {
                ch->SetID(counter);
                ch->SetName(q.Text("name"));
                ch->SetMode(static_cast<int>(q.Int("mode")));
                ch->SetValueUnit(q.Text("unit"));
                ch->SetFormat(static_cast<int>(q.Int("format")));
                if (hasPrec && !q.IsNull("prec"))
                    ch->SetPrecision(q.Text("prec"));
                ch->SetLabelON(q.Text("label_on"));
                ch->SetLabelOFF(q.Text("label_off"));
                ch->SetHiValue(q.Real("hi_value"));
                ch->SetLoValue(q.Real("low_value"));
                // The chart range starts as the value range. LoadChannel must come after this, or
                // these defaults would overwrite what it sets.
                ch->SetChartMax(ch->HiValue());
                ch->SetChartMin(ch->LoValue());
                if (rows)
                    rows->LoadChannel(ch);
                // Counted up only once the channel is complete, so a failed row uses up no ID: if
                // the third row fails after IDs 0 and 1, the fourth gets ID 2.
                ++counter;
            } catch (const std::exception&) {
                // Takes out the half-filled channel and goes on with the next row.
                m_channels->Remove(ch);
            }
        }
    }
    {
        TSqlQuery q(db, gsSql);
        m_groupSettings->ResetModified(false);
        if (q.Next()) {
            bool created = false;
            // Settings are keyed by their start time, so loading the same log again finds the same
            // entry.
            TGroupSettings* gs = m_groupSettings->FindOrCreate(ReadTimeStamp(q.Text("start_date")), &created);
            gs->ResetModified(false);
            try {
                // The descriptive fields are read once, for a new entry. The end of the log is
                // looked at on each load until it is known, because a log may still be running
                // when first loaded.
                if (created) {
                    gs->SetName(q.Text("name"));
                    gs->SetDesc(q.Text("description"));
                    gs->SetLogPeriod(q.Real("log_period"));
                    const qint64 type = q.Int("log_type");
                    // The range test guards the cast; any other number leaves the mode at its
                    // default.
                    if (type >= 0 && type <= 2)
                        gs->SetLogMode(static_cast<TLogMode>(type));
                    if (HasCol(q, "alt_log_period"))
                        gs->SetLogPeriodAlt(q.Real("alt_log_period"));
                    if (HasCol(q, "base_trigger"))
                        gs->SetChanBaseTrigger(static_cast<int>(q.Int("base_trigger")));
                    if (HasCol(q, "alt_trigger"))
                        gs->SetChanAltTrigger(static_cast<int>(q.Int("alt_trigger")));
                    gs->SetChanCount(static_cast<int>(q.Int("chan_cnt")));
                }
                if (!gs->LogFinished()) {
                    if (HasCol(q, "log_finished") && q.Int("log_finished") != 1)
                        gs->SetLogFinished(true);
                    if (HasCol(q, "end_date")) {
                        const QString end = q.Text("end_date");
                        // The text "NULL" is treated like a missing date. Time 0 means no end is
                        // known, so the log is not marked finished by it.
                        const TDateTime t = end == QLatin1String("NULL") ? 0 : ReadTimeStamp(end);
                        if (t != 0) {
                            gs->SetEndDate(t);
                            gs->SetLogFinished(true);
                        }
                    }
                }
            } catch (const std::exception&) {
                m_groupSettings->Remove(gs);
            }
        }
    }

    if (TGroupSettings* last = m_groupSettings->Last()) {
        // A stored period of 0 is estimated here, before LogPeriod() is used for the break time
        // below.
        if (last->LogPeriod() == 0)
            TDBManager(BasesDirOf(this), this).EstimateLogPeriod();
        // The description from the settings only fills a gap; one the log already has is kept.
        if (LogDesc().isEmpty())
            SetLogDesc(last->Desc());
    }
    // LogPeriod() may be -1, when there are no settings or their mode gives no base period, and is
    // passed on as it is.
    SetLogBreakTime(LogPeriod());
    if (rows)
        rows->LoadLog(this);
    // Comes last, so that it compares the description left by all the steps above.
    SyncLogDesc();
    return 0;
}

// Returns true only if a changed description was written. False covers both nothing to save and a
// failed save.
bool TGroupLog::SyncLogDesc()
{
    if (LogDesc() == m_logDescBuffered)
        return false;
    return TDBManager(BasesDirOf(this), this).SaveLogDescription() == 0;
}

// Brings the groups and logs in line with the device's log table, loading details only for the
// logs picked below. Returns 1 if the table is missing, unreadable or holds no usable rows, before
// any group is changed. One failing log is dropped without stopping the rest.
int TGroups::LoadGroups(int perGroupLimit, std::unique_ptr<TMainDBManager>* sharedRows)
{
    const QString mainLog = QDir(m_deviceDir).filePath(DeviceMainDbName);
    if (m_deviceDir.isEmpty() || !QFileInfo(mainLog).isFile())
        return 1;
    TDM& dm = DM();

    // One manager of the main database serves every row lookup of this load (and of the
    // caller's further loads when it keeps one).
    std::unique_ptr<TMainDBManager> ownRows;
    std::unique_ptr<TMainDBManager>& rowsHolder = sharedRows ? *sharedRows : ownRows;
    // LoadFromMainDB passes an empty holder: the first device to get this far fills it and later
    // devices reuse it. Without a holder from the caller, ownRows frees the manager on return.
    if (!rowsHolder) {
        const QString bases = m_device && m_device->Owner() ? m_device->Owner()->BasesDir()
                                                            : QFileInfo(m_deviceDir).path();
        rowsHolder = std::make_unique<TMainDBManager>(bases);
        rowsHolder->KeepConnection = true;
    }
    TMainDBManager& rows = *rowsHolder;
    QStringList unchecked = rows.GetUncheckedLogNames(m_device ? m_device->SerialNo() : QString());

    struct Row {
        int id, group;
        QString name, start, end, descr;
        bool hasEnd;
    };
    QList<Row> list;
    try {
        AddLogDescrColumn(dm.OpenDevMain(m_deviceDir));
        // Read the whole list first: loading details writes descriptions to this file.
        TSqlQuery q(dm.OpenDevMain(m_deviceDir),
                    QStringLiteral("select * from logs group by log_name order by group_num,log_name desc;"));
        const int cId = q.ColumnIndex("id"), cGroup = q.ColumnIndex("group_num"), cName = q.ColumnIndex("log_name"),
                  cStart = q.ColumnIndex("start_date"), cEnd = q.ColumnIndex("end_date"),
                  cDescr = q.ColumnIndex("descr");  // descr is missing when the file could not be altered
        // These four columns are required; the throw lands in the catch below, so such a table is
        // treated like a damaged one. The end date and the description are optional.
        if (cId < 0 || cGroup < 0 || cName < 0 || cStart < 0)
            throw ESqlError(QStringLiteral("the logs table lacks id, group_num, log_name or start_date"), q.Sql());
        while (q.Next()) {
            const QString name = q.Text(cName);
            if (!IsLogNameForm(name))
                continue;  // only names of the log-name form become folders
            list.append({static_cast<int>(q.Int(cId)), static_cast<int>(q.Int(cGroup)), name, q.Text(cStart),
                         cEnd >= 0 ? q.Text(cEnd) : QString(), cDescr >= 0 ? q.Text(cDescr) : QString(), cEnd >= 0});
        }
    } catch (const ESqlError& e) {
        // A damaged device database is this device's trouble alone: it shows no logs until a
        // download fetches the database again, and every other device loads as usual.
        dm.CloseDevMain();
        AddEventLogEntry(nullptr,
                         QStringLiteral("[%1] ").arg(m_device ? m_device->SerialNo() : QFileInfo(m_deviceDir).fileName()) +
                             _("The log list in \"%1\" could not be read (%2).")
                                 .arg(QDir::toNativeSeparators(mainLog), e.Message()),
                         elcError);
        // Groups from an earlier load are still untouched at this point; the callers turn the 1
        // into HasLogs being false.
        return 1;
    }
    // Closed before any details are loaded, since SyncLogDesc may write a description to this
    // file.
    dm.CloseDevMain();
    if (list.isEmpty())
        return 1;

    // The handler of this list comes first, then the device's, which itself falls back to the one
    // of the device list.
    const TLogDetailsHandler before = OnBeforeGetLogDetails ? OnBeforeGetLogDetails
                                      : m_device              ? m_device->BeforeDetailsHandler()
                                                              : TLogDetailsHandler();
    const TLogDetailsHandler after = OnAfterGetLogDetails ? OnAfterGetLogDetails
                                     : m_device             ? m_device->AfterDetailsHandler()
                                                            : TLogDetailsHandler();
    const TDetailsSender sender{TDetailsSender::GroupList, QString()};
    ResetModified(false);

    QStringList groupsKept, namesKept;
    QHash<QString, TGroupLog*> existing;  // the logs the group held before this load
    TGroup* group = nullptr;
    // i is the row's position within its group. j starts at 1 and goes up with each further log
    // loaded, so the newest log does not count against the limit.
    int i = 1, j = 1;
    bool load = true;
    for (int r = 0; r < list.size(); ++r) {
        const Row& row = list[r];
        // Comparing neighbouring rows is enough to find a new group, because the select sorts by
        // group number.
        if (r == 0 || row.group != list[r - 1].group) {
            bool created = false;
            group = FindOrCreate(row.group, &created);
            group->ResetModified(false);
            if (created)
                group->SetNum(row.group);
            i = 1;
            j = 1;
            existing.clear();
            for (TGroupLog* l : *group->Logs())
                existing.insert(l->LogName(), l);
        }
        TGroupLogs* logs = group->Logs();
        bool drop = false;
        // The lock is held from before a log is added until it is committed or removed.
        logs->SetLocked(true);
        // The rows are unique by name, so a name not held before is new (no list search).
        TGroupLog* log = existing.value(row.name);
        const bool created = !log;
        if (created)
            log = logs->CreateLog(row.name);
        log->ResetModified(false);
        try {
            if (created) {
                log->SetNum(row.id);
                log->SetLogName(row.name);
                log->SetCreatedLogTime(ReadTimeStamp(row.start));
                // Both copies start equal, so SyncLogDesc saves only if loading the details
                // changes the description.
                log->SetLogDescBuffered(row.descr);
                log->SetLogDesc(log->LogDescBuffered());
            }
            // Also done for logs already held, so a log that was still running gets its end time
            // once the table has one.
            if (!log->LogFinished() && row.hasEnd && row.end != QLatin1String("NULL")) {
                const TDateTime end = ReadTimeStamp(row.end);
                if (end != 0) {
                    log->SetFinishedLogTime(end);
                    log->SetLogFinished(true);
                }
            }
            // Runs before the choice below, which skips unchecked logs unless they are the newest
            // of the group. The list can only clear the check mark, never set it.
            if (log->Checked() && unchecked.contains(row.name)) {
                log->SetChecked(false);
                unchecked.removeAll(row.name);
            }
            // The newest log of a group is always loaded; further logs without details are
            // loaded newest first up to the limit. An unfinished log with samples behind a
            // newer one keeps the decision made for the log before it.
            if (i == 1) {
                load = true;
            } else if (log->LogFinished() || log->MeasCount() == 0) {
                // With a limit of 2 and five finished, checked logs without samples, the first
                // loads as the newest, the second and third load while j is 1 and 2, and the last
                // two are skipped because j is 3.
                load = log->Checked() && j <= perGroupLimit && log->MeasCount() == 0;
                if (load)
                    ++j;
            }
            if (load) {
                if (before)
                    before(sender, log);
                if (log->LoadDetails(&rows) != 0)
                    drop = true;
                // Called even if LoadDetails reported a failure, so the pair stays balanced; only
                // an exception skips it.
                if (after)
                    after(sender, log);
                // Tested only for logs just loaded. A log that was not picked stays in the list
                // without parts.
                if (log->Parts()->Count() == 0)
                    drop = true;
            }
        } catch (const std::exception&) {
            drop = true;
        }
        if (drop) {
            logs->Remove(log);
        } else {
            // Logs that were not picked for loading are kept too, so DeleteMissing does not take
            // them.
            namesKept << row.name;
            logs->Commit();
        }
        logs->SetLocked(false);
        ++i;
        // At the last row of a group, logs that are held but no longer in the table are removed.
        if (r + 1 == list.size() || list[r + 1].group != row.group) {
            logs->DeleteMissing(namesKept);
            namesKept.clear();
            if (logs->Count() > 0) {
                // The name and description come from the settings of the first log, and are set
                // before LoadGroup looks the group up.
                if (const TGroupSettings* gs = logs->First()->GroupSettings()->Last()) {
                    group->SetName(gs->Name());
                    group->SetDesc(gs->Desc());
                }
                rows.LoadGroup(group);
                groupsKept << QString::number(row.group);
            } else {
                // A group left without logs goes away. The pointer is cleared because the next
                // row, if there is one, starts another group and sets it again.
                Remove(group);
                group = nullptr;
            }
        }
    }
    // Removes groups that have no rows left in the table at all.
    DeleteMissing(groupsKept);
    return 0;
}

// TMainDBManager: the configuration rows (devices, groups, logs, channels, applets).
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "storage/MainDBManager.h"
#include <algorithm>

namespace {

// A null group, or one without a device, gives an empty serial rather than a failure, and NumOf
// answers 0 in the same spirit. The key expressions can then still be built, and their selects
// decide whether a row matches.
QString SerialOf(const TGroup* g) { return g && g->ParentDevice() ? g->ParentDevice()->SerialNo() : QString(); }
int NumOf(const TGroup* g) { return g ? g->Num() : 0; }

// "$00" (the stored form of MBID) and plain decimal texts.
int ReadIntText(const QVariant& v)
{
    const QString s = v.toString().trimmed();
    // The prefix chooses the base: "$1F" is read as hexadecimal and gives 31, while "31" is read
    // as decimal and gives 31 too. Text that is no number gives 0, because the ok flag of toInt is
    // not asked for.
    if (s.startsWith(QLatin1Char('$')))
        return s.mid(1).toInt(nullptr, 16);
    return s.toInt();
}

// The loaders use this to leave a field of the item as it is when the row has no value for it,
// either because the column is missing or because it holds null.
bool Has(const TSqlQuery& q, const char* col) { return q.ColumnIndex(col) >= 0 && !q.IsNull(col); }

}  // namespace

// The result is a bracketed subselect, so it can stand wherever a value is expected, including
// inside the other key expressions. Of several active rows with one serial number the highest
// DevID counts. Without a matching row it yields null, and a comparison with null matches nothing,
// so a load built on it simply finds no row.
QString TMainDBManager::DeviceKeySQL(const QString& serialNo)
{
    return QStringLiteral("(select DevID from Devices where Active=1 and SerialNo='%1' order by DevID desc limit 1)")
        .arg(SqlEscaped(serialNo));
}

QString TMainDBManager::GroupKeySQL(const QString& serialNo, int groupNum)
{
    // The call to arg belongs to the last literal only. A "%1" that happens to stand inside the
    // serial number is therefore left alone, which would not hold if arg were applied to the
    // joined text.
    return QStringLiteral("(select GroupID from Groups where DevID=") + DeviceKeySQL(serialNo) +
           QStringLiteral(" and Num=%1)").arg(groupNum);
}

// A log is identified by its name within the group, not by its Num. Num is ordinary data that
// SaveLog writes and LoadLog reads back.
QString TMainDBManager::LogKeySQL(const QString& serialNo, int groupNum, const QString& logName)
{
    return QStringLiteral("(select LogID from Logs where GroupID=") + GroupKeySQL(serialNo, groupNum) +
           QStringLiteral(" and LogName='%1')").arg(SqlEscaped(logName));
}

// This is the deepest nesting: channel 3 of log "L" is looked up by Num=3 under the LogID, which
// comes from the GroupID, which comes from the DevID. If one level has no row, its null passes
// outwards and the whole expression is null.
QString TMainDBManager::ChannelKeySQL(const QString& serialNo, int groupNum, const QString& logName, int channelNum)
{
    return QStringLiteral("(select ChID from Channels where LogID=") + LogKeySQL(serialNo, groupNum, logName) +
           QStringLiteral(" and Num=%1)").arg(channelNum);
}

// Tries an update first and inserts only when no row was changed. A changed serial number is saved
// by passing the former one: with "A1" as oldSerialNo and "B2" in the device, the A1 row gets the
// serial B2 but keeps its DevID, so its groups stay attached. The saves in this file leave the
// connection open, whatever KeepConnection says.
void TMainDBManager::SaveDevice(const TCommonDevice* device, const QString& oldSerialNo)
{
    if (!device)
        return;
    const QString old = oldSerialNo.isEmpty() ? device->SerialNo() : oldSerialNo;
    // The order of this array is the order in which the parameters first appear in both statements
    // below, since they are bound by position. A column added here has to be added at the same
    // place in both texts, and the loop limits and the positions 14 and 15 move with it.
    const QVariant values[] = {
        device->SerialNo(),
        device->Name(),
        device->NetSrvAct() ? 1 : 0,
        device->NetAutoLDL() ? 1 : 0,
        device->NetDLPlan(),
        TimeStampText(device->LastDLTime()),
        device->NetCMAct() ? 1 : 0,
        device->NetAskDomain() ? 1 : 0,
        device->NetDomain(),
        device->NetIP(),
        device->NetPort(),
        QStringLiteral("$00"),
        0,
    };
    TSqlQuery up(Db(), QStringLiteral(
        "update Devices set SerialNo=:SerialNo,Name=:Name,NetSrvAct=:NetSrvAct,NetAutoLDL=:NetAutoLDL,"
        "NetDLPlan=:NetDLPlan,LastDLTime=:LastDLTime,NetCMAct=:NetCMAct,NetAskDomain=:NetAskDomain,"
        "NetDomain=:NetDomain,NetIP=:NetIP,NetPort=:NetPort,MBID=:MBID,MBAddr=:MBAddr,Checked=:Checked "
        "where Active=1 and SerialNo=:OldSerialNo;"));
    for (int i = 0; i < 13; ++i)
        up.Bind(i + 1, values[i]);
    up.Bind(14, device->Checked() ? 1 : 0);
    up.Bind(15, old);
    // Exec gives the number of changed rows here, so zero means that no active row carries the old
    // serial number.
    if (up.Exec() > 0)
        return;
    TSqlQuery ins(Db(), QStringLiteral(
        "insert into Devices (SerialNo,Name,NetSrvAct,NetAutoLDL,NetDLPlan,LastDLTime,NetCMAct,NetAskDomain,"
        "NetDomain,NetIP,NetPort,MBID,MBAddr) values(:SerialNo,:Name,:NetSrvAct,:NetAutoLDL,:NetDLPlan,"
        ":LastDLTime,:NetCMAct,:NetAskDomain,:NetDomain,:NetIP,:NetPort,:MBID,:MBAddr);"));
    for (int i = 0; i < 13; ++i)
        ins.Bind(i + 1, values[i]);
    ins.Exec();
}

void TMainDBManager::SaveGroup(const TGroup* group)
{
    if (!group)
        return;
    // The device must have its row before the statement below runs, because DeviceKeySQL would
    // otherwise yield null and the group would be stored without a parent. It also means that
    // saving a group writes the device's fields as they are in memory now.
    SaveDevice(group->ParentDevice());
    const QString serial = SerialOf(group);
    // The first value is the GroupID of the existing row, so the replace overwrites that row under
    // the same ID, and logs that refer to it still find it. The statement names no columns, so the
    // values must follow the column order of the table exactly.
    TSqlQuery q(Db(), QStringLiteral("replace into Groups values(") + GroupKeySQL(serial, group->Num()) +
                          QLatin1Char(',') + DeviceKeySQL(serial) + QLatin1Char(',') +
                          QStringLiteral(":Num,:Name,:Desc,:CommonScale);"));
    q.Bind(":Num", group->Num())
        .Bind(":Name", group->Name())
        .Bind(":Desc", group->Desc())
        .Bind(":CommonScale", static_cast<int>(group->CommonScale()));
    q.Exec();
}

void TMainDBManager::SaveLog(const TGroupLog* log)
{
    if (!log)
        return;
    const TGroup* group = log->ParentGroup();
    // SaveGroup saves the device in turn, so the whole chain above the log is written from the top
    // down before the log's own keys are evaluated. With a null group it does nothing.
    SaveGroup(group);
    const QString serial = SerialOf(group);
    // The same pattern as in SaveGroup: own key, parent key, then the data in table order. Both
    // keys are evaluated by the database when the statement runs, not when the text is built.
    TSqlQuery q(Db(), QStringLiteral("replace into Logs values(") +
                          LogKeySQL(serial, NumOf(group), log->LogName()) + QLatin1Char(',') +
                          GroupKeySQL(serial, NumOf(group)) + QLatin1Char(',') +
                          QStringLiteral(":Num,:LogName,:LogDesc,:BreakTime,:CommonScale,:Checked);"));
    q.Bind(":Num", log->Num())
        .Bind(":LogName", log->LogName())
        .Bind(":LogDesc", log->LogDesc())
        .Bind(":BreakTime", log->LogBreakTime())
        .Bind(":CommonScale", log->GetLogCommonScale() ? 1 : 0)
        .Bind(":Checked", log->Checked() ? 1 : 0);
    q.Exec();
}

// One call writes up to four rows: device, group, log and channel. The objects above the channel
// should be loaded before it is saved, or the values they hold in memory replace what was stored
// for them.
void TMainDBManager::SaveChannel(const TChannel* channel)
{
    if (!channel || !channel->Owner() || !channel->Owner()->Log())
        return;
    const TGroupLog* log = channel->Owner()->Log();
    SaveLog(log);
    const TGroup* group = log->ParentGroup();
    const QString serial = SerialOf(group);
    TSqlQuery q(Db(), QStringLiteral("replace into Channels values(") +
                          ChannelKeySQL(serial, NumOf(group), log->LogName(), channel->Num()) + QLatin1Char(',') +
                          LogKeySQL(serial, NumOf(group), log->LogName()) + QLatin1Char(',') +
                          QStringLiteral(":Num,:Name,:Mode,:Unit,:Format,:LabelON,:LabelOFF,:Expression,:Precision,"
                                         ":HiValue,:LoValue,:ChartManRng,:ChartMax,:ChartMin,:ChartColor);"));
    // The colour is widened to 64 bits so that one with its top bit set stays positive in the
    // database: 0xFF000000 is stored as 4278190080.
    q.Bind(":Num", channel->Num())
        .Bind(":Name", channel->Name())
        .Bind(":Mode", channel->Mode())
        .Bind(":Unit", channel->ValueUnit())
        .Bind(":Format", channel->Format())
        .Bind(":LabelON", channel->LabelON())
        .Bind(":LabelOFF", channel->LabelOFF())
        .Bind(":Expression", channel->Expression())
        .Bind(":Precision", channel->Precision())
        .Bind(":HiValue", channel->HiValue())
        .Bind(":LoValue", channel->LoValue())
        .Bind(":ChartManRng", channel->ChartManualRange() ? 1 : 0)
        .Bind(":ChartMax", channel->ChartMax())
        .Bind(":ChartMin", channel->ChartMin())
        .Bind(":ChartColor", static_cast<qint64>(channel->ChartColor()));
    q.Exec();
}

bool TMainDBManager::LoadDevice(TCommonDevice* device)
{
    if (!device)
        return false;
    // The inner block ends the life of the query before CloseDb is reached, so no statement is
    // still in use on the connection when it is closed. The other loads are built the same way.
    bool found = false;
    {
        TSqlQuery q(Db(), QStringLiteral("select * from Devices where DevID=") + DeviceKeySQL(device->SerialNo()) +
                              QLatin1Char(';'));
        if (q.Next()) {
            found = true;
            device->SetDevID(static_cast<int>(q.Int("DevID")));
            device->SetSerialNo(q.Text("SerialNo"));
            device->SetName(q.Text("Name"));
            device->SetNetDomain(q.Text("NetDomain"));
            device->SetNetIP(q.Text("NetIP"));
            device->SetNetPort(static_cast<int>(q.Int("NetPort")));
            device->SetMBID(ReadIntText(q.Value("MBID")));
            device->SetMBAddr(static_cast<int>(q.Int("MBAddr")));
            device->SetAddTime(ReadTimeStamp(q.Text("AddTime")));
            device->SetChecked(q.Int("Checked") != 0);
        }
    }
    if (!KeepConnection)
        CloseDb();
    return found;
}

bool TMainDBManager::LoadGroup(TGroup* group)
{
    if (!group)
        return false;
    bool found = false;
    {
        TSqlQuery q(Db(), QStringLiteral("select * from Groups where GroupID=") +
                              GroupKeySQL(SerialOf(group), group->Num()) + QLatin1Char(';'));
        if (q.Next()) {
            found = true;
            group->SetNum(static_cast<int>(q.Int("Num")));
            group->SetName(q.Text("Name"));
            group->SetDesc(q.Text("Desc"));
            // The stored number is forced into 0 to 2 before it becomes a check box state, so a
            // stray 7 ends up as 2 and not as a value outside the enumeration.
            if (Has(q, "CommonScale"))
                group->SetCommonScale(static_cast<TCheckBoxState>(std::clamp<qint64>(q.Int("CommonScale"), 0, 2)));
        }
    }
    if (!KeepConnection)
        CloseDb();
    return found;
}

bool TMainDBManager::LoadLog(TGroupLog* log)
{
    if (!log)
        return false;
    const TGroup* group = log->ParentGroup();
    bool found = false;
    {
        TSqlQuery q(Db(), QStringLiteral("select * from Logs where LogID=") +
                              LogKeySQL(SerialOf(group), NumOf(group), log->LogName()) + QLatin1Char(';'));
        if (q.Next()) {
            found = true;
            log->SetNum(static_cast<int>(q.Int("Num")));
            log->SetLogName(q.Text("LogName"));
            // Only the presence of the column is tested here, so a null description does overwrite
            // the one in memory, unlike the fields guarded by Has.
            if (q.ColumnIndex("LogDesc") >= 0)
                log->SetLogDesc(q.Text("LogDesc"));
            if (Has(q, "BreakTime"))
                log->SetLogBreakTime(q.Real("BreakTime"));
            if (Has(q, "CommonScale"))
                log->SetCommonScale(q.Int("CommonScale") != 0);
            if (Has(q, "Checked"))
                log->SetChecked(q.Int("Checked") != 0);
        }
    }
    if (!KeepConnection)
        CloseDb();
    return found;
}

bool TMainDBManager::LoadChannel(TChannel* channel)
{
    if (!channel || !channel->Owner() || !channel->Owner()->Log())
        return false;
    const TGroupLog* log = channel->Owner()->Log();
    const TGroup* group = log->ParentGroup();
    bool found = false;
    {
        // The key uses the numbers and the log name held by the parent objects, so these must
        // already be right. The setters below may change the channel's own Num, but the statement
        // text is complete by then.
        TSqlQuery q(Db(), QStringLiteral("select * from Channels where ChID=") +
                              ChannelKeySQL(SerialOf(group), NumOf(group), log->LogName(), channel->Num()) +
                              QLatin1Char(';'));
        if (q.Next()) {
            found = true;
            if (Has(q, "Num")) channel->SetNum(static_cast<int>(q.Int("Num")));
            if (Has(q, "Name")) channel->SetName(q.Text("Name"));
            if (Has(q, "Mode")) channel->SetMode(static_cast<int>(q.Int("Mode")));
            if (Has(q, "Unit")) channel->SetValueUnit(q.Text("Unit"));
            if (Has(q, "Format")) channel->SetFormat(static_cast<int>(q.Int("Format")));
            if (Has(q, "LabelON")) channel->SetLabelON(q.Text("LabelON"));
            if (Has(q, "LabelOFF")) channel->SetLabelOFF(q.Text("LabelOFF"));
            if (Has(q, "Expression")) channel->SetExpression(q.Text("Expression"));
            if (Has(q, "Precision")) channel->SetPrecision(q.Text("Precision"));
            if (Has(q, "HiValue")) channel->SetHiValue(q.Real("HiValue"));
            if (Has(q, "LoValue")) channel->SetLoValue(q.Real("LoValue"));
            if (Has(q, "ChartManRng")) channel->SetChartManualRange(q.Int("ChartManRng") != 0);
            if (Has(q, "ChartMax")) channel->SetChartMax(q.Real("ChartMax"));
            if (Has(q, "ChartMin")) channel->SetChartMin(q.Real("ChartMin"));
            // The cast takes the low 32 bits, which reverses the widening in SaveChannel. A
            // negative number gives the same bits: -16777216 becomes 0xFF000000.
            if (Has(q, "ChartColor")) channel->SetChartColor(static_cast<quint32>(q.Int("ChartColor")));
        }
    }
    if (!KeepConnection)
        CloseDb();
    return found;
}

QStringList TMainDBManager::GetUncheckedLogNames(const QString& serialNo)
{
    QStringList names;
    {
        // The search covers all groups of the device, so a name that is unchecked in two groups is
        // listed twice. For an unchecked device the list is empty. The lower-case table names work
        // because SQLite ignores case in them.
        TSqlQuery q(Db(), QStringLiteral(
            "select l.LogName from logs l, groups g, devices d where (d.Active=1 and d.Checked=1 and l.Checked=0 "
            "and d.SerialNo=:DevSerialNo) and (l.GroupID=g.GroupID and g.DevID=d.DevID);"));
        q.Bind(":DevSerialNo", serialNo);
        while (q.Next())
            names << q.Text(0);
    }
    if (!KeepConnection)
        CloseDb();
    return names;
}

QList<TMainDBManager::TAppletRow> TMainDBManager::LoadApplets()
{
    QList<TAppletRow> rows;
    {
        TSqlQuery q(Db(), QStringLiteral("select * from Applets order by id;"));
        while (q.Next())
            rows.append({static_cast<int>(q.Int("ID")), q.Text("Name"), q.Text("URL")});
    }
    if (!KeepConnection)
        CloseDb();
    return rows;
}

// The ID is bound as it stands, including the default 0; no new number is chosen here.
void TMainDBManager::SaveApplet(const TAppletRow& applet)
{
    Db().Query(QStringLiteral("replace into Applets(ID,Name,URL) values(:ID,:Name,:URL);"))
        .Bind(":ID", applet.ID)
        .Bind(":Name", applet.Name)
        .Bind(":URL", applet.URL)
        .Exec();
}

// An ID that is not in the table deletes nothing and raises no error.
void TMainDBManager::DeleteApplet(int id)
{
    Db().Query(QStringLiteral("delete from  Applets where ID=:ID;")).Bind(":ID", id).Exec();
}

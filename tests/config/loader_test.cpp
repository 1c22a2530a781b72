/*
 * Loads device folders into the configuration tree and checks what ends up there. Most tests write
 * a folder to disk with a builder, enter the device in the table of main.db, load it with
 * LoadFromMainDB and compare the tree with what was written; some change rows or files and then
 * load again. A second TDevices on the same folder shows what was really stored. The remaining
 * tests drive the download plan and the device properties directly. Two recording classes take the
 * place of the event list and the user prompt, so that calls can be checked afterwards.
 */
#include "comm/AutoDownloadList.h"
#include "config/DevConfLst.h"
#include "core/UserPrompt.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// Logs of one group, newest last in the list; day d starts on 2012-05-(d+1).
QList<TLogLayout> ClosedLogs(int group, int count)
{
    QList<TLogLayout> layouts;
    for (int d = 0; d < count; ++d) {
        TLogLayout s;
        s.group = group;
        // The day is 1 + d, so count may go up to 31 before the date leaves May.
        s.start = EncodeDateTime(2012, 5, 1 + d, 10, 0, 0, 0);
        s.samplesPerPart = 5;
        layouts << s;
    }
    return layouts;
}

// Takes a log with a sample count above 0 as loaded, which works because the logs built here hold
// samples.
int CountWithDetails(const TGroupLogs* logs)
{
    int n = 0;
    for (const TGroupLog* l : *logs)
        n += l->MeasCount() > 0 ? 1 : 0;
    return n;
}

// A plan event list that records the state the device model leaves it in.
class TRecordingList : public IAutoDownloadList {
public:
    struct Ev { QString plan; bool running = false, paused = false; };
    QMap<QString, Ev> events;
    bool HasEvent(const QString& s) const override { return events.contains(s); }
    void CreateEvent(const QString& s) override { if (!events.contains(s)) events[s] = Ev(); }
    void RemoveEvent(const QString& s) override { events.remove(s); }
    // take() removes the old entry and returns it, so plan, running and paused state move to the
    // new name.
    void RenameEvent(const QString& o, const QString& n) override { events[n] = events.take(o); }
    // The [] operator adds a missing entry, so a plan, start or pause for an unknown name would
    // appear as an event; the queries use value(), which adds nothing.
    void SetPlan(const QString& s, const QString& p) override { events[s].plan = p; }
    bool IsRunning(const QString& s) const override { return events.value(s).running; }
    void Start(const QString& s) override { events[s].running = true; }
    bool IsPaused(const QString& s) const override { return events.value(s).paused; }
    void Pause(const QString& s) override { events[s].paused = true; }
    void Resume(const QString& s) override { events[s].paused = false; }
    void RecomputeAll() override {}
};

}  // namespace

TEST(Loader, PerGroupLimitLoadsNewestAndTenMorePerCall)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    const QList<TBuiltLog> built = dev.AddLogs(ClosedLogs(1, 15));
    dev.Register();

    QStringList before;
    TDevices devices(tmp.path());
    devices.OnBeforeGetLogDetails = [&](const TDetailsSender& s, TGroupLog* l) {
        EXPECT_EQ(s.kind, TDetailsSender::GroupList);
        before << l->LogName();
    };
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    ASSERT_EQ(devices.Count(), 1);
    TDevice* d = devices.Items(0);
    EXPECT_TRUE(d->HasLogs());
    ASSERT_EQ(d->Groups()->Count(), 1);
    const TGroupLogs* logs = d->Groups()->Items(0)->Logs();
    EXPECT_EQ(logs->Count(), 15);
    // A limit of 10 gives 11 logs with details: the newest, which is loaded in any case, and ten
    // more. The other 4 are listed with a sample count of 0.
    EXPECT_EQ(CountWithDetails(logs), 11);
    EXPECT_EQ(before.size(), 11);
    EXPECT_EQ(before.first(), built.last().name);  // newest first
    EXPECT_EQ(logs->Items(0)->MeasCount(), 5);
    for (int i = 11; i < 15; ++i)
        EXPECT_EQ(logs->Items(i)->MeasCount(), 0) << i;
    EXPECT_TRUE(devices.HasUncachedCheckedLogs());

    before.clear();
    // The second call goes on where the first stopped. Details loaded earlier stay, except that
    // the newest log is read again: 1 + 4 = 5 callbacks.
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    EXPECT_EQ(CountWithDetails(logs), 15);
    EXPECT_EQ(before.size(), 5);  // the newest again and the remaining 4
    EXPECT_FALSE(devices.HasUncachedCheckedLogs());

    d->SetDownloading(true);
    EXPECT_TRUE(devices.AnyDownloading());
    EXPECT_FALSE(devices.HasUncachedCheckedLogs());
}

TEST(Loader, UncheckedLogListedButNotLoadedUnlessNewest)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    const QList<TBuiltLog> built = dev.AddLogs(ClosedLogs(2, 3));
    dev.Register();
    {
        // the user unchecks the middle and the newest log
        TDevices devices(tmp.path());
        devices.LoadFromMainDB(0);
        // The edits are written to disk through SaveLog, log by log, because the tree loaded below
        // can learn of them only from the stored rows.
        TMainDBManager rows(tmp.path());
        const TGroupLogs* logs = devices.Items(0)->Groups()->Items(0)->Logs();
        for (const QString& name : {built[1].name, built[2].name}) {
            TGroupLog* l = logs->Find(name);
            ASSERT_TRUE(l);
            l->SetChecked(false);
            rows.SaveLog(l);
        }
    }
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    const TGroupLogs* logs = devices.Items(0)->Groups()->Items(0)->Logs();
    ASSERT_EQ(logs->Count(), 3);
    EXPECT_FALSE(logs->Find(built[1].name)->Checked());
    EXPECT_EQ(logs->Find(built[1].name)->MeasCount(), 0);
    EXPECT_EQ(logs->Find(built[0].name)->MeasCount(), 5);
    EXPECT_FALSE(logs->Find(built[2].name)->Checked());
    EXPECT_EQ(logs->Find(built[2].name)->MeasCount(), 5);  // the newest is always loaded
    // Checked and loaded are separate: only log 0 is checked, but logs 0 and 2 hold data, because
    // log 2 is the newest.
    EXPECT_EQ(logs->CountChecked(), 1);
    EXPECT_EQ(logs->CountWithData(), 2);
}

TEST(Loader, LogsThatLostTheirFilesAreDropped)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    const QList<TBuiltLog> built = dev.AddLogs(ClosedLogs(1, 3));
    dev.Register();
    {
        // a log name that is not of the log-name form never becomes a folder
        TSqlDb db(dev.MainLogDb());
        // The name starts with ../ and so would point outside the device folder. An open end date
        // is stored as the text 'NULL', not as an SQL null.
        db.Exec("insert into logs (group_num,log_name,start_date,end_date) values(1,'../g1_2012_05_09_10_00_00','2012-05-09 10:00:00.000','NULL')");
    }
    QFile::remove(QDir(built[1].dir).filePath("part0.db"));  // lost its parts
    QFile::remove(QDir(built[0].dir).filePath("log.db"));    // lost its log database
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    const TGroupLogs* logs = devices.Items(0)->Groups()->Items(0)->Logs();
    // Of four rows one is left: one has no parts, one no log database, one no usable name. The
    // load still returns 0, since a dropped log is no failure of the whole.
    ASSERT_EQ(logs->Count(), 1);
    EXPECT_EQ(logs->Items(0)->LogName(), built[2].name);
}

TEST(Loader, DevicesTableRules)
{
    TTestDir tmp;
    // two active rows with one serial number, an inactive device, a device without a folder
    TDeviceFolderBuilder a(tmp.path(), "111111111");
    a.AddLog(TLogLayout());
    a.Register();
    TDeviceRow second;
    second.name = "Second row";
    a.Register(second);
    TDeviceFolderBuilder b(tmp.path(), "222222222");
    b.AddLog(TLogLayout());
    b.Register();
    {
        TSqlDb db(tmp.file("main.db"));
        db.Exec("insert into Devices (SerialNo,Name,NetSrvAct) values('333333333','No folder',1)");
    }

    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    // Four rows make three devices, because the two rows of 111111111 share one.
    EXPECT_EQ(devices.Count(), 3);
    ASSERT_TRUE(devices.FindBySerial("111111111"));
    EXPECT_TRUE(devices.FindBySerial("111111111")->HasLogs());
    TDevice* c = devices.FindBySerial("333333333");
    ASSERT_TRUE(c);
    // A device without a folder stays in the list. It has no logs but NetSrvAct is set, which
    // gives state 1.
    EXPECT_FALSE(c->HasLogs());
    EXPECT_EQ(c->StateIndex(), 1);
    EXPECT_EQ(c->NetDLPlan(), "0 0 12 * * 5 *");  // no plan stored: the default

    TDevice* bDev = devices.FindBySerial("222222222");
    {
        TSqlDb db(tmp.file("main.db"));
        db.Exec("update Devices set Active=0 where SerialNo='222222222'");
    }
    // Clears the marks of the first load, so that Modified can only come from the device that
    // goes.
    devices.ResetModified(true);
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    EXPECT_EQ(devices.Count(), 2);
    EXPECT_FALSE(devices.FindBySerial("222222222"));
    EXPECT_TRUE(devices.Modified());
    EXPECT_EQ(bDev->SerialNo(), "222222222");  // a dropped device stays valid for whoever holds it
}

TEST(Loader, OldDevicesTableWithoutNewerColumns)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    dev.AddLog(TLogLayout());
    {
        TSqlDb db(tmp.file("main.db"));
        // NetSrvAct, NetCMAct and the download plan have no column in this table, so their values
        // checked below are defaults, while name, port and add time come from the row.
        db.Exec("CREATE TABLE Devices(DevID INTEGER PRIMARY KEY NOT NULL, SerialNo TEXT, Name TEXT, NetDomain TEXT, "
                "NetIP TEXT, NetPort INTEGER, MBID TEXT, MBAddr INTEGER, AddTime TEXT, DelTime TEXT, "
                "Checked INTEGER DEFAULT (1), Active INTEGER DEFAULT (1))");
        db.Exec("insert into Devices (SerialNo,Name,NetIP,NetPort,AddTime) values('123456789','Old one','10.1.1.1',81,"
                "'2011-02-03 04:05:06.000')");
    }
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    ASSERT_EQ(devices.Count(), 1);
    const TDevice* d = devices.Items(0);
    EXPECT_EQ(d->Name(), "Old one");
    EXPECT_EQ(d->NetPort(), 81);
    EXPECT_TRUE(d->NetCMAct());
    EXPECT_FALSE(d->NetSrvAct());
    EXPECT_EQ(d->NetDLPlan(), "0 0 12 * * 5 *");
    EXPECT_DOUBLE_EQ(d->AddTime(), EncodeDateTime(2011, 2, 3, 4, 5, 6, 0));
    EXPECT_TRUE(d->HasLogs());
}

TEST(Loader, LogDetailsFromLogDatabase)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    // logFinishedColumn 0 means finished even without an end date, while 1 leaves the decision to
    // the end date. The log_type values 0, 1 and 2 give lmUnactive, lmAlways and lmFromChannel; 5
    // is none of them.
    struct Case { int logFinishedColumn; bool finished; int logType; bool expectFinished; TLogMode mode; };
    const Case cases[] = {
        {0, false, 1, true, lmAlways},   // log_finished 0: finished
        {1, false, 2, false, lmFromChannel},  // 1: open until an end date shows
        {1, true, 5, true, lmAlways},    // end date present; log_type 5 keeps the default
        {-1, false, 0, false, lmUnactive},
    };
    QList<TLogLayout> layouts;
    for (int i = 0; i < 4; ++i) {
        TLogLayout s;
        s.group = i;  // one group each, so each log is its group's newest
        s.logFinishedColumn = cases[i].logFinishedColumn;
        s.finished = cases[i].finished;
        s.logType = cases[i].logType;
        s.channels = 3;
        s.parts = 3;
        s.step = 2.0;
        s.labelOn = "@1;Open";
        s.gsDesc = "Kettle";
        layouts << s;
    }
    layouts[0].logPeriod = 0;  // estimated from the samples
    dev.AddLogs(layouts);
    dev.Register();
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    const TGroups* groups = devices.Items(0)->Groups();
    ASSERT_EQ(groups->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const TGroupLog* log = groups->Items(i)->Logs()->Items(0);
        ASSERT_TRUE(log->GroupSettings()->Last()) << i;
        EXPECT_EQ(log->GroupSettings()->Last()->LogFinished(), cases[i].expectFinished) << i;
        EXPECT_EQ(log->GroupSettings()->Last()->LogMode(), cases[i].mode) << i;
        EXPECT_EQ(log->Channels()->Count(), 3);
        EXPECT_EQ(log->Channels()->Items(2)->ID(), 2);
        EXPECT_EQ(log->Channels()->Items(0)->LabelON(), "Open");
        EXPECT_EQ(log->Parts()->Count(), 2);  // the outer parts only
        EXPECT_EQ(log->MeasCount(), 30);
        EXPECT_EQ(log->LogDesc(), "Kettle");
        EXPECT_EQ(groups->Items(i)->Name(), QString("Group %1").arg(i));
    }
    const TGroupLog* first = groups->Items(0)->Logs()->Items(0);
    // The stored period is 0, so it is taken from the distance between samples, s.step = 2.0, and
    // the break time follows it.
    EXPECT_EQ(first->GroupSettings()->Last()->LogPeriod(), 2.0);
    EXPECT_EQ(first->LogBreakTime(), 2.0);
    EXPECT_EQ(groups->Items(3)->Logs()->Items(0)->LogBreakTime(), -1);  // inactive mode: no period
    // the description taken from the group settings was written back to the log list
    TSqlDb db(dev.MainLogDb(), TSqlDb::ReadOnly);
    EXPECT_EQ(db.Scalar("select descr from logs where group_num=0").toString(), "Kettle");
}

TEST(Loader, UserEditsOverrideDeviceValues)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123'456'7");  // quotes in a serial number stay data
    dev.AddLog(TLogLayout());
    dev.Register();
    {
        TDevices devices(tmp.path());
        devices.LoadFromMainDB(10);
        TGroup* g = devices.Items(0)->Groups()->Items(0);
        TGroupLog* log = g->Logs()->Items(0);
        // Group, channel and log are each saved by their own call after the edit; the tree loaded
        // below has to get the values from these rows.
        TMainDBManager rows(tmp.path());
        g->SetName("Edited group");
        g->SetCommonScale(cbChecked);
        rows.SaveGroup(g);
        log->Channels()->Items(1)->SetName("Flow");
        log->Channels()->Items(1)->SetChartColor(0xABCDEF);
        rows.SaveChannel(log->Channels()->Items(1));
        log->SetLogBreakTime(60);
        rows.SaveLog(log);
    }
    TDevices devices(tmp.path());
    devices.LoadFromMainDB(10);
    const TGroup* g = devices.Items(0)->Groups()->Items(0);
    const TGroupLog* log = g->Logs()->Items(0);
    EXPECT_EQ(g->Name(), "Edited group");
    EXPECT_EQ(g->CommonScale(), cbChecked);
    EXPECT_EQ(log->Channels()->Items(1)->Name(), "Flow");
    EXPECT_EQ(log->Channels()->Items(1)->ChartColor(), 0xABCDEFu);
    // Channel 0 was not edited and keeps the device's name, so an override counts for its own
    // channel only.
    EXPECT_EQ(log->Channels()->Items(0)->Name(), "Channel 1");
    EXPECT_EQ(log->LogBreakTime(), 60);
}

TEST(Device, UpdateScheduleDrivesThePlanEvent)
{
    // The list is declared before the devices that are given its address, so it is destroyed after
    // them.
    TRecordingList list;
    TDevices devices("/data", &list);
    TDevice* d = devices.FindOrCreate("123456789");
    d->SetChecked(true);
    d->SetNetSrvAct(true);
    d->UpdateSchedule();
    // Checked and NetSrvAct are not enough; the event appears only with NetAutoLDL as well.
    EXPECT_FALSE(list.HasEvent("123456789"));  // no automatic download
    d->SetNetAutoLDL(true);
    d->SetNetDLPlan("0 30 6 * * * *");
    d->UpdateSchedule();
    ASSERT_TRUE(list.HasEvent("123456789"));
    EXPECT_EQ(list.events["123456789"].plan, "0 30 6 * * * *");
    EXPECT_TRUE(list.events["123456789"].running);
    EXPECT_TRUE(list.events["123456789"].paused);  // not ready while loading
    // Until scheduling is marked ready, the event exists and runs but is held paused. The ready
    // mark is followed by another UpdateSchedule, and after it the event is no longer paused.
    devices.MarkAllSchedulingReady();
    d->UpdateSchedule();
    EXPECT_FALSE(list.events["123456789"].paused);

    // Changing the serial number renames the event, as events are keyed by it; no UpdateSchedule
    // is needed for that.
    d->SetSerialNo("987654321");
    EXPECT_FALSE(list.HasEvent("123456789"));
    EXPECT_TRUE(list.HasEvent("987654321"));
    // An unchecked device loses its event altogether instead of being paused. Checking it again
    // creates a new one, not paused, since the ready mark still holds.
    d->SetChecked(false);
    d->UpdateSchedule();
    EXPECT_TRUE(list.events.isEmpty());
    d->SetChecked(true);
    d->UpdateSchedule();
    EXPECT_FALSE(list.events["987654321"].paused);
}

TEST(Device, ReadIdentityAndProperties)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    struct Case { const char* port; int expected; };
    // The number is picked out of the text: "port 8080" gives 8080, a text without digits 0, and
    // one too large for an int falls back to 80.
    const Case cases[] = {{"port 8080", 8080}, {"none", 0}, {"99999999999999", 80}};
    for (const Case& c : cases) {
        dev.SetProperty("eth_port", c.port);
        TDevice d(dev.DeviceDir(), nullptr);
        d.ReadIdentity(dev.DeviceDir());
        EXPECT_EQ(d.DevicePort(), c.expected) << c.port;
        EXPECT_EQ(d.SerialNo(), "123456789");
        EXPECT_EQ(d.DeviceIP(), "192.168.1.10");
        EXPECT_EQ(d.ProposedName(), "Device 123456789");
    }
    dev.SetProperty("fw_version", "3.1", true);  // found in the device settings too
    TDevice d(dev.DeviceDir(), nullptr);
    EXPECT_EQ(d.ReadDeviceProperty("fw_version", dev.DeviceDir()), "3.1");
    EXPECT_EQ(d.ReadDeviceProperty("serial_no", dev.DeviceDir()), "123456789");
    EXPECT_EQ(d.ReadDeviceProperty("missing", dev.DeviceDir()), "");
    EXPECT_EQ(d.ReadDeviceProperty("eth_ip", ""), "");
}

namespace {
// Answers No or Cancel to questions without waiting, so a test cannot hang on a prompt, and keeps
// only the message texts.
class TRecordingPrompt : public IUserPrompt {
public:
    QStringList messages;
    void ShowMessage(const QString&, const QString& text, Icon) override { messages << text; }
    Answer AskYesNo(const QString&, const QString&, Icon, bool) override { return Answer::No; }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
};
// Installs the prompt for the life of the scope. The destructor takes it out again even when a
// failed ASSERT leaves the test early; otherwise the pointer handed to SetUserPrompt would outlive
// the object.
struct TPromptScope {
    TRecordingPrompt prompt;
    TPromptScope() { SetUserPrompt(&prompt); }
    ~TPromptScope() { SetUserPrompt(nullptr); }
};
}  // namespace

TEST(Loader, UnreadableFilesAreReported)
{
    TPromptScope scope;
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    const TBuiltLog log = dev.AddLog(TLogLayout());
    dev.Register();
    {
        QFile f(QDir(log.dir).filePath("log.db"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));  // not a database
    }
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    EXPECT_EQ(devices.Items(0)->Groups()->Count(), 0);  // the only log was dropped, and its group with it
    EXPECT_TRUE(devices.Items(0)->HasLogs());
    // One damaged log gives one message and is dropped, while the load as a whole still returns 0.
    ASSERT_EQ(scope.prompt.messages.size(), 1);
    EXPECT_TRUE(scope.prompt.messages[0].startsWith("Could not open \"")) << scope.prompt.messages[0].toStdString();

    // A plain file named "file" stands where a folder is needed, so file/bases cannot be created
    // and the load returns 1.
    QFile blocker(tmp.file("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TDevices nowhere(tmp.file("file/bases"));
    EXPECT_EQ(nowhere.LoadFromMainDB(10), 1);
    ASSERT_EQ(scope.prompt.messages.size(), 2);
    EXPECT_TRUE(scope.prompt.messages[1].startsWith("Could not create \""));
}

TEST(Loader, ReloadMarksOnlyWhatChanged)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    dev.AddLogs(ClosedLogs(1, 3));
    dev.Register();
    TDevices devices(tmp.path());
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    TDevice* d = devices.Items(0);
    devices.ResetModified(true);

    EXPECT_EQ(devices.ReloadDevice(d, 10), 0);
    EXPECT_FALSE(devices.IsModified(true));  // nothing new: the trees need no refresh

    TLogLayout newer;
    newer.group = 1;
    newer.start = EncodeDateTime(2012, 6, 1, 0, 0, 0, 0);
    newer.finished = false;
    // The log is added on disk behind the loaded tree, so only the reload can bring it in.
    const TBuiltLog added = dev.AddLog(newer);
    EXPECT_EQ(devices.ReloadDevice(d, 10), 0);
    EXPECT_TRUE(devices.IsModified(true));
    const TGroupLogs* logs = d->Groups()->Items(0)->Logs();
    ASSERT_EQ(logs->Count(), 4);
    const TGroupLog* log = logs->Find(added.name);
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->Modified());
    EXPECT_FALSE(log->LogFinished());
    // The name is rebuilt from group and start of the first log, day 0 of ClosedLogs. That log has
    // to stay unmarked while the new one is marked.
    EXPECT_FALSE(logs->Find(FixtureLogName(1, EncodeDateTime(2012, 5, 1, 10, 0, 0, 0)))->IsModified(true));
    EXPECT_EQ(devices.ReloadDevice(nullptr, 10), 1);
}

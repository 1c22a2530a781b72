/*
 * Builds small configuration trees in memory and checks the rules their items keep: what counts as
 * a change, how a locked list holds its marks back, how identity paths and folders are put
 * together, and what a getter falls back to. Trees grow through FindOrCreate, from devices over
 * groups and logs down to channels, because paths, folders and deep change queries depend on the
 * links between owner and item. Items made with a null owner, or with none, show what such calls
 * give where that chain ends.
 */
#include "config/DevConfLst.h"
#include <cmath>
#include <gtest/gtest.h>

// Change marks, locked sections and identity paths of the configuration tree.

TEST(CommonItem, SetterMarksOnlyOnChangeAndDeepReset)
{
    TDevices devices("/nonexistent");
    EXPECT_FALSE(devices.Modified());  // the root starts unmodified
    TDevice* d = devices.FindOrCreate("123456789");
    TGroup* g = d->Groups()->FindOrCreate(1);
    TGroupLog* log = g->Logs()->FindOrCreate("g1_2012_05_17_10_20_30");
    TChannel* ch = log->Channels()->FindOrCreate(3);
    EXPECT_TRUE(devices.IsModified(true));

    devices.ResetModified(true);
    EXPECT_FALSE(devices.IsModified(true));
    EXPECT_FALSE(ch->IsModified(false));

    ch->SetName(ch->Name());  // default name stored: counts as set
    // The first write can turn a computed default into a stored value, so its mark is cleared
    // before the same write is repeated. Only the repeat is a write without a change.
    ch->ResetModified(false);
    ch->SetName(ch->Name());
    ch->SetHiValue(ch->HiValue());
    log->SetLogBreakTime(log->LogBreakTime());
    EXPECT_FALSE(devices.IsModified(true));

    // One real change: the channel reports it itself, while its owners keep their own mark clear
    // and see it only when asked to search below.
    ch->SetHiValue(5.0);
    EXPECT_TRUE(ch->IsModified(false));
    EXPECT_FALSE(devices.IsModified(false));
    EXPECT_TRUE(devices.IsModified(true));  // found deep below
    EXPECT_TRUE(d->IsModified(true));
    EXPECT_FALSE(d->IsModified(false));
}

TEST(CommonItemList, LockedSectionsAndCommit)
{
    struct Case { bool commitAfterAdd; bool removeAfterCommit; bool expectModified; };
    const Case cases[] = {
        {false, false, true},  // locked, added, unlocked: modified
        {true, false, false},  // locked, added, committed, unlocked: not modified
        {true, true, true},    // a removal after the commit marks again
    };
    for (const Case& c : cases) {
        TGroupLogs logs("/dev", nullptr);
        logs.FindOrCreate("g1_2012_05_17_10_20_30");
        logs.ResetModified(false);
        logs.SetLocked(true);
        TGroupLog* l = logs.FindOrCreate("g1_2012_05_18_10_20_30");
        EXPECT_FALSE(logs.Modified());  // marks go to Pending while locked
        EXPECT_TRUE(logs.Pending());
        if (c.commitAfterAdd)
            logs.Commit();
        if (c.removeAfterCommit)
            logs.Remove(l);
        // Unlocking turns a pending mark into Modified. In case {true, false} the add sets
        // Pending, Commit settles it, and nothing is left to hand over; in {true, true} the
        // removal after Commit leaves a new mark, so the list ends up modified.
        logs.SetLocked(false);
        EXPECT_EQ(logs.Modified(), c.expectModified) << c.commitAfterAdd << c.removeAfterCommit;
        EXPECT_FALSE(logs.Pending());
    }
}

TEST(CommonItemList, DeleteMissingAndFindOrCreate)
{
    TGroups groups("/dev", nullptr);
    bool created = false;
    TGroup* g1 = groups.FindOrCreate(1, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(groups.FindOrCreate(1, &created), g1);
    EXPECT_FALSE(created);
    groups.FindOrCreate(2);
    groups.FindOrCreate(10);
    groups.ResetModified(false);
    // The argument names the keys to keep, as texts. From groups 1, 2 and 10 only 2 goes, and the
    // rest stay in list order, not in the order of the argument.
    groups.DeleteMissing({"10", "1"});
    ASSERT_EQ(groups.Count(), 2);
    EXPECT_EQ(groups.Items(0)->Num(), 1);
    EXPECT_EQ(groups.Items(1)->Num(), 10);
    EXPECT_TRUE(groups.Modified());
    // An empty list of keys means keep nothing, not keep everything.
    groups.DeleteMissing({});
    EXPECT_EQ(groups.Count(), 0);
}

TEST(CommonItem, StructPaths)
{
    TDevices devices("/data");
    TDevice* d = devices.FindOrCreate("123456789");
    TGroupLog* log = d->Groups()->FindOrCreate(1)->Logs()->FindOrCreate("g1_2012_05_17_10_20_30");
    TChannel* ch = log->Channels()->FindOrCreate(3);
    EXPECT_EQ(ch->StructPath(), "123456789>1>g1_2012_05_17_10_20_30>3");
    EXPECT_EQ(TChannel().StructPath(), "[ch-unknown]");
    TChannels orphan;  // a list without a log
    EXPECT_EQ(orphan.FindOrCreate(2)->StructPath(), "[ch-unknown]");
    // The folder is made of root, serial number and log name; unlike the path above, it leaves the
    // group out.
    EXPECT_EQ(log->DevLogConfDir(), "/data/123456789/g1_2012_05_17_10_20_30");
}

TEST(Device, SerialNumberMovesFoldersAndRejectsPaths)
{
    TDevices devices("/data");
    TDevice* d = devices.FindOrCreate("111111111");
    TGroupLog* log = d->Groups()->FindOrCreate(1)->Logs()->FindOrCreate("g1_2012_05_17_10_20_30");
    d->SetSerialNo("222222222");
    EXPECT_EQ(d->DeviceDir(), "/data/222222222");
    EXPECT_EQ(log->DevLogConfDir(), "/data/222222222/g1_2012_05_17_10_20_30");
    // None of these can name a folder directly below the root. An empty path, for the device and
    // for the log below it, is the sign that there is no folder.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:", "x*y"}) {
        d->SetSerialNo(bad);
        EXPECT_TRUE(d->DeviceDir().isEmpty()) << bad;
        EXPECT_TRUE(log->DevLogConfDir().isEmpty()) << bad;
    }
    // a log name without the log-name form never becomes a folder
    TGroupLog* odd = d->Groups()->FindOrCreate(2)->Logs()->FindOrCreate("../../etc");
    // A usable serial number comes first; after the loop the folder would be empty because of the
    // device, whatever the log is called.
    d->SetSerialNo("333333333");
    EXPECT_TRUE(odd->DevLogConfDir().isEmpty());
}

TEST(Device, StateIndexAndAssign)
{
    TDevices devices("/data");
    TDevice* d = devices.FindOrCreate("123456789");
    // The index is 2 for logs plus 1 for an active NetSrvAct, so logs without it give 2.
    const struct { bool logs, net; int index; } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    for (const auto& c : cases) {
        d->SetHasLogs(c.logs);
        d->SetNetSrvAct(c.net);
        EXPECT_EQ(d->StateIndex(), c.index);
    }
    d->SetName("Boiler");
    d->SetNetIP("10.0.0.5");
    d->SetNetPort(8080);
    d->SetNetAskDomain(true);
    d->SetNetDomain("rec.local");
    d->SetDownloading(true);
    TDevice copy("", nullptr);
    copy.Assign(d);
    // Assigning null must leave the copy alone; the checks below still read what the first Assign
    // brought.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.SerialNo(), "123456789");
    EXPECT_EQ(copy.Name(), "Boiler");
    EXPECT_EQ(copy.GetAddress(), "rec.local");
    EXPECT_EQ(copy.NetPort(), 8080);
    EXPECT_TRUE(copy.Downloading());
    EXPECT_TRUE(copy.HasLogs());
    EXPECT_EQ(copy.NetDLPlan(), "0 0 12 * * 5 *");
}

TEST(Channel, LabelsNamesColoursAndNumbers)
{
    TChannels list;
    TChannel* a = list.FindOrCreate(0);
    a->SetLabelON("@5;Open");
    a->SetLabelOFF("Shut");
    EXPECT_EQ(a->LabelON(), "Open");
    EXPECT_EQ(a->LabelOFF(), "Shut");
    EXPECT_EQ(a->Name(), "(Channel)");
    a->SetID(2);
    EXPECT_EQ(a->Name(), "(Channel 3)");
    EXPECT_EQ(a->SrcID(), 2);  // no stored source: the ID
    // palette by the owner's count at creation, colour values 0x00BBGGRR
    const quint32 expected[] = {0x0000FF, 0x008000, 0xFF0000, 0xFF00FF, 0x3399FF, 0x800080, 0x0000FF};
    // Six more channels join the first. The seventh is created at count 6 and gets the first
    // colour again, so the palette repeats after six entries.
    for (int i = 1; i < 7; ++i)
        list.FindOrCreate(i * 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.Items(i)->ChartColor(), expected[i]) << i;
    EXPECT_EQ(list.NumbersText(), "1, 3, 5, 7, 9, 11, 13");
    EXPECT_EQ(a->ChartMax(), 1.0);
    EXPECT_EQ(a->ChartMin(), 0.0);
}

TEST(Channel, AssignFromAndSyncFrom)
{
    TChannels src;
    for (int i = 0; i < 4; ++i) {
        TChannel* c = src.FindOrCreate(10 + i);
        c->SetID(i);
        c->SetName(QString("c%1").arg(i));
        c->SetChartColor(0x123456 + i);
    }
    TChannels dst;
    // The copies get new consecutive IDs while SrcID keeps the source's: channel c3 had ID 3, is
    // now ID 1, and is found again by source ID 3.
    dst.AssignFrom(&src, true, {1, 3});
    ASSERT_EQ(dst.Count(), 2);
    EXPECT_EQ(dst.Items(1)->Name(), "c3");
    EXPECT_EQ(dst.Items(1)->ID(), 1);
    EXPECT_EQ(dst.Items(1)->SrcID(), 3);
    EXPECT_EQ(dst.Items(1)->ChartColor(), 0x123459u);
    EXPECT_EQ(dst.IndexOfSrcID(3), 1);
    EXPECT_EQ(dst.IndexOfSrcID(0), -1);

    TChannels same;
    same.AssignFrom(&src, false);
    TChannel* keep = same.Items(2);
    src.Items(2)->SetName("renamed");
    // False means the items were kept, so pointers such as keep stay usable; after true they have
    // to be fetched again.
    EXPECT_FALSE(same.SyncFrom(&src));  // same IDs: assigned in place
    EXPECT_EQ(same.Items(2), keep);
    EXPECT_EQ(keep->Name(), "renamed");
    EXPECT_TRUE(dst.SyncFrom(&src));  // different count: copied anew
    EXPECT_EQ(dst.Count(), 4);
}

TEST(LogName, ConverterTexts)
{
    TLogNameConverter c("g12_2012_05_17_10_20_30");
    EXPECT_EQ(c.GroupNumText(), "12");
    EXPECT_EQ(c.DateText(), "120517");
    EXPECT_EQ(c.TimeText(), "102030");
    EXPECT_EQ(c.ShortName(), "12120517/102030");
    EXPECT_DOUBLE_EQ(c.ToDateTime(), EncodeDateTime(2012, 5, 17, 10, 20, 30, 0));
    EXPECT_EQ(TLogNameConverter("g0_2010_01_19_15_34_32").GroupNumText(), "0");
    EXPECT_TRUE(IsLogNameForm("g0_2010_01_19_15_34_32"));
    EXPECT_FALSE(IsLogNameForm("g0_2010_01_19_15_34_32/.."));
    EXPECT_FALSE(IsLogNameForm("x0_2010_01_19_15_34_32"));
}

TEST(Channel, ModeTexts)
{
    const struct { int mode; const char* text; } cases[] = {
        {0, "(inactive)"}, {1, "Hardware input"}, {7, "Profile/timer"}, {8, "Profile/timer (cycle counter)"},
        {9, "Data from other channel"}, {-1, "(unknown)"}, {10, "(undefined)"}, {-7, "(undefined)"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetModeText(c.mode), c.text) << c.mode;
    TChannel ch;
    ch.SetMode(3);
    EXPECT_EQ(ch.GetModeText(), "Modbus");
    EXPECT_EQ(ch.GetModeText(5), "Math function");
}

TEST(GroupLog, PeriodsFromGroupSettingsAndData)
{
    TGroupLog log("/dev", nullptr);
    EXPECT_EQ(log.LogPeriod(), -1);
    // With no period known, the bounds start at plus and minus infinity, so the first real period
    // replaces both in a comparison.
    EXPECT_TRUE(std::isinf(log.GetLogMinPeriod()) && log.GetLogMinPeriod() > 0);
    EXPECT_TRUE(std::isinf(log.GetLogMaxPeriod()) && log.GetLogMaxPeriod() < 0);
    TGroupSettings* gs = log.GroupSettings()->FindOrCreate(1.0);
    gs->SetLogPeriod(1.0);
    gs->SetLogPeriodAlt(3.0);
    EXPECT_EQ(log.LogPeriod(), 1.0);
    EXPECT_EQ(log.LogPeriodAlt(), -1);  // lmAlways has no alternative period
    log.SetLogMinPeriodFromData(0.5);
    log.SetLogMaxPeriodFromData(2.0);
    // The settings' period of 1.0 lies inside the range taken from the data, 0.5 to 2.0. The
    // alternative 3.0 does not count yet; it raises the maximum once the mode uses it.
    EXPECT_EQ(log.GetLogMinPeriod(), 0.5);
    EXPECT_EQ(log.GetLogMaxPeriod(), 2.0);
    gs->SetLogMode(lmFromChannel);
    gs->SetChanAltTrigger(2);
    // A trigger of -1 switches off the period it belongs to: here the base period, while the
    // trigger set to 2 keeps the alternative one alive.
    gs->SetChanBaseTrigger(-1);
    EXPECT_EQ(log.LogPeriod(), -1);
    EXPECT_EQ(log.LogPeriodAlt(), 3.0);
    EXPECT_EQ(log.GetLogMaxPeriod(), 3.0);
    gs->SetLogMode(lmUnactive);
    EXPECT_EQ(log.LogPeriodAlt(), -1);
}

TEST(Parts, StartDateEqualToEndDateIsStoredAndOrderKept)
{
    TParts parts;
    TPartInfo* p = parts.FindOrCreate(6);
    p->SetEndDate(5.0);
    p->SetStartDate(4.0);
    // Equal dates are allowed. A setter that took only starts before the end would leave 4.0 here.
    p->SetStartDate(5.0);
    EXPECT_EQ(p->StartDate(), 5.0);
    parts.FindOrCreate(0);
    parts.FindOrCreate(3);
    EXPECT_EQ(parts.First()->PartNumber(), 0);
    EXPECT_EQ(parts.Items(1)->PartNumber(), 3);
    EXPECT_EQ(parts.Last()->PartNumber(), 6);
    EXPECT_EQ(p->SampleCount(), 0);
    p->SetFirstID(11);
    p->SetLastID(20);
    EXPECT_EQ(p->SampleCount(), 10);
}

TEST(Group, NameFallsBackToLastLogSettings)
{
    TGroup g("/dev", nullptr);
    EXPECT_EQ(g.Name(), "[Error name!]");
    EXPECT_EQ(g.Desc(), "[Error description!]");
    TGroupLog* l = g.Logs()->FindOrCreate("g1_2012_05_17_10_20_30");
    TGroupSettings* gs = l->GroupSettings()->FindOrCreate(1.0);
    gs->SetName("Boiler room");
    gs->SetDesc("Temperatures");
    EXPECT_EQ(g.Name(), "Boiler room");
    EXPECT_EQ(g.Desc(), "Temperatures");
    g.SetName("Mine");
    EXPECT_EQ(g.Name(), "Mine");
    // a log's common scale follows the group unless it is grayed
    l->SetCommonScale(true);
    EXPECT_TRUE(l->CommonScale());
    // The group's setting hides the log's own one without overwriting it: CommonScale gives the
    // group's value, GetLogCommonScale the stored true.
    g.SetCommonScale(cbUnchecked);
    EXPECT_FALSE(l->CommonScale());
    EXPECT_TRUE(l->GetLogCommonScale());
}

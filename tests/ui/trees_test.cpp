// The tree operators on the configuration model: captions, order, check boxes, partial
// re-rendering, the log filter and the reference tree.
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <QToolTip>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {
// Omitted hour and minute mean midnight, so T(2024, 3, 8) is the very start of 8 March. A plain 0
// in place of a T(...) value stands for "no time" in these tests, for example for a log that is
// still running.
TDateTime T(int y, int mo, int d, int h = 0, int mi = 0) { return EncodeDateTime(y, mo, d, h, mi, 0, 0); }

// An in-memory configuration: two checked devices with local data and one without.
struct TModel {
    // Members are built in the order they are declared and destroyed in reverse. dir has to stay
    // above devices, because devices takes its path and must not outlive the folder.
    TTestDir dir;
    TDevices devices{dir.path()};

    // Devices are found by serial number, so a second call with the same serial changes the
    // existing one. They start checked, and a test that needs an unchecked device clears that
    // afterwards. devId decides the place in the trees, not the order of the calls.
    TDevice* AddDevice(const QString& serial, int devId, bool hasLogs = true)
    {
        TDevice* d = devices.FindOrCreate(serial);
        d->SetDevID(devId);
        d->SetName(QStringLiteral("Device ") + serial);
        d->SetChecked(true);
        d->SetHasLogs(hasLogs);
        return d;
    }
    // An end of 0 makes a running log. samples decides whether the log counts as cached, which
    // drives its colour, its hint and the group's count. The list keeps the log, and callers get a
    // plain pointer that is dead once the log is deleted from the list.
    static TGroupLog* AddLog(TGroup* g, TDateTime start, TDateTime end, const QString& desc, bool samples)
    {
        // The name is the key for FindOrCreate and comes from the group number and the start time.
        // Give the logs of one group different starts, or two calls may end up with the same log.
        const QString name = FixtureLogName(g->Num(), start);
        TGroupLog* l = g->Logs()->FindOrCreate(name);
        l->SetCreatedLogTime(start);
        // For a running log neither the finish time nor the finished flag is touched, so it keeps
        // the state of a new log.
        if (end != 0) {
            l->SetFinishedLogTime(end);
            l->SetLogFinished(true);
        }
        l->SetLogDesc(desc);
        // Channel numbers start at 0, while names and captions count from 1. Only channel 0 gets a
        // unit, so one log covers a caption with a unit and one without.
        for (int k = 0; k < 2; ++k) {
            TChannel* c = l->Channels()->FindOrCreate(k);
            c->SetName(QStringLiteral("Ch %1").arg(k + 1));
            c->SetValueUnit(k == 0 ? QStringLiteral("bar") : QString());
        }
        // One part with IDs 1 to 100 makes the log cached and gives the 100 samples that the log
        // hint reports. Without a part the log has no samples.
        if (samples) {
            TPartInfo* p = l->Parts()->FindOrCreate(0);
            p->SetFirstID(1);
            p->SetLastID(100);
            p->SetFirstTime(start);
            // A running log has no end to use, so its last sample is put slightly after its start.
            // Storing the 0 would place the last sample before the first one.
            p->SetLastTime(end != 0 ? end : start + 0.01);
        }
        return l;
    }
};

// Both trees of the program over one configuration. The views are declared before vis, so vis goes
// first on destruction and never holds pointers to dead views. The device list passed in has to
// outlive this object.
struct TTrees {
    TTreeView devTree, repTree;
    std::unique_ptr<TVisDevLists> vis;
    explicit TTrees(TDevices* devices)
    {
        devTree.setObjectName(QStringLiteral("treeDevDevices"));
        repTree.setObjectName(QStringLiteral("treeRepDevices"));
        vis = std::make_unique<TVisDevLists>(devices, &devTree, &repTree);
    }
    TDevTreeOperator* Rep() const { return vis->RepOperator(); }
    // Asking for this operator builds a device tree whose building was deferred. A test that
    // checks that the tree is still unbuilt must therefore look at devTree.model() and not call
    // Dev().
    TDevTreeOperator* Dev() const { return vis->DevOperator(); }
};

// The log items under a group item, top to bottom, as log names.
QStringList LogOrder(TDevTreeOperator* op, const TGroup* g)
{
    QStringList names;
    // A group without an item gives null here. The loop condition tests for that, so the result is
    // then an empty list and not a crash.
    QStandardItem* gi = op->ItemOf(g);
    for (int i = 0; gi && i < gi->rowCount(); ++i)
        names << static_cast<TGroupLog*>(TDevTreeOperator::ObjectOf(gi->child(i)))->LogName();
    return names;
}
}  // namespace

// The captions are compared as whole strings, so a changed tag, blank or colour in them shows up
// here.
TEST(TreeTexts, CaptionsUseTheFixedPiecesAndEscapeFreeTexts)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("S1"), 1);
    // The name holds the three characters that would break the HTML of a caption if they were not
    // escaped.
    d->SetName(QStringLiteral("Boiler <A&B>"));
    TGroup* g = d->Groups()->FindOrCreate(2);
    g->SetName(QStringLiteral("Pressures"));
    TGroupLog* done = TModel::AddLog(g, T(2024, 3, 8, 10), T(2024, 3, 9, 12), QStringLiteral("pump test"), true);
    // A description of blanks has to count as none, so the caption of this log must not contain an
    // empty description line.
    TGroupLog* running = TModel::AddLog(g, T(2024, 3, 11, 8), 0, QStringLiteral("  "), false);

    EXPECT_EQ(DeviceCaption(d), QStringLiteral("<html><b>Boiler &lt;A&amp;B&gt;</b>"));
    // The group was created as number 2 and is shown as 3, since captions count from 1.
    EXPECT_EQ(GroupCaption(g), QStringLiteral("<html><i>Pressures</i> <font color=\"gray\">(3)</font>"));
    EXPECT_EQ(ChannelCaption(done->Channels()->Items(0)), QStringLiteral("<html>Ch 1 [bar] <font color=\"gray\">(1)</font>"));
    // Channel 1 has an empty unit, so the square brackets disappear along with it.
    EXPECT_EQ(ChannelCaption(done->Channels()->Items(1)), QStringLiteral("<html>Ch 2 <font color=\"gray\">(2)</font>"));

    // The short name is read from the log and not written out, so this test checks the markup
    // around the name and not how the name is formed.
    const QString shortDone = done->ShortName();
    // The pieces come in a fixed order: title, description, start in green, end in red. With "en"
    // the font tags carry a size attribute.
    EXPECT_EQ(LogCaption(done, QStringLiteral("en")),
              QStringLiteral("<html><font size=\"-1\"><b>Log ") + shortDone +
                  QStringLiteral("</b></font><font color=\"black\" size=\"-1\"><br></font><font color=\"navy\" "
                                 "size=\"-1\">pump test</font><br>&nbsp;<font size=\"-1\" color=\"green\">2024-03-08 "
                                 "10:00:00</font><br>&nbsp;<font size=\"-1\" color=\"red\">2024-03-09 12:00:00</font>"));
    // Not cached, unfinished, blank description; "zh" drops the size attribute.
    EXPECT_EQ(LogCaption(running, QStringLiteral("zh")),
              QStringLiteral("<html><font ><b>Log ") + running->ShortName() +
                  QStringLiteral("</b></font><br>&nbsp;<font  color=\"#acacac\">2024-03-11 08:00:00</font>"));
}

TEST(TreeTexts, HintsFollowTheObjectState)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("S1"), 1);
    TGroup* g = d->Groups()->FindOrCreate(0);
    g->SetDesc(QStringLiteral("boiler room"));
    TGroupLog* cached = TModel::AddLog(g, T(2024, 3, 8), T(2024, 3, 9), QString(), true);
    // This log is unchecked and has no samples, so it counts towards all logs but not towards the
    // visible or cached ones. That gives the 2, 1 and 1 in the group hint below.
    TModel::AddLog(g, T(2024, 3, 10), T(2024, 3, 11), QString(), false)->SetChecked(false);

    EXPECT_EQ(GroupHint(g), QStringLiteral("<html><u>Description</u>: boiler room<br><u>Number of all logs</u>: 2<br>"
                                           "<u>Number of visible logs</u>: 1<br><u>Number of cached logs</u>: 1<br>"));
    // Without samples there is nothing to report yet, so the hint is just the invitation to click.
    EXPECT_EQ(LogHint(g->Logs()->Items(1)), QStringLiteral("<html><font color=\"grey\">Click to get more information...</font>"));
    const QString h = LogHint(cached);
    // IDs 1 to 100 make 100 samples, and midnight of 8 March to midnight of 9 March makes one day.
    EXPECT_TRUE(h.startsWith(QStringLiteral("<html><u>Samples</u>: 100 (1d)<br><u>First sample</u>: "))) << h.toStdString();
    // Channels 0 and 1 are listed by their shown numbers, 1 and 2.
    EXPECT_TRUE(h.endsWith(QStringLiteral("<u>Channels</u>: 1, 2<br>"))) << h.toStdString();

    d->SetNetSrvAct(true);
    d->SetNetIP(QStringLiteral("10.0.0.5"));
    d->SetNetPort(8080);
    d->SetNetAutoLDL(true);
    // The second argument is the time of the next download. With automatic download on, 0 is shown
    // as "soon", and a real time is printed to the minute, as the third check shows.
    const QString dh = DeviceHint(d, 0);
    EXPECT_TRUE(dh.contains(QStringLiteral("<br><u>Net addr</u>: 10.0.0.5:8080"))) << dh.toStdString();
    EXPECT_TRUE(dh.endsWith(QStringLiteral("<br><u>Next download time</u>: soon")));
    EXPECT_TRUE(DeviceHint(d, T(2024, 5, 1, 12, 30)).endsWith(QStringLiteral("</u>: 2024-05-01 12:30")));
    d->SetHasLogs(false);
    // The whole text is compared on purpose: once the device has no logs, the network lines set up
    // above must be gone from the hint as well.
    EXPECT_EQ(DeviceHint(d, 0), QStringLiteral("<html><br><i><font color=\"gray\">No measurements</font></i>"));
}

TEST(TreeTexts, ReferenceWithoutNameShowsRefAndItsCreationTime)
{
    TRefTreeEntry r;
    r.FileName = QStringLiteral("ref_1.db");
    // A name made of blanks counts as missing, so the title falls back to "Ref" and the creation
    // time.
    r.Name = QStringLiteral("   ");
    r.CreationTime = T(2024, 1, 2, 3, 4);
    r.StartTime = T(2024, 1, 1);
    r.EndTime = T(2024, 1, 2);
    r.Description = QStringLiteral("line one\nline two");
    EXPECT_EQ(RefTitle(r), QStringLiteral("Ref 2024-01-02 03:04:00"));
    // The times in the caption are the start and end of the reference. The creation time appears
    // here only because it replaces the missing name in the title.
    EXPECT_EQ(RefCaption(r, QStringLiteral("en")),
              QStringLiteral("<html><font size=\"-1\"><b>Ref 2024-01-02 03:04:00</b></font><br>&nbsp;<font size=\"-1\" "
                             "color=\"green\">2024-01-01 00:00:00<font color=\"black\">&nbsp;&#247;&nbsp;</font><font "
                             "color=\"red\">2024-01-02 00:00:00</font></font>"));
    // Hints are HTML, where a plain line break would be lost, so the description's newline has to
    // become a br tag.
    EXPECT_TRUE(RefHint(r, QStringLiteral("en")).endsWith(QStringLiteral(" color=\"navy\">line one<br>line two</font>")));
}

TEST(DevTreeOperator, ShowsWhatEachTreeShowsInItsOrder)
{
    TModel m;
    // The devices are added with the IDs 7, 3, 9 and 1, so the order of creation differs from the
    // order by DevID and the two cannot be confused.
    TDevice* d2 = m.AddDevice(QStringLiteral("S2"), 7);
    TDevice* d1 = m.AddDevice(QStringLiteral("S1"), 3);
    TDevice* empty = m.AddDevice(QStringLiteral("S3"), 9, false);
    m.AddDevice(QStringLiteral("S4"), 1)->SetChecked(false);
    TGroup* g = d1->Groups()->FindOrCreate(1);
    TModel::AddLog(g, T(2024, 3, 1), T(2024, 3, 2), QString(), true);
    // The logs are added for 1, 5 and 3 March. Newest first must give 5, 3, 1, which is neither
    // the order of adding nor its reverse.
    TGroupLog* newest = TModel::AddLog(g, T(2024, 3, 5), T(2024, 3, 6), QString(), false);
    TGroupLog* middle = TModel::AddLog(g, T(2024, 3, 3), T(2024, 3, 4), QString(), false);
    TModel::AddLog(d1->Groups()->FindOrCreate(0), T(2024, 2, 1), 0, QString(), true);
    d1->Groups()->FindOrCreate(5);  // a group without logs
    TModel::AddLog(d2->Groups()->FindOrCreate(0), T(2024, 1, 1), 0, QString(), true);

    TTrees t(&m.devices);
    // Mode 2 renders new and changed objects. On this first call there are no items yet, so
    // everything shown is created.
    t.vis->RebuildTrees(2);

    // Devices by DevID; the log tree leaves out the unchecked one.
    auto topSerials = [](TDevTreeOperator* op) {
        QStringList s;
        for (int i = 0; i < op->Model()->rowCount(); ++i)
            s << static_cast<TDevice*>(TDevTreeOperator::ObjectOf(op->Model()->item(i)))->SerialNo();
        return s;
    };
    // By DevID the order is S4 (1), S1 (3), S2 (7), S3 (9). S4 is unchecked and so is missing
    // here, while the device tree below still lists it, which lets the user check it again.
    EXPECT_EQ(topSerials(t.Rep()), (QStringList{"S1", "S2", "S3"}));
    EXPECT_EQ(topSerials(t.Dev()), (QStringList{"S4", "S1", "S2", "S3"}));
    // Groups by number, the group without logs is not shown; logs newest first.
    QStandardItem* d1Item = t.Rep()->ItemOf(d1);
    // Three groups exist, but number 5 has no logs, which leaves groups 0 and 1. This has to stop
    // the test on failure, as child(0) is used next.
    ASSERT_EQ(d1Item->rowCount(), 2);
    EXPECT_EQ(TDevTreeOperator::ObjectOf(d1Item->child(0)), d1->Groups()->Find(0));
    EXPECT_EQ(t.Rep()->ItemOf(d1->Groups()->Find(5)), nullptr);
    EXPECT_EQ(LogOrder(t.Rep(), g).first(), newest->LogName());
    EXPECT_EQ(LogOrder(t.Rep(), g).at(1), middle->LogName());
    // A device without local data has no children and grey text.
    EXPECT_EQ(t.Rep()->ItemOf(empty)->rowCount(), 0);
    EXPECT_EQ(t.Rep()->ItemOf(empty)->foreground().color(), QColor(0x80, 0x80, 0x80));
    // Channels and check boxes in the device tree only.
    EXPECT_EQ(t.Dev()->ItemOf(newest)->rowCount(), 2);
    EXPECT_EQ(t.Rep()->ItemOf(newest)->rowCount(), 0);
    EXPECT_TRUE(t.Dev()->ItemOf(newest)->isCheckable());
    EXPECT_FALSE(t.Rep()->ItemOf(newest)->isCheckable());
    // Hints only in the log tree, built when asked.
    const QModelIndex ni = t.Rep()->ItemOf(newest)->index();
    // The hint is read through the model's tooltip role, the way a view asks for it, and must
    // match a direct call of LogHint.
    EXPECT_EQ(ni.data(Qt::ToolTipRole).toString(), LogHint(newest));
    EXPECT_FALSE(t.Dev()->ItemOf(newest)->index().data(Qt::ToolTipRole).isValid());
    // Grey for logs without samples, purple with.
    EXPECT_EQ(t.Rep()->ItemOf(newest)->foreground().color(), QColor(0x80, 0x80, 0x80));
    // Items(0) is the log of 1 March, the one log of this group that was given samples.
    EXPECT_EQ(t.Rep()->ItemOf(g->Logs()->Items(0))->foreground().color(), QColor(0x80, 0x00, 0x80));
}

TEST(DevTreeOperator, RebuildTouchesOnlyChangedObjects)
{
    TModel m;
    TDevice* a = m.AddDevice(QStringLiteral("A"), 1);
    TDevice* b = m.AddDevice(QStringLiteral("B"), 2);
    for (TDevice* d : {a, b})
        for (int i = 0; i < 3; ++i)
            TModel::AddLog(d->Groups()->FindOrCreate(0), T(2024, 3, 1 + i), T(2024, 3, 2 + i), QString(), true);
    TTrees t(&m.devices);
    t.vis->RebuildTrees(2);
    // Clearing the change flags makes the present state the baseline. Without this the next
    // rebuild would still see the new devices and logs as changed.
    m.devices.ResetModified(true);

    QMap<QString, int> renders;
    // Connected after the first build, so the initial rendering is not counted. Renders are kept
    // by structure path, and value() gives 0 for a path that was never rendered, which the checks
    // below rely on.
    QObject::connect(t.Rep(), &TDevTreeOperator::ItemRendered, [&](TCommonItem* o) { ++renders[o->StructPath()]; });
    t.vis->RebuildTrees(2);
    EXPECT_TRUE(renders.isEmpty()) << "nothing changed, nothing re-rendered";

    a->SetName(QStringLiteral("Renamed"));
    // The change is made in the middle log of the other device, so its neighbour, Items(0), can
    // prove that the rendering stays limited to that one log.
    TGroupLog* bLog = b->Groups()->First()->Logs()->Items(1);
    bLog->SetLogDesc(QStringLiteral("new text"));
    t.vis->RebuildTrees(2);
    EXPECT_EQ(renders.value(QStringLiteral("A")), 1);
    EXPECT_EQ(t.Rep()->ItemOf(a)->text(), QStringLiteral("<html><b>Renamed</b>"));
    EXPECT_EQ(renders.value(bLog->StructPath()), 1);
    EXPECT_TRUE(t.Rep()->ItemOf(bLog)->text().contains(QStringLiteral("new text")));
    for (TGroupLog* l : *a->Groups()->First()->Logs())
        EXPECT_EQ(renders.value(l->StructPath()), 0) << "unchanged log of a changed device";
    EXPECT_EQ(renders.value(b->Groups()->First()->Logs()->Items(0)->StructPath()), 0);

    // A dropped log leaves with the next prune; mode 1 re-renders every log.
    TGroup* ag = a->Groups()->First();
    // The path is copied before the log is deleted. Afterwards the object is gone, and the path is
    // the one way left to ask for its item.
    const QString gone = ag->Logs()->Items(0)->StructPath();
    ag->Logs()->Delete(0);
    t.vis->RebuildTrees(2);
    EXPECT_EQ(t.Rep()->ItemByPath(gone), nullptr);
    EXPECT_EQ(t.Rep()->ItemOf(ag)->rowCount(), 2);
    renders.clear();
    // Called on the operator of the log tree directly, since the counter is connected to that
    // operator.
    t.Rep()->Rebuild(1);
    // Device A has two logs left and B has three, which makes five paths. A device or group
    // rendered as well would raise the number.
    EXPECT_EQ(renders.size(), 5);
}

TEST(DevTreeOperator, UncheckedLogLeavesTheLogTreeOnly)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("S1"), 1);
    TGroupLog* l = TModel::AddLog(d->Groups()->FindOrCreate(0), T(2024, 3, 1), T(2024, 3, 2), QString(), true);
    TModel::AddLog(d->Groups()->FindOrCreate(0), T(2024, 3, 3), T(2024, 3, 4), QString(), true);
    TTrees t(&m.devices);
    t.vis->RebuildTrees(2);
    // Created after the first build, so the spy counts what the check box causes and nothing from
    // the setup.
    QSignalSpy changed(t.vis.get(), &TVisDevLists::CheckChanged);

    // The user clears the log's check box in the device tree.
    QStandardItem* devItem = t.Dev()->ItemOf(l);
    // Writing the check state role to the model is what a click in the view does. The change goes
    // from the item to the log object, and from there to the other tree.
    ASSERT_TRUE(t.Dev()->Model()->setData(devItem->index(), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(l->Checked());
    // One click must give one signal, even though the log tree is updated along with it.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(t.Rep()->ItemOf(l), nullptr);
    // The item stays in the device tree. If it left there too, the user could never check the log
    // again.
    EXPECT_NE(t.Dev()->ItemOf(l), nullptr);
    EXPECT_EQ(t.Rep()->ItemOf(l->ParentGroup())->rowCount(), 1);

    // Checked again: back in its place (newest first, so second).
    t.Dev()->Model()->setData(t.Dev()->ItemOf(l)->index(), Qt::Checked, Qt::CheckStateRole);
    ASSERT_NE(t.Rep()->ItemOf(l), nullptr);
    // The log of 3 March takes row 0, so the one of 1 March returns to row 1 and is not simply
    // added at the top.
    EXPECT_EQ(t.Rep()->ItemOf(l)->row(), 1);

    // An unchecked device leaves the log tree with all its items.
    t.Dev()->Model()->setData(t.Dev()->ItemOf(d)->index(), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(t.Rep()->Model()->rowCount(), 0);
    // The lookup of a log below the removed device must give null too, so that no entry for a
    // deleted item is left behind.
    EXPECT_EQ(t.Rep()->ItemOf(l), nullptr);
    EXPECT_EQ(t.Dev()->Model()->rowCount(), 1);
}

TEST(DevTreeOperator, ChangedSerialGetsANewItemAndTheOldOneIsPruned)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("OLD"), 1);
    TModel::AddLog(d->Groups()->FindOrCreate(0), T(2024, 3, 1), 0, QString(), true);
    TTrees t(&m.devices);
    t.vis->RebuildTrees(2);
    // The serial number is the first piece of the structure path, so the same device object now
    // has another path and no longer matches its old item.
    d->SetSerialNo(QStringLiteral("NEW"));
    t.vis->RebuildTrees(2);
    EXPECT_EQ(t.Rep()->ItemByPath(QStringLiteral("OLD")), nullptr);
    ASSERT_NE(t.Rep()->ItemByPath(QStringLiteral("NEW")), nullptr);
    EXPECT_EQ(t.Rep()->Model()->rowCount(), 1);
    // Path pieces are separated by '>'. Taking the first piece of a log's path shows that the
    // items below the device were rebuilt with the new serial as well.
    EXPECT_EQ(t.Rep()->ItemOf(d)->child(0)->child(0)->data(TreePathRole).toString().section('>', 0, 0),
              QStringLiteral("NEW"));
}

TEST(DevTreeOperator, DeferredDeviceTreeIsBuiltWhenShownWithEveryChangeBeforeIt)
{
    TModel m;
    TDevice* a = m.AddDevice(QStringLiteral("A"), 1);
    TGroup* g = a->Groups()->FindOrCreate(0);
    for (int i = 0; i < 3; ++i)
        TModel::AddLog(g, T(2024, 3, 1 + i), T(2024, 3, 2 + i), QString(), true);
    TTrees t(&m.devices);
    // Set before the first rebuild, so that rebuild fills the log tree and merely leaves the
    // device tree pending.
    t.vis->SetDevTreeDeferred(true);
    t.vis->RebuildTrees(2);
    // The flags are cleared although the device tree has seen none of this. Building it later
    // therefore cannot depend on change flags and has to take in the whole configuration.
    m.devices.ResetModified(true);
    EXPECT_TRUE(t.vis->DevTreePending());
    // The model is read from the view, because going through Dev() would build the tree and spoil
    // the check.
    EXPECT_EQ(t.devTree.model()->rowCount(), 0);
    EXPECT_EQ(t.Rep()->ItemOf(g)->rowCount(), 3);

    // Changes before the page is shown: a renamed device, a dropped log (its object freed) and
    // a new one, refreshed and rebuilt with the change flags reset afterwards.
    a->SetName(QStringLiteral("Renamed"));
    const QString gone = g->Logs()->Items(0)->StructPath();
    // The device tree must not have kept a pointer to this log from the deferred rebuild, as it
    // would point to a freed object when the tree is built.
    g->Logs()->Delete(0);
    TGroupLog* added = TModel::AddLog(g, T(2024, 4, 1), T(2024, 4, 2), QStringLiteral("late"), false);
    t.vis->RefreshDevice(a, true);
    t.vis->RebuildTrees(2);
    m.devices.ResetModified(true);
    EXPECT_TRUE(t.vis->DevTreePending());
    EXPECT_EQ(t.devTree.model()->rowCount(), 0);

    // Showing the view is what triggers the build. The checks after it need no further rebuild
    // call.
    t.devTree.show();
    EXPECT_FALSE(t.vis->DevTreePending());
    ASSERT_EQ(t.devTree.model()->rowCount(), 1);
    TDevTreeOperator* dev = t.Dev();
    EXPECT_EQ(dev->ItemOf(a)->text(), QStringLiteral("<html><b>Renamed</b>"));
    EXPECT_EQ(dev->ItemByPath(gone), nullptr);
    ASSERT_NE(dev->ItemOf(added), nullptr);
    EXPECT_EQ(dev->ItemOf(added)->rowCount(), 2) << "its channels";
    // Three logs, less the dropped one, plus the added one make three again.
    EXPECT_EQ(dev->ItemOf(g)->rowCount(), 3);

    // Built once, it follows refreshes as before.
    a->SetName(QStringLiteral("Again"));
    // A refresh of this one device is enough to update the caption, without a call of
    // RebuildTrees.
    t.vis->RefreshDevice(a, false);
    EXPECT_EQ(dev->ItemOf(a)->text(), QStringLiteral("<html><b>Again</b>"));

    // Asking for the operator (selecting an item from another page) builds it too.
    TTrees t2(&m.devices);
    t2.vis->SetDevTreeDeferred(true);
    t2.vis->RebuildTrees(2);
    EXPECT_TRUE(t2.vis->DevTreePending());
    // The view of t2 is never shown. Calling Dev() builds the tree first, so SelectItem already
    // finds the item of the log.
    EXPECT_TRUE(t2.Dev()->SelectItem(added));
    EXPECT_FALSE(t2.vis->DevTreePending());
}

TEST(DevTreeOperator, FilterLogsByTextAndTimes)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("S1"), 1);
    TDevice* other = m.AddDevice(QStringLiteral("S2"), 2);
    TGroup* g = d->Groups()->FindOrCreate(0);
    TGroupLog* pump = TModel::AddLog(g, T(2024, 3, 1), T(2024, 3, 9), QStringLiteral("Main PUMP run"), true);
    TGroupLog* valve = TModel::AddLog(g, T(2024, 3, 10), T(2024, 3, 12), QStringLiteral("valve test"), true);
    TGroupLog* running = TModel::AddLog(g, T(2024, 3, 11), 0, QStringLiteral("boiler"), true);
    TModel::AddLog(other->Groups()->FindOrCreate(0), T(2024, 3, 2), T(2024, 3, 3), QStringLiteral("fan"), true);
    TTrees t(&m.devices);
    t.vis->RebuildTrees(2);
    TDevTreeOperator* op = t.Rep();
    // Filtering hides rows and leaves the items in place, so ItemOf still finds them. Top-level
    // items have no parent, and for them the view expects an invalid index.
    auto hidden = [&](const TCommonItem* o) {
        QStandardItem* it = op->ItemOf(o);
        return t.repTree.isRowHidden(it->row(), it->parent() ? it->parent()->index() : QModelIndex());
    };

    // A start or end of 0 sets no limit. count is the number of logs that pass in the whole tree.
    // For example, a start of 10 March hides the logs that ended on 9 and 3 March; valve and the
    // running log, which has no end, remain, so the count is 2.
    struct Case {
        const char* text;
        TDateTime start, end;
        int count;
        bool pumpShown, valveShown, runningShown, otherShown;
    } cases[] = {
        {"pump|valve", 0, 0, 2, true, true, false, false},
        {"", T(2024, 3, 10), 0, 2, false, true, true, false},   // finished before the start: hidden
        {"", 0, T(2024, 3, 5), 2, true, false, false, true},    // started after the end: hidden
        {"[unclosed", 0, 0, 4, true, true, true, true},         // invalid expression lets logs pass
        {"", 0, 0, 4, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each call replaces the filter before it, so the cases do not add up. "pump" finds "Main
        // PUMP run", which shows that case is ignored.
        EXPECT_EQ(op->FilterLogs(QString::fromUtf8(c.text), c.start, c.end), c.count);
        EXPECT_EQ(!hidden(pump), c.pumpShown);
        EXPECT_EQ(!hidden(valve), c.valveShown);
        EXPECT_EQ(!hidden(running), c.runningShown);
        // The row tested is that of the second device. Its single log decides whether the device
        // shows, so otherShown stands for both.
        EXPECT_EQ(!hidden(other), c.otherShown);
        // A device stays visible as long as at least one of its logs passes the filter.
        EXPECT_EQ(!hidden(d), c.pumpShown || c.valveShown || c.runningShown);
    }
}

TEST(DevTreeOperator, SelectItemExpandsThePathInTheDeviceTree)
{
    TModel m;
    TDevice* d = m.AddDevice(QStringLiteral("S1"), 1);
    TGroupLog* l = TModel::AddLog(d->Groups()->FindOrCreate(0), T(2024, 3, 1), 0, QString(), true);
    TTrees t(&m.devices);
    t.vis->RebuildTrees(2);
    TChannel* c = l->Channels()->Items(1);
    // A channel is the deepest kind of item, so selecting it has to open the device, the group and
    // the log above it.
    ASSERT_TRUE(t.Dev()->SelectItem(c));
    EXPECT_EQ(TDevTreeOperator::ObjectOf(t.devTree.currentIndex()), c);
    EXPECT_TRUE(t.devTree.isExpanded(t.Dev()->ItemOf(l)->index()));
    EXPECT_TRUE(t.devTree.isExpanded(t.Dev()->ItemOf(d)->index()));
    // An object without an item in this tree makes SelectItem return false.
    EXPECT_FALSE(t.Rep()->SelectItem(c)) << "the log tree has no channel items";
}

TEST(RefTreeOperator, OrderedByIdFoundByFileAndPruned)
{
    TTreeView view;
    TVisRefLists vis(&view);
    QList<TRefTreeEntry> refs;
    // The IDs are out of order, so rows sorted by ID (2, 5, 9) differ from the list as it is
    // supplied.
    for (int id : {5, 2, 9}) {
        TRefTreeEntry e;
        e.ID = id;
        e.FileName = QStringLiteral("r%1.db").arg(id);
        e.Name = QStringLiteral("Ref no %1").arg(id);
        refs << e;
    }
    // The source is a function that returns the current list, so edits made to refs are picked up
    // by the next rebuild without setting it again.
    vis.SetSource([&] { return refs; });
    vis.RebuildRefTree(0);
    // The pointer is used again after the second rebuild, which changes this same model and does
    // not replace it.
    QStandardItemModel* model = vis.Operator()->Model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->item(0)->data(TreePathRole).toString(), QStringLiteral("r2.db"));
    EXPECT_EQ(model->item(2)->data(TreePathRole).toString(), QStringLiteral("r9.db"));
    EXPECT_TRUE(model->item(0)->index().data(Qt::ToolTipRole).toString().contains(QStringLiteral("r2.db")));

    refs.removeAt(0);  // r5 leaves
    // With r5 removed, index 0 is now r2, whose item must show the new name.
    refs[0].Name = QStringLiteral("changed");
    vis.RebuildRefTree(1);
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(vis.Operator()->ItemByFile(QStringLiteral("r5.db")), nullptr);
    EXPECT_TRUE(vis.Operator()->ItemByFile(QStringLiteral("r2.db"))->text().contains(QStringLiteral("changed")));

    // Without a reference list the tree is empty and says so.
    TTreeView empty;
    empty.SetPlaceholderText(QStringLiteral("No saved references."));
    TVisRefLists none(&empty);
    // No source was set here, and a rebuild has to cope with that.
    none.RebuildRefTree(0);
    EXPECT_TRUE(empty.ShowsPlaceholder());
}

TEST(TreeView, ScrollHintFollowsTheDraggedScrollBar)
{
    QStandardItemModel model;
    // The rows must far outnumber what fits in 150 pixels, or the scroll bar could not reach 120.
    for (int i = 0; i < 200; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
    TTreeView view;
    view.setModel(&model);
    // When scrolling per item, the value of the bar is the row at the top, so 120 must give "row
    // 120".
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view.resize(200, 150);
    view.show();
    // The view has to be laid out before the bar has its range. Until then setValue would be cut
    // down to a smaller value.
    QCoreApplication::processEvents();
    QList<int> asked;
    view.SetVertScrollHintProvider([&asked](int position, const QModelIndex& top) {
        asked << position;
        return top.data().toString();
    });
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(10);
    EXPECT_TRUE(asked.isEmpty()) << "no hint while the scroll bar is not dragged";

    // This puts the bar in the state it has while the user holds the slider, so the next change of
    // value counts as dragging.
    bar->setSliderDown(true);
    bar->setValue(120);
    EXPECT_EQ(asked, QList<int>{120});
    EXPECT_EQ(QToolTip::text(), QStringLiteral("row 120")) << "the hint names the item now at the top";
    EXPECT_EQ(view.VertScrollHint(), QStringLiteral("row 120"));
    bar->setSliderDown(false);
    // The tool tip may go away with a delay, so this waits up to three seconds instead of checking
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }, 3000)) << "letting go hides the hint";
}

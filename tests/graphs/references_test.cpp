#include "GraphTestUtil.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "fixtures/TestPaths.h"
#include "graphs/LogReference.h"
#include "storage/LogDbSchema.h"
#include "storage/NotesDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

namespace {

// A function, not a constant: the day numbers depend on other units' static data.
TDateTime Start0() { return EncodeDateTime(2024, 3, 5, 8, 0, 0, 0); }

struct TRefsFixture {
    TTestDir tmp;
    QString bases = tmp.file(QStringLiteral("bases"));
    QString refs = tmp.file(QStringLiteral("refs"));
};

TLogLayout LogLayout(int channels, int samples, int parts = 1)
{
    TLogLayout s;
    s.group = 1;
    s.start = Start0();
    s.channels = channels;
    s.parts = parts;
    s.samplesPerPart = samples / parts;
    return s;
}

QString NotesFileOf(const TGroupLog& log) { return QDir(log.DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName)); }

int RegisterRows(const QString& refs)
{
    TSqlDb db(QDir(refs).filePath(QStringLiteral("main_refs.db")), TSqlDb::ReadOnly);
    return db.Scalar(QStringLiteral("SELECT count(*) FROM Refs")).toInt();
}

QString SettingOf(const QString& file, const QString& key)
{
    TSqlDb db(file, TSqlDb::ReadOnly);
    TSqlQuery q = db.Query(QStringLiteral("SELECT SettingValue FROM Settings WHERE SettingName=:k"));
    q.Bind(":k", key);
    return q.Next() ? q.Text(0) : QStringLiteral("<none>");
}

}  // namespace

// A reference of channels 0 and 2 over the visible points 10..20 holds rows 11..21 of the
// report: their ids, times and values by position, and reads back with renumbered channels.
TEST(References, CreatedFromTheVisibleRangeReadsBackWhole)
{
    TRefsFixture f;
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(3, 100));
    ASSERT_TRUE(l.log);
    TMeasData meas;
    LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 99));
    ASSERT_EQ(meas.qryMeas().RowCount(), 100);

    TRefDBManager db(f.refs);
    TLogReferences list;
    TReferenceRequest req;
    req.Log = l.log;
    req.CreationTime = EncodeDateTime(2024, 6, 1, 12, 30, 45, 678);
    req.ChannelIDs = {0, 2};
    req.Name = QStringLiteral("Zażółć");  // UTF-8 round trip
    req.Description = QStringLiteral("it's a test");
    req.FromCurrentView = true;
    req.RangeFrom = 10;
    req.RangeTo = 20;
    TLogReference* ref = CreateReference(db, list, meas.qryMeas(), req);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Filename, QStringLiteral("ref_20240601123045678.db"));
    EXPECT_GT(ref->ID, 0);
    EXPECT_EQ(list.Count(), 1);
    const QString file = db.RefFilePath(ref->Filename);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
    EXPECT_EQ(ref->StartTime, meas.qryMeas().Time(10));
    EXPECT_EQ(ref->EndTime, meas.qryMeas().Time(20));

    TLogReference back;
    back.Filename = ref->Filename;
    ASSERT_TRUE(db.ReadRefRow(back.Filename, back));
    EXPECT_EQ(back.ID, ref->ID);
    EXPECT_EQ(back.Name, req.Name);
    EXPECT_NEAR(back.StartTime, ref->StartTime, 1e-8);
    ASSERT_TRUE(db.LoadReferenceDetails(back));
    EXPECT_EQ(back.SampleCount, 11);
    EXPECT_EQ(back.Description, req.Description);
    EXPECT_EQ(back.OriginData.DeviceSerial, QStringLiteral("123456789"));
    EXPECT_EQ(back.OriginData.DeviceName, QStringLiteral("Boiler room"));
    EXPECT_EQ(back.OriginData.LogName, l.built.name);
    EXPECT_EQ(back.OriginData.LogStructPath, l.log->StructPath());
    EXPECT_DOUBLE_EQ(back.OriginData.MaxLogPeriod, 1.0);
    ASSERT_EQ(back.Channels()->Count(), 2);
    EXPECT_EQ(back.Channels()->Items(1)->ID(), 1);
    EXPECT_EQ(back.Channels()->Items(1)->SrcID(), 2);
    EXPECT_EQ(back.Channels()->Items(1)->Name(), l.log->Channels()->Items(2)->Name());

    TReportDataset ds;
    ASSERT_TRUE(db.OpenRefSamples(back.Filename, ds));
    ASSERT_EQ(ds.RowCount(), 11);
    for (int r = 0; r < ds.RowCount(); ++r) {
        const qint64 id = ds.Id(r);
        EXPECT_EQ(id, 11 + r);
        EXPECT_DOUBLE_EQ(ds.Value(r, 0), SampleValue(static_cast<int>(id), 0));
        EXPECT_DOUBLE_EQ(ds.Value(r, 1), SampleValue(static_cast<int>(id), 2));  // column by position
        EXPECT_NEAR(ds.Time(r), meas.qryMeas().Time(10 + r), 1e-8);
    }
}

// The rows a new reference copies: the visible point range shifted to 1-based record numbers
// and clamped to the data, or every row.
TEST(References, RowRangeOfCurrentViewAndAllData)
{
    struct Case { bool view; int from, to, count, first, last; bool ok; };
    const Case cases[] = {
        {true, 10, 20, 100, 11, 21, true},
        {true, -5, 500, 100, 1, 100, true},  // beyond the data: clamped
        {true, 0, 100, 100, 1, 100, true},   // reset view spans 0 .. N
        {false, 10, 20, 100, 1, 100, true},
        {false, 0, 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        int first = -7, last = -7;
        EXPECT_EQ(ReferenceRowRange(c.view, c.from, c.to, c.count, first, last), c.ok);
        EXPECT_EQ(first, c.first) << c.from << ".." << c.to;
        EXPECT_EQ(last, c.last) << c.from << ".." << c.to;
    }
}

// With every channel hidden the set is empty and the reference takes all channels; a report
// thinned by 10 stores ten times the log's periods.
TEST(References, EmptyChannelSetTakesAllAndStepMultipliesThePeriods)
{
    TRefsFixture f;
    TLogLayout layout = LogLayout(3, 1000);
    layout.step = 2.0;
    TLoadedLog l = LoadFixtureLog(f.bases, layout);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    const TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 1998), true, 100);
    ASSERT_EQ(range.Step, 10);
    ASSERT_EQ(meas.qryMeas().RowCount(), 100);

    TRefDBManager db(f.refs);
    TLogReferences list;
    TReferenceRequest req;
    req.Log = l.log;
    req.CreationTime = EncodeDateTime(2024, 6, 1, 0, 0, 0, 0);
    req.Step = static_cast<int>(range.Step);
    req.FromCurrentView = false;
    TLogReference* ref = CreateReference(db, list, meas.qryMeas(), req);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Channels()->Count(), 3);
    EXPECT_EQ(ref->SampleCount, 100);

    TLogReference back;
    back.Filename = ref->Filename;
    ASSERT_TRUE(db.LoadReferenceDetails(back));
    EXPECT_DOUBLE_EQ(back.OriginData.MinLogPeriod, 20.0);
    EXPECT_DOUBLE_EQ(back.OriginData.MaxLogPeriod, 20.0);
    EXPECT_EQ(back.Channels()->Count(), 3);
}

// A reference file is written under a temporary name and renamed: a save that fails half-way
// leaves nothing behind, and an existing file is never written into. The user interface gets a
// turn every 200 records.
TEST(References, FailedSaveLeavesNoFileAndExistingFilesStayUntouched)
{
    TRefsFixture f;
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(2, 450));
    ASSERT_TRUE(l.log);
    TMeasData meas;
    LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 449));
    ASSERT_EQ(meas.qryMeas().RowCount(), 450);
    TRefDBManager db(f.refs);

    // A channel whose column the samples do not have.
    std::unique_ptr<TLogReference> bad = TLogReference::CreateFromLog(*l.log, EncodeDateTime(2024, 1, 1, 0, 0, 0, 1), {}, 1);
    bad->Channels()->Items(1)->SetID(7);
    EXPECT_ANY_THROW(db.SaveReference(*bad, meas.qryMeas(), -1, -1, QString()));

    // Interrupted in the middle of the samples.
    std::unique_ptr<TLogReference> cut = TLogReference::CreateFromLog(*l.log, EncodeDateTime(2024, 1, 1, 0, 0, 0, 2), {}, 1);
    db.OnYield = [](int recNo) {
        if (recNo == 400)
            throw std::runtime_error("stopped");
    };
    EXPECT_THROW(db.SaveReference(*cut, meas.qryMeas(), -1, -1, QString()), std::runtime_error);
    EXPECT_TRUE(QDir(f.refs).entryList(QDir::Files).isEmpty()) << QDir(f.refs).entryList(QDir::Files).join(' ').toStdString();

    QList<int> yields;
    db.OnYield = [&](int recNo) { yields << recNo; };
    db.SaveReference(*cut, meas.qryMeas(), -1, -1, QString());
    EXPECT_EQ(yields, (QList<int>{200, 400}));
    EXPECT_EQ(cut->SampleCount, 450);
    EXPECT_EQ(QDir(f.refs).entryList(QDir::Files), QStringList{cut->Filename});
    const QString file = db.RefFilePath(cut->Filename);
    const QByteArray before = [&] { QFile in(file); in.open(QIODevice::ReadOnly); return in.readAll(); }();
    EXPECT_ANY_THROW(db.SaveReference(*cut, meas.qryMeas(), -1, -1, QString()));
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);
}

// A reference's samples read back as the dataset they were saved from, bit for bit: ids,
// times with their milliseconds and the breaks between them, empty values as NaN; the row
// count the reader is told to expect changes nothing. A file without samples is an error that
// names it.
TEST(References, SamplesReadBackBitForBitWhateverCountIsExpected)
{
    TRefsFixture f;
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(3, 30));
    ASSERT_TRUE(l.log);
    TReportDataset ds;
    ds.Begin(3, 0);
    const double nan = std::nan("");
    for (int r = 0; r < 1500; ++r) {
        const int ms = r * 1250 + (r / 100) * 65000;  // a break every 100 rows
        const double v[3] = {r % 7 == 0 ? nan : r * 0.1, r % 100 < 3 ? nan : -(r + 1) / 3.0, double(r % 11)};
        ds.AppendRow(1 + 2 * r, EncodeDateTime(2024, 3, 5, 8 + ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000), v);
    }
    TRefDBManager db(f.refs);
    std::unique_ptr<TLogReference> ref = TLogReference::CreateFromLog(*l.log, EncodeDateTime(2024, 1, 1, 0, 0, 0, 5), {}, 1);
    db.SaveReference(*ref, ds, -1, -1, QString());
    ASSERT_EQ(ref->SampleCount, 1500);
    for (qint64 expected : {qint64(0), qint64(1500), qint64(10), qint64(100000), qint64(-5)}) {
        TReportDataset back;
        ASSERT_TRUE(db.OpenRefSamples(ref->Filename, back, expected));
        EXPECT_EQ(back.RowCount(), 1500);
        EXPECT_EQ(back.FirstDifferentRow(ds), -1) << "expected " << expected;
        EXPECT_EQ(back.RecNo(), 0);
    }

    const QString bare = db.RefFilePath(QStringLiteral("ref_bare.db"));
    TSqlDb(bare).Exec(QStringLiteral("CREATE TABLE Settings(SettingName TEXT, SettingValue TEXT);"));
    TReportDataset back;
    try {
        db.OpenRefSamples(QStringLiteral("ref_bare.db"), back, 10);
        ADD_FAILURE() << "a file without samples opened";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), QDir::toNativeSeparators(bare) + QStringLiteral(": no such table: Samples"));
        EXPECT_EQ(e.Statement(), QStringLiteral("SELECT * FROM Samples;"));
    }
    EXPECT_FALSE(db.OpenRefSamples(QStringLiteral("ref_missing.db"), back));
}

// The save copies its rows before it lets events run: a report regenerated meanwhile (here the
// dataset is emptied and refilled with other values at the first turn) changes nothing in the
// file. A row without a time is not written (it would read back as 1899-12-30).
TEST(References, SaveKeepsItsRowsWhileTheReportIsRegenerated)
{
    TRefsFixture f;
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(2, 450));
    ASSERT_TRUE(l.log);
    TMeasData meas;
    LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 449));
    ASSERT_EQ(meas.qryMeas().RowCount(), 450);
    TReportDataset original;
    original.Begin(2, 450);
    for (int r = 0; r < 450; ++r) {
        const double v[2] = {meas.qryMeas().Value(r, 0), meas.qryMeas().Value(r, 1)};
        // Row 5 has no time.
        original.AppendRow(meas.qryMeas().Id(r), r == 5 ? 0 : meas.qryMeas().Time(r), v);
    }
    // The report holds the rows with the timeless one; original keeps the rows as loaded.
    meas.qryMeas().Swap(original);

    TRefDBManager db(f.refs);
    db.OnYield = [&](int) {
        // What a new report does to the dataset: cleared, then refilled with 3 short rows.
        meas.qryMeas().Clear();
        meas.qryMeas().Begin(2, 3);
        const double v[2] = {-1, -2};
        for (int r = 0; r < 3; ++r)
            meas.qryMeas().AppendRow(9000 + r, Start0(), v);
    };
    std::unique_ptr<TLogReference> ref = TLogReference::CreateFromLog(*l.log, EncodeDateTime(2024, 1, 1, 0, 0, 0, 3), {}, 1);
    db.SaveReference(*ref, meas.qryMeas(), -1, -1, QString());
    EXPECT_EQ(ref->SampleCount, 449);

    TReportDataset back;
    ASSERT_TRUE(db.OpenRefSamples(ref->Filename, back));
    ASSERT_EQ(back.RowCount(), 449);
    for (int r = 0; r < back.RowCount(); ++r) {
        const int src = r < 5 ? r : r + 1;  // the timeless row 5 is left out
        ASSERT_EQ(back.Id(r), original.Id(src)) << r;
        EXPECT_NEAR(back.Time(r), original.Time(src), 1e-8) << r;
        EXPECT_DOUBLE_EQ(back.Value(r, 0), original.Value(src, 0)) << r;
        EXPECT_DOUBLE_EQ(back.Value(r, 1), original.Value(src, 1)) << r;
    }
    EXPECT_NEAR(ref->StartTime, original.Time(0), 1e-8);
    EXPECT_NEAR(ref->EndTime, original.Time(449), 1e-8);
}

// The register is a cache of the folder: a hand-placed file is registered with a new ID and
// its own name and times, a name with fewer than 17 digits is not, a deleted file drops out
// of the list while its row stays, and re-registering keeps the ID.
TEST(References, RegisterFollowsTheFilesInTheFolder)
{
    TRefsFixture f;
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(2, 30));
    ASSERT_TRUE(l.log);
    TMeasData meas;
    LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 29));
    TRefDBManager db(f.refs);
    TLogReferences list;
    TReferenceRequest req;
    req.Log = l.log;
    req.CreationTime = EncodeDateTime(2024, 1, 2, 3, 4, 5, 6);
    req.Name = QStringLiteral("Registered");
    req.FromCurrentView = false;
    TLogReference* first = CreateReference(db, list, meas.qryMeas(), req);
    ASSERT_NE(first, nullptr);
    const int firstID = first->ID;

    // Files placed by hand: one with a proper name, one with too few digits.
    std::unique_ptr<TLogReference> loose = TLogReference::CreateFromLog(*l.log, EncodeDateTime(2023, 12, 31, 23, 59, 59, 999), {}, 1);
    loose->Name = QStringLiteral("By hand");
    db.SaveReference(*loose, meas.qryMeas(), 5, 9, QString());
    ASSERT_TRUE(QFile::copy(db.RefFilePath(loose->Filename), db.RefFilePath(QStringLiteral("ref_2024.db"))));

    EXPECT_TRUE(db.RegisterStrayRefFiles(true));
    db.LoadReferenceList(list);
    ASSERT_EQ(list.Count(), 2);
    TLogReference* byHand = list.FindByFileName(loose->Filename.toUpper());  // case does not matter
    ASSERT_NE(byHand, nullptr);
    EXPECT_GT(byHand->ID, firstID);
    EXPECT_EQ(byHand->Name, QStringLiteral("By hand"));
    EXPECT_NEAR(byHand->StartTime, meas.qryMeas().Time(4), 1e-8);
    EXPECT_NEAR(byHand->EndTime, meas.qryMeas().Time(8), 1e-8);
    EXPECT_EQ(list.FindByFileName(QStringLiteral("ref_2024.db")), nullptr);
    EXPECT_EQ(RegisterRows(f.refs), 2);
    EXPECT_EQ(list.IndexOf(byHand), 1);  // ordered by ID

    // Re-registering keeps the ID and answers the register's highest key.
    const int handID = byHand->ID;
    EXPECT_EQ(db.RegisterRefFile(first->Filename), handID);
    TLogReference row;
    ASSERT_TRUE(db.ReadRefRow(first->Filename, row));
    EXPECT_EQ(row.ID, firstID);
    EXPECT_EQ(db.RegisterRefFile(QStringLiteral("ref_00000000000000000.db")), -1);

    ASSERT_TRUE(QFile::remove(db.RefFilePath(first->Filename)));
    db.LoadReferenceList(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->ID, handID);
    EXPECT_EQ(RegisterRows(f.refs), 2);
}

// Renaming only the description writes Settings.Description and leaves Settings.Name; deleting
// moves the file to the trash, drops it from the list and leaves the register row.
TEST(References, EditAndDelete)
{
    TRefsFixture f;
    // The trash of this test's own folder.
    ASSERT_TRUE(QDir().mkpath(f.tmp.file(QStringLiteral("xdg"))));
    qputenv("XDG_DATA_HOME", f.tmp.file(QStringLiteral("xdg")).toUtf8());
    TLoadedLog l = LoadFixtureLog(f.bases, LogLayout(2, 20));
    ASSERT_TRUE(l.log);
    TMeasData meas;
    LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 19));
    TRefDBManager db(f.refs);
    TLogReferences list;
    TReferenceRequest req;
    req.Log = l.log;
    req.CreationTime = EncodeDateTime(2024, 1, 2, 3, 4, 5, 6);
    req.Name = QStringLiteral("Name");
    req.Description = QStringLiteral("Old");
    req.FromCurrentView = false;
    TLogReference* ref = CreateReference(db, list, meas.qryMeas(), req);
    ASSERT_NE(ref, nullptr);
    const QString file = db.RefFilePath(ref->Filename);

    EXPECT_FALSE(EditReference(db, *ref, QStringLiteral("Name"), QStringLiteral("Old")));
    EXPECT_TRUE(EditReference(db, *ref, QStringLiteral("Name"), QStringLiteral("New 'quoted'")));
    EXPECT_EQ(SettingOf(file, QStringLiteral("Settings.Description")), QStringLiteral("New 'quoted'"));
    EXPECT_EQ(SettingOf(file, QStringLiteral("Settings.Name")), QStringLiteral("Name"));
    TLogReference row;
    ASSERT_TRUE(db.ReadRefRow(ref->Filename, row));
    EXPECT_EQ(row.Description, QStringLiteral("New 'quoted'"));

    QString error;
    const QString name = ref->Filename;
    ASSERT_TRUE(DeleteReference(f.refs, list, ref, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(RegisterRows(f.refs), 1);
    EXPECT_FALSE(QDir(f.tmp.file(QStringLiteral("xdg/Trash/files"))).entryList(QDir::Files).isEmpty());

    // A file that is gone: the reference stays and the message names the file.
    auto gone = std::make_unique<TLogReference>();
    gone->Filename = name;
    list.AddOrUpdate(std::move(gone));
    EXPECT_FALSE(DeleteReference(f.refs, list, list.At(0), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"%1\"").arg(name))) << error.toStdString();
    EXPECT_EQ(list.Count(), 1);
    qunsetenv("XDG_DATA_HOME");
}

// The list stays ordered by ID; a known ID takes the new fields and keeps its object.
TEST(References, AddOrUpdateKeepsIdOrder)
{
    TLogReferences list;
    auto make = [](int id, const char* name) {
        auto r = std::make_unique<TLogReference>();
        r->ID = id;
        r->Name = QString::fromLatin1(name);
        r->Filename = QStringLiteral("ref_%1.db").arg(id);
        return r;
    };
    bool taken = false;
    EXPECT_EQ(list.AddOrUpdate(make(5, "five"), &taken), 0);
    EXPECT_TRUE(taken);
    EXPECT_EQ(list.AddOrUpdate(make(2, "two")), 0);
    EXPECT_EQ(list.AddOrUpdate(make(9, "nine")), 2);
    EXPECT_EQ(list.AddOrUpdate(make(7, "seven")), 2);
    TLogReference* five = list.At(1);
    EXPECT_EQ(list.AddOrUpdate(make(5, "renamed"), &taken), 1);
    EXPECT_FALSE(taken);
    EXPECT_EQ(list.At(1), five);
    EXPECT_EQ(five->Name, QStringLiteral("renamed"));
    QList<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids << list.At(i)->ID;
    EXPECT_EQ(ids, (QList<int>{2, 5, 7, 9}));
}

// The register sits a floor below the references that use it: none of its files reaches into
// graphs/ (the references' header included there made each side need the other).
TEST(References, RegisterIncludesNothingOfTheGraphs)
{
    for (const char* unit : {"RefDBManager.h", "RefDBManager.cpp", "RefRecord.h", "RefRecord.cpp"}) {
        QFile f(QDir(TestSourceDir()).filePath(QStringLiteral("src/storage/") + QString::fromLatin1(unit)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << unit;
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_FALSE(text.contains(QStringLiteral("#include \"graphs/"))) << unit;
    }
}

// The information rows: periods as one duration or fastest / slowest, the data range, the
// source as serial > readable log name.
TEST(References, InformationRows)
{
    TLogReference ref;
    ref.ID = 4;
    ref.SetCreationTime(EncodeDateTime(2024, 2, 3, 4, 5, 6, 789));
    ref.StartTime = EncodeDateTime(2024, 2, 1, 10, 0, 0, 0);
    ref.EndTime = EncodeDateTime(2024, 2, 1, 11, 30, 15, 0);
    ref.SampleCount = 5416;
    ref.OriginData.DeviceSerial = QStringLiteral("123456789");
    ref.OriginData.LogName = QStringLiteral("g12_2024_02_01_10_00_00");
    ref.OriginData.MinLogPeriod = 1;
    ref.OriginData.MaxLogPeriod = 1.05;
    ref.CommonScale = true;
    auto value = [&](const char* label) {
        for (const auto& r : ReferenceInfoRows(ref))
            if (r.first == QString::fromLatin1(label))
                return r.second;
        return QStringLiteral("<missing>");
    };
    EXPECT_EQ(value("Reference ID"), QStringLiteral("4"));
    EXPECT_EQ(value("Filename"), QStringLiteral("ref_20240203040506789.db"));
    EXPECT_EQ(value("Creation time"), QStringLiteral("2024-02-03 04:05:06"));
    EXPECT_EQ(value("Data range"), QStringLiteral("2024-02-01 10:00:00 ... 11:30:15"));
    EXPECT_EQ(value("Data period"), QStringLiteral("1h 30m 15s"));
    EXPECT_EQ(value("Sampling periods"), QStringLiteral("1s"));  // less than a tenth apart
    EXPECT_EQ(value("Source of data"), QStringLiteral("123456789 > 12240201/100000"));
    EXPECT_EQ(value("Common scale"), QStringLiteral("Yes"));
    EXPECT_EQ(value("Number of channels"), QStringLiteral("0"));
    ref.OriginData.MaxLogPeriod = 65.5;
    EXPECT_EQ(value("Sampling periods"), QStringLiteral("Fastest: 1s  /  Slowest: 1m5.5s"));
}

// The durations of the information rows are written in the user's language, with the unit
// letters the trees and the report use.
TEST(References, InformationRowsInTheUsersLanguage)
{
    struct TCase {
        const char* lang;
        const char* period;
        const char* sampling;
    };
    const TCase cases[] = {
        {"en", "1w 2d 2h 3m 4s", "Fastest: 1s  /  Slowest: 1m5.5s"},
        {"de", "1W 2T 2h 3min 4s", "K\u00fcrzestes: 1s  /  L\u00e4ngstes: 1min5.5s"},
        {"pl", "1tyg 2d 2h 3min 4s", nullptr},
    };
    struct TEnglishAgain {
        ~TEnglishAgain() { SelectCatalogue(QStringLiteral("en")); }
    } englishAgain;
    TLogReference ref;
    ref.StartTime = EncodeDateTime(2024, 2, 1, 10, 0, 0, 0);
    ref.EndTime = EncodeDateTime(2024, 2, 10, 12, 3, 4, 0);
    ref.OriginData.MinLogPeriod = 1;
    ref.OriginData.MaxLogPeriod = 65.5;
    for (const TCase& c : cases) {
        ASSERT_TRUE(SelectCatalogue(QString::fromLatin1(c.lang), TestBinDir() + QStringLiteral("/locale"))) << c.lang;
        const auto rows = ReferenceInfoRows(ref);
        auto value = [&](const char* label) {
            for (const auto& r : rows)
                if (r.first == _(label))
                    return r.second;
            return QStringLiteral("<missing>");
        };
        EXPECT_EQ(value("Data period"), QString::fromUtf8(c.period)) << c.lang;
        if (c.sampling) {
            EXPECT_EQ(value("Sampling periods"), QString::fromUtf8(c.sampling)) << c.lang;
        }
    }
}

// One note per (sample, channel); finding and deleting by the pair.
TEST(Notes, SaveTwiceFindAndDelete)
{
    TTestDir tmp;
    const QString file = tmp.file(QStringLiteral("log/log_settings.db"));  // folder made on opening
    TNotesDBManager notes(file);
    TGraphNote n;
    n.SampleID = 42;
    n.ChanID = 3;
    n.TimeStamp = EncodeDateTime(2024, 1, 1, 0, 0, 0, 500);
    n.NoteApprID = 2;
    n.Text = QStringLiteral("first");
    notes.SaveNote(n);
    n.Text = QStringLiteral("second ü");
    notes.SaveNote(n);
    TGraphNote all = n;
    all.ChanID = -1;
    notes.SaveNote(all);
    const TGraphNotes rows = notes.OpenNotes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ChanID, -1);  // ordered by SampleID, ChanID
    const std::optional<TGraphNote> found = notes.FindNote(42, 3);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, n);
    EXPECT_FALSE(notes.FindNote(42, 4).has_value());
    EXPECT_EQ(notes.DeleteNote(42, 3), 1);
    EXPECT_FALSE(notes.FindNote(42, 3).has_value());
    EXPECT_TRUE(notes.FindNote(42, -1).has_value());
    EXPECT_FALSE(notes.MergeNotesFrom(tmp.file(QStringLiteral("missing.db"))));
    EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("missing.db"))));
}

// Merging the log's notes into a reference of channels 2 and 5 over samples 1000 to 2000
// copies only notes of those channels (or all channels) and samples; a note already in the
// reference is replaced in place.
TEST(Notes, MergeCopiesOnlyTheReferencesChannelsAndSamples)
{
    TRefsFixture f;
    TLogLayout layout = LogLayout(6, 2500);
    TLoadedLog l = LoadFixtureLog(f.bases, layout);
    ASSERT_TRUE(l.log);
    {
        TNotesDBManager logNotes(NotesFileOf(*l.log));
        const QList<QPair<int, int>> at = {{999, 2}, {1000, 2}, {1500, 5}, {1500, 3}, {1500, -1},
                                           {2000, 5}, {2001, 2}, {1200, 0}, {1700, 5}};
        for (const auto& p : at) {
            TGraphNote n;
            n.SampleID = p.first;
            n.ChanID = p.second;
            n.Text = QStringLiteral("%1/%2").arg(p.first).arg(p.second);
            logNotes.SaveNote(n);
        }
    }
    TMeasData meas;
    LoadReport(meas, *l.log, AddSeconds(Start0(), 999), AddSeconds(Start0(), 1999));
    ASSERT_EQ(meas.qryMeas().Id(0), 1000);
    ASSERT_EQ(meas.qryMeas().Id(meas.qryMeas().RowCount() - 1), 2000);

    TRefDBManager db(f.refs);
    TLogReferences list;
    TReferenceRequest req;
    req.Log = l.log;
    req.CreationTime = EncodeDateTime(2024, 1, 2, 3, 4, 5, 6);
    req.ChannelIDs = {2, 5};
    req.FromCurrentView = false;
    TLogReference* ref = CreateReference(db, list, meas.qryMeas(), req);
    ASSERT_NE(ref, nullptr);

    TNotesDBManager refNotes(db.RefFilePath(ref->Filename));
    QStringList copied;
    for (const TGraphNote& n : refNotes.OpenNotes())
        copied << n.Text;
    EXPECT_EQ(copied, (QStringList{"1000/2", "1500/-1", "1500/5", "1700/5", "2000/5"}));

    // Edited in the reference, merged again: replaced in place, nothing added.
    const qint64 before = TSqlDb(db.RefFilePath(ref->Filename)).Scalar(QStringLiteral("SELECT ID FROM GraphNotes WHERE SampleID=1700")).toLongLong();
    TGraphNote edited = *refNotes.FindNote(1700, 5);
    edited.Text = QStringLiteral("edited");
    refNotes.SaveNote(edited);
    EXPECT_TRUE(refNotes.MergeNotesFrom(NotesFileOf(*l.log)));
    EXPECT_EQ(refNotes.OpenNotes().size(), 5u);
    EXPECT_EQ(refNotes.FindNote(1700, 5)->Text, QStringLiteral("1700/5"));
    EXPECT_EQ(TSqlDb(db.RefFilePath(ref->Filename)).Scalar(QStringLiteral("SELECT ID FROM GraphNotes WHERE SampleID=1700")).toLongLong(), before);
}

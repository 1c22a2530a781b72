// The converter library as the program loads it (QLibrary from the program folder, through
// TDBConverter), and its entry points looked up by name for what the wrapper hides.
#include "RawWriter.h"
#include "core/DateTimeU.h"
#include "core/ProgramPaths.h"
#include "fixtures/RawFixtures.h"
#include "fixtures/TestPaths.h"
#include "import/DBConverterU.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLibrary>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace {

// The library's entry points, resolved the way the program resolves them.
struct TLib {
    // The name carries no suffix; QLibrary adds the one of the platform.
    QLibrary lib{QDir(TestBinDir()).filePath(QStringLiteral("converter"))};
    int (*Init)(void**) = nullptr;
    int (*Final)(void**) = nullptr;
    int (*Convert)(void*, const char*, const char*, const char*) = nullptr;
    int (*LastError)(void*, const char**) = nullptr;
    int (*LastSampleId)(const char*) = nullptr;
    void* handle = nullptr;
    // Order matters: symbols can be resolved only in a loaded library, and Init has to fill the
    // handle before Convert or LastError gets it. Each cast takes its type from the member, so a
    // signature is stated in one place.
    TLib()
    {
        EXPECT_TRUE(lib.load()) << lib.errorString().toStdString();
        Init = reinterpret_cast<decltype(Init)>(lib.resolve("FCInitializeConverter"));
        Final = reinterpret_cast<decltype(Final)>(lib.resolve("FCFinalizeConverter"));
        Convert = reinterpret_cast<decltype(Convert)>(lib.resolve("FCConvertToDB"));
        LastError = reinterpret_cast<decltype(LastError)>(lib.resolve("FCGetLastError"));
        LastSampleId = reinterpret_cast<decltype(LastSampleId)>(lib.resolve("GetLastSampleID"));
        EXPECT_TRUE(Init && Final && Convert && LastError && LastSampleId);
        EXPECT_EQ(Init(&handle), 0);
    }
    ~TLib() { Final(&handle); }
    // The encoded paths are temporaries that live until the call returns, so the pointers must not
    // be used after it.
    int Run(const QString& src, const QString& dst, const char* name)
    {
        return Convert(handle, QFile::encodeName(src).constData(), QFile::encodeName(dst).constData(), name);
    }
    QString ErrorText()
    {
        const char* t = nullptr;
        LastError(handle, &t);
        return QString::fromLocal8Bit(t);
    }
};

// Hidden and system files are included so that a leftover temporary file would show up too.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QStringList Columns(TSqlDb& db, const QString& table)
{
    return db.TableColumns(table);
}

// Entry 1 is the log whose raw files are written; entry 0 appears only in the list given to the
// device files.
const QStringList LogNames = {QStringLiteral("g0_2024_02_28_08_00_00"), QStringLiteral("g1_2024_03_01_12_00_00")};

// A raw export of one device with one log of two parts (3 channels).
struct TRawExport {
    TTestDir dir;
    QString log() const { return dir.path() + QStringLiteral("/") + LogNames[1]; }
    QList<TRawPartLayout> parts;
    // Writes the device files, then the parts, then the log files, which take the finished list of
    // parts. Sample IDs run on across the parts: 1 to 120, then 121 to 180.
    TRawExport()
    {
        QDir().mkpath(log());
        WriteRawDeviceFiles(dir.path(), QStringLiteral("A12345678"), LogNames);
        TRawPartLayout p0;
        p0.PartNumber = 0;
        p0.FirstId = 1;
        p0.Count = 120;
        TRawPartLayout p1 = p0;
        p1.PartNumber = 1;
        p1.FirstId = 121;
        p1.Count = 60;
        // Dates are counted in days, and samples are one second apart, so 120 samples move the
        // start by 120.0 / SecsPerDay.
        p1.Start = RawFixtureStart() + 120.0 / SecsPerDay;
        parts = {p0, p1};
        for (const TRawPartLayout& p : parts)
            WriteRawPart(log(), p);
        WriteRawLogFiles(log(), 3, 1.0, parts);
    }
};

} // namespace

TEST(Converter, RoundTripGivesEveryTableAndColumnTheProgramReads)
{
    TRawExport ex;
    TTestDir out;
    const QString logOut = out.path() + QStringLiteral("/") + LogNames[1];
    TDBConverter conv;
    ASSERT_TRUE(conv.IsLoaded());
    // Each call writes one database, chosen by its file name; the device's folder yields
    // main_log.db, the log's folder the rest.
    ASSERT_EQ(conv.Convert(ex.dir.path(), out.path(), true, QStringLiteral("main_log.db")), 0) << conv.LastErrorText().toStdString();
    ASSERT_EQ(conv.Convert(ex.log(), logOut, true, QStringLiteral("log.db")), 0) << conv.LastErrorText().toStdString();
    for (int n : {0, 1})
        ASSERT_EQ(conv.Convert(ex.log(), logOut, true, PartDbName(n)), 0) << conv.LastErrorText().toStdString();
    EXPECT_EQ(conv.LastError(), 0);
    // The exact list also rules out temporary files left beside the result.
    EXPECT_EQ(FilesIn(out.path()), QStringList{QStringLiteral("main_log.db")});
    EXPECT_EQ(FilesIn(logOut), (QStringList{QStringLiteral("log.db"), QStringLiteral("part0.db"), QStringLiteral("part1.db")}));

    {
        TSqlDb db(out.file("main_log.db"), TSqlDb::ReadOnly);
        EXPECT_EQ(Columns(db, "logs"), (QStringList{"id", "group_num", "log_name", "start_date", "end_date"}));
        auto q = db.Query("select * from logs group by log_name order by group_num,log_name desc;");
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Int("group_num"), 0);
        EXPECT_EQ(q.Text("log_name"), LogNames[0]);
        EXPECT_EQ(q.Text("start_date"), "2024-02-28 08:00:00.000");
        EXPECT_EQ(q.Text("end_date"), "2024-02-29 08:00:00.000");
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Text("end_date"), "NULL");  // still recording
        // An open end is the text NULL, which SQL can compare with =; a real null would not match
        // and the count would be 0.
        EXPECT_EQ(db.Scalar("select count(*) from logs where end_date = 'NULL';").toInt(), 1);

        // The device loader's property statements over both property tables.
        auto props = db.Query("select property_name,property_value from (select * from const_dev_info union select * from dev_settings order by id asc) group by property_name;");
        QMap<QString, QString> p;
        while (props.Next())
            p[props.Text(0)] = props.Text(1);
        EXPECT_EQ(p.value("serial_no"), "A12345678");
        EXPECT_EQ(p.value("eth_ip"), "127.0.0.1");
        EXPECT_EQ(p.value("eth_domain"), "recorder.local");
        EXPECT_EQ(p.value("eth_port"), "port 8080");
        EXPECT_EQ(Columns(db, "const_dev_info"), (QStringList{"id", "property_name", "property_value"}));
        EXPECT_EQ(Columns(db, "dev_settings"), (QStringList{"id", "property_name", "property_value"}));

        EXPECT_EQ(Columns(db, "event_log"), (QStringList{"id", "ev_time", "ev_code", "ev_message"}));
        auto ev = db.Query("select ev_time, ev_message from event_log where ev_code=1 order by id;");
        ASSERT_TRUE(ev.Next());
        EXPECT_EQ(ev.Text(0), "2024-03-01 12:00:00.000");
        EXPECT_EQ(ev.Text(1), "Dev started");
        ASSERT_TRUE(ev.Next());
        EXPECT_EQ(ev.Text(0), "2024-03-01 12:31:00.000");
        // Checks that letters outside ASCII survive the way through the raw file.
        EXPECT_EQ(db.Scalar("select ev_message from event_log where ev_code=5;").toString(), QString::fromUtf8("Zażółć"));
    }
    {
        TSqlDb db(logOut + "/log.db");
        auto files = db.Query("select * from log_files order by part_number asc;");
        ASSERT_TRUE(files.Next());
        EXPECT_EQ(files.Int("part_number"), 0);
        EXPECT_EQ(files.Text("start_date"), "2024-03-01 12:00:00.000");
        // Part 0 has 120 samples one second apart, so the last lies 119 seconds after 12:00:00.
        // The later part is still open and has the text NULL.
        EXPECT_EQ(files.Text("end_date"), "2024-03-01 12:01:59.000");
        ASSERT_TRUE(files.Next());
        EXPECT_EQ(files.Int("part_number"), 1);
        EXPECT_EQ(files.Text("end_date"), "NULL");
        EXPECT_FALSE(files.Next());

        // The log loader's statement: every column but the blob, which the conf_xml file filled.
        EXPECT_EQ(Columns(db, "group_settings").size(), 11);
        auto gs = db.Query("select name,start_date,end_date,description,log_period,alt_log_period,log_type,chan_cnt,base_trigger,alt_trigger from group_settings limit 1;");
        ASSERT_TRUE(gs.Next());
        EXPECT_EQ(gs.Text("name"), "Group 1");
        EXPECT_EQ(gs.Text("start_date"), "2024-03-01 12:00:00.000");
        EXPECT_EQ(gs.Text("end_date"), "NULL");
        EXPECT_EQ(gs.Text("description"), "boiler room");
        EXPECT_EQ(gs.Real("log_period"), 1.0);
        EXPECT_EQ(gs.Real("alt_log_period"), 10.0);
        EXPECT_EQ(gs.Int("log_type"), 1);
        EXPECT_EQ(gs.Int("chan_cnt"), 3);
        EXPECT_EQ(gs.Int("base_trigger"), 0);
        EXPECT_EQ(gs.Int("alt_trigger"), 1);
        EXPECT_EQ(db.Scalar("select log_xml_conf from group_settings;").toByteArray(), QByteArray("<log><period>1</period></log>"));

        auto cc = db.Query("select * from chan_conf;");
        int n = 0;
        while (cc.Next()) {
            // Numbers start at 0 and names at 1. The third channel alone has format 1, so a row
            // mixed up with another would show.
            EXPECT_EQ(cc.Int("num"), n);
            EXPECT_EQ(cc.Text("name"), QStringLiteral("Channel %1").arg(n + 1));
            EXPECT_EQ(cc.Int("mode"), 1);
            EXPECT_EQ(cc.Text("unit"), QString::fromUtf8("°C"));
            EXPECT_EQ(cc.Int("format"), n == 2 ? 1 : 0);
            EXPECT_EQ(cc.Text("label_on"), "on");
            EXPECT_EQ(cc.Text("label_off"), "off");
            EXPECT_EQ(cc.Real("hi_value"), 100.0);
            EXPECT_EQ(cc.Real("low_value"), -50.0);
            EXPECT_EQ(cc.Text("prec"), "0.0");
            ++n;
        }
        // Without this count an empty table would pass, as the loop would check nothing.
        EXPECT_EQ(n, 3);
        EXPECT_EQ(Columns(db, "event_log"), (QStringList{"id", "ev_time", "ev_code", "ev_message"}));
    }
    for (const TRawPartLayout& part : ex.parts) {
        SCOPED_TRACE(part.PartNumber);
        TSqlDb db(logOut + "/" + PartDbName(part.PartNumber));
        EXPECT_EQ(Columns(db, "samples_view"), (QStringList{"id", "sample_time", "ch0", "ch1", "ch2"}));
        EXPECT_EQ(Columns(db, "samples_raster"), (QStringList{"id", "raster"}));
        EXPECT_TRUE(db.TableExists("timestamp"));
        EXPECT_EQ(db.Scalar("select count(*) from samples;").toLongLong(), part.Count);
        EXPECT_EQ(db.Scalar("select raster from samples_raster where id=" + QString::number(part.FirstId) + ";").toDouble(), 1.0);

        // For part 1 this is 121 + 60 - 1 = 180.
        const qint64 lastId = part.FirstId + part.Count - 1;
        // The part bounds statement: first and last timed sample.
        auto b = db.Query("select * from (select id as first_id,sample_time as first_time from samples_view where first_time is not null order by id asc limit 1), (select id as last_id,sample_time as last_time from samples_view where last_time is not null order by id desc limit 1);");
        ASSERT_TRUE(b.Next());
        EXPECT_EQ(b.Int("first_id"), part.FirstId);
        // Some samples have no time row. If the last one has none, the bound moves back by one,
        // which relies on the sample before it having a time.
        const qint64 lastTimed = RawFixtureHasTime(lastId) ? lastId : lastId - 1;
        EXPECT_EQ(b.Int("last_id"), lastTimed);
        // A Start of 0 means the fixture's common start. From there each ID adds 1000, one second
        // in milliseconds.
        const qint64 t0 = RawTimeFromDateTime(part.Start ? part.Start : RawFixtureStart());
        EXPECT_EQ(b.Text("first_time"), RawTimeText(t0));
        EXPECT_EQ(b.Text("last_time"), RawTimeText(t0 + (lastTimed - part.FirstId) * 1000));

        // Every value, the missing ones as NULL, and NULL times where the part has no time row.
        auto v = db.Query("select id, sample_time, ch0, ch1, ch2 from samples_view order by id;");
        qint64 id = part.FirstId;
        while (v.Next()) {
            // The IDs have to follow one another without a gap. ASSERT ends the test at the first
            // wrong row, instead of giving a message for each row after it.
            ASSERT_EQ(v.Int(0), id);
            ASSERT_EQ(v.IsNull(1), !RawFixtureHasTime(id)) << id;
            for (int k = 0; k < 3; ++k) {
                const double want = RawFixtureValue(id, k);
                // A missing value is NaN in the fixture, and NaN equals nothing, not even itself,
                // so it needs its own branch.
                if (std::isnan(want))
                    ASSERT_TRUE(v.IsNull(2 + k)) << id;
                else
                    ASSERT_EQ(v.Real(2 + k), want) << id;
            }
            ++id;
        }
        // Catches rows missing at the end, which the loop alone would not notice.
        EXPECT_EQ(id, lastId + 1);
    }
    // What the program does with the files afterwards works on them.
    TSqlDb main(out.file("main_log.db"));
    // The converter's logs table has no description column, as the column list above shows; the
    // program adds it later, and that has to work on a converted file.
    EXPECT_TRUE(AddLogDescrColumn(main));
}

TEST(Converter, DamagedRawFilesGiveTheirCodeAndLeaveNoDatabase)
{
    struct Case {
        const char* name;
        const char* db;
        std::function<void(const QString& dir)> damage;
        int code;
    };
    // Shortens the file by drop bytes, so that the last row is incomplete. The inner lambda copies
    // its captures, because it runs long after cut has returned.
    auto cut = [](const char* file, int drop) {
        return [=](const QString& dir) {
            QFile f(dir + "/" + file);
            ASSERT_TRUE(f.resize(f.size() - drop));
        };
    };
    auto poke = [](const char* file, int offset, QByteArray bytes) {
        return [=](const QString& dir) {
            QFile f(dir + "/" + file);
            // ReadWrite keeps the rest of the file; WriteOnly alone would empty it first.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(offset);
            f.write(bytes);
        };
    };
    auto replace = [](const char* file, std::function<void(const QString&)> write) {
        return [=](const QString& dir) { write(dir + "/" + file); };
    };
    QByteArray v2(2, 0);
    // The version is a 16-bit little-endian number at offset 4, right after the four bytes of the
    // signature.
    qToLittleEndian<quint16>(2, v2.data());
    // The codes by cause: 10001 no rows, 10002 raw file missing, 10003 data cut off, 10004 content
    // that does not fit the format, 10005 a newer format, 10006 columns that do not fit, 10009 a
    // repeated ID, 10010 a database name that is not accepted.
    const std::vector<Case> table = {
        {"samples cut mid-row", "part0.db", cut("part0.db_samples", 3), 10003},
        {"timestamp cut mid-row", "part0.db", cut("part0.db_timestamp", 1), 10003},
        {"samples with another signature", "part0.db", poke("part0.db_samples", 0, "XXXX"), 10004},
        {"samples with trailing bytes", "part0.db", [](const QString& d) { QFile f(d + "/part0.db_samples"); f.open(QIODevice::Append); f.write("!"); }, 10004},
        {"samples of a newer format", "part0.db", poke("part0.db_samples", 4, v2), 10005},
        {"samples without rows", "part0.db", replace("part0.db_samples", [](const QString& p) { WriteRawSamples(p, 3, 1, 0); }), 10001},
        {"samples of 0 bytes", "part0.db", replace("part0.db_samples", [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly | QIODevice::Truncate); }), 10001},
        {"samples missing", "part0.db", [](const QString& d) { QFile::remove(d + "/part0.db_samples"); }, 10002},
        {"samples with a duplicate id", "part0.db",
         replace("part0.db_samples", [](const QString& p) {
             // The file is well formed and readable; only the second row with ID 2 makes the
             // conversion fail.
             TRawWriter w({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}});
             for (int i : {1, 2, 2}) { w.SetInt(0, i); w.SetReal(1, i); w.EndRow(); }
             w.SaveTo(p);
         }), 10009},
        {"samples row without id", "part0.db",
         replace("part0.db_samples", [](const QString& p) {
             TRawWriter w({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}});
             w.SetReal(1, 1); w.EndRow();
             w.SaveTo(p);
         }), 10004},
        {"samples with a gap in the channels", "part0.db",
         replace("part0.db_samples", [](const QString& p) {
             // The columns jump from ch0 to ch2; channel columns have to run on without a gap.
             TRawWriter w({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}, {"ch2", TRawType::Float64}});
             w.SetInt(0, 1); w.EndRow();
             w.SaveTo(p);
         }), 10006},
        {"chan_conf without a column of the table", "log.db",
         replace("log.db_chan_conf", [](const QString& p) {
             TRawWriter w({{"number", TRawType::Int64}, {"colour", TRawType::Int64}});
             w.SetInt(0, 1); w.EndRow();
             w.SaveTo(p);
         }), 10006},
        {"log_files cut", "log.db", cut("log.db_log_files", 2), 10003},
        {"no raw file of log.db", "log.db", [](const QString& d) { for (const QString& f : QDir(d).entryList({"log.db_*"})) QFile::remove(d + "/" + f); }, 10002},
        {"unknown database name", "other.db", [](const QString&) {}, 10010},
        {"database name with a folder", "../part0.db", [](const QString&) {}, 10010},
    };
    // One handle serves all cases, so a code left over from the case before would be noticed. The
    // raw export, in contrast, is built anew for each case, since the damage stays in its files.
    TLib lib;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TRawExport ex;
        c.damage(ex.log());
        TTestDir out;
        // An earlier database of the same name stays as it was.
        {
            // section('/', -1) takes the part after the last slash, so "../part0.db" gives
            // part0.db and the old file lies inside the test folder.
            QFile old(out.file(QString::fromLatin1(c.db).section('/', -1)));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        // Taken after the old file is written, so the comparison below expects that file and
        // nothing more.
        const QStringList before = FilesIn(out.path());
        EXPECT_EQ(lib.Run(ex.log(), out.path(), c.db), c.code);
        const char* text = nullptr;
        EXPECT_EQ(lib.LastError(lib.handle, &text), c.code);
        EXPECT_FALSE(QString::fromLocal8Bit(text).isEmpty());
        EXPECT_EQ(FilesIn(out.path()), before);
        QFile old(out.file(QString::fromLatin1(c.db).section('/', -1)));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The old bytes show that a failed conversion neither replaces nor empties an existing
        // database.
        EXPECT_EQ(old.readAll(), QByteArray("earlier"));
    }
    // After failures the same handle converts again and reports success.
    TRawExport ex;
    TTestDir out;
    EXPECT_EQ(lib.Run(ex.log(), out.path(), "part1.db"), 0);
    // The text pointer may be null when only the code is wanted.
    EXPECT_EQ(lib.LastError(lib.handle, nullptr), 0);
}

TEST(Converter, LastSampleIdOfARawPart)
{
    TRawExport ex;
    TLib lib;
    const QString part1 = ex.log() + "/part1.db";
    EXPECT_EQ(lib.LastSampleId(QFile::encodeName(part1).constData()), 180);
    // The database name and the name of the raw samples file lead to the same data; no part1.db
    // has been converted here.
    EXPECT_EQ(lib.LastSampleId(QFile::encodeName(part1 + "_samples").constData()), 180);
    EXPECT_EQ(lib.LastSampleId(QFile::encodeName(ex.log() + "/part7.db").constData()), -1);
    EXPECT_EQ(lib.LastSampleId(nullptr), -1);
    // A part without rows gives -1, the same as a missing file, so the caller cannot tell the two
    // apart.
    WriteRawSamples(ex.log() + "/part2.db_samples", 3, 1, 0);
    EXPECT_EQ(lib.LastSampleId(QFile::encodeName(ex.log() + "/part2.db").constData()), -1);
    QFile f(part1 + "_samples");
    // This damages part 1 and so has to come after the checks that read 180. One missing byte is
    // enough for -1; the last whole row is not used instead.
    ASSERT_TRUE(f.resize(f.size() - 1));
    EXPECT_EQ(lib.LastSampleId(QFile::encodeName(part1).constData()), -1);

    TDBConverter conv;
    // Part 0 is still untouched: 1 + 120 - 1 = 120.
    EXPECT_EQ(conv.GetLastSampleID(ex.log() + "/part0.db"), 120);
}

// Downloads end to end: a real corvane-devsim on loopback, the real converter library loaded
// by TDBConverter, real device folders. The reference for "what the device served" is the
// simulator's own database export of the same data options.
#include "comm/BuffersU.h"
#include "comm/DeviceCheck.h"
#include "comm/DownloadU.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "fixtures/DevSim.h"
#include "fixtures/LocalCopyCheck.h"
#include "fixtures/TestPaths.h"
#include "import/ImportTestUtil.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// The work folders of the downloads go to the trash; keep that trash inside a test folder.
struct TTrashHome {
    TTrashHome()
    {
        qputenv("XDG_DATA_HOME", QDir::temp().filePath(QStringLiteral("corvane-download-test-trash")).toUtf8());
        QDir().mkpath(QString::fromUtf8(qgetenv("XDG_DATA_HOME")));
    }
};
const TTrashHome trashHome;

struct TEntries : IEventLogObserver {
    TEntries() { AddEventLogObserver(this); }
    ~TEntries() override { RemoveEventLogObserver(this); }
    void EventLogEntryAdded(const TEventLogEntry& e) override { entries.push_back(e); }
    // Entries of a category whose text contains the given one.
    int Count(quint8 category, const QString& part) const
    {
        int n = 0;
        for (const TEventLogEntry& e : entries)
            n += e.Category == category && e.Description.contains(part) ? 1 : 0;
        return n;
    }
    QString All() const
    {
        QString s;
        for (const TEventLogEntry& e : entries)
            s += QString::number(e.Category) + QLatin1Char(' ') + e.Description + QLatin1Char('\n');
        return s;
    }
    std::vector<TEventLogEntry> entries;
};

QStringList Rows(const QString& file, const QString& sql) { return DbRows(file, sql); }

// Everything a part database holds, in a few numbers: each id once, values, times, periods.
QString PartDigest(const QString& file)
{
    return Rows(file, QStringLiteral("select (select count(*) from samples), (select count(distinct id) from samples), "
                                     "(select min(id) from samples), (select max(id) from samples), "
                                     "(select round(total(ch0), 6) from samples), (select round(total(ch1), 6) from samples), "
                                     "(select count(*) from timestamp), (select count(distinct id) from timestamp), "
                                     "(select count(*) from samples_raster);"))
        .join(QString());
}

QStringList Fetched(const TDownloadResult& r, TFetchRecord::TWhat what)
{
    QStringList names;
    for (const TFetchRecord& f : r.Fetches)
        if (f.What == what)
            names << f.LocalName;
    return names;
}

QString UrlOf(const TDownloadResult& r, const QString& localName)
{
    for (const TFetchRecord& f : r.Fetches)
        if (f.LocalName == localName)
            return f.URL;
    return QString();
}

class Download : public ::testing::Test {
protected:
    TDevice* AddDevice(const TDevSim& sim, const QString& serial = QStringLiteral("SIM000001"))
    {
        TDevice* d = devices.FindOrCreate(serial);
        d->SetName(QStringLiteral("Test recorder"));
        d->SetNetSrvAct(true);
        d->SetNetIP(TDevSim::Host());
        d->SetNetPort(sim.Port());
        return d;
    }
    QString DeviceDir(const QString& serial = QStringLiteral("SIM000001")) const { return QDir(data.path()).filePath(serial); }
    QString WorkDir(const QString& serial = QStringLiteral("SIM000001")) const
    {
        return TDownloadThr::WorkDirFor(temp.path(), serial);
    }
    // What an interrupted download of the log leaves: the marker and the three raw files of
    // each part, here damaged so that converting them fails.
    void LeaveDamagedPartFiles(const QString& logName, std::initializer_list<int> parts) const
    {
        const QString txt = QDir(WorkDir()).filePath(QStringLiteral("TXT/") + logName);
        ASSERT_TRUE(QDir().mkpath(txt));
        QFile marker(QDir(WorkDir()).filePath("~aborted"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        for (int part : parts)
            for (const char* kind : {"samples", "raster", "timestamp"}) {
                QFile file(QDir(txt).filePath(QStringLiteral("part%1.db_%2").arg(part).arg(QLatin1String(kind))));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("not a raw table");
            }
    }

    // Runs one download to its end; onChange sees every progress change on this thread.
    TDownloadResult Run(TDevice* device, const std::optional<QStringList>& names,
                        const std::function<void(TDownloader*)>& onChange = {})
    {
        TDownloaderList list(devices, gate);
        list.Defaults.TempDir = temp.path();
        list.Defaults.Retry = TRetryPolicy{3, 10};
        std::optional<TDownloadResult> result;
        QObject::connect(&list, &TDownloaderList::DownloadFinished,
                         [&](const QString&, const TDownloadResult& r) { result = r; });
        const int index = list.Start(device, names, false);
        EXPECT_TRUE(device->Downloading());
        if (onChange) {
            TDownloader* d = list.Item(index);
            QObject::connect(d, &TDownloader::Changed, d, [d, onChange]() { onChange(d); });
        }
        QEventLoop loop;
        QObject::connect(&list, &TDownloaderList::DownloadFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);  // a hang guard, not a speed check
        if (!result)
            loop.exec();
        EXPECT_TRUE(result.has_value()) << "the download did not end";
        EXPECT_FALSE(device->Downloading());
        EXPECT_EQ(list.Count(), 0);
        return result.value_or(TDownloadResult());
    }

    // The simulator's database export of the same data options.
    QString Export(const QStringList& options)
    {
        const QString dir = QDir(exports.path()).filePath(QString::number(++m_exports));
        QString errors;
        EXPECT_EQ(TDevSim::RunExport(QStringList{"--db", dir} + options, &errors), 0) << errors.toStdString();
        return dir;
    }

    // The device folder holds exactly the export's events, the given logs and, of each, the
    // given parts (all the export has when none are given), each row once.
    void ExpectSameAs(const QString& exportDir, const QStringList& logNames, const QString& skipPart = QString())
    {
        const QString mainLocal = QDir(DeviceDir()).filePath(QStringLiteral("main_log.db"));
        const QString mainExport = QDir(exportDir).filePath(QStringLiteral("main_log.db"));
        const QString events = QStringLiteral("select id, ev_time, ev_code, ev_message from event_log order by id");
        EXPECT_EQ(Rows(mainLocal, events), Rows(mainExport, events));
        EXPECT_EQ(Rows(mainLocal, QStringLiteral("select count(*) = count(distinct id) from event_log")), QStringList{"1"});
        QStringList sorted = logNames;
        sorted.sort();
        EXPECT_EQ(Rows(mainLocal, QStringLiteral("select log_name from logs order by log_name")), sorted);
        const QString logRows = QStringLiteral("select log_name, group_num, start_date, end_date from logs where log_name = '%1'");
        for (const QString& log : logNames) {
            SCOPED_TRACE(log.toStdString());
            EXPECT_EQ(Rows(mainLocal, logRows.arg(log)), Rows(mainExport, logRows.arg(log)));
            const QString localLog = QDir(DeviceDir()).filePath(log);
            const QString exportLog = QDir(exportDir).filePath(log);
            const QString parts = QStringLiteral("select part_number, start_date, end_date from log_files order by part_number");
            QStringList expectedParts = Rows(QDir(exportLog).filePath(QStringLiteral("log.db")), parts);
            if (!skipPart.isEmpty())
                expectedParts = expectedParts.filter(QRegularExpression(QStringLiteral("^(?!%1\\|)").arg(skipPart)));
            EXPECT_EQ(Rows(QDir(localLog).filePath(QStringLiteral("log.db")), parts), expectedParts);
            for (const QString& row : expectedParts) {
                const QString part = QStringLiteral("part%1.db").arg(row.section(QLatin1Char('|'), 0, 0));
                EXPECT_EQ(PartDigest(QDir(localLog).filePath(part)), PartDigest(QDir(exportLog).filePath(part))) << part.toStdString();
            }
        }
    }

    TTestDir data, temp, exports;
    TDevices devices{data.path()};
    TSyncElements gate;
    TEntries log;

private:
    int m_exports = 0;
};

const QStringList SmallDevice{"--groups", "2", "--logs", "2", "--parts", "3", "--samples", "40", "--channels", "3"};

// Log names of an export: every one, or those still recording.
QStringList LogNamesOf(const QString& exportDir, bool runningOnly = false)
{
    return Rows(QDir(exportDir).filePath("main_log.db"), runningOnly ? "select log_name from logs where end_date = 'NULL' order by log_name"
                                                                     : "select log_name from logs order by log_name");
}

TEST(DownloadProgress, PercentOfLogAndPartSteps)
{
    struct Case { int k, n, i, m, percent; };
    // Halves go to the even integer: 12.5 -> 12, 37.5 -> 38, 62.5 -> 62.
    for (const Case& c : {Case{1, 4, 0, 0, 0}, Case{2, 8, 0, 0, 12}, Case{4, 8, 0, 0, 38}, Case{6, 8, 0, 0, 62},
                          Case{1, 1, 2, 8, 12}, Case{1, 2, 4, 4, 38}, Case{3, 3, 3, 3, 89}, Case{2, 3, 1, 7, 33}}) {
        const int got = c.m == 0 ? TDownloadThr::LogStepPercent(c.k, c.n) : TDownloadThr::PartStepPercent(c.k, c.n, c.i, c.m);
        EXPECT_EQ(got, c.percent) << c.k << "/" << c.n << " " << c.i << "/" << c.m;
    }
}

TEST_F(Download, FirstDownloadFetchesAllThenSecondOnlyWhatIsNew)
{
    TDevSim sim(SmallDevice);
    REQUIRE_SIM(sim);
    const QString ref = Export(SmallDevice);
    const QStringList SmallLogs = LogNamesOf(ref);
    ASSERT_EQ(SmallLogs.size(), 4);
    TDevice* device = AddDevice(sim);
    ASSERT_FALSE(QFileInfo::exists(DeviceDir()));

    const TDownloadResult first = Run(device, SmallLogs);
    ASSERT_TRUE(first.Ok()) << first.ErrorText.toStdString() << log.All().toStdString();
    EXPECT_FALSE(UrlOf(first, "main_log.bin_event_log").contains("id_first")) << "no local events: no first id";
    // Every part of every log, each asked for whole.
    for (const QString& name : SmallLogs) {
        const QStringList parts = Rows(QDir(QDir(ref).filePath(name)).filePath("log.db"), "select part_number from log_files");
        ASSERT_FALSE(parts.isEmpty());
        for (const QString& p : parts) {
            const QString url = UrlOf(first, QStringLiteral("%1/part%2.db_samples").arg(name, p));
            EXPECT_FALSE(url.isEmpty()) << name.toStdString() << " part " << p.toStdString();
            EXPECT_FALSE(url.contains("id_first"));
        }
    }
    ExpectSameAs(ref, SmallLogs);
    EXPECT_EQ(log.Count(elcOperation, "Data downloading has been started."), 1);
    EXPECT_EQ(log.Count(elcOperation, "Data downloading has been completed."), 1);
    EXPECT_TRUE(TDownloadThr::WorkDirsFor(temp.path(), "SIM000001").isEmpty()) << "a clean download leaves no work folder";
    ASSERT_GT(device->Groups()->Count(), 0) << "the device was reloaded";

    const qint64 lastEvent = Rows(QDir(DeviceDir()).filePath("main_log.db"), "select max(id) from event_log").value(0).toLongLong();
    const TDownloadResult second = Run(device, SmallLogs);
    EXPECT_EQ(second.Outcome, TDownloadResult::Completed) << log.All().toStdString();
    EXPECT_EQ(second.ErrorCount, 0) << log.All().toStdString();
    EXPECT_TRUE(UrlOf(second, "main_log.bin_event_log").endsWith(QStringLiteral("&id_first=%1").arg(lastEvent)));
    QStringList partRequests;
    for (const TFetchRecord& f : second.Fetches)
        if (f.LocalName.contains("part"))
            partRequests << f.LocalName + (f.URL.contains("id_first") ? QStringLiteral(" from ") + f.URL.section("id_first=", 1) : QString());
    // Finished logs: nothing. Running logs: only the open newest part, from the next sample id.
    const QStringList running = LogNamesOf(ref, true);
    ASSERT_EQ(running.size(), 2);
    for (const QString& running : running) {
        const QString localLog = QDir(DeviceDir()).filePath(running);
        const int newest = Rows(QDir(localLog).filePath("log.db"), "select max(part_number) from log_files").value(0).toInt();
        const qint64 lastId = Rows(QDir(localLog).filePath(QStringLiteral("part%1.db").arg(newest)), "select max(id) from samples").value(0).toLongLong();
        for (const char* key : {"samples", "raster", "timestamp"})
            EXPECT_TRUE(partRequests.removeOne(QStringLiteral("%1/part%2.db_%3 from %4").arg(running).arg(newest).arg(key).arg(lastId + 1)))
                << partRequests.join(", ").toStdString();
    }
    EXPECT_TRUE(partRequests.isEmpty()) << partRequests.join(", ").toStdString();
    // No new sample in a running log is the routine case: no entry at all.
    EXPECT_EQ(log.All().count(QStringLiteral("Conversion error")), 0) << log.All().toStdString();
    EXPECT_EQ(log.All().count(QStringLiteral("has been ommited")), 0) << log.All().toStdString();
    ExpectSameAs(ref, SmallLogs);
}

TEST_F(Download, NewSamplesOfARunningLogAreAddedOnce)
{
    // 20 samples a second keep arriving in the running log (its open part fills in 10 s).
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "2", "--samples", "400", "--channels", "2", "--period", "0.05", "--live"});
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString name = QStringLiteral("g0_2024_03_01_08_00_00");
    const QString logDir = QDir(DeviceDir()).filePath(name);
    auto ids = [&]() {
        QStringList all;
        for (const QString& p : Rows(QDir(logDir).filePath("log.db"), "select part_number from log_files order by part_number"))
            all << Rows(QDir(logDir).filePath(QStringLiteral("part%1.db").arg(p)), "select count(*) || ':' || count(distinct id) || ':' || min(id) || ':' || max(id) from samples");
        return all;
    };
    ASSERT_TRUE(Run(device, QStringList{name}).Ok()) << log.All().toStdString();
    const QStringList before = ids();
    const qint64 lastBefore = before.last().section(':', 3).toLongLong();
    QThread::msleep(1000);
    const TDownloadResult second = Run(device, QStringList{name});
    ASSERT_TRUE(second.Ok()) << log.All().toStdString();
    const QStringList after = ids();
    // Ids run without gap or repeat from 1 over all parts, and there are more than before.
    qint64 next = 1;
    for (const QString& part : after) {
        const QStringList f = part.split(':');
        EXPECT_EQ(f[0], f[1]) << "each sample once";
        EXPECT_EQ(f[2].toLongLong(), next);
        next = f[3].toLongLong() + 1;
        EXPECT_EQ(f[3].toLongLong() - f[2].toLongLong() + 1, f[0].toLongLong());
    }
    EXPECT_GT(next - 1, lastBefore);
    EXPECT_TRUE(UrlOf(second, QStringLiteral("%1/part%2.db_samples").arg(name).arg(before.size() - 1))
                    .endsWith(QStringLiteral("&id_first=%1").arg(lastBefore + 1)));
    EXPECT_EQ(Rows(QDir(DeviceDir()).filePath("main_log.db"), "select count(*) = count(distinct id) from event_log"), QStringList{"1"});
}

TEST_F(Download, AbortDuringATransferThenResumeFromTheWorkFolder)
{
    const QStringList options{"--groups", "1", "--logs", "1", "--parts", "4", "--samples", "60000", "--channels", "8", "--running", "0"};
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString name = QStringLiteral("g0_2024_03_01_08_00_00");
    bool aborted = false;
    const TDownloadResult first = Run(device, QStringList{name}, [&](TDownloader* d) {
        const TDownloadProgress& p = d->Progress();
        // The answer of part 2's samples has begun to arrive.
        if (!aborted && p.ProgressName.endsWith("part2.db_samples") && !p.Busy && p.BarMaximum > 1000000) {
            aborted = true;
            d->Abort();
        }
    });
    ASSERT_TRUE(aborted);
    EXPECT_EQ(first.Outcome, TDownloadResult::Aborted) << log.All().toStdString();
    EXPECT_EQ(log.Count(elcInformation, "[SIM000001] Data downloading has been aborted by user. Databases have not been modified."), 1);
    EXPECT_EQ(TDownloadThr::WorkDirsFor(temp.path(), "SIM000001"), QStringList{first.WorkDir});
    EXPECT_TRUE(QFileInfo::exists(QDir(first.WorkDir).filePath("~aborted")));
    const QString txt = QDir(first.WorkDir).filePath(QStringLiteral("TXT/") + name);
    EXPECT_TRUE(QFileInfo::exists(QDir(txt).filePath("part1.db_timestamp")));
    EXPECT_FALSE(QFileInfo::exists(QDir(txt).filePath("part2.db_samples"))) << "a cut transfer leaves no raw file";
    EXPECT_TRUE(QDir(DeviceDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "databases have not been modified";

    const TDownloadResult second = Run(device, QStringList{name});
    ASSERT_TRUE(second.Ok()) << log.All().toStdString();
    const QStringList skipped = Fetched(second, TFetchRecord::SkippedPresent);
    const QStringList kept = Fetched(second, TFetchRecord::KeptSameSize);
    const QStringList transferred = Fetched(second, TFetchRecord::Transferred);
    // The finished log's files and part 0 (part 1's three files are there) are not asked for.
    for (const char* f : {"log.db_chan_conf", "log.db_conf_xml", "log.db_group_settings", "log.db_log_files",
                             "part0.db_samples", "part0.db_raster", "part0.db_timestamp"})
        EXPECT_TRUE(skipped.contains(name + "/" + f)) << f;
    // Part 1 is asked for again, but its answer's length equals the file: it is kept.
    for (const char* f : {"part1.db_samples", "part1.db_raster", "part1.db_timestamp"})
        EXPECT_TRUE(kept.contains(name + "/" + f)) << f;
    EXPECT_TRUE(transferred.contains(name + "/part2.db_samples"));
    EXPECT_FALSE(transferred.contains(name + "/part0.db_samples"));
    EXPECT_EQ(second.WorkDir, first.WorkDir) << "the interrupted run's folder was taken again";
    ExpectSameAs(Export(options), QStringList{name});
    EXPECT_TRUE(TDownloadThr::WorkDirsFor(temp.path(), "SIM000001").isEmpty());
}

TEST_F(Download, MissingPartIsDroppedWithTheHintAndTheRestMerged)
{
    const QStringList options = SmallDevice + QStringList{"--missing-part", "1"};
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString ref = Export(SmallDevice);
    const QStringList SmallLogs = LogNamesOf(ref);
    const QStringList names{SmallLogs[0], SmallLogs[2]};
    const TDownloadResult r = Run(device, names);
    EXPECT_EQ(r.Outcome, TDownloadResult::Completed);
    EXPECT_FALSE(r.Ok()) << "errors were met";
    for (const QString& name : names)
        EXPECT_EQ(log.Count(elcError, QStringLiteral("[SIM000001] Downloading error: \"%1\" (")
                                          .arg(QDir::toNativeSeparators(name + "/part1.db_samples"))),
                  1)
            << log.All().toStdString();
    EXPECT_EQ(log.Count(elcError, " - Make sure that the file hasn't just been removed from the device."), 2);
    for (const QString& name : names)
        EXPECT_FALSE(QFileInfo::exists(QDir(QDir(DeviceDir()).filePath(name)).filePath("part1.db")));
    ExpectSameAs(ref, names, "1");
}

TEST_F(Download, DroppedConnectionDropsThePartAndTheNextDownloadFillsTheGap)
{
    TDevSim faulty(SmallDevice + QStringList{"--drop-after", "300", "--drop-match", "part_nr=1&file=samples"});
    REQUIRE_SIM(faulty);
    TDevice* device = AddDevice(faulty);
    const QString ref = Export(SmallDevice);
    const QStringList SmallLogs = LogNamesOf(ref);
    const QStringList names{SmallLogs[0]};
    const TDownloadResult first = Run(device, names);
    EXPECT_EQ(first.Outcome, TDownloadResult::Completed);
    EXPECT_EQ(log.Count(elcError, QStringLiteral("Downloading error: \"%1\"").arg(QDir::toNativeSeparators(names[0] + "/part1.db_samples"))), 1)
        << log.All().toStdString();
    EXPECT_EQ(log.Count(elcError, "Make sure that the file"), 0);
    ExpectSameAs(ref, names, "1");

    // The recorder comes back without the fault: only the missing part is fetched.
    const int port = faulty.Port();
    faulty.Stop();
    TDevSim sim(SmallDevice + QStringList{"--port", QString::number(port)});
    REQUIRE_SIM(sim);
    const TDownloadResult second = Run(device, names);
    ASSERT_TRUE(second.Ok()) << log.All().toStdString();
    QStringList parts;
    for (const QString& f : Fetched(second, TFetchRecord::Transferred))
        if (f.contains("part"))
            parts << f;
    EXPECT_EQ(parts, (QStringList{names[0] + "/part1.db_samples", names[0] + "/part1.db_raster", names[0] + "/part1.db_timestamp"}));
    ExpectSameAs(ref, names);

    // A connection cut twice is tried again and the download is clean.
    TDevSim flaky(SmallDevice + QStringList{"--drop-after", "300", "--drop-times", "2", "--serial", "SIM000002"});
    REQUIRE_SIM(flaky);
    TDevice* other = AddDevice(flaky, "SIM000002");
    const TDownloadResult third = Run(other, QStringList{SmallLogs[2]});
    EXPECT_TRUE(third.Ok()) << log.All().toStdString();
}

// The files of a step are fetched two at a time. Whichever file of a pair fails, and whether
// the one beside it fails as well, the error names the file one fetch after the other would
// have stopped at, once; a file fetched beside a failing one stays, the failing one leaves
// nothing under its name.
TEST_F(Download, FailureInAPairOfFetchesNamesTheFirstFailingFileOfTheStep)
{
    const QString ref = Export(SmallDevice);
    const QString name = LogNamesOf(ref).value(0);
    struct Case { const char* match; QString named; bool partStep; };
    const Case cases[] = {
        {"file=dev_settings", "main_log.bin_dev_settings", false},  // third of four, beside the fourth
        {"part_nr=1&file=raster", name + "/part1.db_raster", true},  // second of a pair
        {"part_nr=1&file=samples", name + "/part1.db_samples", true},  // first of a pair
        {"part_nr=1&file=", name + "/part1.db_samples", true},  // both of the pair and the third
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        TDevSim sim(SmallDevice + QStringList{"--drop-after", "20", "--drop-match", c.match});
        REQUIRE_SIM(sim);
        TDevice* device = AddDevice(sim);
        log.entries.clear();
        const TDownloadResult r = Run(device, QStringList{name});
        QStringList errors;
        for (const TEventLogEntry& e : log.entries)
            if (e.Category == elcError)
                errors << e.Description;
        ASSERT_EQ(errors.size(), 1) << log.All().toStdString();
        EXPECT_TRUE(errors[0].contains(QDir::toNativeSeparators(c.named))) << errors[0].toStdString();
        EXPECT_EQ(r.ErrorCount, 1);
        if (c.partStep) {
            EXPECT_TRUE(errors[0].startsWith("[SIM000001] Downloading error: ")) << errors[0].toStdString();
            EXPECT_EQ(r.Outcome, TDownloadResult::Completed);
            ExpectSameAs(ref, QStringList{name}, "1");
        } else {
            // The download ends; its work folder is kept for the next one.
            const QString txt = QDir(r.WorkDir).filePath("TXT");
            EXPECT_EQ(TDownloadThr::WorkDirsFor(temp.path(), "SIM000001"), QStringList{r.WorkDir});
            EXPECT_TRUE(errors[0].endsWith(QDir::toNativeSeparators(QDir(txt).filePath(c.named)) + ")")) << errors[0].toStdString();
            EXPECT_EQ(r.Outcome, TDownloadResult::Failed);
            EXPECT_FALSE(QFileInfo::exists(QDir(txt).filePath(c.named)));
            EXPECT_TRUE(QFileInfo::exists(QDir(txt).filePath("main_log.bin_event_log")));
            EXPECT_FALSE(QFileInfo::exists(QDir(DeviceDir()).filePath("main_log.db")));
        }
    }
}

TEST_F(Download, ConversionErrorOfPart12NamesPart12)
{
    const QStringList options{"--groups", "1", "--logs", "1", "--parts", "15", "--samples", "20", "--channels", "2", "--running", "0"};
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString name = QStringLiteral("g0_2024_03_01_08_00_00");
    // An interrupted download left a damaged part 12 and part 13's files: part 12 is not
    // fetched again and its conversion fails.
    ASSERT_NO_FATAL_FAILURE(LeaveDamagedPartFiles(name, {12, 13}));
    const TDownloadResult r = Run(device, QStringList{name});
    EXPECT_EQ(r.Outcome, TDownloadResult::Completed);
    EXPECT_EQ(log.Count(elcError, QStringLiteral("[SIM000001] Conversion error: \"%1\" (")
                                      .arg(QDir::toNativeSeparators(name + "/part12.db"))),
              1)
        << log.All().toStdString();
    EXPECT_EQ(log.Count(elcError, "Conversion error"), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(QDir(DeviceDir()).filePath(name)).filePath("part12.db")));
    ExpectSameAs(Export(options), QStringList{name}, "12");
}

// A part converts while the next part's raw files are fetched: each error still names its
// own part, the conversion's comes first (as it happened first), and the other parts merge.
TEST_F(Download, ErrorsOfAConvertingPartAndOfTheNextFetchNameTheirOwnParts)
{
    const QStringList options{"--groups", "1", "--logs", "1", "--parts", "5", "--samples", "20", "--channels", "2", "--running", "0"};
    TDevSim sim(options + QStringList{"--missing-part", "1"});
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString name = QStringLiteral("g0_2024_03_01_08_00_00");
    // A damaged part 0 and part 1's files left by an interrupted download: part 0 is not
    // fetched again and fails to convert; part 1 is fetched again and is missing.
    ASSERT_NO_FATAL_FAILURE(LeaveDamagedPartFiles(name, {0, 1}));
    const TDownloadResult r = Run(device, QStringList{name});
    EXPECT_EQ(r.Outcome, TDownloadResult::Completed);
    QStringList errors;
    for (const TEventLogEntry& e : log.entries)
        if (e.Category == elcError)
            errors << e.Description.section(" (", 0, 0);
    const QStringList expected{QStringLiteral("[SIM000001] Conversion error: \"%1\"").arg(QDir::toNativeSeparators(name + "/part0.db")),
                               QStringLiteral("[SIM000001] Downloading error: \"%1\"").arg(QDir::toNativeSeparators(name + "/part1.db_samples"))};
    EXPECT_EQ(errors.join('\n').toStdString(), expected.join('\n').toStdString()) << log.All().toStdString();
    EXPECT_EQ(r.ErrorCount, 2);
    ExpectSameAs(Export(options), QStringList{name}, "(0|1)");
}

// While a fetch is shown, the part converting beside it does not take over the name and
// the bar: its progress is shown only when the worker waits for it.
TEST_F(Download, ConversionBesideAFetchStaysOutOfTheFetchDisplay)
{
    // Conversions that outlast a progress report, beside fetches slower than them.
    const QStringList options{"--groups", "1", "--logs", "1", "--parts", "3", "--samples", "100000", "--channels", "8", "--running", "0"};
    TDevSim sim(options + QStringList{"--delay", "150"});
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const QString name = QStringLiteral("g0_2024_03_01_08_00_00");
    QString shownName;
    QStringList intrusions, conversionsShown;
    const TDownloadResult r = Run(device, QStringList{name}, [&](TDownloader* d) {
        const TDownloadProgress& p = d->Progress();
        if (p.ProgressName == shownName)
            return;
        shownName = p.ProgressName;
        if (p.TaskText.contains("Downloading") && p.ProgressName.endsWith(".db"))
            intrusions << p.ProgressName + " during " + p.TaskText;
        if (p.TaskText.contains("Converting to") && p.ProgressName.startsWith("part"))
            conversionsShown << p.ProgressName;
    });
    ASSERT_TRUE(r.Ok()) << log.All().toStdString();
    EXPECT_TRUE(intrusions.isEmpty()) << intrusions.join("\n").toStdString();
    EXPECT_TRUE(conversionsShown.contains("part2.db")) << "the last part's conversion is shown while the worker waits for it";
    ExpectSameAs(Export(options), QStringList{name});
}

// The merge says so in the window while it runs: "Updating" and the device's name.
TEST_F(Download, UpdatingIsShownWhileTheMergeRuns)
{
    TDevSim sim(SmallDevice);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    QStringList shown;
    const TDownloadResult r = Run(device, std::nullopt, [&](TDownloader* d) {
        const TDownloadProgress& p = d->Progress();
        if (!p.Finished && (shown.isEmpty() || shown.last() != p.TaskText))
            shown << p.TaskText;
    });
    ASSERT_TRUE(r.Ok()) << log.All().toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<html>Updating <b>Test recorder</b>..."))) << shown.join("\n").toStdString();
}

TEST_F(Download, NoLogChosenFetchesOnlyTheDeviceFiles)
{
    TDevSim sim(SmallDevice);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const TDownloadResult r = Run(device, QStringList{});
    ASSERT_TRUE(r.Ok()) << log.All().toStdString();
    QStringList files;
    for (const TFetchRecord& f : r.Fetches)
        files << f.LocalName;
    EXPECT_EQ(files, (QStringList{"main_log.bin_logs", "main_log.bin_cons_dev_info", "main_log.bin_dev_settings", "main_log.bin_event_log"}));
    ExpectSameAs(Export(SmallDevice), QStringList{});
    EXPECT_EQ(QDir(DeviceDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_EQ(Rows(QDir(DeviceDir()).filePath("main_log.db"), "select property_value from const_dev_info where property_name='serial_no'"),
              QStringList{"SIM000001"});
}

TEST_F(Download, AllLogsSkipsLogsFinishedOnBothSides)
{
    const QStringList options{"--groups", "2", "--logs", "3", "--parts", "2", "--samples", "30", "--channels", "2", "--running", "1"};
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    auto logsAskedFor = [](const TDownloadResult& r) {
        QStringList logs;
        for (const TFetchRecord& f : r.Fetches)
            if (f.LocalName.endsWith("/log.db_log_files"))
                logs << f.LocalName.section('/', 0, 0);
        return logs;
    };
    // Group 0 records its third log; group 1 has finished all three.
    const QString ref = Export(options);
    const QStringList all = LogNamesOf(ref);
    ASSERT_EQ(all.size(), 6);
    ASSERT_EQ(LogNamesOf(ref, true), QStringList{all[2]});
    const TDownloadResult first = Run(device, std::nullopt);
    ASSERT_TRUE(first.Ok()) << log.All().toStdString();
    QStringList asked = logsAskedFor(first);
    asked.sort();
    EXPECT_EQ(asked, all);
    ExpectSameAs(ref, all);

    // Finished on both sides: skipped; the running log is fetched again.
    const TDownloadResult second = Run(device, std::nullopt);
    EXPECT_EQ(second.ErrorCount, 0) << log.All().toStdString();
    EXPECT_EQ(logsAskedFor(second), QStringList{all[2]});
    ExpectSameAs(ref, all);

    // Asked for by name, a log finished on both sides is fetched again (its parts are complete).
    const TDownloadResult third = Run(device, QStringList{all[3]});
    EXPECT_EQ(logsAskedFor(third), QStringList{all[3]});
    EXPECT_TRUE(Fetched(third, TFetchRecord::Transferred).filter("part").isEmpty());
    ExpectSameAs(ref, all);
}

}  // namespace

// --- corvanectl: the same engine headless ---

class DownloadCli : public Download {
protected:
    // Runs corvanectl with the data folder and waits for its end.
    int Ctl(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        Prepare(p);
        p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path()} + args);
        EXPECT_TRUE(p.waitForFinished(180000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    void Prepare(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", temp.path());
        p.setProcessEnvironment(env);
    }
    // Every database of the device folder is whole, and every log and part it lists is there.
    void ExpectSoundDeviceFolder()
    {
        const QString mainDb = QDir(DeviceDir()).filePath("main_log.db");
        if (!QFileInfo::exists(mainDb))
            return;
        EXPECT_EQ(Rows(mainDb, "pragma integrity_check"), QStringList{"ok"});
        for (const QString& log : Rows(mainDb, "select log_name from logs")) {
            const QString logDb = QDir(QDir(DeviceDir()).filePath(log)).filePath("log.db");
            ASSERT_TRUE(QFileInfo::exists(logDb)) << log.toStdString();
            EXPECT_EQ(Rows(logDb, "pragma integrity_check"), QStringList{"ok"});
            for (const QString& part : Rows(logDb, "select part_number from log_files")) {
                const QString partDb = QDir(QDir(DeviceDir()).filePath(log)).filePath(QStringLiteral("part%1.db").arg(part));
                ASSERT_TRUE(QFileInfo::exists(partDb)) << partDb.toStdString();
                EXPECT_EQ(Rows(partDb, "pragma integrity_check"), QStringList{"ok"});
                EXPECT_EQ(Rows(partDb, "select count(*) = count(distinct id) from samples"), QStringList{"1"});
            }
        }
    }
};

TEST_F(DownloadCli, DownloadExitStatusAndEventLogOnTheTerminal)
{
    struct Case { QString serial; QStringList simOptions; int exitCode; const char* expected; };
    const Case cases[] = {
        {"SIM000001", SmallDevice, 0, "Data downloading has been completed."},
        {"SIM000002", SmallDevice + QStringList{"--missing-part", "0"}, 1, "Make sure that the file hasn't just been removed"},
    };
    for (const Case& c : cases) {
        TDevSim sim(c.simOptions + QStringList{"--serial", c.serial});
        REQUIRE_SIM(sim);
        ASSERT_EQ(Ctl({"devices", "add", "--serial", c.serial, "--ip", "127.0.0.1", "--port", QString::number(sim.Port())}), 0);
        QString out;
        EXPECT_EQ(Ctl({"download", c.serial, "--all"}, &out), c.exitCode) << out.toStdString();
        EXPECT_TRUE(out.contains(c.expected)) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[%1] Data downloading has been started.").arg(c.serial))) << out.toStdString();
    }
    EXPECT_EQ(Ctl({"download", "NOSUCH001"}), 1);
}

TEST_F(DownloadCli, KilledDownloadLeavesSoundDatabasesAndTheNextOneCompletes)
{
    // Answers come slowly, so the process is killed somewhere inside the download.
    const QStringList slow = SmallDevice + QStringList{"--delay", "25"};
    TDevSim sim(slow);
    REQUIRE_SIM(sim);
    const QString ref = Export(SmallDevice);
    ASSERT_EQ(Ctl({"devices", "add", "--serial", "SIM000001", "--ip", "127.0.0.1", "--port", QString::number(sim.Port())}), 0);
    for (int killAfterMs : {400, 1200, 2000}) {
        SCOPED_TRACE(killAfterMs);
        QProcess p;
        Prepare(p);
        p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path(), "download", "SIM000001", "--all"});
        ASSERT_TRUE(p.waitForStarted());
        p.waitForFinished(killAfterMs);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        ExpectSoundDeviceFolder();
    }
    QString out;
    ASSERT_EQ(Ctl({"download", "SIM000001", "--all"}, &out), 0) << out.toStdString();
    // --all: the finished logs and each group's running log: all four.
    ExpectSameAs(ref, LogNamesOf(ref));
}

TEST_F(DownloadCli, WatchDownloadsWhenThePlanFires)
{
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "2", "--samples", "200", "--channels", "2", "--period", "0.02", "--live"});
    REQUIRE_SIM(sim);
    {
        TDevices list(data.path());
        TDevice* d = list.FindOrCreate("SIM000001");
        d->SetName("Watched");
        d->SetNetSrvAct(true);
        d->SetNetIP(TDevSim::Host());
        d->SetNetPort(sim.Port());
        d->SetNetAutoLDL(true);
        d->SetChecked(true);
        d->SetNetDLPlan("*/2 * * * * * *");  // every two seconds
        TMainDBManager(data.path()).SaveDevice(d);
    }
    QProcess p;
    Prepare(p);
    p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path(), "watch"});
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    QElapsedTimer guard;  // a hang guard, not a speed check
    guard.start();
    while (out.count("Data downloading has been completed.") < 2 && guard.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(500);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_GE(out.count("Data downloading has been completed."), 2) << out.toStdString();
    EXPECT_EQ(out.count("completed with errors"), 0) << out.toStdString();
    ExpectSoundDeviceFolder();
    const QString logDir = QDir(DeviceDir()).filePath("g0_2024_03_01_08_00_00");
    EXPECT_EQ(Rows(QDir(logDir).filePath("part0.db"), "select min(id) from samples"), QStringList{"1"});
}

// --- one writer per device folder, and the device's identity ---

namespace {

// The download work folders in a temporary folder, whatever their names.
QStringList DownloadWorkFolders(const QString& tempDir)
{
    return QDir(tempDir).entryList({QStringLiteral("~DEV_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

// Two downloads of one device at the same time (two corvanectl processes): the second is
// refused at once, naming the process that downloads, and writes nothing; the first ends with
// exactly the device's data.
TEST_F(DownloadCli, SecondDownloadOfTheDeviceIsRefusedWhileTheFirstRuns)
{
    TDevSim sim(SmallDevice + QStringList{"--delay", "40"});
    REQUIRE_SIM(sim);
    const QString ref = Export(SmallDevice);
    ASSERT_EQ(Ctl({"devices", "add", "--serial", "SIM000001", "--ip", "127.0.0.1", "--port", QString::number(sim.Port())}), 0);
    QProcess first;
    Prepare(first);
    first.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path(), "download", "SIM000001", "--all"});
    ASSERT_TRUE(first.waitForStarted());
    const qint64 firstPid = first.processId();
    // Its work folder is made once it holds the device folder.
    QElapsedTimer guard;  // a hang guard, not a speed check
    guard.start();
    while (DownloadWorkFolders(temp.path()).isEmpty() && first.state() == QProcess::Running && guard.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_EQ(first.state(), QProcess::Running);

    QString out;
    EXPECT_EQ(Ctl({"download", "SIM000001", "--all"}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[SIM000001] device is busy (downloading in process %1)").arg(firstPid)))
        << out.toStdString();
    EXPECT_FALSE(out.contains("Data downloading has been started.")) << out.toStdString();

    ASSERT_TRUE(first.waitForFinished(120000));
    const QString firstOut = QString::fromUtf8(first.readAllStandardOutput());
    EXPECT_EQ(first.exitCode(), 0) << firstOut.toStdString();
    ExpectSoundDeviceFolder();
    ExpectSameAs(ref, LogNamesOf(ref));
    EXPECT_TRUE(DownloadWorkFolders(temp.path()).isEmpty());
}

// A download killed in the middle leaves its lock file and its work folder: the next download
// is not blocked by the lock of a process that is gone, removes the temporary file a killed
// copy left beside the databases, completes, and deletes its work folder for good (the trash
// stays empty).
TEST_F(DownloadCli, KilledDownloadIsTakenOverByTheNextOne)
{
    TDevSim sim(SmallDevice + QStringList{"--delay", "25"});
    REQUIRE_SIM(sim);
    const QString ref = Export(SmallDevice);
    ASSERT_EQ(Ctl({"devices", "add", "--serial", "SIM000001", "--ip", "127.0.0.1", "--port", QString::number(sim.Port())}), 0);
    // The trash, wherever it would be made, stays inside the test's folder.
    const QString tmp = QDir(temp.path()).filePath("t/tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    auto start = [&](QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        env.insert("XDG_DATA_HOME", QDir(temp.path()).filePath("xdg"));
        env.insert("HOME", QDir(temp.path()).filePath("home"));
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path(), "download", "SIM000001", "--all"});
        ASSERT_TRUE(p.waitForStarted());
    };
    {
        QProcess killed;
        start(killed);
        // Killed once raw files of a log have arrived.
        QElapsedTimer guard;  // a hang guard, not a speed check
        guard.start();
        auto logFilesArrived = [&]() {
            for (const QString& w : DownloadWorkFolders(tmp))
                if (!QDir(QDir(tmp).filePath(w + "/TXT")).entryList({"g*"}, QDir::Dirs).isEmpty())
                    return true;
            return false;
        };
        while (!logFilesArrived() && killed.state() == QProcess::Running && guard.elapsed() < 60000)
            QThread::msleep(5);
        ASSERT_EQ(killed.state(), QProcess::Running);
        killed.kill();
        killed.waitForFinished();
    }
    ASSERT_EQ(DownloadWorkFolders(tmp).size(), 1);
    const QString leftover = QDir(DeviceDir()).filePath("main_log.db.~0badf00d.tmp");
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a copy");
    }

    QProcess next;
    start(next);
    ASSERT_TRUE(next.waitForFinished(120000));
    const QString out = QString::fromUtf8(next.readAllStandardOutput());
    EXPECT_EQ(next.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    ExpectSoundDeviceFolder();
    ExpectSameAs(ref, LogNamesOf(ref));
    EXPECT_TRUE(DownloadWorkFolders(tmp).isEmpty());
    QStringList trashed;
    for (QDirIterator it(temp.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); f.endsWith(".trashinfo") || f.contains("~DEV_"))
            trashed << f;
    EXPECT_TRUE(trashed.isEmpty()) << "nothing went to the trash: " << trashed.join(' ').toStdString();
    EXPECT_EQ(QDir(DeviceDir()).entryList({"~*"}, QDir::Files | QDir::Hidden), QStringList()) << "no lock is left";
}

// A recorder that reports another serial number than the configured one (its information
// answer, or only its device database) is refused before anything it sent is written: the
// device folder stays byte for byte, no work folder keeps its files, and the event log names
// both serial numbers. A provisional device whose recorder gives no serial number is not
// taken; a recorder whose information answer lacks the serial number but whose database
// names the configured one is.
// A transport error ends the download with the device's name and what to check around the
// transport's own text in the result the windows show; the event log keeps its own text.
TEST_F(Download, TransportErrorNamesTheDeviceAndWhatToCheck)
{
    TDevSim sim(SmallDevice + QStringList{"--drop-after", "0", "--drop-match", "file=logs"});
    REQUIRE_SIM(sim);
    TDevice* device = AddDevice(sim);
    const TDownloadResult r = Run(device, std::nullopt);
    EXPECT_EQ(r.Outcome, TDownloadResult::Failed) << log.All().toStdString();
    EXPECT_TRUE(r.ErrorText.startsWith(QStringLiteral("Test recorder: "))) << r.ErrorText.toStdString();
    const QString hint = QStringLiteral("Check your connection settings and the device is properly connected to the Ethernet network.");
    EXPECT_TRUE(r.ErrorText.endsWith(hint)) << r.ErrorText.toStdString();
    EXPECT_EQ(log.Count(elcError, QStringLiteral("[SIM000001] Data downloading has been completed with errors. (")), 1)
        << log.All().toStdString();
}

TEST_F(Download, AnotherRecorderAnsweringIsRefusedBeforeAnythingIsWritten)
{
    TDevSim right(SmallDevice);
    REQUIRE_SIM(right);
    TDevice* device = AddDevice(right);
    const QStringList names = LogNamesOf(Export(SmallDevice)).mid(0, 2);
    ASSERT_TRUE(Run(device, names).Ok()) << log.All().toStdString();
    const auto before = importtest::Digests(DeviceDir());
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        QStringList sim;
        QString configured;
        bool accepted;
        QString entry;  // the event log's error entry
    };
    const QString mismatch = QStringLiteral("[SIM000001] Incompatible device! Destination device has different serial number. "
                                            "(configured SIM000001, reported by the device SIM000099)");
    const Case cases[] = {
        {{"--report-serial", "SIM000099"}, "SIM000001", false, mismatch},                  // information and database
        {{"--short-info", "--report-serial", "SIM000099"}, "SIM000001", false, mismatch},  // the database alone
        {{"--short-info"}, "NET000001", false, "[NET000001] Incompatible device! The device gives no serial number."},
        {{"--short-info"}, "SIM000001", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim.join(' ').toStdString() + " configured " + c.configured.toStdString());
        TDevSim other(SmallDevice + c.sim);
        REQUIRE_SIM(other);
        TDevice* target = AddDevice(other, c.configured);
        log.entries.clear();
        const TDownloadResult r = Run(target, names);
        QStringList errors;
        for (const TEventLogEntry& e : log.entries)
            if (e.Category == elcError || e.Category == elcCriticalError)
                errors << e.Description;
        if (c.accepted) {
            EXPECT_TRUE(r.Ok()) << log.All().toStdString();
            continue;
        }
        EXPECT_EQ(r.Outcome, TDownloadResult::Incompatible) << log.All().toStdString();
        EXPECT_EQ(errors, QStringList{c.entry}) << log.All().toStdString();
        EXPECT_EQ(log.Count(elcOperation, "Data downloading has been completed."), 0);
        EXPECT_EQ(importtest::Digests(DeviceDir()), before) << "the device folder is untouched";
        EXPECT_FALSE(QFileInfo::exists(DeviceDir("NET000001")));
        EXPECT_TRUE(DownloadWorkFolders(temp.path()).isEmpty()) << "no other recorder's file is kept";
    }
    // The device check itself does not take a provisional device that gives no serial number.
    TDevSim anonymous(SmallDevice + QStringList{"--short-info"});
    REQUIRE_SIM(anonymous);
    TDevice* provisional = AddDevice(anonymous, "NET000002");
    EXPECT_EQ(TDeviceCheck(devices, nullptr).Run(provisional, false, false), TDeviceCheck::Incompatible);
    EXPECT_EQ(provisional->SerialNo(), QStringLiteral("NET000002"));
}

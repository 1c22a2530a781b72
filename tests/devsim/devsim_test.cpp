// The simulated recorder, as the program sees it: a real corvane-devsim process on loopback,
// asked with libcurl the way the program asks a recorder.
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "RawReader.h"
#include "storage/SqlDb.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// The outcome of the transfer and the HTTP status are kept apart: a 404 answer that arrives whole
// still has the code CURLE_OK. The body keeps what was received, even when the transfer broke off.
struct THttpAnswer {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    QByteArray Body;
    qint64 ContentLength = -1;  // from the header; -1 when there was none
};

// libcurl may deliver a body in several pieces, so each is appended. The return value must be the
// number of bytes given; any other ends the transfer with an error.
size_t CollectBody(char* data, size_t size, size_t n, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

// Called by libcurl for one header line at a time. "content-length:" has 15 characters, so
// "Content-Length: 512" leaves " 512", read as 512. Lines of no interest must also return their
// full size, or the transfer would stop.
size_t CollectHeader(char* data, size_t size, size_t n, void* user)
{
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    if (line.toLower().startsWith("content-length:"))
        *static_cast<qint64*>(user) = line.mid(15).trimmed().toLongLong();
    return size * n;
}

// Makes one blocking request with a handle of its own, so no connection or option carries over
// from an earlier call. With "head" set, libcurl sends a HEAD request and expects no body.
THttpAnswer Fetch(const QString& url, bool head = false, long timeoutMs = 60000)
{
    THttpAnswer a;
    CURL* curl = curl_easy_init();
    const QByteArray u = url.toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.Body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.ContentLength);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);  // a hung simulator fails the test instead of hanging it
    // libcurl does not copy this list, so it may be freed only after the transfer.
    struct curl_slist* headers = curl_slist_append(nullptr, "Connection: close");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    a.Code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.Status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return a;
}

// The log list rows as the program finds them in the answer.
const char* const LogRowPattern =
    "(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3})"
    "|(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\tNULL)";

// Finds rows anywhere in the answer, also between the binary parts of a raw table, because Latin-1
// turns every byte into one character. The whole match is split, so it does not matter which half
// of the pattern fitted: both give five fields, the last being a time or "NULL".
QList<QStringList> LogRows(const QByteArray& answer)
{
    static const QRegularExpression re(QString::fromLatin1(LogRowPattern));
    QList<QStringList> rows;
    auto it = re.globalMatch(QString::fromLatin1(answer));
    while (it.hasNext())
        rows << it.next().captured(0).split(QLatin1Char('\t'));
    return rows;
}

// Lines of a text answer, split into tab-separated fields.
QList<QStringList> TextLines(const QByteArray& body)
{
    // Empty lines are dropped, but empty fields are kept, so the tests can rely on the number of
    // fields in a line.
    QList<QStringList> lines;
    for (const QString& line : QString::fromUtf8(body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines << line.split(QLatin1Char('\t'));
    return lines;
}

// A raw table answer read back with the program's raw reader: column names and all rows.
struct TRawTable {
    QStringList Columns;
    std::vector<std::vector<QVariant>> Rows;  // null QVariant for a missing cell
    // Gives -1 for an unknown name. The callers use the result as an index, so they may ask only
    // for columns the table has.
    int Col(const char* name) const { return Columns.indexOf(QLatin1String(name)); }
};

// The reader takes a path, so the bytes go through a file. Each call overwrites the same file;
// that works because all rows are copied into the result before the function returns.
TRawTable ReadRaw(const TTestDir& dir, const QByteArray& bytes)
{
    const QString path = dir.file(QStringLiteral("answer.raw"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closed before the reader opens the file, so that no bytes are still waiting in the buffer.
    f.close();
    TRawTable t;
    TRawReader r(path);
    for (const TRawColumn& c : r.Columns())
        t.Columns << QString::fromStdString(c.Name);
    while (r.Next()) {
        std::vector<QVariant> row;
        for (int i = 0; i < r.ColumnCount(); ++i) {
            // Tested before the type, so a missing cell becomes an empty QVariant and cannot be
            // mistaken for a 0 or an empty text.
            if (r.IsNull(i)) {
                row.emplace_back();
                continue;
            }
            // Times stay whole numbers of milliseconds, so tests can subtract them. Texts stay
            // bytes and are decoded where they are compared.
            switch (r.Columns()[size_t(i)].Type) {
            case TRawType::Int64: row.emplace_back(r.Int(i)); break;
            case TRawType::Float64: row.emplace_back(r.Real(i)); break;
            case TRawType::Time: row.emplace_back(r.Time(i)); break;
            default: row.emplace_back(r.Bytes(i)); break;
            }
        }
        t.Rows.push_back(row);
    }
    return t;
}

// Uses UTC and the form of the log list, so a time from a table can be compared with a list row as
// text in whatever time zone the test runs.
QString TimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

}

TEST(DevSim, InformationAnswerCarriesIdentityFirmwareLineAndMemory)
{
    struct TCase { QStringList options; QString serial; QString firmware; };
    // The second recorder has two serial numbers. The one given with "--report-serial" is what the
    // information answer must carry.
    const TCase cases[] = {
        {{}, QStringLiteral("SIM000001"), QStringLiteral("5.01.3")},
        {{"--serial", "NET000042", "--firmware", "4.10.12", "--report-serial", "ABC123456"}, QStringLiteral("ABC123456"), QStringLiteral("4.10.12")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        TDevSim sim(c.options);
        ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
        const THttpAnswer a = Fetch(sim.BaseUrl() + QStringLiteral("?cmd=info"));
        ASSERT_EQ(a.Code, CURLE_OK);
        EXPECT_EQ(a.Status, 200);
        EXPECT_EQ(a.ContentLength, a.Body.size());

        const QStringList lines = QString::fromUtf8(a.Body).trimmed().split(QStringLiteral("\r\n"));
        ASSERT_GT(lines.size(), 2);
        std::map<QString, QString> values;
        // The names are put in upper case, so the lookups below do not depend on how the recorder
        // writes them. The firmware line has no name of its own: it is known only by following the
        // SVERSION line.
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(QLatin1Char('\t'));
            if (f.size() >= 2)
                values[f[0].toUpper()] = f[1];
            if (f[0] == QLatin1String("SVERSION")) {
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].trimmed(), QStringLiteral("/ ") + c.firmware);  // the firmware line
            }
        }
        EXPECT_EQ(values[QStringLiteral("SERIAL NUMBER")], c.serial);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(values[QStringLiteral("MAC ADDRESS")]).hasMatch());
        EXPECT_FALSE(values[QStringLiteral("DEVICE NAME")].isEmpty());
        EXPECT_FALSE(values[QStringLiteral("HVERSION")].isEmpty());
        // Memory values: a number followed by two characters ("MB"), free not above total.
        const QString freeMem = values[QStringLiteral("FREE MEMORY")], totalMem = values[QStringLiteral("TOTAL MEMORY")];
        ASSERT_TRUE(freeMem.endsWith(QLatin1String("MB")) && totalMem.endsWith(QLatin1String("MB")));
        bool ok1 = false, ok2 = false;
        // The unit is cut off first, since toInt() would refuse a text such as "64MB".
        const int freeMb = freeMem.chopped(2).toInt(&ok1), totalMb = totalMem.chopped(2).toInt(&ok2);
        EXPECT_TRUE(ok1 && ok2);
        EXPECT_GT(freeMb, 0);
        EXPECT_LE(freeMb, totalMb);
    }
}

TEST(DevSim, LogListRowsAreFoundByTheProgramsPatternAndReadByTheConverter)
{
    TTestDir dir;
    // Three groups, the newest log of the first two still recording; a garbled row in between.
    TDevSim sim({"--groups", "3", "--logs", "2", "--running", "2", "--bad-log-row", "--parts", "2", "--samples", "10"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const THttpAnswer a = Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs"));
    ASSERT_EQ(a.Code, CURLE_OK);
    ASSERT_EQ(a.Status, 200);
    EXPECT_EQ(a.ContentLength, a.Body.size());

    const QList<QStringList> rows = LogRows(a.Body);
    // Three groups with two logs each.
    ASSERT_EQ(rows.size(), 6);  // the garbled row is not one of them
    // The list line stands in the answer as plain text with tabs, here the group number 0 followed
    // by the log name.
    EXPECT_TRUE(a.Body.contains("\t0\tg0_"));
    std::set<int> ids;
    std::map<int, QString> newestOfGroup;
    for (const QStringList& r : rows) {
        ASSERT_EQ(r.size(), 5);
        ids.insert(r[0].toInt());
        // The second field is the group number, counted from 0.
        const int group = r[1].toInt();
        EXPECT_TRUE(group >= 0 && group < 3);
        // The name is "g" + group + "_" + the start time.
        const QDateTime start = QDateTime::fromString(r[3], QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        ASSERT_TRUE(start.isValid()) << r[3].toStdString();
        EXPECT_EQ(r[2], QStringLiteral("g%1_").arg(group) + start.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")));
        if (r[4] != QLatin1String("NULL")) {
            EXPECT_GT(QDateTime::fromString(r[4], QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), start);
        }
        // Names within a group differ only in a start time of fixed width with the year first, so
        // comparing them as text finds the latest. A group not seen yet has an empty name, which
        // is less than any other.
        if (newestOfGroup[group] < r[2])
            newestOfGroup[group] = r[2];
    }
    EXPECT_EQ(ids.size(), 6u);
    for (const QStringList& r : rows) {
        // "--running 2" leaves the newest log open in groups 0 and 1. All other logs must have an
        // end time.
        const bool running = r[2] == newestOfGroup[r[1].toInt()] && r[1].toInt() < 2;
        EXPECT_EQ(r[4] == QLatin1String("NULL"), running) << r.join(' ').toStdString();
    }

    // The same answer is the raw file the converter reads: typed rows, a running log without end.
    const TRawTable t = ReadRaw(dir, a.Body);
    // The typed table also has six rows, so the garbled one is not counted as a log here either.
    ASSERT_EQ(t.Rows.size(), 6u);
    for (const QStringList& r : rows) {
        // Rows are paired by id and not by position, so the test does not ask for the same order
        // in both forms.
        const auto row = std::find_if(t.Rows.begin(), t.Rows.end(), [&](const auto& x) { return x[size_t(t.Col("id"))].toInt() == r[0].toInt(); });
        ASSERT_NE(row, t.Rows.end());
        EXPECT_EQ(QString::fromUtf8((*row)[size_t(t.Col("log_name"))].toByteArray()), r[2]);
        EXPECT_EQ((*row)[size_t(t.Col("group_num"))].toInt(), r[1].toInt());
        EXPECT_EQ(TimeText((*row)[size_t(t.Col("start_date"))].toLongLong()), r[3]);
        const QVariant end = (*row)[size_t(t.Col("end_date"))];
        // A null cell in the table and the word "NULL" in the list line mean the same: the log is
        // still recording.
        EXPECT_EQ(end.isNull() ? QStringLiteral("NULL") : TimeText(end.toLongLong()), r[4]);
    }
}

TEST(DevSim, LogListFormsTableAndText)
{
    TTestDir dir;
    // The same four logs are served by two simulators, once as a raw table and once as plain text.
    TDevSim table({"--log-list", "table", "--groups", "2", "--logs", "2"});
    TDevSim text({"--log-list", "text", "--groups", "2", "--logs", "2"});
    ASSERT_TRUE(table.IsRunning() && text.IsRunning());
    const THttpAnswer t = Fetch(table.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs"));
    const THttpAnswer x = Fetch(text.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs"));
    // The table form has no "list_row" column; that one is served by the default form, which
    // carries the list lines as well.
    EXPECT_EQ(ReadRaw(dir, t.Body).Columns, (QStringList{"id", "group_num", "log_name", "start_date", "end_date"}));
    EXPECT_EQ(ReadRaw(dir, t.Body).Rows.size(), 4u);
    EXPECT_FALSE(x.Body.startsWith("CVRW"));
    const QList<QStringList> lines = TextLines(x.Body);
    EXPECT_EQ(lines.size(), 4);
    // Comparing the rows found by the pattern with all lines of the text shows that the pattern
    // misses none and that nothing stands between them.
    EXPECT_EQ(LogRows(x.Body), lines);  // every line is a row, nothing else
}

TEST(DevSim, EveryRequestAnswersWithItsLengthAndHeadAnnouncesTheSame)
{
    TTestDir dir;
    TDevSim sim({"--groups", "1", "--logs", "2", "--channels", "5", "--parts", "3", "--samples", "20"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const QList<QStringList> logs = LogRows(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body);
    ASSERT_EQ(logs.size(), 2);
    // A log name holds its start time, so it is read from the list and not written into the
    // queries.
    const QString log = logs[0][2];

    struct TCase { QString query; QStringList columns; };  // columns empty: a text answer
    // Five channels give the columns ch0 to ch4 after the id. With 20 samples to a part, part 1
    // holds the ids 21 to 40, so "id_first=30" falls inside it and still returns rows.
    const TCase cases[] = {
        {"cmd=main_log&file=logs", {"id", "group_num", "log_name", "start_date", "end_date", "list_row"}},
        {"cmd=main_log&file=cons_dev_info", {"id", "property_name", "property_value"}},
        {"cmd=main_log&file=dev_settings", {"id", "property_name", "property_value"}},
        {"cmd=main_log&file=event_log", {"id", "ev_time", "ev_code", "ev_message"}},
        {"cmd=main_log&file=event_log&id_first=3", {"id", "ev_time", "ev_code", "ev_message"}},
        {"cmd=log&log_name=" + log + "&file=chan_conf", {"num", "name", "mode", "unit", "format", "label_on", "label_off", "hi_value", "low_value", "prec"}},
        {"cmd=log&log_name=" + log + "&file=conf_xml", {"log_xml_conf"}},
        {"cmd=log&log_name=" + log + "&file=group_settings", {"name", "start_date", "end_date", "description", "log_period", "alt_log_period", "log_type", "chan_cnt", "base_trigger", "alt_trigger"}},
        {"cmd=log&log_name=" + log + "&file=log_files", {"id", "part_number", "start_date", "end_date"}},
        {"cmd=log&log_name=" + log + "&file=log_files&id_first=0", {"id", "part_number", "start_date", "end_date"}},
        {"cmd=part&log_name=" + log + "&part_nr=1&file=samples", {"id", "ch0", "ch1", "ch2", "ch3", "ch4"}},
        {"cmd=part&log_name=" + log + "&part_nr=1&file=samples&id_first=30", {"id", "ch0", "ch1", "ch2", "ch3", "ch4"}},
        {"cmd=part&log_name=" + log + "&part_nr=2&file=raster", {"id", "raster"}},
        {"cmd=part&log_name=" + log + "&part_nr=0&file=timestamp", {"id", "sample_time"}},
        {"cmd=info", {}},
        {"cmd=current", {}},
        {"cmd=settings", {}},
        {"/currentinfo", {}},
        {"/settingsinfo", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Queries starting with a slash are paths on the host itself; the others are added to the
        // recorder's base address.
        const QString url = c.query.startsWith(QLatin1Char('/')) ? sim.HostUrl() + c.query : sim.BaseUrl() + QLatin1Char('?') + c.query;
        const THttpAnswer get = Fetch(url);
        ASSERT_EQ(get.Code, CURLE_OK);
        EXPECT_EQ(get.Status, 200);
        EXPECT_GT(get.Body.size(), 0);
        // Checked against the bytes received, so the length must be exact and not only present.
        EXPECT_EQ(get.ContentLength, get.Body.size());
        // HEAD has to announce the length of the body that GET delivers, while sending no body
        // itself.
        const THttpAnswer head = Fetch(url, true);
        EXPECT_EQ(head.Status, 200);
        EXPECT_EQ(head.ContentLength, get.Body.size());
        EXPECT_TRUE(head.Body.isEmpty());
        if (!c.columns.isEmpty()) {
            const TRawTable t = ReadRaw(dir, get.Body);
            EXPECT_EQ(t.Columns, c.columns);
            EXPECT_FALSE(t.Rows.empty());
        }
    }
    // The presence test: HEAD on the bare host.
    const THttpAnswer presence = Fetch(sim.HostUrl(), true);
    EXPECT_EQ(presence.Status, 200);
    EXPECT_GT(presence.ContentLength, 0);
}

TEST(DevSim, QueriesOutsideTheDeviceFormsAreRefused)
{
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "2"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    // value() gives an empty text when the list has no rows, so the check below reports the
    // problem instead of an index running out of range.
    const QString log = LogRows(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body).value(0).value(2);
    ASSERT_FALSE(log.isEmpty());
    struct TCase { QString query; long status; };
    // A query in the wrong form gets 400; one in the right form that asks for something the
    // recorder does not have gets 404. With two parts the valid numbers are 0 and 1, so part 2 is
    // the first that is missing.
    const TCase cases[] = {
        {"file=logs&cmd=main_log", 400},                                   // order of the device form
        {"cmd=main_log&file=logs&id_first=2", 400},                        // no first id for this file
        {"cmd=log&log_name=" + log + "&file=chan_conf&id_first=1", 400},
        {"cmd=part&log_name=" + log + "&file=samples&part_nr=0", 400},
        {"cmd=part&log_name=" + log + "&part_nr=x&file=samples", 400},
        {"cmd=part&log_name=" + log + "&part_nr=0&file=samples&id_first=-1", 400},  // the program sends none below 0
        {"cmd=info&x=1", 400},
        {"cmd=current&cmd=current", 400},
        {"", 400},
        {"cmd=part&log_name=" + log + "&part_nr=2&file=samples", 404},    // no such part
        {"cmd=log&log_name=g0_1999_01_01_00_00_00&file=chan_conf", 404},  // no such log
        {"cmd=main_log&file=nothing", 404},
        {"cmd=reboot", 404},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const THttpAnswer a = Fetch(sim.BaseUrl() + QLatin1Char('?') + c.query);
        ASSERT_EQ(a.Code, CURLE_OK);
        EXPECT_EQ(a.Status, c.status);
        // A refusal is a complete answer too, with a body and a matching length.
        EXPECT_EQ(a.ContentLength, a.Body.size());
        EXPECT_GT(a.Body.size(), 0);
    }
    EXPECT_EQ(Fetch(sim.HostUrl() + QStringLiteral("/other")).Status, 404);
}

TEST(DevSim, PartsSamplesAndTimesFitTogether)
{
    TTestDir dir;
    // A complete log has 3 parts of 200 samples, so its ids run from 1 to 600. In the running log
    // the last part stops at 100 samples, which gives 500.
    TDevSim sim({"--groups", "1", "--logs", "2", "--channels", "3", "--parts", "3", "--samples", "200", "--period", "0.5"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const QList<QStringList> logs = LogRows(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body);
    ASSERT_EQ(logs.size(), 2);
    for (const QStringList& l : logs) {
        SCOPED_TRACE(l.join(' ').toStdString());
        const bool running = l[4] == QLatin1String("NULL");
        const QString logUrl = sim.BaseUrl() + QStringLiteral("?cmd=log&log_name=") + l[2];
        const TRawTable files = ReadRaw(dir, Fetch(logUrl + QStringLiteral("&file=log_files")).Body);
        ASSERT_EQ(files.Rows.size(), 3u);
        // Lives outside the loop over the parts, because ids go on from one part to the next: part
        // 1 has to start with 201.
        qint64 nextId = 1;
        int missing = 0;
        for (size_t p = 0; p < files.Rows.size(); ++p) {
            const auto& fr = files.Rows[p];
            EXPECT_EQ(fr[size_t(files.Col("part_number"))].toInt(), int(p));
            const QString partUrl = sim.BaseUrl() + QStringLiteral("?cmd=part&log_name=%1&part_nr=%2&file=").arg(l[2]).arg(p);
            const TRawTable s = ReadRaw(dir, Fetch(partUrl + QStringLiteral("samples")).Body);
            const TRawTable ts = ReadRaw(dir, Fetch(partUrl + QStringLiteral("timestamp")).Body);
            const TRawTable ra = ReadRaw(dir, Fetch(partUrl + QStringLiteral("raster")).Body);
            ASSERT_FALSE(s.Rows.empty());
            // Samples and times are separate answers, paired by row, so the loop below needs both
            // to have the same number of rows.
            ASSERT_EQ(ts.Rows.size(), s.Rows.size());
            // Ids continue across parts; every sample has its time, half a second apart.
            for (size_t i = 0; i < s.Rows.size(); ++i) {
                // Counts up by one per sample, which rules out gaps and repeated ids in one check.
                EXPECT_EQ(s.Rows[i][0].toLongLong(), nextId++);
                EXPECT_EQ(ts.Rows[i][0].toLongLong(), s.Rows[i][0].toLongLong());
                if (i > 0) {
                    // The period of 0.5 seconds, in milliseconds.
                    EXPECT_EQ(ts.Rows[i][1].toLongLong() - ts.Rows[i - 1][1].toLongLong(), 500);
                }
                for (int c = 1; c <= 3; ++c)
                    missing += s.Rows[i][size_t(c)].isNull() ? 1 : 0;
            }
            // The part row spans its samples; only the running log's newest part is open.
            EXPECT_EQ(fr[size_t(files.Col("start_date"))].toLongLong(), ts.Rows.front()[1].toLongLong());
            // A part is open only when it is the last one of the running log; that log's earlier
            // parts have an end time like any other.
            const bool open = running && p + 1 == files.Rows.size();
            EXPECT_EQ(fr[size_t(files.Col("end_date"))].isNull(), open);
            if (!open) {
                EXPECT_EQ(fr[size_t(files.Col("end_date"))].toLongLong(), ts.Rows.back()[1].toLongLong());
            }
            // The raster is one row for the whole part, with the period in seconds.
            ASSERT_EQ(ra.Rows.size(), 1u);
            EXPECT_DOUBLE_EQ(ra.Rows[0][1].toDouble(), 0.5);
        }
        EXPECT_GT(missing, 0);                 // the device logs some missing values
        // By now nextId is one past the last id. For the full log this is 601 * 3 / 10 = 180 out
        // of 1800 cells, so at most about one cell in ten may be missing.
        EXPECT_LT(missing, int(nextId) * 3 / 10);  // but few
        EXPECT_EQ(nextId - 1, running ? 500 : 600);  // the running log's newest part is half full
        // The log's start is its first sample's time.
        EXPECT_EQ(TimeText(files.Rows[0][size_t(files.Col("start_date"))].toLongLong()), l[3]);
    }
}

TEST(DevSim, FirstIdLimitsEventsSamplesAndParts)
{
    TTestDir dir;
    TDevSim sim({"--groups", "1", "--logs", "3", "--parts", "3", "--samples", "10"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const TRawTable all = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=event_log")).Body);
    ASSERT_GT(all.Rows.size(), 5u);
    EXPECT_EQ(all.Rows.front()[0].toLongLong(), 1);
    const qint64 last = all.Rows.back()[0].toLongLong();
    // A first id of 0 must act like 1, since ids start at 1, and one past the last id must give an
    // empty table and not an error.
    for (qint64 first : {qint64(0), qint64(4), last, last + 1}) {
        SCOPED_TRACE(first);
        const TRawTable t = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=event_log&id_first=%1").arg(first)).Body);
        // With a last id of 10, for example, a first id of 4 would leave 7 events, and 11 would
        // leave none.
        EXPECT_EQ(qint64(t.Rows.size()), last - std::max<qint64>(first, 1) + 1);
        if (!t.Rows.empty()) {
            EXPECT_EQ(t.Rows.front()[0].toLongLong(), std::max<qint64>(first, 1));
        }
    }
    // The power events the time line shows are there, with ev_code 1.
    std::set<QString> power;
    for (const auto& r : all.Rows)
        if (r[2].toInt() == 1)
            power.insert(QString::fromUtf8(r[3].toByteArray()));
    // Compared as a whole set, so a further kind of event under this code would fail the test as
    // well.
    EXPECT_EQ(power, (std::set<QString>{"Dev started", "Iccgui started", "Dev shutting down"}));

    const QString log = LogRows(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body).value(0).value(2);
    // With 10 samples to a part, part 2 holds the ids 21 to 30. This needs a finished log, since
    // the newest part of a running one is only half full.
    const QString part = sim.BaseUrl() + QStringLiteral("?cmd=part&log_name=%1&part_nr=2&file=").arg(log);
    for (qint64 first : {qint64(21), qint64(25), qint64(30), qint64(31)}) {
        SCOPED_TRACE(first);
        const TRawTable s = ReadRaw(dir, Fetch(part + QStringLiteral("samples&id_first=%1").arg(first)).Body);
        const TRawTable ts = ReadRaw(dir, Fetch(part + QStringLiteral("timestamp&id_first=%1").arg(first)).Body);
        // First ids of 21, 25, 30 and 31 leave 10, 6, 1 and 0 rows. The samples and the times must
        // be cut at the same id, or they would no longer pair up.
        EXPECT_EQ(qint64(s.Rows.size()), 30 - first + 1);
        EXPECT_EQ(ts.Rows.size(), s.Rows.size());
        if (!s.Rows.empty()) {
            EXPECT_EQ(s.Rows.front()[0].toLongLong(), first);
        }
    }
    const TRawTable files = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=log&log_name=%1&file=log_files&id_first=1").arg(log)).Body);
    // The log has the parts 0, 1 and 2, and a first id of 1 leaves out only part 0.
    ASSERT_EQ(files.Rows.size(), 2u);
    EXPECT_EQ(files.Rows.front()[0].toInt(), 1);
}

TEST(DevSim, SameSeedSameData)
{
    TDevSim a({"--seed", "7"}), b({"--seed", "7"}), c({"--seed", "8"});
    ASSERT_TRUE(a.IsRunning() && b.IsRunning() && c.IsRunning());
    const QString q = QStringLiteral("?cmd=part&log_name=%1&part_nr=0&file=samples");
    // The name is read from the first simulator and used for the second too, so equal seeds must
    // also give equal log names.
    const QString log = LogRows(Fetch(a.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body).value(0).value(2);
    const QByteArray fromA = Fetch(a.BaseUrl() + q.arg(log)).Body;
    // The whole answer is compared byte for byte, not only its values.
    EXPECT_EQ(fromA, Fetch(b.BaseUrl() + q.arg(log)).Body);
    EXPECT_NE(fromA, Fetch(c.BaseUrl() + q.arg(log)).Body);
}

TEST(DevSim, ReadingsAndSettingsForBothFirmwareGenerations)
{
    // The flag says whether the recorder also answers on the host's own paths. It does from 5.00.0
    // on, and 4.99.9 is just below that limit.
    struct TCase { QString firmware; bool infoForms; };
    for (const TCase& c : {TCase{"5.01.3", true}, TCase{"5.00.0", true}, TCase{"4.99.9", false}}) {
        SCOPED_TRACE(c.firmware.toStdString());
        TDevSim sim({"--firmware", c.firmware, "--channels", "7"});
        ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
        EXPECT_EQ(Fetch(sim.HostUrl() + QStringLiteral("/currentinfo")).Status, c.infoForms ? 200 : 404);
        EXPECT_EQ(Fetch(sim.HostUrl() + QStringLiteral("/settingsinfo")).Status, c.infoForms ? 200 : 404);
        EXPECT_EQ(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=currentinfo")).Status, 404);  // not a command

        // The readings have the same form on both addresses. An older recorder refuses the second,
        // which was checked above, so that one is passed over here.
        for (const QString& url : {sim.BaseUrl() + QStringLiteral("?cmd=current"), sim.HostUrl() + QStringLiteral("/currentinfo")}) {
            const THttpAnswer a = Fetch(url);
            if (a.Status != 200)
                continue;
            const QList<QStringList> lines = TextLines(a.Body);
            ASSERT_EQ(lines.size(), 7);
            int numbers = 0;
            QStringList odd;
            for (const QStringList& f : lines) {
                ASSERT_EQ(f.size(), 2);
                bool ok = false;
                f[0].toInt(&ok);
                EXPECT_TRUE(ok);
                // The pattern takes only plain decimals, so "+inf", "-inf" and "Err" end up in the
                // other list, in the order of their channels.
                static const QRegularExpression decimal(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
                if (decimal.match(f[1]).hasMatch())
                    ++numbers;
                else
                    odd << f[1];
            }
            EXPECT_EQ(odd, (QStringList{"+inf", "-inf", "Err"}));
            // Seven channels less the three special values.
            EXPECT_EQ(numbers, 4);
        }
        const QList<QStringList> settings = TextLines(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=settings")).Body);
        ASSERT_EQ(settings.size(), 7);
        std::set<int> modes, formats;
        for (int i = 0; i < settings.size(); ++i) {
            const QStringList& f = settings[i];
            // The fields stand in the order of the chan_conf columns: 2 is the mode, 4 the format,
            // 7 the high and 8 the low value.
            ASSERT_EQ(f.size(), 10);
            EXPECT_EQ(f[0].toInt(), i);
            modes.insert(f[2].toInt());
            formats.insert(f[4].toInt());
            bool ok1 = false, ok2 = false;
            // The two flags are filled while the values are compared. They are checked afterwards,
            // because a text that is no number would count as 0.
            EXPECT_GT(f[7].toDouble(&ok1), f[8].toDouble(&ok2));
            EXPECT_TRUE(ok1 && ok2);
        }
        EXPECT_TRUE(modes.count(0) && modes.count(1));  // inactive channels too
        // The formats are gathered over all channels, since it does not matter which one has two
        // states.
        EXPECT_TRUE(formats.count(1));                   // and a two-state channel
    }
}

TEST(DevSim, FaultSwitches)
{
    TTestDir dir;
    // Three faults are set at once, but each touches other requests: the break only those with
    // "file=samples" and only once, the missing part only part 1, and the bad reading only the
    // current values.
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "3", "--samples", "50",
                 "--drop-after", "100", "--drop-times", "1", "--drop-match", "file=samples",
                 "--missing-part", "1", "--bad-reading", "2"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const THttpAnswer list = Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs"));
    ASSERT_EQ(list.Code, CURLE_OK);  // other answers are not cut
    const QString log = LogRows(list.Body).value(0).value(2);
    const QString part = sim.BaseUrl() + QStringLiteral("?cmd=part&log_name=%1&part_nr=%2&file=%3");

    // The first samples answer announces its full length and breaks off after 100 bytes.
    const THttpAnswer cut = Fetch(part.arg(log).arg(0).arg("samples"));
    // libcurl gives this code when the connection closes before the announced length has arrived.
    EXPECT_EQ(cut.Code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.Body.size(), 100);
    EXPECT_GT(cut.ContentLength, 100);
    // The single break has been used up, so the same request now gets its whole answer.
    const THttpAnswer whole = Fetch(part.arg(log).arg(0).arg("samples"));
    EXPECT_EQ(whole.Code, CURLE_OK);
    EXPECT_EQ(whole.Body.size(), cut.ContentLength);
    // The bytes received before the break must be the start of the same answer, so nothing changed
    // between the two requests.
    EXPECT_EQ(whole.Body.left(100), cut.Body);
    EXPECT_EQ(ReadRaw(dir, whole.Body).Rows.size(), 50u);

    // Part 1 is gone in every file; its neighbours are there.
    for (const char* file : {"samples", "raster", "timestamp"}) {
        EXPECT_EQ(Fetch(part.arg(log).arg(1).arg(file)).Status, 404) << file;
        EXPECT_EQ(Fetch(part.arg(log).arg(2).arg(file)).Status, 200) << file;
    }

    // The third readings line has three fields; the others are well formed.
    const QList<QStringList> lines = TextLines(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=current")).Body);
    // No channel count is given here; the simulator has eight by default. The bad line is counted
    // from 0, so "2" is the third.
    ASSERT_EQ(lines.size(), 8);
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), i == 2 ? 3 : 2) << i;
}

TEST(DevSim, DelayedAnswersRunIntoTheClientsReadTimeOut)
{
    TDevSim sim({"--delay", "3000"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    // The client waits 200 ms and the answer takes 3000, so the margin is wide enough for a slow
    // machine. The time-out must be reported as such and not as a failed connection.
    EXPECT_EQ(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=info"), false, 200).Code, CURLE_OPERATION_TIMEDOUT);
}

TEST(DevSim, LiveLogGainsSamplesPartsAndEvents)
{
    TTestDir dir;
    // Four samples at 0.02 seconds fill a part in 80 ms, so new parts appear quickly while the
    // test watches.
    TDevSim sim({"--live", "--groups", "1", "--logs", "2", "--parts", "2", "--samples", "4", "--period", "0.02"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const QList<QStringList> logs = LogRows(Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=logs")).Body);
    ASSERT_EQ(logs.size(), 2);
    // Of the two logs one is running. It is found by its missing end time, so the order of the
    // list does not matter.
    const QString running = logs[1][4] == QLatin1String("NULL") ? logs[1][2] : logs[0][2];
    const QString filesUrl = sim.BaseUrl() + QStringLiteral("?cmd=log&log_name=%1&file=log_files").arg(running);
    // The events are counted before the parts. The other way round, a part started between the two
    // requests would be in the count of events but not in that of the parts, and the check on two
    // more events could fall one short.
    const size_t eventsBefore = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=event_log")).Body).Rows.size();
    const size_t partsBefore = ReadRaw(dir, Fetch(filesUrl).Body).Rows.size();

    // Wait (bounded) until the running log has started two more parts.
    TRawTable files;
    // Ends as soon as the parts are there. The 3000 rounds of at least 10 ms give a slow machine
    // 30 seconds or more.
    for (int i = 0; i < 3000; ++i) {
        files = ReadRaw(dir, Fetch(filesUrl).Body);
        if (files.Rows.size() >= partsBefore + 2)
            break;
        QThread::msleep(10);
    }
    ASSERT_GE(files.Rows.size(), partsBefore + 2);
    // Every part but the newest is closed and full; the newest is open.
    for (size_t p = 0; p < files.Rows.size(); ++p) {
        // Worked out from the table fetched last in the loop, because the simulator goes on adding
        // parts in the meantime.
        const bool newest = p + 1 == files.Rows.size();
        // Column 3 is the end time; it stays empty while the part is being filled.
        EXPECT_EQ(files.Rows[p][3].isNull(), newest) << p;
        if (!newest) {
            const TRawTable s = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=part&log_name=%1&part_nr=%2&file=samples").arg(running).arg(p)).Body);
            ASSERT_EQ(s.Rows.size(), 4u);
            // With 4 samples to a part, part 2 has to start with id 9.
            EXPECT_EQ(s.Rows.front()[0].toLongLong(), qint64(p) * 4 + 1);
        }
    }
    // Each new part is an event after the ones there were; earlier ids keep their rows.
    const TRawTable events = ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=main_log&file=event_log")).Body);
    ASSERT_GE(events.Rows.size(), eventsBefore + 2);
    // Ids without gaps from 1 on show that new events are only added at the end.
    for (size_t i = 0; i < events.Rows.size(); ++i)
        EXPECT_EQ(events.Rows[i][0].toLongLong(), qint64(i) + 1);
    EXPECT_TRUE(QString::fromUtf8(events.Rows.back()[3].toByteArray()).startsWith(QLatin1String("Part ")));
    // The finished log stays as it was.
    EXPECT_EQ(ReadRaw(dir, Fetch(sim.BaseUrl() + QStringLiteral("?cmd=log&log_name=%1&file=log_files").arg(logs[0][4] == QLatin1String("NULL") ? logs[1][2] : logs[0][2])).Body).Rows.size(), 2u);
}

TEST(DevSim, SeveralRecordersInOneProcess)
{
    // The serial number is counted up for each further recorder and keeps its width: 009 is
    // followed by 010.
    TDevSim counted({"--count", "3", "--serial", "ABC000009"});
    ASSERT_TRUE(counted.IsRunning()) << counted.ErrorText().toStdString();
    ASSERT_EQ(counted.RecorderCount(), 3);
    QStringList serials;
    for (int i = 0; i < 3; ++i) {
        const QByteArray info = Fetch(counted.BaseUrl(i) + QStringLiteral("?cmd=info")).Body;
        // The pattern takes the text after the tab up to the next white space, so the line break
        // is not part of the serial number.
        serials << QRegularExpression(QStringLiteral("SERIAL NUMBER\\t(\\S+)")).match(QString::fromUtf8(info)).captured(1);
    }
    EXPECT_EQ(serials, (QStringList{"ABC000009", "ABC000010", "ABC000011"}));

    // Options before the first --serial are shared; after it they belong to that recorder.
    TDevSim groups({"--channels", "3", "--serial", "AAA000001", "--serial", "BBB000001", "--channels", "5"});
    ASSERT_TRUE(groups.IsRunning()) << groups.ErrorText().toStdString();
    ASSERT_EQ(groups.RecorderCount(), 2);
    // The recorders share one process, so the port is what tells them apart.
    EXPECT_NE(groups.Port(0), groups.Port(1));
    // The first recorder has the shared 3 channels; the second replaces them with the 5 given
    // after its own serial number.
    EXPECT_EQ(TextLines(Fetch(groups.BaseUrl(0) + QStringLiteral("?cmd=settings")).Body).size(), 3);
    EXPECT_EQ(TextLines(Fetch(groups.BaseUrl(1) + QStringLiteral("?cmd=settings")).Body).size(), 5);
}

TEST(DevSim, BadOptionsEndWithAMessage)
{
    // Three of these are values out of range, such as 3 running logs in 2 groups, and the last is
    // an option that does not exist. None may start a recorder with some other value in its place.
    for (const QStringList& options : {QStringList{"--channels", "91"}, QStringList{"--period", "0"},
                                       QStringList{"--groups", "2", "--running", "3"}, QStringList{"--frobnicate"}}) {
        TDevSim sim(options);
        EXPECT_FALSE(sim.IsRunning()) << options.join(' ').toStdString();
        EXPECT_FALSE(sim.ErrorText().isEmpty());
    }
    QString errors;
    // The two export forms cannot be asked for together.
    EXPECT_NE(TDevSim::RunExport({"--raw", "/tmp/x", "--db", "/tmp/y"}, &errors), 0);
    EXPECT_FALSE(errors.isEmpty());
}

TEST(DevSim, ExportFolders)
{
    TTestDir dir;
    // The same options are used for the export and for the simulator further down, so both must
    // produce the same data.
    const QStringList data{"--groups", "2", "--logs", "2", "--channels", "4", "--parts", "2", "--samples", "30"};
    const QString raw = dir.file(QStringLiteral("raw"));
    QString errors;
    ASSERT_EQ(TDevSim::RunExport(data + QStringList{"--raw", raw}, &errors), 0) << errors.toStdString();

    // The device files at the top, named so that the program recognises a raw export.
    const QDir top(raw);
    EXPECT_FALSE(top.entryList({"main_log.*_logs"}, QDir::Files).isEmpty());
    for (const char* key : {"logs", "cons_dev_info", "dev_settings", "event_log"})
        EXPECT_TRUE(top.exists(QStringLiteral("main_log.bin_") + QLatin1String(key))) << key;
    // The folder name is the log name of the list: the group, then the start time.
    const QRegularExpression logFolder(QStringLiteral("^g\\d\\d?_\\d{4}_[0-1]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d$"));
    const QStringList logs = top.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(logs.size(), 4);
    for (const QString& log : logs) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_TRUE(logFolder.match(log).hasMatch());
        const QDir d(top.filePath(log));
        for (const char* key : {"chan_conf", "conf_xml", "group_settings", "log_files"})
            EXPECT_TRUE(d.exists(QStringLiteral("log.db_") + QLatin1String(key))) << key;
        for (int p = 0; p < 2; ++p)
            for (const char* key : {"samples", "raster", "timestamp"})
                EXPECT_TRUE(d.exists(QStringLiteral("part%1.db_%2").arg(p).arg(QLatin1String(key))));
        // Two parts are numbered 0 and 1, so a part 2 would be one too many.
        EXPECT_FALSE(d.exists(QStringLiteral("part2.db_samples")));
    }
    // The exported bytes are what the recorder serves.
    TDevSim sim(data);
    ASSERT_TRUE(sim.IsRunning());
    QFile samples(top.filePath(logs[0] + QStringLiteral("/part1.db_samples")));
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    EXPECT_EQ(samples.readAll(), Fetch(sim.BaseUrl() + QStringLiteral("?cmd=part&log_name=%1&part_nr=1&file=samples").arg(logs[0])).Body);

    // The database form, converted by the converter library as the program's would be.
    if (!QFile::exists(TestBinDir() + QStringLiteral("/converter.so")))
        GTEST_SKIP() << "the converter library is not built";
    // Reached only when the converter is there. Without it the test counts as skipped, though the
    // checks of the raw files above have been made.
    const QString db = dir.file(QStringLiteral("db"));
    ASSERT_EQ(TDevSim::RunExport(data + QStringList{"--db", db}, &errors), 0) << errors.toStdString();
    {
        TSqlDb main(db + QStringLiteral("/main_log.db"), TSqlDb::ReadOnly);
        // The end time of a running log is stored as the text 'NULL' and not as an empty cell, so
        // it is compared as text. Each match counts 1, and the sum is the number of running logs,
        // one in each of the two groups.
        TSqlQuery q(main, QStringLiteral("select count(*), sum(end_date = 'NULL') from logs;"));
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Int(0), 4);
        EXPECT_EQ(q.Int(1), 2);
    }
    for (const QString& log : logs) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_TRUE(QFile::exists(db + QLatin1Char('/') + log + QStringLiteral("/log.db")));
        TSqlDb part(db + QLatin1Char('/') + log + QStringLiteral("/part0.db"), TSqlDb::ReadOnly);
        // count(sample_time) leaves out empty cells, so 30 means that every sample found its time.
        // Part 0 holds the ids 1 to 30.
        TSqlQuery q(part, QStringLiteral("select count(*), count(sample_time), min(id), max(id) from samples_view;"));
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Int(0), 30);
        EXPECT_EQ(q.Int(1), 30);
        EXPECT_EQ(q.Int(2), 1);
        EXPECT_EQ(q.Int(3), 30);
    }
    // Temporary files must not be left behind once the conversion is done.
    EXPECT_TRUE(QDir(db).entryList({"*.tmp"}, QDir::Files).isEmpty());
}

namespace {

// The converter library of the build folder, loaded by name as the program loads it.
class TConverterLib {
public:
    // When the library is missing or lacks one of its functions, the handle stays null and
    // IsLoaded() gives false. The tests then skip instead of failing.
    TConverterLib() : m_lib(TestBinDir() + QStringLiteral("/converter"))
    {
        if (!m_lib.load())
            return;
        m_init = reinterpret_cast<int (*)(void**)>(m_lib.resolve("FCInitializeConverter"));
        m_fini = reinterpret_cast<int (*)(void**)>(m_lib.resolve("FCFinalizeConverter"));
        m_convert = reinterpret_cast<int (*)(void*, const char*, const char*, const char*)>(m_lib.resolve("FCConvertToDB"));
        m_lastError = reinterpret_cast<int (*)(void*, const char**)>(m_lib.resolve("FCGetLastError"));
        // All four functions must be found before the first is called, since a converter that was
        // started has to be stopped again and its errors read.
        if (m_init && m_fini && m_convert && m_lastError)
            m_init(&m_handle);
    }
    ~TConverterLib()
    {
        // Only a converter that was started is stopped.
        if (m_handle)
            m_fini(&m_handle);
    }
    bool IsLoaded() const { return m_handle != nullptr; }
    // "" on success, else the library's code and text.
    std::string Convert(const QString& from, const QString& to, const QString& name)
    {
        // The temporary byte arrays live until the call has returned, so the pointers into them
        // hold for its whole length.
        if (m_convert(m_handle, QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), name.toLatin1().constData()) == 0)
            return std::string();
        const char* text = nullptr;
        const int code = m_lastError(m_handle, &text);
        // The text is copied into the result, so the caller does not depend on the library's own
        // buffer.
        return std::to_string(code) + ": " + (text ? text : "");
    }

private:
    QLibrary m_lib;
    void* m_handle = nullptr;
    int (*m_init)(void**) = nullptr;
    int (*m_fini)(void**) = nullptr;
    int (*m_convert)(void*, const char*, const char*, const char*) = nullptr;
    int (*m_lastError)(void*, const char**) = nullptr;
};

// Makes the folder first, because each log has one of its own. A failed check only leaves this
// function; the conversion that follows then misses the file.
void Save(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}

// What a download does with the answers: every raw file under its local name, converted by
// the converter library into the device, log and part databases. Both forms of the log list
// must convert: the plain table and the default one whose rows also carry the list line.
class DevSimRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(DevSimRoundTrip, ServedFilesConvertIntoTheDeviceDatabases)
{
    TConverterLib conv;
    if (!conv.IsLoaded())
        GTEST_SKIP() << "the converter library is not built";
    TTestDir dir;
    // Four logs with 6 channels and 2 parts of 40 samples. Only one log in all is running, which
    // the last check counts.
    TDevSim sim({"--log-list", GetParam(), "--groups", "2", "--logs", "2", "--running", "1", "--channels", "6", "--parts", "2", "--samples", "40"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const QString txt = dir.file(QStringLiteral("TXT")), db = dir.file(QStringLiteral("DB"));
    // EXPECT is used because ASSERT cannot leave a function that returns a value.
    auto get = [&](const QString& query) {
        const THttpAnswer a = Fetch(sim.BaseUrl() + QLatin1Char('?') + query);
        EXPECT_EQ(a.Status, 200) << query.toStdString();
        return a.Body;
    };
    // The name the converter is asked for decides which raw files belong together: those starting
    // with "main_log.bin_" become main_log.db, and those starting with "log.db_" become log.db.
    for (const char* key : {"logs", "cons_dev_info", "dev_settings", "event_log"})
        Save(txt + QStringLiteral("/main_log.bin_") + QLatin1String(key), get(QStringLiteral("cmd=main_log&file=") + QLatin1String(key)));
    ASSERT_EQ(conv.Convert(txt, db, QStringLiteral("main_log.db")), "");

    TSqlDb main(db + QStringLiteral("/main_log.db"), TSqlDb::ReadOnly);
    {
        // The raw file is named "cons_dev_info", but the table in the database is
        // "const_dev_info".
        TSqlQuery q(main, QStringLiteral("select property_value from const_dev_info where property_name='serial_no';"));
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Text(0), QStringLiteral("SIM000001"));
        TSqlQuery p(main, QStringLiteral("select property_value from dev_settings where property_name='eth_port';"));
        ASSERT_TRUE(p.Next());
        // The stored settings must name the port the simulator really listens on.
        EXPECT_EQ(p.Text(0).toInt(), sim.Port());
        TSqlQuery e(main, QStringLiteral("select count(*) from event_log where ev_code=1 and ev_message in ('Dev started','Iccgui started','Dev shutting down');"));
        ASSERT_TRUE(e.Next());
        EXPECT_GE(e.Int(0), 3);
    }
    // The converted list drives the rest: each log name read from it is used to ask the recorder
    // for that log's files, so a name damaged in the conversion would show as a 404.
    TSqlQuery logs(main, QStringLiteral("select log_name, end_date, start_date from logs order by id;"));
    int count = 0, open = 0;
    while (logs.Next()) {
        ++count;
        const QString log = logs.Text(0);
        SCOPED_TRACE(log.toStdString());
        open += logs.Text(1) == QLatin1String("NULL") ? 1 : 0;
        const QString logTxt = txt + QLatin1Char('/') + log, logDb = db + QLatin1Char('/') + log;
        for (const char* key : {"chan_conf", "conf_xml", "group_settings", "log_files"})
            Save(logTxt + QStringLiteral("/log.db_") + QLatin1String(key), get(QStringLiteral("cmd=log&log_name=%1&file=%2").arg(log, QLatin1String(key))));
        // The files of a log must all be saved before its database is made from them.
        ASSERT_EQ(conv.Convert(logTxt, logDb, QStringLiteral("log.db")), "");
        {
            TSqlDb l(logDb + QStringLiteral("/log.db"), TSqlDb::ReadOnly);
            // format=1 gives 1 for the channel with two states and 0 for the others, so the sum
            // shows that exactly one has that format.
            TSqlQuery c(l, QStringLiteral("select count(*), sum(format=1) from chan_conf;"));
            ASSERT_TRUE(c.Next());
            EXPECT_EQ(c.Int(0), 6);
            EXPECT_EQ(c.Int(1), 1);
            // The configuration text was served as a file of its own, conf_xml, and has to end up
            // in the row of group_settings.
            TSqlQuery g(l, QStringLiteral("select chan_cnt, log_period, start_date, length(log_xml_conf) from group_settings;"));
            ASSERT_TRUE(g.Next());
            EXPECT_EQ(g.Int(0), 6);
            EXPECT_EQ(g.Text(2), logs.Text(2));
            EXPECT_GT(g.Int(3), 0);
        }
        for (int p = 0; p < 2; ++p) {
            for (const char* key : {"samples", "raster", "timestamp"})
                Save(logTxt + QStringLiteral("/part%1.db_%2").arg(p).arg(QLatin1String(key)),
                     get(QStringLiteral("cmd=part&log_name=%1&part_nr=%2&file=%3").arg(log).arg(p).arg(QLatin1String(key))));
            const QString name = QStringLiteral("part%1.db").arg(p);
            ASSERT_EQ(conv.Convert(logTxt, logDb, name), "");
            TSqlDb part(logDb + QLatin1Char('/') + name, TSqlDb::ReadOnly);
            TSqlQuery v(part, QStringLiteral("select count(*), count(sample_time), min(id), max(id), min(sample_time) from samples_view;"));
            ASSERT_TRUE(v.Next());
            // The second part of the running log is half full, 20 samples instead of 40.
            const int expected = logs.Text(1) == QLatin1String("NULL") && p == 1 ? 20 : 40;
            EXPECT_EQ(v.Int(0), expected);
            EXPECT_EQ(v.Int(1), expected);
            // Ids go on across the parts, so part 1 starts with 41.
            EXPECT_EQ(v.Int(2), p * 40 + 1);
            if (p == 0) {
                EXPECT_EQ(v.Text(4), logs.Text(2));  // the log starts with its first sample
            }
        }
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(open, 1);
}

// Each value goes to "--log-list". The "text" form is left out because it is not a raw table and
// so gives the converter nothing to read.
INSTANTIATE_TEST_SUITE_P(LogListForms, DevSimRoundTrip, ::testing::Values("table", "both"));

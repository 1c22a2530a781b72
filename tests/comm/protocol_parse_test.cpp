// Answer parsing and request forming of the device protocol, without a server.
#include "comm/BuffersU.h"
#include "comm/CurrentRequests.h"
#include "comm/HttpClient.h"
#include "comm/WebDeviceInfo.h"
#include "comm/WebDevicePlainLogs.h"
#include "comm/ZorbitURLCreator.h"
#include "core/FormatU.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks how requests are formed and how answers are parsed, on texts written into the tests, with
// no server involved. Request tests compare addresses and local file names. Parser tests feed in
// whole answers, both well formed and damaged, and check which rows survive and with what values.
// Where the accepted form is wide, the parser is compared with a reference, a regular expression
// for the log list and Qt's C locale for numbers. The last tests cover the user agent and the
// count of request slots for each host.
TEST(ZorbitURLCreator, EveryOperationGivesItsUrlAndLocalName)
{
    TZorbitURLCreator c(QStringLiteral("10.0.0.5"), 8080);
    c.LogName = QStringLiteral("g1_2012_05_17_10_20_30");
    // Used by the part requests that name no part, or -1: PartSamples() and PartTimestamp(-1, 0)
    // both ask for part 7, while PartSamples(3, 501) asks for part 3.
    c.PartNumber = 7;
    const QString base = QStringLiteral("http://10.0.0.5:8080/cgi-bin/data.cgi");
    const QString log = c.LogName;
    // The first id is left out of the address when it is not given, but 0 is a real value and is
    // sent as id_first=0. It does not appear in the local name, so a later piece of a file is
    // stored under the same name as the whole.
    struct Case {
        TZorbitRequest got;
        QString query, local;
    } cases[] = {
        {c.MainLogLogs(), "?cmd=main_log&file=logs", "main_log.bin_logs"},
        {c.MainLogConsDevInfo(), "?cmd=main_log&file=cons_dev_info", "main_log.bin_cons_dev_info"},
        {c.MainLogDevSettings(), "?cmd=main_log&file=dev_settings", "main_log.bin_dev_settings"},
        {c.MainLogEventLog(), "?cmd=main_log&file=event_log", "main_log.bin_event_log"},
        {c.MainLogEventLog(0), "?cmd=main_log&file=event_log&id_first=0", "main_log.bin_event_log"},
        {c.LogChanConf(), "?cmd=log&log_name=" + log + "&file=chan_conf", log + "/log.db_chan_conf"},
        {c.LogConfXml(), "?cmd=log&log_name=" + log + "&file=conf_xml", log + "/log.db_conf_xml"},
        {c.LogGroupSettings(), "?cmd=log&log_name=" + log + "&file=group_settings", log + "/log.db_group_settings"},
        {c.LogFiles(), "?cmd=log&log_name=" + log + "&file=log_files", log + "/log.db_log_files"},
        {c.LogFiles(12), "?cmd=log&log_name=" + log + "&file=log_files&id_first=12", log + "/log.db_log_files"},
        {c.PartSamples(), "?cmd=part&log_name=" + log + "&part_nr=7&file=samples", log + "/part7.db_samples"},
        {c.PartSamples(3, 501), "?cmd=part&log_name=" + log + "&part_nr=3&file=samples&id_first=501",
         log + "/part3.db_samples"},
        {c.PartRaster(2), "?cmd=part&log_name=" + log + "&part_nr=2&file=raster", log + "/part2.db_raster"},
        {c.PartTimestamp(-1, 0), "?cmd=part&log_name=" + log + "&part_nr=7&file=timestamp&id_first=0",
         log + "/part7.db_timestamp"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.got.URL, base + k.query);
        EXPECT_EQ(k.got.LocalName, k.local);
    }
}

TEST(ZorbitURLCreator, RefusesLogNamesTheLogListWouldNotGive)
{
    TZorbitURLCreator c(QStringLiteral("127.0.0.1"), 80);
    // The name goes into both the address and a local path. So an added parameter, a step to
    // another folder, a missing seconds field and a wrong first letter must all be refused, as
    // must the empty name.
    for (const char* bad : {"", "g1_2012_05_17_10_20_30&file=x", "../g1_2012_05_17_10_20_30", "g1_2012_05_17_10_20",
                            "g1_2012_05_17_10_20_30/..", "x1_2012_05_17_10_20_30"}) {
        c.LogName = QString::fromLatin1(bad);
        EXPECT_THROW(c.LogChanConf(), EInvalidLogName) << bad;
        // The part number is given and valid, so the log name is the only reason left to refuse.
        EXPECT_THROW(c.PartSamples(1), EInvalidLogName) << bad;
    }
    // A group number of two digits is a proper name and shows that the check is not tied to one
    // length.
    c.LogName = QStringLiteral("g12_2019_12_31_23_59_59");
    EXPECT_NO_THROW(c.LogFiles());
}

TEST(WebDeviceInfo, ParsesKeysCaseInsensitivelyWithQuotedFieldsAndContinuation)
{
    TWebDeviceInfo info(QStringLiteral("h"), 1);
    // Covers several rules at once. Blank lines at the start are dropped, keys match in any case,
    // and a quoted value keeps its tab. The line "/ 5.02.1" has no key and is joined directly to
    // the value before it, giving "1.20/ 5.02.1". The unknown key and the plain text near the end
    // leave the known fields as they are.
    info.Parse("  \r\nDevice name\t \"Polycord \tX\"\r\nMAC ADDRESS\t00:11:22:33:44:55\r\n"
               "serial number\t123456789\r\nHVERSION\tB2\r\nSVERSION\t1.20\r\n/ 5.02.1\r\n"
               "FREE MEMORY\t12MB\r\nTotal Memory\t64MB\r\nUNKNOWN\tx\r\njust text\r\n\r\n");
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.DeviceName, QStringLiteral("Polycord \tX"));
    EXPECT_EQ(info.MacAddress, QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(info.SerialNumber, QStringLiteral("123456789"));
    EXPECT_EQ(info.HVersion, QStringLiteral("B2"));
    EXPECT_EQ(info.SVersion, QStringLiteral("1.20/ 5.02.1"));
    EXPECT_EQ(info.FreeMemory, QStringLiteral("12MB"));
    EXPECT_EQ(info.TotalMemory, QStringLiteral("64MB"));
    EXPECT_EQ(info.FirmwareNumber(), 50201);
    // The stored answer starts at the first key, so the blanks in front of it were removed there
    // too.
    EXPECT_TRUE(info.Answer.startsWith(QStringLiteral("Device name")));
}

TEST(WebDeviceInfo, TwoLinesLeaveItInvalid)
{
    TWebDeviceInfo info(QStringLiteral("h"), 1);
    // Both lines are well formed, but two are too few for an answer. The fields stay empty, so
    // nobody can take the serial number from an answer that was not accepted.
    info.Parse("SERIAL NUMBER\t1\r\nSVERSION\t1.0/ 5.01.3\r\n");
    EXPECT_FALSE(info.Valid);
    EXPECT_TRUE(info.SerialNumber.isEmpty());
    EXPECT_EQ(info.FirmwareNumber(), -1);
}

TEST(WebDeviceInfo, FirmwareNumberFromVersionText)
{
    // The number is major * 10000 + middle * 100 + last, read after "/ ": 5.01.3 gives 50000 + 100
    // + 3 = 50103. The middle part needs two digits, so 5.1.3 gives -1, as does a version without
    // the slash. 4.99.99 gives 49999, just below the 50000 at which the newer request paths begin.
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"1.0/ 5.01.3", 50103}, {"/ 4.10.12", 41012}, {"1.20/ 5.02.1", 50201}, {"x/ 5.00.0", 50000},
        {"/ 4.99.99", 49999},   {"5.01.3", -1},       {"/ 5.1.3", -1},         {"", -1},
        {"/ 99999999.00.0", -1},  // does not fit a number
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWebDeviceInfo::FirmwareNumberOf(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST(WebDeviceInfo, SplitTabFields)
{
    // Blanks before an unquoted field are dropped. Inside quotes a tab belongs to the text, and a
    // doubled quote stands for one quote character.
    EXPECT_EQ(SplitTabFields(QStringLiteral("a\t  b\t\"c\td\"\t\"e\"\"f\"")),
              (QStringList{"a", "b", "c\td", "e\"f"}));
    EXPECT_EQ(SplitTabFields(QStringLiteral("single")), QStringList{"single"});
    // A tab at the end still opens a field, so the result has an empty second entry and not just
    // one.
    EXPECT_EQ(SplitTabFields(QStringLiteral("k\t")), (QStringList{"k", ""}));
}

TEST(PlainLogs, RowsByPatternSortedWithNullEndsAndMalformedLinesIgnored)
{
    const QByteArray answer =
        "header text\r\n"
        "5\t1\tg2_2012_05_18_08_00_00\t2012-05-18 08:00:00.000\tNULL\r\n"
        "3\t0\tG1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\t2012-05-17 11:00:00.000\r\n"  // capital G: no row
        "4\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30,250\t2012-05-17 11:00:00,500\r\n"
        "6\t0\tg1_2012_05_19_10_20_30\t2012-05-19 10:20:30\tNULL\r\n"  // no milliseconds: no row
        "7\t0\tg1_2012_05_20_00_00_00\t2012-05-20 00:00:00.000\t2012-05-20 01:00:00.000 trailing\r\n";
    // Rows 5, 4 and 7 are accepted and come back sorted by name as 4, 7, 5. In row 7 the text
    // after the end stamp does no harm, because the pattern is already complete there.
    const std::vector<TPlainLog> rows = ParsePlainLogs(answer);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].LogName, QStringLiteral("g1_2012_05_17_10_20_30"));
    EXPECT_EQ(rows[0].Id, 4);
    // The device counts groups from 0 in this field and the parser adds one, so 0 becomes group 1.
    EXPECT_EQ(rows[0].GroupNumber, 1);
    EXPECT_DOUBLE_EQ(rows[0].StartDate, ReadTimeStamp(QStringLiteral("2012-05-17 10:20:30.250")));
    // a comma before the milliseconds is the same time, not "still recording"
    EXPECT_DOUBLE_EQ(rows[0].EndDate, EncodeDateTime(2012, 5, 17, 11, 0, 0, 500));
    EXPECT_EQ(rows[1].LogName, QStringLiteral("g1_2012_05_20_00_00_00"));
    EXPECT_DOUBLE_EQ(rows[1].EndDate, EncodeDateTime(2012, 5, 20, 1, 0, 0, 0));
    EXPECT_EQ(rows[2].LogName, QStringLiteral("g2_2012_05_18_08_00_00"));
    EXPECT_EQ(rows[2].GroupNumber, 2);
    // "NULL" as the end becomes 0, the mark for a log that is still being recorded.
    EXPECT_EQ(rows[2].EndDate, 0.0);
    EXPECT_GT(rows[2].StartDate, 0.0);
}


TEST(PlainLogs, RowsWhoseNumbersDoNotFitAreNoRows)
{
    // Ids and group numbers beyond the device's 32-bit range: such a row names no log.
    const QByteArray answer =
        "1\t2147483647\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.000\tNULL\r\n"
        "2\t99999999999\tg1_2012_05_17_10_20_31\t2012-05-17 10:20:31.000\tNULL\r\n"
        "99999999999\t0\tg1_2012_05_17_10_20_32\t2012-05-17 10:20:32.000\tNULL\r\n"
        "2147483647\t2147483646\tg1_2012_05_17_10_20_33\t2012-05-17 10:20:33.000\tNULL\r\n";
    // The parser adds one to the group number. 2147483647 fits by itself but not after that, so
    // the first row is dropped, while 2147483646 becomes 2147483647 and stays. Rows two and three
    // each have a field of 99999999999, which does not fit to begin with.
    const std::vector<TPlainLog> rows = ParsePlainLogs(answer);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Id, 2147483647);
    EXPECT_EQ(rows[0].GroupNumber, 2147483647);
    EXPECT_EQ(rows[0].LogName, QStringLiteral("g1_2012_05_17_10_20_33"));
}

// The device's row pattern, run by the regular expression engine, is the reference the
// parser must agree with: same rows, same fields, same order, on answers made to trip a
// hand-written matcher (digits glued before a row, a fourth digit of milliseconds, rows back
// to back, "NULL" cut short, values out of the pattern's ranges, bytes outside ASCII).
TEST(PlainLogs, RowsAgreeWithTheDevicePatternOnAwkwardAnswers)
{
    // The ranges are given digit by digit, so they let through values that are no date: month 13
    // or day 39 match, month 25 does not. The parser has to accept and refuse exactly the same
    // ones.
    const QString stamp = QStringLiteral("[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}");
    const QString head = QStringLiteral("\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t") + stamp;
    // A full end stamp is tried before "NULL". If neither follows, there is no match at this place
    // and the search goes on from a later character.
    const QRegularExpression re(QStringLiteral("(%1\\t%2)|(%1\\tNULL)").arg(head, stamp));
    ASSERT_TRUE(re.isValid());
    struct TRow {
        int id, group;
        QString name;
        double start, end;
        bool operator==(const TRow& o) const
        {
            // The times are compared exactly, since both sides should reach the same value and not
            // merely a close one.
            return id == o.id && group == o.group && name == o.name && start == o.start && end == o.end;
        }
    };
    // the pattern takes a comma before the milliseconds; it stands for the point
    const auto stampOf = [](QString f) { return ReadTimeStamp(f.replace(QLatin1Char(','), QLatin1Char('.'))); };
    // Builds the reference result from the pattern: find the matches, split each at the tabs, drop
    // the rows whose numbers do not fit, then sort.
    const auto expected = [&](const QByteArray& answer) {
        std::vector<TRow> rows;
        // Latin-1 turns each byte into one character, so bytes outside ASCII neither fail to
        // decode nor swallow their neighbours. The search continues behind the previous match,
        // which is how rows without a line break between them are found.
        auto it = re.globalMatch(QString::fromLatin1(answer));
        while (it.hasNext()) {
            // The last field may be "NULL", which also goes through stampOf. The two sides agree
            // only because that gives the same 0 as the parser.
            const QStringList f = it.next().captured(0).split(QLatin1Char('\t'));
            bool idOk = false, groupOk = false;
            const int id = f[0].toInt(&idOk), group = f[1].toInt(&groupOk);
            // The largest int is left out as a group number because one is added to it on the next
            // line.
            if (idOk && groupOk && group != std::numeric_limits<int>::max())
                rows.push_back({id, group + 1, f[2], stampOf(f[3]), stampOf(f[4])});
        }
        // Names can occur twice, and rows with equal names must stay in the order of the answer. A
        // sort that is not stable could report differences that are none.
        std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        return rows;
    };
    // Brings the parser's rows into the same form, so that a single comparison covers the fields,
    // their order and the number of rows.
    const auto parsed = [](const QByteArray& answer) {
        std::vector<TRow> rows;
        for (const TPlainLog& l : ParsePlainLogs(answer))
            rows.push_back({l.Id, l.GroupNumber, l.LogName, l.StartDate, l.EndDate});
        return rows;
    };
    // One row with an end time and one without. Both serve as building blocks for the damaged
    // answers, here and in the random rounds.
    const QByteArray row = "7\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\t2012-05-17 11:00:00.500";
    const QByteArray open = "8\t3\tg4_2013_01_02_03_04_05\t2013-01-02 03:04:05.006\tNULL";
    const QByteArray cases[] = {
        "12.5\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\r\n",     // the row starts at "5"
        "0012\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\r\n",     // leading zeros
        row + "1\t2\tg3_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL",       // fourth digit starts a row
        open + open + row + row,                                                  // back to back
        open.left(open.size() - 1) + "\r\n" + open.left(open.size() - 2) + "\n",   // "NUL", "NU"
        row.left(row.size() - 1) + "\r\n" + row.left(row.size() - 4),             // end stamp cut short
        "1\t0\tg1_3012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"           // year out of range
        "2\t0\tg1_2012_25_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"           // month out of range
        "3\t0\tg1_2012_13_17_10_20_30\t2012-13-17 10:20:30.250\t2012-02-30 10:20:30,250\n"  // in range, no date
        "4\t0\tg1_2012_05_17_10_20_60\t2012-05-17 10:20:30.250\tNULL\n"           // second out of range
        "5\t0\tg_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"            // no group digits
        "6\t\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"            // empty field
        "7\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30;250\tNULL\n"           // wrong separator
        "8 \t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n",         // blank in a field
        "\xff\x00\x01" + open + "\xe4\xf6" + row + QByteArray("\0\0", 2) + open,  // binary around
        "9\t0\tg10_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"          // g10 before g2
        "9\t0\tg2_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"
        "9\t0\tg2_2011_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"
        "9\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n",
        "1\t2\t3\t" + open + "\t\t" + row,
        "",
        "4294967296\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.250\tNULL\n"  // id beyond 32 bits
        "2147483648\t0\tg1_2012_05_17_10_20_31\t2012-05-17 10:20:30.250\tNULL\n",
    };
    for (const QByteArray& c : cases)
        EXPECT_EQ(parsed(c), expected(c)) << c.toStdString();

    // Rows cut, doubled and changed at random places, from a fixed seed.
    const QByteArray alphabet("0123456789\tg_-: .,NUL\r\nx", 25);
    quint32 seed = 12345;
    // A small generator of its own gives the same sequence on each run, so a failing round can be
    // repeated. The unsigned arithmetic wraps by definition, and the shift drops the lowest bits,
    // which repeat after few steps in this kind of generator.
    const auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // next(4) gives 0 to 3 and the loop includes 0, so a text has one to four rows. The loop
        // below makes one to four changes in the same way.
        for (int k = int(next(4)); k >= 0; --k)
            text += next(2) ? row : open;
        for (int m = int(next(4)); m >= 0; --m) {
            // The text cannot be empty here, which would mean a division by zero in next: even the
            // shorter row has more than 50 bytes, and four changes remove 12 at most.
            const int at = int(next(quint32(text.size())));
            switch (next(3)) {
            // The alphabet consists mostly of characters that occur in rows, so many changes give
            // a text that is nearly right. Its length of 25 includes the zero byte that ends the
            // literal, so zero bytes get in as well.
            case 0: text[at] = alphabet[int(next(quint32(alphabet.size())))]; break;
            case 1: text.remove(at, 1 + int(next(3))); break;
            default: text.insert(at, alphabet[int(next(quint32(alphabet.size())))]); break;
            }
        }
        // Stops at the first difference and prints the text, since thousands of further failures
        // would only bury it.
        ASSERT_EQ(parsed(text), expected(text)) << text.toStdString();
    }
}

TEST(PlainLogs, SelectedNames)
{
    TWebDevicePlainLogs logs(QStringLiteral("h"), 1, nullptr);
    // Before any answer was parsed there is no list at all, which is not the same as a list with
    // nothing selected.
    EXPECT_FALSE(logs.SelectedNames(false).has_value());
    logs.Parse("1\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.000\tNULL\r\n"
               "2\t1\tg2_2011_01_01_00_00_00\t2011-01-01 00:00:00.000\tNULL\r\n"
               "3\t0\tg1_2012_05_17_10_20_30\t2012-05-17 10:20:30.000\tNULL\r\n");
    ASSERT_EQ(logs.Items.size(), 3u);
    // The first and third rows of the answer carry the same name, and it is given once.
    EXPECT_EQ(*logs.SelectedNames(false), (QStringList{"g1_2012_05_17_10_20_30", "g2_2011_01_01_00_00_00"}));
    // With true, only rows marked as selected count, and none is marked yet. The list exists, so
    // the result is an empty list and not a missing one.
    EXPECT_EQ(*logs.SelectedNames(true), QStringList());
    // The rows were sorted by name, so index 2 is the g2 log although it stood second in the
    // answer.
    logs.Items[2].Selected = true;
    EXPECT_EQ(*logs.SelectedNames(true), QStringList{"g2_2011_01_01_00_00_00"});
}

TEST(CurrentRequests, PathsFollowFirmwareAndSwitch)
{
    // The newer paths start at firmware 50000, and 49999 still gets the older ones. An unknown
    // firmware, -1, is treated like an old device, and the switch forces the older paths even on a
    // new one.
    const struct {
        int firmware;
        bool force;
        const char* readings;
        const char* settings;
    } cases[] = {
        {50000, false, "currentinfo", "settingsinfo"},
        {60102, false, "currentinfo", "settingsinfo"},
        {49999, false, "cgi-bin/data.cgi?cmd=current", "cgi-bin/data.cgi?cmd=settings"},
        {-1, false, "cgi-bin/data.cgi?cmd=current", "cgi-bin/data.cgi?cmd=settings"},
        {50000, true, "cgi-bin/data.cgi?cmd=current", "cgi-bin/data.cgi?cmd=settings"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrentReadingsPath(c.firmware, c.force), QLatin1String(c.readings)) << c.firmware;
        EXPECT_EQ(ChannelSettingsPath(c.firmware, c.force), QLatin1String(c.settings)) << c.firmware;
    }
}

TEST(CurrentRequests, NormalizeTrimsUnicodeSpaceAndControlsAndMakesCrLf)
{
    // The text has a no-break space, a control character and a wide space in front, and a delete
    // character, a next-line character, a tab and a line separator behind. The literal is broken
    // before the 0 because a hex escape would otherwise take that digit in as part of itself.
    const QByteArray raw = QString::fromUtf8("\xc2\xa0\x01 \xe3\x80\x80" "0\t1.5\n1\t2\r2\t3\r\n\x7f\xc2\x85\t \xe2\x80\xa8")
                               .toUtf8();
    // A lone LF and a lone CR each become CR LF, and the pair that was already there stays a
    // single line end.
    EXPECT_EQ(NormalizeDeviceText(raw), QStringLiteral("0\t1.5\r\n1\t2\r\n2\t3"));
    EXPECT_EQ(NormalizeDeviceText(QByteArray("\xc3\xa4\t1")), QString::fromUtf8("\xc3\xa4\t1"));  // UTF-8 always
    // Lines already ending in CR LF, a lone CR or LF after them, or a CR LF cut by the trim.
    EXPECT_EQ(NormalizeDeviceText("\r\n0\t1\r\n1\t2\r\n"), QStringLiteral("0\t1\r\n1\t2"));
    EXPECT_EQ(NormalizeDeviceText("0\t1\r\n1\t2\n2\t3"), QStringLiteral("0\t1\r\n1\t2\r\n2\t3"));
    EXPECT_EQ(NormalizeDeviceText("0\t1\r\n1\t2\r2\t3"), QStringLiteral("0\t1\r\n1\t2\r\n2\t3"));
    // The first CR stands alone and becomes a full line end, and the CR LF after it is kept, which
    // leaves an empty line between 0 and 1.
    EXPECT_EQ(NormalizeDeviceText("0\r\r\n1"), QStringLiteral("0\r\n\r\n1"));
}

TEST(CurrentRequests, ReadingsMapInfinityToLimitsAndBadValuesToNaN)
{
    // The limits differ for each channel, so a value taken from the wrong one would show: +inf on
    // channel 1 gives 100 + 1 = 101, and -inf on channel 2 gives -10 - 2 = -12.
    const auto limits = [](int i) { return TChannelLimits{-10.0 - i, 100.0 + i}; };
    const TReadingsAnswer a = ParseCurrentReadings(QStringLiteral("0\t1.5\r\n1\t+inf\r\n2\t-inf\r\n3\tabc\r\n4\t-2e1"),
                                                   limits);
    // The text "abc" spoils only its own value. The answer stays valid and the line after it is
    // still read.
    EXPECT_TRUE(a.Ok);
    ASSERT_EQ(a.Values.size(), 5u);
    EXPECT_EQ(a.Values[0], 1.5);
    EXPECT_EQ(a.Values[1], 101.0);
    EXPECT_EQ(a.Values[2], -12.0);
    EXPECT_TRUE(std::isnan(a.Values[3]));
    EXPECT_EQ(a.Values[4], -20.0);
}

// Values and channel numbers read as the C locale reads them, to the last bit, whatever
// their shape: plain decimals, signs, leading zeros, exponents, separators, blanks, long
// digit runs, numbers beyond 32 bits, words.
TEST(CurrentRequests, NumbersReadAsTheCLocaleReadsThem)
{
    const char* const values[] = {
        "0", "-0", "12", "-12", "12.5", "-0.25", "0.1", "3.14159265358979323", "123456789012345678901234",
        "1234567890123456789012345", "0.000000000000000000001", "9007199254740993", "1e3", "-2E-2", "+7", ".5",
        "5.", "007", "00.5", "1,000", "1.000,5", " 4.5 ", "4. 5", "--1", "-", "", "nan", "inf", "-inf", "0x10",
        "1.7976931348623157e309", "12a", "\xc2\xbd", "\xd9\xa3"};
    for (const char* v : values) {
        const QString text = QString::fromUtf8(v);
        bool ok = false;
        // The reference is Qt's own conversion in the C locale, after trimming. Text that it
        // refuses is expected as NaN.
        const double c = QLocale::c().toDouble(QStringView(text).trimmed(), &ok);
        const double expected = ok ? c : std::numeric_limits<double>::quiet_NaN();
        // No limits function is passed, so an infinite value has nothing to be replaced with and
        // must come through as it is.
        const TReadingsAnswer a = ParseCurrentReadings(QStringLiteral("0\t") + text, nullptr);
        ASSERT_EQ(a.Values.size(), 1u) << v;
        EXPECT_EQ(std::isnan(a.Values[0]), std::isnan(expected)) << v;
        if (!std::isnan(expected)) {
            // Comparing the bytes tells -0 from 0 and catches a difference in the last bit. An ==
            // would miss the first of these.
            EXPECT_EQ(std::memcmp(&a.Values[0], &expected, sizeof(double)), 0) << v << " read " << a.Values[0];
        }
        // The text fills both value fields of a settings row. What does not parse becomes 0 here,
        // not NaN as in a reading, and the row is kept.
        const TSettingsAnswer s = ParseChannelSettings(QStringLiteral("0\tT\t1\tu\t0\ton\toff\t%1\t%1\tp").arg(text));
        ASSERT_EQ(s.Rows.size(), 1u) << v;
        const double setting = ok ? c : 0.0;
        EXPECT_EQ(std::memcmp(&s.Rows[0].HiValue, &setting, sizeof(double)), 0) << v;

        // The same text as a channel number (first field) and as a mode.
        bool intOk = false;
        const int number = QStringView(text).trimmed().toInt(&intOk);
        // A reading whose channel number is not an integer makes the answer fail, so Ok must
        // follow Qt's integer conversion: "12" passes, "12.5" does not.
        EXPECT_EQ(ParseCurrentReadings(text + QStringLiteral("\t1"), nullptr).Ok, intOk) << v;
        const TSettingsAnswer m = ParseChannelSettings(QStringLiteral("0\tT\t%1\tu\t0\ton\toff\t1\t0\tp").arg(text));
        ASSERT_EQ(m.Rows.size(), 1u) << v;
        // A mode that does not parse is stored as -1 and the row stays, unlike a bad channel
        // number.
        EXPECT_EQ(m.Rows[0].Mode, intOk ? number : -1) << v;
    }
    // The ends of the 32-bit range and the change from nine to ten digits: 2147483647 and
    // -2147483648 fit, 2147483648 does not.
    for (const char* n : {"2147483647", "-2147483648", "2147483648", "999999999", "-999999999", "1000000000"}) {
        bool ok = false;
        const int number = QString::fromLatin1(n).toInt(&ok);
        const TSettingsAnswer m = ParseChannelSettings(QStringLiteral("%1\tT\t1\tu\t0\ton\toff\t1\t0\tp").arg(QLatin1String(n)));
        EXPECT_EQ(m.Ok, ok) << n;
        // When the number was refused there may be no row to look at.
        if (ok) {
            EXPECT_EQ(m.Rows[0].Num, number) << n;
        }
    }
}

TEST(CurrentRequests, ReadingsStopAtMalformedLineKeepingEarlierOnes)
{
    // The line after the bad one is well formed in the first three cases, yet it is not read:
    // parsing stops for good and keeps the single value before it. An empty text counts as a
    // failure, not as an answer with no channels.
    const struct {
        const char* text;
        size_t kept;
    } cases[] = {
        {"0\t1\r\n1\t2\t3\r\n2\t4", 1},  // three fields
        {"0\t1\r\nx\t2\r\n2\t4", 1},     // first field not an integer
        {"0\t1\r\n\r\n2\t4", 1},         // empty line
        {"5", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const TReadingsAnswer a = ParseCurrentReadings(QString::fromLatin1(c.text), nullptr);
        EXPECT_FALSE(a.Ok) << c.text;
        EXPECT_EQ(a.Values.size(), c.kept) << c.text;
    }
    // The last argument limits how many values are taken, so two of the three lines are kept.
    EXPECT_EQ(ParseCurrentReadings(QStringLiteral("0\t1\r\n1\t2\r\n2\t3"), nullptr, 2).Values.size(), 2u);
}

TEST(CurrentRequests, ChannelSettingsRows)
{
    // A full row has ten fields: number, name, mode, unit, format, the two labels, high limit, low
    // limit and precision. The third row has nine, so the answer is not Ok, while the two rows
    // before it stay usable.
    const TSettingsAnswer a = ParseChannelSettings(
        QStringLiteral("0\tTemp\t1\t\u00b0C\t0\tON\tOFF\t150.5\t-20\t0.0\r\n"
                       "1\tIdle\t0\t-\t1\tOpen\tClosed\tx\t\t0\r\n"
                       "2\tBad\t1\t-\t0\ta\tb\t1\t0"));  // nine fields: stops
    EXPECT_FALSE(a.Ok);
    ASSERT_EQ(a.Rows.size(), 2u);
    EXPECT_EQ(a.Rows[0].Num, 0);
    EXPECT_TRUE(a.Rows[0].HasName);
    EXPECT_EQ(a.Rows[0].Name, QStringLiteral("Temp"));
    EXPECT_EQ(a.Rows[0].ValueUnit, QStringLiteral("\u00b0C"));
    EXPECT_EQ(a.Rows[0].HiValue, 150.5);
    EXPECT_EQ(a.Rows[0].LoValue, -20.0);
    EXPECT_EQ(a.Rows[0].Precision, QStringLiteral("0.0"));
    EXPECT_FALSE(a.Rows[1].HasName);  // inactive: name not taken
    EXPECT_EQ(a.Rows[1].Mode, 0);
    EXPECT_EQ(a.Rows[1].Format, 1);
    EXPECT_EQ(a.Rows[1].LabelON, QStringLiteral("Open"));
    // The field holds "x". A limit that is not a number becomes 0 and does not stop the parsing.
    EXPECT_EQ(a.Rows[1].HiValue, 0.0);
    // The same row fails with "x" as its number and passes with 3 in the next check, so the first
    // field alone decides between them.
    EXPECT_FALSE(ParseChannelSettings(QStringLiteral("x\tn\t1\tu\t0\ta\tb\t1\t0\t0")).Ok);
    EXPECT_TRUE(ParseChannelSettings(QStringLiteral("3\tn\t1\tu\t0\ta\tb\t1\t0\t0")).Ok);
}

TEST(HttpClient, UserAgentCarriesTheFourPartVersionAndLanguages)
{
    // The first check expects "-en" at the end, so it relies on no earlier test in the process
    // having left another language set.
    const QRegularExpression form(
        QStringLiteral("^Corvane/\\d+\\.\\d+\\.\\d+\\.\\d+ \\(Windows; U; ([A-Z]{3}|n/a)-en\\)$"));
    EXPECT_TRUE(form.match(HttpUserAgent()).hasMatch()) << HttpUserAgent().toStdString();
    SetHttpLanguage(QStringLiteral("pl"));
    EXPECT_EQ(HttpUserAgent(),
              QStringLiteral("Corvane/%1 (Windows; U; %2-pl)").arg(VersionText(0), SystemLanguageAbbrev()));
    // The language is shared by the whole process, so it is put back for the tests that run after
    // this one.
    SetHttpLanguage(QStringLiteral("en"));
}

TEST(SyncElements, ReleaseWithoutAcquireRemovesTheEntry)
{
    TSyncElements gate;
    EXPECT_FALSE(gate.Release(QStringLiteral("unknown")));
    gate.Acquire(QStringLiteral("a"));
    gate.Acquire(QStringLiteral("a"));
    // Two slots for each host are now both taken. A third Acquire would wait here without end,
    // because nobody releases, so the next line uses TryAcquire with no waiting time.
    EXPECT_EQ(gate.Available(QStringLiteral("a")), 0);
    EXPECT_FALSE(gate.TryAcquire(QStringLiteral("a"), 0));
    EXPECT_EQ(gate.Available(QStringLiteral("b")), 2);  // hosts are independent
    EXPECT_TRUE(gate.TryAcquire(QStringLiteral("b"), 0));
    // These two calls match the two taken above. The next one has no counterpart, returns false
    // and drops the entry, and the call after it finds the host unknown, like the very first
    // Release.
    EXPECT_TRUE(gate.Release(QStringLiteral("a")));
    EXPECT_TRUE(gate.Release(QStringLiteral("a")));
    EXPECT_FALSE(gate.Release(QStringLiteral("a")));  // one more than taken: entry dropped
    EXPECT_FALSE(gate.Release(QStringLiteral("a")));
    gate.Acquire(QStringLiteral("a"));  // a fresh entry with two slots
    // The surplus Release did not add a third slot: two in the fresh entry less the one just taken
    // leaves 1.
    EXPECT_EQ(gate.Available(QStringLiteral("a")), 1);
}

}  // namespace

/*
 * Writes a small built log as CSV and reads the file back with a separate parser, comparing it
 * with values taken from the fixture's own formulas. TCsvFixture builds eight samples in a device
 * folder, loads them into the report data set and supplies two channel descriptions for the
 * captions. ReadCsv turns the written bytes into fields and two format flags. Other cases cover an
 * empty data set, overwriting, a failing write, the question about opening the file, and the
 * proposed name.
 */
#include "ReportTestUtil.h"
#include "core/FormatU.h"
#include "core/UserPrompt.h"
#include "fixtures/TestPaths.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "reports/ReportTexts.h"
#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// A plain reader of the written file, independent of the writer: checks the byte-order mark
// and the line ends, splits lines and fields.
struct TCsvRead {
    bool bom = false;
    bool onlyCrLf = true;
    QList<QStringList> lines;
};

// Fields are split plainly at sep, without quote handling; that is enough here because no caption
// or value used contains the separator. A file written with the other separator shows up as a
// wrong field count.
TCsvRead ReadCsv(const QString& file, QChar sep)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QByteArray bytes = f.readAll();
    TCsvRead r;
    r.bom = bytes.startsWith("\xEF\xBB\xBF");
    if (r.bom)
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QStringList rawLines = text.split(QStringLiteral("\r\n"));
    // The text ends in a line break, so split() yields an empty last piece, which the loop leaves
    // out: a header and eight rows give ten pieces and nine lines.
    for (int i = 0; i < rawLines.size() - 1; ++i) {
        if (rawLines[i].contains(QLatin1Char('\r')) || rawLines[i].contains(QLatin1Char('\n')))
            r.onlyCrLf = false;
        r.lines << rawLines[i].split(sep);
    }
    return r;
}

struct TCsvFixture {
    TTestDir dir;
    TBuiltLog built;
    TMeasData meas;
    QList<TReportChannel> channels;

    TCsvFixture()
    {
        TDeviceFolderBuilder dev(dir.path(), QStringLiteral("123456789"));
        TLogLayout layout;
        layout.channels = 2;
        layout.samplesPerPart = 8;
        layout.step = 0.25;  // times with tenths
        // Id 4 has null values in both channels; it is the fourth data row of the file.
        layout.nullValueIds = {4};
        built = dev.AddLog(layout);
        TReportSettings s;
        LoadSamples(meas, SampleLogOf(built, 2), 0, 0, s);
        TReportChannel t;
        t.Name = QStringLiteral("Temperatur");
        t.ValueUnit = QStringLiteral("°C");
        t.Num = 0;
        TReportChannel v;
        v.Name = QStringLiteral("Ventil");
        v.Format = 1;  // the file holds numbers, not labels
        // The caption shows Num plus one, here "(5)". The column still carries the log's second
        // channel, which the test compares with SampleValue(id, 1).
        v.Num = 4;
        channels = {t, v};
    }
};

}  // namespace

// The same report read back in an English and a German locale.
TEST(CsvExport, ReadsBackInEnglishAndGermanLocales)
{
    TCsvFixture fx;
    const struct {
        QLocale::Language lang;
        QLocale::Territory territory;
        QChar sep;
    } locales[] = {{QLocale::English, QLocale::UnitedStates, QLatin1Char(',')},
                   {QLocale::German, QLocale::Germany, QLatin1Char(';')}};
    // Holds the default locale in force before the test. It is put back right after the separator
    // is read, so a failing ASSERT further down cannot leave a foreign locale set for later tests.
    const QLocale saved;
    for (const auto& l : locales) {
        const QLocale locale(l.lang, l.territory);
        QLocale::setDefault(locale);
        const QChar dec = TFormatSettings::System().DecimalSeparator;
        QLocale::setDefault(saved);
        ASSERT_EQ(dec, locale.decimalPoint().at(0));

        const QString file = fx.dir.file(QStringLiteral("report.csv"));
        // The exporter is given the decimal separator alone and derives the field separator from
        // it: "." goes with "," and "," goes with ";". Otherwise a German 2,25 would fall apart
        // into two fields.
        ExportReportCsv(file, fx.meas.qryMeas(), ReportColumnCaptions(fx.channels), dec);
        const TCsvRead r = ReadCsv(file, l.sep);
        EXPECT_TRUE(r.bom);
        EXPECT_TRUE(r.onlyCrLf);
        ASSERT_EQ(r.lines.size(), 1 + 8);
        EXPECT_EQ(r.lines[0], (QStringList{QStringLiteral("No."), QStringLiteral("Date and time"),
                                           QStringLiteral("Temperatur [°C] (1)"), QStringLiteral("Ventil (5)")}));
        for (int row = 0; row < 8; ++row) {
            const QStringList& f = r.lines[row + 1];
            ASSERT_EQ(f.size(), 4) << row;
            const int id = row + 1;
            EXPECT_EQ(f[0].toInt(), id);
            const TDateTime t = AddSeconds(fx.built.firstTime, row * 0.25);
            // Time text: the nearest tenth with the locale's separator.
            const QDateTime qt = ToQDateTime(t).addMSecs(50);
            // Adding 50 ms and then cutting to tenths rounds to the nearest tenth: 250 ms becomes
            // 300 and shows 3, 750 ms becomes 800 and shows 8. Because the addition comes first, a
            // carry would reach the seconds too.
            const QString expectedTime = qt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + dec +
                                         QString::number(qt.time().msec() / 100);
            EXPECT_EQ(f[1], expectedTime) << row;
            if (id == 4) {
                EXPECT_EQ(f[2], QString());  // a null value gives an empty field
                EXPECT_EQ(f[3], QString());
                continue;
            }
            bool ok0 = false, ok1 = false;
            EXPECT_DOUBLE_EQ(locale.toDouble(f[2], &ok0), SampleValue(id, 0)) << f[2].toStdString();
            EXPECT_DOUBLE_EQ(locale.toDouble(f[3], &ok1), SampleValue(id, 1)) << f[3].toStdString();
            EXPECT_TRUE(ok0 && ok1);
            EXPECT_FALSE(f[3].contains(QStringLiteral("ON")));
        }
        // A value with decimals shows the locale's separator: 2 + 0.25 for id 2, channel 1.
        EXPECT_EQ(r.lines[2][3], QStringLiteral("2") + dec + QStringLiteral("25"));
    }
}

TEST(CsvExport, EmptyReportWritesTheHeaderOnly)
{
    TReportDataset empty;
    const QStringList captions = ReportColumnCaptions({});
    // Without channels the captions are still the number and time columns. The comma is the
    // decimal sign here, hence the ";" expected between them.
    const QByteArray bytes = BuildReportCsv(empty, captions, QLatin1Char(','));
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBFNo.;Date and time\r\n"));
}

TEST(CsvExport, ReplacesTheFileWholeAndFailsLoudlyWithoutLeavingOne)
{
    TCsvFixture fx;
    const QString file = fx.dir.file(QStringLiteral("out.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));  // longer than the report
    }
    ExportReportCsv(file, fx.meas.qryMeas(), ReportColumnCaptions(fx.channels), QLatin1Char('.'));
    // Bytes left over from the longer old content would follow the last line break and fail the
    // end check in ReadCsv.
    EXPECT_EQ(ReadCsv(file, QLatin1Char(',')).lines.size(), 9);
    // The pattern also matches longer names that begin with out.csv, hidden ones included, so a
    // temporary file left beside the report would raise the count.
    EXPECT_EQ(QDir(fx.dir.path()).entryList({QStringLiteral("out.csv*")}, QDir::Files | QDir::Hidden).size(), 1);

    const QString bad = fx.dir.file(QStringLiteral("missing-folder/out.csv"));
    EXPECT_THROW(ExportReportCsv(bad, fx.meas.qryMeas(), ReportColumnCaptions(fx.channels), QLatin1Char('.')),
                 ECsvExportError);
    EXPECT_FALSE(QFile::exists(bad));
}

namespace {
// Plays the user: AskYesNo returns the answer given at construction and records the text and the
// default, so the test can check the question without a dialog.
class TAnswer : public IUserPrompt {
public:
    explicit TAnswer(Answer a) : m_answer(a) {}
    void ShowMessage(const QString&, const QString&, Icon) override {}
    Answer AskYesNo(const QString&, const QString& text, Icon, bool defaultNo) override
    {
        asked = text;
        askedDefaultNo = defaultNo;
        return m_answer;
    }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
    QString asked;
    bool askedDefaultNo = false;
private:
    Answer m_answer;
};
}  // namespace

TEST(CsvExport, AsksWhetherToOpenTheSavedFile)
{
    TCsvFixture fx;
    const QString file = fx.dir.file(QStringLiteral("q.csv"));
    TAnswer yes(IUserPrompt::Answer::Yes), no(IUserPrompt::Answer::No);
    EXPECT_TRUE(ExportReportCsv(file, fx.meas.qryMeas(), {}, QLatin1Char('.'), &yes));
    EXPECT_EQ(yes.asked, QStringLiteral("File \"%1\" has been saved.\n\nDo you want to open this file with the default program?").arg(file));
    EXPECT_TRUE(yes.askedDefaultNo);
    EXPECT_FALSE(ExportReportCsv(file, fx.meas.qryMeas(), {}, QLatin1Char('.'), &no));
}

TEST(CsvExport, ProposedFileNameUsesTheCompactRange)
{
    // The end leaves out what it shares with the start: the date on the same day, the year within
    // the same year, nothing across New Year. Equal start and end are the exception and are both
    // written in full.
    const struct {
        TDateTime start, end;
        const char* expected;
    } cases[] = {
        {EncodeDateTime(2024, 3, 5, 8, 0, 0, 0), EncodeDateTime(2024, 3, 5, 12, 30, 0, 0), "S1 G1 (20240305_080000-123000).csv"},
        {EncodeDateTime(2024, 3, 5, 8, 0, 0, 0), EncodeDateTime(2024, 3, 6, 8, 0, 0, 0), "S1 G1 (20240305_080000-0306_080000).csv"},
        {EncodeDateTime(2024, 3, 5, 8, 0, 0, 0), EncodeDateTime(2024, 4, 1, 8, 0, 0, 0), "S1 G1 (20240305_080000-0401_080000).csv"},
        {EncodeDateTime(2023, 12, 31, 23, 0, 0, 0), EncodeDateTime(2024, 1, 1, 1, 0, 0, 0), "S1 G1 (20231231_230000-20240101_010000).csv"},
        {EncodeDateTime(2024, 3, 5, 8, 0, 0, 0), EncodeDateTime(2024, 3, 5, 8, 0, 0, 0), "S1 G1 (20240305_080000-20240305_080000).csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposedCsvFileName(QStringLiteral("S1"), 0, c.start, c.end), QString::fromLatin1(c.expected));
    EXPECT_EQ(ProposedCsvFileName(QStringLiteral("123456789"), 2, cases[0].start, cases[0].end),
              QStringLiteral("123456789 G3 (20240305_080000-123000).csv"));
}

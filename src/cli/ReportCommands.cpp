#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "core/FormatU.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "reports/ReportTexts.h"
#include "storage/LogDbSchema.h"
#include "storage/SampleQueries.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>

// corvanectl report: the report of a log over a time range, printed, or written as CSV.
namespace {

struct TCliReportLog {
    TSampleLog samples;
    QList<TReportChannel> channels;
};

// The parts (with the bounds of their timed samples) and the channels of a log folder.
TCliReportLog ReadReportLog(const QString& logDir)
{
    TCliReportLog r;
    r.samples.LogDir = logDir;
    TSqlDb logDb(QDir(logDir).filePath(QString::fromLatin1(LogDbName)), TSqlDb::ReadOnly);
    {
        TSqlQuery q = logDb.Query(QStringLiteral("select * from chan_conf;"));
        const int precCol = q.ColumnIndex("prec");
        while (q.Next()) {
            TReportChannel ch;
            ch.Num = static_cast<int>(q.Int("num"));
            ch.Name = q.Text("name");
            ch.ValueUnit = q.Text("unit");
            ch.Format = static_cast<int>(q.Int("format"));
            ch.LabelON = q.Text("label_on");
            ch.LabelOFF = q.Text("label_off");
            if (!q.IsNull("hi_value"))
                ch.HiValue = q.Real("hi_value");
            if (!q.IsNull("low_value"))
                ch.LoValue = q.Real("low_value");
            if (precCol >= 0 && !q.IsNull(precCol))
                ch.Precision = q.Text(precCol);
            r.channels << ch;
        }
    }
    r.samples.ChannelCount = static_cast<int>(r.channels.size());
    TSqlQuery parts = logDb.Query(QStringLiteral("select * from log_files order by part_number asc;"));
    while (parts.Next()) {
        const int number = static_cast<int>(parts.Int("part_number"));
        const QString file = QDir(logDir).filePath(PartDbName(number));
        if (!QFileInfo::exists(file))
            continue;
        TSqlDb partDb(file, TSqlDb::ReadOnly);
        TSqlQuery b = partDb.Query(QStringLiteral(
            "select * from (select id as first_id,sample_time as first_time from samples_view where first_time is not null "
            "order by id asc limit 1), (select id as last_id,sample_time as last_time from samples_view where last_time is "
            "not null order by id desc limit 1);"));
        if (!b.Next())
            continue;  // no timed sample: not a part
        r.samples.Parts << TSamplePart{number, ReadTimeStamp(b.Text("first_time")), ReadTimeStamp(b.Text("last_time"))};
    }
    return r;
}

int Usage()
{
    CliErr(QStringLiteral("usage: corvanectl report SERIAL LOG --from TIME --to TIME [--omit] [--style N] [--max N] [--csv DIR]\n"
                          "TIME: \"yyyy-mm-dd\" or \"yyyy-mm-dd hh:nn:ss\"; style 0 Averaged, 1 Real logged, 2 Maximas, "
                          "3 Minimas, 4 [Max - Min], 5 [Max or Min]"));
    return 2;
}

int RunReport(const TCliContext& ctx)
{
    QStringList args = ctx.args;
    QString serial, logName, fromText, toText, csvDir;
    bool omitSet = false;
    int style = -1, maxRows = -1;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--from")) {
            if (!value(fromText))
                return Usage();
        } else if (a == QLatin1String("--to")) {
            if (!value(toText))
                return Usage();
        } else if (a == QLatin1String("--csv")) {
            if (!value(csvDir))
                return Usage();
        } else if (a == QLatin1String("--omit")) {
            omitSet = true;
        } else if (a == QLatin1String("--style") || a == QLatin1String("--max")) {
            bool ok = false;
            if (!value(v))
                return Usage();
            const int n = v.toInt(&ok);
            if (!ok || n < 0 || (a == QLatin1String("--style") && n > 5) || (a == QLatin1String("--max") && n < 1)) {
                CliErr(QStringLiteral("%1: bad value \"%2\"").arg(a, v));
                return 2;
            }
            (a == QLatin1String("--style") ? style : maxRows) = n;
        } else if (a.startsWith(QLatin1String("--"))) {
            CliErr(QStringLiteral("unknown option %1").arg(a));
            return Usage();
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2 || fromText.isEmpty() || toText.isEmpty())
        return Usage();
    serial = positional[0];
    logName = positional[1];
    const TDateTime from = ReadTimeStamp(fromText), to = ReadTimeStamp(toText);
    if (from == 0 || to == 0) {
        CliErr(QStringLiteral("bad time \"%1\"").arg(from == 0 ? fromText : toText));
        return 2;
    }
    // Names become folders: no separators, no parent steps.
    for (const QString& name : {serial, logName}) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..") ||
            name == QLatin1String(".")) {
            CliErr(QStringLiteral("bad name \"%1\"").arg(name));
            return 2;
        }
    }

    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    TReportSettings rs;
    rs.OmitSamplesMode = omitSet || settings->OmitSamplesMode;
    rs.DataDisplayStyle = style >= 0 ? style : settings->DataDisplayStyle;
    if (style >= 0)
        rs.OmitSamplesMode = true;  // choosing a style turns omitting on, as the menu does
    rs.MaxMeasShow = maxRows > 0 ? maxRows : settings->MaxMeasShow;

    const QString logDir = QDir(QDir(settings->BasesDir).filePath(serial)).filePath(logName);
    if (!QFileInfo::exists(QDir(logDir).filePath(QString::fromLatin1(LogDbName)))) {
        CliErr(QStringLiteral("no log \"%1\" of device \"%2\" in %3").arg(logName, serial, QDir::toNativeSeparators(settings->BasesDir)));
        return 1;
    }
    const TCliReportLog log = ReadReportLog(logDir);
    const TReportRange range = ComputeReportRange(log.samples, from, to, rs);
    TMeasData meas;
    LoadSamples(meas, log.samples, range.StartTime, range.EndTime, rs);
    meas.SetCurrentLog(nullptr, log.channels);
    const TReportDataset& ds = meas.qryMeas();
    const TFormatSettings fmt = TFormatSettings::System();
    const QStringList captions = ReportColumnCaptions(log.channels);

    if (!csvDir.isEmpty()) {
        // The group number is the text between "g" and the start time of the log name.
        const int group = logName.mid(1, logName.size() - 21).toInt();
        const QString file = QDir(csvDir).filePath(ProposedCsvFileName(serial, group, range.StartTime, range.EndTime));
        ExportReportCsv(file, ds, captions, fmt.DecimalSeparator);
        CliOut(QDir::toNativeSeparators(file));
        CliErr(QStringLiteral("%1 rows").arg(ds.RowCount()));
        return 0;
    }
    CliOut(captions.join(QLatin1Char('\t')));
    for (int r = 0; r < ds.RowCount(); ++r) {
        QStringList line{QString::number(ds.Id(r)), SampleTimeText(ds.Time(r), fmt.DecimalSeparator)};
        for (int k = 0; k < ds.ChannelCount(); ++k) {
            if (ds.IsNull(r, k) || k >= log.channels.size())
                line << QString();
            else
                line << ChannelValueText(log.channels[k], ds.Value(r, k), fmt);
        }
        CliOut(line.join(QLatin1Char('\t')));
    }
    CliErr(QStringLiteral("%1 rows (ids %2..%3, %4 selected, step %5)")
               .arg(ds.RowCount())
               .arg(range.FirstId)
               .arg(range.LastId)
               .arg(range.ShownCount)
               .arg(range.Step));
    return 0;
}

TCliCommand reportCommand("report", "report SERIAL LOG --from TIME --to TIME [--omit] [--style N] [--max N] [--csv DIR]",
                          RunReport);

}  // namespace

/*
 * Builds the report of one log over a time range and delivers it as a tab-separated table, a CSV
 * file or a PDF. RunReport merges the options with the stored settings, opens the log straight
 * from its folder, computes the range and loads the samples, and then picks one output.
 * WriteReportPdf adds the names from the device registry that the log opened this way does not
 * carry. Files are announced by their path on standard output, while row counts go to standard
 * error.
 */
#include "cli/CliCommand.h"
#include "cli/CliLogArgs.h"
#include "cli/CliSettings.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "reports/PrintTableU.h"
#include "reports/ReportTexts.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include "storage/SampleQueries.h"
#include <QDir>
#include <QFileInfo>

// corvanectl report: the report of a log over a time range, printed, or written as CSV.
namespace {

int Usage()
{
    CliErr(QStringLiteral("usage: corvanectl report SERIAL LOG --from TIME --to TIME [--omit] [--style N] [--max N] [--csv DIR] [--pdf FILE]\n"
                          "TIME: \"yyyy-mm-dd\" or \"yyyy-mm-dd hh:nn:ss\"; style 0 Averaged, 1 Real logged, 2 Maximas, "
                          "3 Minimas, 4 [Max - Min], 5 [Max or Min]"));
    return 2;
}

// The printout the report page prints, into a PDF file, with the stored banner. The log is read
// on its own here, so its device and group come from the registry.
int WriteReportPdf(const QString& file, const TAppSettings& settings, const TMeasData& meas, const TGroupLog& log,
                   const TReportRange& range)
{
    TPrintReportInfo info = PrintReportInfoOf(log, range);
    // The last part of the device folder's path is the serial number, because RunReport builds
    // that path from the data folder and the serial.
    const QString serial = QFileInfo(log.DeviceDir()).fileName();
    info.SerialNo = serial;
    // The group number is taken from the log's name, as for the CSV file name, and not from the
    // registry, so it is there for an unregistered device too.
    const int group = TLogNameConverter(log.LogName()).GroupNumText().toInt();
    info.GroupNum = group;
    TDevices devices(settings.BasesDir);
    devices.LoadFromMainDB(0);
    // A device, group or log missing from the registry is no error: the fields keep what they held
    // and the PDF is still written.
    if (const TDevice* device = devices.FindBySerial(serial)) {
        info.DeviceName = device->Name();
        if (const TGroup* g = device->Groups()->Find(group)) {
            info.GroupName = g->Name();
            if (const TGroupLog* known = g->Logs()->Find(log.LogName()))
                info.LogNum = known->Num();
        }
    }
    // Fonts need a QGuiApplication, which main creates only when "--pdf" is among the arguments.
    QFont font;
    font.setPointSize(9);
    const int pages = PrintReportToPdf(file, ReportPrintSource(meas, TFormatSettings::System(), font), info,
                                       settings.PrintBanner);
    CliOut(QDir::toNativeSeparators(file));
    CliErr(QStringLiteral("%1 rows, %2 pages").arg(meas.qryMeas().RowCount()).arg(pages));
    return 0;
}

int RunReport(const TCliContext& ctx)
{
    TCliLogArgs la;
    QString csvDir, pdfFile;
    // Marks a style that was not given; 0 cannot serve, being a valid style.
    int style = -1;
    const auto own = [&](const QString& a, const std::function<bool(QString&)>& value) {
        QString v;
        if (a == QLatin1String("--csv"))
            return value(csvDir) ? TCliArg::Taken : TCliArg::Usage;
        if (a == QLatin1String("--pdf"))
            return value(pdfFile) ? TCliArg::Taken : TCliArg::Usage;
        if (a != QLatin1String("--style"))
            return TCliArg::Unknown;
        if (!value(v))
            return TCliArg::Usage;
        // A number that is refused gives Failed, which ends with code 2 without the usage text; a
        // missing value gives Usage.
        return ReadIntOption(a, v, 0, 5, style) ? TCliArg::Taken : TCliArg::Failed;
    };
    TCliArg parsed = ParseLogRangeArgs(ctx.args, la, own);
    if (parsed == TCliArg::Taken)
        parsed = ReadLogRangeTimes(la);
    if (parsed == TCliArg::Usage)
        return Usage();
    if (parsed != TCliArg::Taken)
        return 2;
    const QString &serial = la.Serial, &logName = la.LogName;
    const TDateTime from = la.From, to = la.To;
    const bool omitSet = la.Omit;
    const int maxRows = la.MaxRows;

    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    if (!CheckMaxRows(la, *settings))
        return 2;
    TReportSettings rs;
    rs.OmitSamplesMode = omitSet || settings->OmitSamplesMode;
    // Compared with >= 0 so that --style 0 overrides the stored style as well.
    rs.DataDisplayStyle = style >= 0 ? style : settings->DataDisplayStyle;
    if (style >= 0)
        rs.OmitSamplesMode = true;  // choosing a style turns omitting on, as the menu does
    rs.MaxMeasShow = maxRows > 0 ? maxRows : settings->MaxMeasShow;

    const QString logDir = QDir(QDir(settings->BasesDir).filePath(serial)).filePath(logName);
    // Tested before the device's database is opened for writing below, so a mistyped serial or log
    // name ends here with a clear message.
    if (!QFileInfo::exists(QDir(logDir).filePath(QString::fromLatin1(LogDbName)))) {
        CliErr(QStringLiteral("no log \"%1\" of device \"%2\" in %3").arg(logName, serial, QDir::toNativeSeparators(settings->BasesDir)));
        return 1;
    }
    // The log's channels and every part's bounds, as the report page has them.
    const QString deviceDir = QDir(settings->BasesDir).filePath(serial);
    {
        // As the log-list loader does on every opening: the description column the log's
        // details write to.
        TSqlDb devMain(QDir(deviceDir).filePath(QString::fromLatin1(DeviceMainDbName)), TSqlDb::ReadWrite);
        // Has to be done before LoadDetails runs. The enclosing block closes this connection
        // first, so it is not left open while the log is read.
        AddLogDescrColumn(devMain);
    }
    // The log has no parent group and is found by folder and name alone, which is why a device
    // absent from the registry can be reported.
    TGroupLog log(deviceDir, nullptr);
    log.SetLogName(logName);
    TMainDBManager rows(settings->BasesDir);
    if (log.LoadDetails(&rows) != 0) {
        CliErr(QStringLiteral("cannot read the log in %1").arg(QDir::toNativeSeparators(logDir)));
        return 1;
    }
    TDBManager(settings->BasesDir, &log).RefreshAllParts();
    const TReportRange range = ComputeReportRange(log, from, to, rs);
    TMeasData meas;
    LoadSamples(meas, log, range.StartTime, range.EndTime, rs);
    const QList<TReportChannel>& channels = meas.Channels();
    const TReportDataset& ds = meas.qryMeas();
    const TFormatSettings fmt = TFormatSettings::System();
    const QStringList captions = ReportColumnCaptions(channels);

    // CSV is tried first, then PDF; either one takes the place of the table on standard output.
    if (!csvDir.isEmpty()) {
        const int group = TLogNameConverter(logName).GroupNumText().toInt();
        // The name carries the bounds of the computed range, which need not be the times typed.
        const QString file = QDir(csvDir).filePath(ProposedCsvFileName(serial, group, range.StartTime, range.EndTime));
        ExportReportCsv(file, ds, captions, fmt.DecimalSeparator);
        CliOut(QDir::toNativeSeparators(file));
        CliErr(QStringLiteral("%1 rows").arg(ds.RowCount()));
        return 0;
    }
    if (!pdfFile.isEmpty())
        return WriteReportPdf(pdfFile, *settings, meas, log, range);
    CliOut(captions.join(QLatin1Char('\t')));
    for (int r = 0; r < ds.RowCount(); ++r) {
        QStringList line{QString::number(ds.Id(r)), SampleTimeText(ds.Time(r), fmt.DecimalSeparator)};
        for (int k = 0; k < ds.ChannelCount(); ++k) {
            // An empty cell keeps the later values under their captions. The size test also guards
            // channels[k] in the other branch when the data has more columns than channels.
            if (ds.IsNull(r, k) || k >= channels.size())
                line << QString();
            else
                line << ChannelValueText(channels[k], ds.Value(r, k), fmt);
        }
        CliOut(line.join(QLatin1Char('\t')));
    }
    // The summary goes to standard error, so that redirected output holds the captions and rows
    // alone.
    CliErr(QStringLiteral("%1 rows (ids %2..%3, %4 selected, step %5, periods %6..%7 s)")
               .arg(ds.RowCount())
               .arg(range.FirstId)
               .arg(range.LastId)
               .arg(range.ShownCount)
               .arg(range.Step)
               .arg(log.LogMinPeriodFromData())
               .arg(log.LogMaxPeriodFromData()));
    return 0;
}

// Registers the command under the word "report" while the program's static objects are
// constructed.
TCliCommand reportCommand("report", "report SERIAL LOG --from TIME --to TIME [--omit] [--style N] [--max N] [--csv DIR] [--pdf FILE]",
                          RunReport);

}  // namespace

#include "reports/CsvExport.h"
#include "core/FormatU.h"
#include "core/NumberMask.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "reports/ReportDataset.h"
#include "reports/ReportTexts.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <cmath>

char CsvFieldSeparator(QChar decimalSep) { return decimalSep == QLatin1Char('.') ? ',' : ';'; }

QByteArray BuildReportCsv(const TReportDataset& ds, const QStringList& captions, QChar decimalSep)
{
    const char sep = CsvFieldSeparator(decimalSep);
    // The decimal separator as UTF-8 (one byte for every common locale).
    const QByteArray dec = QString(decimalSep).toUtf8();
    const bool oneByteDec = dec.size() == 1;
    const int rows = ds.RowCount();
    const int channels = ds.ChannelCount();

    QByteArray out;
    out.reserve(64 + captions.join(QLatin1Char(sep)).size() * 3 + static_cast<qsizetype>(rows) * (36 + channels * 12));
    out.append("\xEF\xBB\xBF", 3);
    out.append(captions.join(QLatin1Char(sep)).toUtf8());
    out.append("\r\n", 2);

    char buf[48];
    for (int r = 0; r < rows; ++r) {
        const auto idEnd = std::to_chars(buf, buf + sizeof buf, ds.Id(r)).ptr;
        out.append(buf, static_cast<qsizetype>(idEnd - buf));
        out.append(sep);
        int n = SampleTimeText(ds.Time(r), '.', buf);
        if (n > 0) {
            if (oneByteDec) {
                buf[n - 2] = dec[0];
                out.append(buf, n);
            } else {
                out.append(buf, n - 2).append(dec).append(buf[n - 1]);
            }
        }
        for (int k = 0; k < channels; ++k) {
            out.append(sep);
            const double v = ds.Value(r, k);
            if (std::isnan(v))
                continue;  // null: empty field
            n = FormatGeneralNumber(v, '.', buf);
            if (oneByteDec) {
                for (int i = 0; i < n; ++i)
                    if (buf[i] == '.')
                        buf[i] = dec[0];
                out.append(buf, n);
            } else {
                out.append(QByteArray(buf, n).replace('.', dec));
            }
        }
        out.append("\r\n", 2);
    }
    return out;
}

void WriteCsvFile(const QString& file, const QByteArray& content)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw ECsvExportError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), f.errorString()).toStdString());
    if (f.write(content) != content.size() || !f.commit())
        throw ECsvExportError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), f.errorString()).toStdString());
}

bool ExportReportCsv(const QString& file, const TReportDataset& dataset, const QStringList& captions,
                     QChar decimalSep, IUserPrompt* prompt)
{
    WriteCsvFile(file, BuildReportCsv(dataset, captions, decimalSep));
    if (!prompt || !QFileInfo::exists(file))
        return false;
    const QString text = _(N_("File \"%s\" has been saved.")).replace(QStringLiteral("%s"), file) +
                         QStringLiteral("\n\n") + _(N_("Do you want to open this file with the default program?"));
    return prompt->AskYesNo(_(N_("Exporting prepared data...")), text, IUserPrompt::Icon::Question, true) ==
           IUserPrompt::Answer::Yes;
}

QString ProposedCsvFileName(const QString& serialNo, int groupNum, TDateTime startTime, TDateTime endTime)
{
    const QString range = TimeRangeText(false, true, QStringLiteral("-"), startTime, endTime, QStringLiteral("_"),
                                        QString(), QString());
    return QStringLiteral("%1 G%2 (%3).csv").arg(serialNo, QString::number(groupNum + 1), range);
}

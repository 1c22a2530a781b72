/*
 * Turns a report dataset into CSV bytes and stores them in a file. ExportReportCsv runs the whole
 * path: BuildReportCsv fills one buffer from the dataset, WriteCsvFile passes it to QSaveFile, and
 * the prompt, if given, is asked only after the write succeeded. A failed write leaves as
 * ECsvExportError before that question.
 */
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

// With a decimal comma a number such as 1,5 would split into two fields, hence the semicolon.
char CsvFieldSeparator(QChar decimalSep) { return decimalSep == QLatin1Char('.') ? ',' : ';'; }

QByteArray BuildReportCsv(const TReportDataset& ds, const QStringList& captions, QChar decimalSep)
{
    const char sep = CsvFieldSeparator(decimalSep);
    // The decimal separator as UTF-8 (one byte for every common locale, up to three).
    const QByteArray dec = QString(decimalSep).toUtf8();
    const int rows = ds.RowCount();
    const int channels = ds.ChannelCount();

    QByteArray out("\xEF\xBB\xBF");
    out.append(captions.join(QLatin1Char(sep)).toUtf8());
    out.append("\r\n", 2);
    // Rows are written straight into a buffer sized for the longest possible row.
    const qsizetype headerSize = out.size();
    // Upper bound of one row in bytes: id, separator, time, then separator and number per channel,
    // then CR LF. Three channels give 24 + 1 + 26 + 105 + 2 = 158. Rows are written through a raw
    // pointer, so a longer field format needs a larger bound.
    const qsizetype maxRow = 24 + 1 + 26 + static_cast<qsizetype>(channels) * (1 + 32 + 2) + 2;
    out.resize(headerSize + maxRow * rows);
    // Taken after the resize, which may move the buffer; out must not grow while o is in use.
    char* o = out.data() + headerSize;
    char buf[48];
    auto putText = [&](const char* text, int n) {
        // Every '.' becomes the decimal separator.
        for (int i = 0; i < n; ++i) {
            if (text[i] != '.') {
                *o++ = text[i];
            } else {
                for (const char c : dec)
                    *o++ = c;
            }
        }
    };
    for (int r = 0; r < rows; ++r) {
        o = std::to_chars(o, o + 24, ds.Id(r)).ptr;
        *o++ = sep;
        putText(buf, SampleTimeText(ds.Time(r), '.', buf));
        for (int k = 0; k < channels; ++k) {
            *o++ = sep;
            const double v = ds.Value(r, k);
            if (!std::isnan(v))  // null: empty field
                putText(buf, FormatGeneralNumber(v, '.', buf));
        }
        *o++ = '\r';
        *o++ = '\n';
    }
    // Cuts off the reserved space that was not used; without rows, o still stands right behind the
    // captions.
    out.truncate(o - out.constData());
    return out;
}

void WriteCsvFile(const QString& file, const QByteArray& content)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw ECsvExportError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), f.errorString()).toStdString());
    // Throwing before a successful commit makes QSaveFile drop its temporary file.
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
    // Group numbers count from 0, so group 0 is named G1. One arg call inserts all three texts, so
    // a percent sign in the serial number is not taken for a placeholder.
    return QStringLiteral("%1 G%2 (%3).csv").arg(serialNo, QString::number(groupNum + 1), range);
}

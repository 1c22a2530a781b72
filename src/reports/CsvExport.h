#pragma once
#include "core/DateTimeU.h"
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <stdexcept>

class TReportDataset;
class IUserPrompt;

// CSV export of the report rows (exactly the rows of the report dataset).
//
// The file: UTF-8 with a byte-order mark, lines ending CR LF, no quoting. Fields are
// separated by "," when the locale's decimal separator is ".", otherwise by ";". Line 1 holds
// the report table's column captions (ReportColumnCaptions); then per row the id, the
// sample time as the table shows it (tenths, locale decimal separator) and each channel's
// stored number in general format with the locale's decimal separator. A null value (a
// sample without a value for that channel) writes an empty field.
//
// Everything is built in memory first and written in one go under a temporary name that
// replaces the target only when complete, so a failed export never leaves a half file.
// Main thread (the dataset's); the builders are pure.

// An export that could not be written: the message names the file and the reason.
class ECsvExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "," for a "." decimal separator, ";" otherwise.
char CsvFieldSeparator(QChar decimalSep);

// The whole file content, byte-order mark included.
QByteArray BuildReportCsv(const TReportDataset& dataset, const QStringList& captions, QChar decimalSep);

// Writes content to file, replacing it; raises ECsvExportError on failure.
void WriteCsvFile(const QString& file, const QByteArray& content);

// Builds and writes the file. With a prompt, then asks whether to open it (question, No by
// default) and returns true when the user said Yes; without one returns false.
bool ExportReportCsv(const QString& file, const TReportDataset& dataset, const QStringList& captions,
                     QChar decimalSep, IUserPrompt* prompt = nullptr);

// The file name the save dialog proposes: "<serial> G<group+1> (<range>).csv" with the
// compact range text yyyymmdd_hhnnss-<end shortened to what differs>.
QString ProposedCsvFileName(const QString& serialNo, int groupNum, TDateTime startTime, TDateTime endTime);

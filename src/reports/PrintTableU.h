#pragma once
#include "reports/PrintGrid.h"
#include "storage/SampleQueries.h"
#include <QFont>
#include <QList>

class TMeasData;
class TGroupLog;
struct TFormatSettings;

// What the printout's header, footer and job title say about the reported log.
struct TPrintReportInfo {
    QString LogShortName;
    QString DeviceName;
    QString SerialNo;
    QString GroupName;
    int GroupNum = 0;  // 0-based, shown + 1
    int LogNum = 0;
    QString LogDesc;
    TReportRange Range;
};
// From a log of the configuration model (its group and device, when it has them).
TPrintReportInfo PrintReportInfoOf(const TGroupLog& log, const TReportRange& range);

// The report table's columns as printed: "No." (right), "Date and time" (centred), one column
// per channel (right), with the given screen widths (missing or zero: fitted to the caption and
// the first rows' texts in the font). Cells are read from the report dataset as the grid shows
// them; nothing is copied.
TPrintGridSource ReportPrintSource(const TMeasData& meas, const TFormatSettings& fmt, const QFont& font,
                                   const QList<int>& screenWidths = {});

// True when the columns at their screen widths (96 dots per inch) are wider than an A4 portrait
// page's printable width: the table is then printed across a landscape page, so that fewer cell
// texts are cut.
bool PreferLandscape(const TPrintGridSource& source, bool rowNumbers = true);

// Fills a print job for the report: banner (a copy; turned upright when taller than wide), header
// and footer lines, page word and job title. The caller adds the dialog and wait-window hooks
// and runs Print. Main thread (reads the report dataset).
class TPrintGridHelper {
public:
    TPrintGridHelper(const TPrintGridSource& grid, const TPrintReportInfo& info);
    // banner: the program's print banner (null: none).
    void Prepare(TPrintGrid& grid, const QImage& banner) const;
    QString TaskTitle() const;

private:
    TPrintGridSource m_grid;
    TPrintReportInfo m_info;
};

// Writes the report's printout into a PDF file (A4 portrait at 600 dots per inch), through a
// temporary file renamed into place: a failed job leaves no half-written file. Raises with the
// file's name on failure. Returns the number of pages.
int PrintReportToPdf(const QString& fileName, const TPrintGridSource& grid, const TPrintReportInfo& info,
                     const QImage& banner, const std::function<void(const QString&)>& onMessage = {});

// TReportFrame: printing the report table.
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "reports/MeasData.h"
#include "reports/PrintTableU.h"
#include "ui/reports/ReportDialogs.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/widgets/PleaseWait.h"
#include <QFileInfo>
#include <QHeaderView>
#include <QPagedPaintDevice>

// Does nothing without a current log or without rows. Otherwise the source describes what to
// print, the helper prepares the grid from it, and RunPrintJob calls back into Paint once it has a
// device.
void TReportFrame::btnPrintTableClick(TPrintTarget target)
{
    const TGroupLog* log = m_meas->CurrentLog();
    if (!log || m_meas->qryMeas().IsEmpty())
        return;
    // The columns as the grid shows them: its font, its visible columns' widths.
    QList<int> widths;
    for (int c = 0; c < m_model->columnCount(); ++c)
        widths << (dbgrReport->isColumnHidden(c) ? 0 : dbgrReport->columnWidth(c));
    // A width of 0 in the list stands for a hidden column, so the list keeps one entry per model
    // column.
    const TPrintGridSource source = ReportPrintSource(*m_meas, TFormatSettings::System(), dbgrReport->font(), widths);
    const TPrintGridHelper helper(source, PrintReportInfoOf(*log, m_reportRange));
    TPrintGrid grid;
    helper.Prepare(grid, m_settings.PrintBanner);

    TPleaseWaitForm wait(window());
    // One step per message: about a dozen around the job, one per row and three per page.
    const int steps = source.RowCount + 16;
    // A report of 500 rows opens the wait window with 516 steps. The callbacks refer to the local
    // wait, so the grid must not print after this method returns.
    grid.OnBeforePrint = [&wait, steps] { wait.Open(steps); };
    grid.OnAfterPrint = [&wait] { wait.Close(); };
    grid.OnLogChangeEvent = [&wait](const QString& message) { wait.Step(message); };

    TPrintJob job;
    job.Title = grid.TaskTitle;
    job.Parent = window();
    job.Landscape = PreferLandscape(source, grid.RowNumbers);
    job.Paint = [&grid](QPagedPaintDevice& device) {
        // Set before Print, because the value of job.Landscape is settled before the device
        // exists.
        grid.PrintOrientation = device.pageLayout().orientation();  // as chosen in the dialog
        grid.Print(device);
    };
    job.AskPdfFileName = [this](const QString& proposed) {
        return m_dialogs->AskSaveFileName(_("Save as PDF"), QFileInfo(proposed).absolutePath(), QFileInfo(proposed).fileName(),
                                          _("PDF file (*.pdf)"), QStringLiteral("*.pdf"), QStringLiteral("pdf"));
    };
    // A failure while printing ends in a message instead of leaving the click handler.
    try {
        RunPrintJob(job, target);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

#pragma once
#include <QString>
#include <functional>

class QMenu;
class QPagedPaintDevice;
class QWidget;

// How a printout leaves the program: through the print dialog to a printer, through a preview
// (from which it can be printed), or straight into a PDF file the user names.
enum class TPrintTarget { Printer, Preview, Pdf };

// The printer set-up every printout of the windows shares (the report table, the graph): A4 at
// 600 dots per inch, the orientation and job title, the dialogs; a PDF is written by the same
// WritePdfFile that the headless printouts use. Paint draws the whole document on the device
// it is given (a QPrinter, or the PDF writer; pages added by paint); it may raise, and the
// error reaches the caller (for a PDF with the file's name). Returns false when the user
// cancelled a dialog. Main thread only.
struct TPrintJob {
    QString Title;          // the job title and the proposed PDF file name
    QWidget* Parent = nullptr;
    bool Landscape = false;
    std::function<void(QPagedPaintDevice& device)> Paint;
    // The PDF file name (tests and scripts answer it; empty: a save dialog asks).
    std::function<QString(const QString& proposed)> AskPdfFileName;
};
bool RunPrintJob(const TPrintJob& job, TPrintTarget target);

// The menu of a print button: "&Print...", "Print pre&view...", "Save as P&DF..." (actions
// named prefix + "Printer", "Preview", "Pdf"), each calling run with its target. The texts are
// set by ApplyPrintMenuTexts (at creation too).
QMenu* CreatePrintMenu(QWidget* parent, const QString& name, const QString& prefix,
                       const std::function<void(TPrintTarget)>& run);
void ApplyPrintMenuTexts(QMenu* menu);

// A page of a paged device: its printable size in device dots and the factor that turns
// those dots into screen pixels at 120 per inch (s = 120 / the larger resolution).
struct TPrintPage {
    int Width = 0;
    int Height = 0;
    double ScreenScale = 1;
};
TPrintPage PrintPageOf(const QPagedPaintDevice& device);

#pragma once
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

// How a printout leaves the program: through the print dialog to a printer, through a preview
// (from which it can be printed), or straight into a PDF file the user names.
enum class TPrintTarget { Printer, Preview, Pdf };

// The printer set-up every printout of the windows shares (the report table, the graph): A4 in
// the printer's resolution, the job title, the dialogs. paint draws the whole document on the
// printer it is given (pages added by paint); it may raise, and the error reaches the caller.
// Returns false when the user cancelled a dialog. Main thread only.
struct TPrintJob {
    QString Title;          // the job title and the proposed PDF file name
    QWidget* Parent = nullptr;
    bool Landscape = false;
    std::function<void(QPrinter& printer)> Paint;
    // The PDF file name (tests and scripts answer it; empty: a save dialog asks).
    std::function<QString(const QString& proposed)> AskPdfFileName;
};
bool RunPrintJob(const TPrintJob& job, TPrintTarget target);

#include "ui/PrintSetup.h"
#include "core/Translate.h"
#include <QDir>
#include <QFile>
#include <stdexcept>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>

namespace {

void SetUp(QPrinter& printer, const TPrintJob& job)
{
    printer.setDocName(job.Title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(job.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setFullPage(false);
    // The table layout counts in dots of a 600 dpi page.
    printer.setResolution(600);
}

QString ProposedPdfName(const QString& title)
{
    QString name = title;
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    return QDir(QDir::homePath()).filePath(name.simplified() + QStringLiteral(".pdf"));
}

}  // namespace

bool RunPrintJob(const TPrintJob& job, TPrintTarget target)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUp(printer, job);
    switch (target) {
    case TPrintTarget::Printer: {
        QPrintDialog dialog(&printer, job.Parent);
        dialog.setWindowTitle(_("Print"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        job.Paint(printer);
        return true;
    }
    case TPrintTarget::Preview: {
        QPrintPreviewDialog preview(&printer, job.Parent);
        preview.setWindowTitle(job.Title);
        preview.resize(900, 700);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&job](QPrinter* p) { job.Paint(*p); });
        return preview.exec() == QDialog::Accepted;
    }
    case TPrintTarget::Pdf: {
        const QString proposed = ProposedPdfName(job.Title);
        const QString file = job.AskPdfFileName
                                 ? job.AskPdfFileName(proposed)
                                 : QFileDialog::getSaveFileName(job.Parent, _("Save as PDF"), proposed,
                                                                _("PDF file (*.pdf)"));
        if (file.isEmpty())
            return false;
        // Written beside the target and renamed into place, so a failed job leaves no broken file.
        const QString partial = file + QStringLiteral(".part");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(partial);
        try {
            job.Paint(printer);
        } catch (const std::exception& e) {
            QFile::remove(partial);
            throw std::runtime_error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), QString::fromUtf8(e.what())).toStdString());
        }
        QFile::remove(file);
        if (!QFile::rename(partial, file)) {
            QFile::remove(partial);
            throw std::runtime_error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), _("the file cannot be written")).toStdString());
        }
        return true;
    }
    }
    return false;
}

/*
 * Lets a callback paint a PDF into a QSaveFile and commits it once the writer has closed the
 * document.
 */
#include "reports/PdfFile.h"
#include "core/FileError.h"
#include "core/ProductInfo.h"
#include <QDir>
#include <QPdfWriter>
#include <QSaveFile>

void WritePdfFile(const QString& fileName, const QString& title, const TPdfPage& page,
                  const std::function<void(QPdfWriter& pdf)>& paint)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()), fileName);
    {
        QPdfWriter pdf(&file);
        // Resolution and layout must be set before paint starts a painter, because they shape the
        // first page.
        pdf.setResolution(page.Resolution);
        pdf.setPageLayout(QPageLayout(page.Size, page.Orientation, page.Margins, QPageLayout::Point));
        pdf.setTitle(title);
        pdf.setCreator(ProductInfo().ProductName);
        paint(pdf);
    }  // the writer finishes the document when it goes
    // An exception from paint skips this commit, and the temporary file is dropped.
    if (!file.commit())
        throw EFileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()), fileName);
}

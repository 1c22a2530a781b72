#pragma once
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <functional>

class QPdfWriter;

// The page of a PDF file: A4 portrait at 600 dots per inch without margins unless told (the
// printouts keep their own margins in their layout).
struct TPdfPage {
    QPageSize Size = QPageSize(QPageSize::A4);
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int Resolution = 600;
    QMarginsF Margins;  // points
};

// Writes a PDF file whole or not at all: paint draws every page on a writer set up with the
// page, the title and the program as creator; the file takes the result only when paint
// returned and the data is written, so a failed job leaves an existing file as it was and no
// half-written one. Every printout and picture that becomes a PDF (the report table, the
// graph's printout and picture, in the windows and headless) goes through here. Raises
// EFileError naming the file when it cannot be written; an error of paint passes through.
// Any thread (one writer per call).
void WritePdfFile(const QString& fileName, const QString& title, const TPdfPage& page,
                  const std::function<void(QPdfWriter& pdf)>& paint);

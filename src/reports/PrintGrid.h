#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QPainter;

// One text line of a printout's header or footer. Entries may share a line number (one left,
// one right aligned).
struct TBoundRec {
    int Line = 0;
    QString Text;
    int Size = 8;       // points
    bool Bold = false;
    int Alignment = 0;  // 0 left, 1 right, 2 centred
};

class TPrintBound {
public:
    void AddLine(int line, const QString& text, int alignment, bool bold, int size);
    const QList<TBoundRec>& Lines() const { return m_lines; }
    int MaxLine() const { return m_maxLine; }
    bool IsEmpty() const { return m_lines.isEmpty(); }

private:
    QList<TBoundRec> m_lines;
    int m_maxLine = -1;
};

// A visible column of the grid being printed, as the screen shows it.
struct TPrintGridColumn {
    int ScreenWidth = 64;
    int Alignment = 0;  // 0 left, 1 right, 2 centred
    QFont Font;
    QColor Color = Qt::white;
    QString Title;
    int TitleAlignment = 2;
    QFont TitleFont;
    QColor TitleColor = QColor(0xF0, 0xF0, 0xF0);
    QString FieldName;
};

// What a printout reads: the grid's visible columns and its rows. CellText is asked for rows
// 0 .. RowCount-1 in order and for every field but "Num" (the running row number).
struct TPrintGridSource {
    QList<TPrintGridColumn> Columns;
    int RowCount = 0;
    std::function<QString(int row, int column)> CellText;
};

// The layout of one printed column, in printer dots.
struct TColumnRect {
    int Left = 0, Right = 0, Top = 0;
    int Alignment = 0;
    QFont Font;
    QColor Color;
    QFont TitleFont;
    int TitleAlignment = 0;
    QColor TitleColor;
    QString Title;
    QString FieldName;
    int SourceColumn = -1;  // -1 for the row-number column
};

// Prints a grid as a paginated table on any paged device (a printer, a PDF file): an optional
// banner, header lines, the column titles repeated on every page, every row cut (never wrapped)
// to its cell, page numbers and footer lines. Every measure is in the device's dots.
// One object serves one job. Thread: any, one at a time (it only paints on the given device).
class TPrintGrid {
public:
    QString TaskTitle;
    bool RowNumbers = true;
    int PageNumFontSize = 8;
    QString PageNumFontName = QStringLiteral("Times New Roman");
    QImage Banner;
    QColor HeaderColor = Qt::black;
    bool PrintDialog = false;
    QPageLayout::Orientation PrintOrientation = QPageLayout::Portrait;
    bool PrintPageNum = true;
    QString PageText = QStringLiteral("Page");
    int TopMargin = 0;
    int BottomMargin = 160;
    int LeftMargin = 240;
    int RightMargin = 60;
    TPrintBound Header, Footer;

    // Each progress message (untranslated), in the order the job makes them.
    std::function<void(const QString& message)> OnLogChangeEvent;
    std::function<void(int pageNumber)> OnNextPageEvent;
    // The print dialog (when PrintDialog is set): false cancels the job.
    std::function<bool()> OnPrintDialog;
    // Around the job; OnAfterPrint also runs when the job fails, so a wait window never stays.
    std::function<void()> OnBeforePrint, OnAfterPrint;

    void SetDBGrid(const TPrintGridSource& source);
    int ColumnCount() const { return m_columnCount; }
    // Runs the job on the device; false when the print dialog was cancelled. Errors of the
    // device (it cannot be painted on, a page cannot be added) are raised.
    bool Print(QPagedPaintDevice& device);

    // The layout computed by the last job.
    const QList<TColumnRect>& Columns() const { return m_columns; }
    int RowHeight() const { return m_rowHeight; }
    int TitleHeight() const { return m_titleHeight; }
    int PageCount() const { return m_page; }
    double Compression() const { return m_k; }

    static constexpr int FirstPageTop = 200;
    static constexpr int PageNumTop = 50;
    static constexpr int BlockGap = 10;
    static constexpr int RowNumberScreenWidth = 30;

private:
    void Message(const char* text);
    void Layout(QPainter& p, QPagedPaintDevice& device);
    void PrintBanner(QPainter& p);
    void PrintPageNumber(QPainter& p);
    void PrintBounds(QPainter& p, const TPrintBound& bound);
    void ComputeColumns(QPainter& p);
    void PrintTitleRow(QPainter& p);
    void PrintRows(QPainter& p, QPagedPaintDevice& device);
    void WriteCell(QPainter& p, const QRect& cell, const QString& text, const QFont& font, const QColor& color,
                   int alignment);
    void WriteCell(QPainter& p, const QRect& cell, const QString& text, const QFont& font, const QColor& color,
                   int alignment, const class QFontMetrics& metrics, int letterA, int textWidth);

    TPrintGridSource m_source;
    int m_columnCount = 0;
    QList<TColumnRect> m_columns;
    int m_pageWidth = 0, m_pageHeight = 0;
    int m_rowHeight = 0, m_titleHeight = 0;
    int m_page = 0;
    double m_k = 1;
};

// The cell text cut from its end, one character at a time, until its width is at most
// maxWidth (empty when nothing fits).
QString CutToWidth(const QString& text, const class QFontMetrics& metrics, int maxWidth);

#pragma once
#include <QPageLayout>
#include <QSize>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

// The printer set-up that every printout of the program goes through, behind an interface so
// that tests answer it: the orientation is set on the printer, then the print dialog is shown.
// The layout code of a printout draws on any QPagedPaintDevice (a QPrinter, or a QPdfWriter in
// tests). Main thread only.
class IPrinterSetup {
public:
    virtual ~IPrinterSetup() = default;
    // False when the user cancelled.
    virtual bool Setup(QPrinter& printer, QPageLayout::Orientation orientation, const QString& jobTitle) = 0;
};

// The real QPrintDialog; parent (not owned) is the window the dialog belongs to.
class TPrinterSetup : public IPrinterSetup {
public:
    explicit TPrinterSetup(QWidget* parent) : m_parent(parent) {}
    bool Setup(QPrinter& printer, QPageLayout::Orientation orientation, const QString& jobTitle) override;

private:
    QWidget* m_parent;
};

// A page of a paged device: its printable size in device dots and the factor that turns
// those dots into screen pixels at 120 per inch (s = 120 / the larger resolution).
struct TPrintPage {
    int Width = 0;
    int Height = 0;
    double ScreenScale = 1;
};
TPrintPage PrintPageOf(const QPagedPaintDevice& device);

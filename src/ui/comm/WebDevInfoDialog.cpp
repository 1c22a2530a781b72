/*
 * Shows what a device reports about itself as a grid of labelled values, with a pie of used and
 * free memory and a link to the device's web page. ForDevice runs the device check first and
 * builds the dialog from the check's Info only when it passed; Execute shows it modally. The
 * constructor does all the filling: AddRow puts each value both into the grid and into m_values,
 * from which RowLabels and RowValue answer. The website row bypasses AddRow, so those two methods
 * add it themselves.
 */
#include "ui/comm/WebDevInfoDialog.h"
#include "config/DevConfLst.h"
#include "core/Translate.h"
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Format 'g' drops trailing zeros: 512.0 gives "512MB " and 14.50 gives "14.5MB ". The space at
// the end separates the amount from the caption that the labels append.
QString MBText(double mb)
{
    // Whole megabytes as the device sends them; fractions only when there are some.
    return QString::number(mb, 'g', 12) + QStringLiteral("MB ");
}
}  // namespace

// --- TMemoryPie -------------------------------------------------------------------------

TMemoryPie::TMemoryPie(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chtMemory"));
    setMinimumSize(sizeHint());
}

void TMemoryPie::SetMemory(double usedMB, double freeMB)
{
    // Negative amounts count as zero. If a device reports more free than total memory, say 100 of
    // 80, used would be -20 and the pie is drawn as all free.
    m_used = qMax(0.0, usedMB);
    m_free = qMax(0.0, freeMB);
    update();
}

QString TMemoryPie::UsedLabel() const { return MBText(m_used) + _("Used space"); }
QString TMemoryPie::FreeLabel() const { return MBText(m_free) + _("Free space"); }
QColor TMemoryPie::UsedColor() { return QColor(0, 0, 255); }
QColor TMemoryPie::FreeColor() { return QColor(255, 0, 255); }
QSize TMemoryPie::sizeHint() const { return QSize(360, 150); }

void TMemoryPie::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pie takes at most the left half, leaving the rest to the legend. At 360 x 150 the
    // diameter is min(140, 170) = 140, the pie spans x 5 to 145 and the legend starts at 161.
    const int d = qMin(height() - 10, width() / 2 - 10);
    const QRectF pie(5, (height() - d) / 2.0, d, d);
    const double total = m_used + m_free;
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    // With no amounts there is nothing to divide by, so only the outline is drawn.
    if (total <= 0) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pie);
    } else {
        // Qt angles: 1/16 degree, counter-clockwise from three o'clock; start at twelve.
        const int full = 360 * 16;
        // Negative spans run clockwise. With 300 used and 100 free, full is 5760 and usedSpan
        // 4320: blue covers 270 degrees from twelve o'clock and magenta the remaining 1440 units.
        // Taking the rest instead of rounding the free part separately leaves no gap or overlap.
        const int usedSpan = qRound(full * m_used / total);
        p.setBrush(UsedColor());
        p.drawPie(pie, 90 * 16, -usedSpan);
        p.setBrush(FreeColor());
        p.drawPie(pie, 90 * 16 - usedSpan, -(full - usedSpan));
    }
    // Legend beside the pie.
    const QFontMetrics fm(font());
    const int box = fm.height() - 4;
    int y = height() / 2 - fm.height() - 2;
    const int x = int(pie.right()) + 16;
    for (int i = 0; i < 2; ++i) {
        p.setBrush(i == 0 ? UsedColor() : FreeColor());
        p.drawRect(x, y + 2, box, box);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x + box + 6, y, width() - x - box - 6, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   i == 0 ? UsedLabel() : FreeLabel());
        // The text needed its own pen; go back to the outline pen for the next colour box.
        p.setPen(QPen(palette().color(QPalette::Dark), 1));
        y += fm.height() + 6;
    }
}

// --- TWebDevInfoDialog ------------------------------------------------------------------

TWebDevInfoDialog::TWebDevInfoDialog(const TWebDeviceInfo& info, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TWebDevInfoDialog"));
    setWindowTitle(_("Remote device information"));
    // Only the default; the link handler reads OpenUrl at the moment of the click, so a function
    // set later is used, and an empty one makes the click do nothing.
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* main = new QVBoxLayout(this);
    m_rows = new QGridLayout;
    m_rows->setHorizontalSpacing(12);
    m_rows->setVerticalSpacing(4);
    m_rows->setColumnStretch(1, 1);
    main->addLayout(m_rows);

    AddRow(_("Device Name"), info.DeviceName);
    AddRow(_("MAC Address"), info.MacAddress);
    AddRow(_("Serial Number"), info.SerialNumber);
    AddRow(_("Hardware Version"), info.HVersion);
    AddRow(_("Software Version"), info.SVersion);
    // Without a total the used part can't be computed, so only the free amount is listed, with no
    // pie.
    if (info.TotalMemory.isEmpty()) {
        AddRow(_("Free Memory"), info.FreeMemory);
    } else {
        AddRow(_("Total Memory"), info.TotalMemory);
        double total = 0, free = 0;
        chtMemory = new TMemoryPie(this);
        if (MemoryMB(info.TotalMemory, &total)) {
            // Total "512MB" and free "128MB" give 384 used and 128 free. A free text that is no
            // number counts as 0, which draws the whole pie as used.
            if (!MemoryMB(info.FreeMemory, &free))
                free = 0;
            chtMemory->SetMemory(total - free, free);
        }
        m_rows->addWidget(chtMemory, m_rows->rowCount(), 0, 1, 2);
    }

    m_url = WebsiteUrl(info.Host, info.Port);
    lblWebsite = new QLabel(this);
    lblWebsite->setObjectName(QStringLiteral("lblWebsite"));
    lblWebsite->setTextFormat(Qt::RichText);
    // The address is escaped because it goes into markup, both as the link's target and as its
    // text.
    lblWebsite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(m_url.toHtmlEscaped()));
    lblWebsite->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(lblWebsite, &QLabel::linkActivated, this, [this](const QString& link) {
        if (OpenUrl)
            OpenUrl(QUrl(link));
    });
    const int row = m_rows->rowCount();
    auto* name = new QLabel(_("Device's website") + QLatin1Char(':'), this);
    m_rows->addWidget(name, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_rows->addWidget(lblWebsite, row, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(_("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    main->addSpacing(6);
    main->addWidget(buttons);
    setMinimumWidth(420);
}

void TWebDevInfoDialog::AddRow(const QString& label, const QString& value)
{
    const QString text = label + QLatin1Char(':');
    // Kept in a variable because adding the first label already raises rowCount(); both cells must
    // use the same row.
    const int row = m_rows->rowCount();
    auto* name = new QLabel(text, this);
    auto* val = new QLabel(this);
    // Device texts are shown literally; with the automatic format a value that looks like markup
    // would be rendered.
    val->setTextFormat(Qt::PlainText);
    val->setText(value);
    val->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = val->font();
    bold.setBold(true);
    val->setFont(bold);
    m_rows->addWidget(name, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_rows->addWidget(val, row, 1);
    m_values.emplace_back(text, value);
}

QStringList TWebDevInfoDialog::RowLabels() const
{
    QStringList labels;
    for (const auto& r : m_values)
        labels << r.first;
    labels << _("Device's website") + QLatin1Char(':');
    return labels;
}

// The label must be the translated text with its colon, as RowLabels returns it. An unknown label
// gives an empty string, just as a row with an empty value does.
QString TWebDevInfoDialog::RowValue(const QString& label) const
{
    for (const auto& r : m_values)
        if (r.first == label)
            return r.second;
    if (label == _("Device's website") + QLatin1Char(':'))
        return m_url;
    return QString();
}

QString TWebDevInfoDialog::WebsiteUrl(const QString& host, int port)
{
    QString url = QStringLiteral("http://") + host;
    // 80 is the default port of http and is left out; with port 8080, ":8080" follows the host.
    if (port != 80)
        url += QLatin1Char(':') + QString::number(port);
    return url + QLatin1Char('/');
}

// Expects a number followed by a two-character unit: "14.5 MB" loses "MB", is trimmed and gives
// 14.5. Empty or shorter text leaves nothing to convert, so the result is false and *mb keeps its
// value. mb may be null when only the test matters.
bool TWebDevInfoDialog::MemoryMB(const QString& text, double* mb)
{
    bool ok = false;
    const double v = text.left(qMax(0, text.size() - 2)).trimmed().toDouble(&ok);
    if (ok && mb)
        *mb = v;
    return ok;
}

// Null when the check ends in anything but Passed, so callers must test the result. The check
// object ends with this call; the dialog has by then taken its texts from Info.
std::unique_ptr<TWebDevInfoDialog> TWebDevInfoDialog::ForDevice(TDevices& devices, TDevice* device,
                                                                 IDeviceCheckUi* ui, QWidget* parent)
{
    TDeviceCheck check(devices, ui);
    if (check.Run(device, true, true) != TDeviceCheck::Passed)
        return nullptr;
    return std::make_unique<TWebDevInfoDialog>(check.Info, parent);
}

void TWebDevInfoDialog::Execute(TDevices& devices, TDevice* device, IDeviceCheckUi* ui, QWidget* parent)
{
    // Blocks until the dialog is closed; the pointer then deletes it, so nothing stays behind with
    // the parent.
    if (auto dlg = ForDevice(devices, device, ui, parent))
        dlg->exec();
}

/*
 * Offers a drop-down of colours: an "Automatic" entry at index 0, the fixed palette after it and
 * at most one extra entry for a colour outside the palette. Colours are passed around as
 * 0x00BBGGRR and stored as item data, while the palette table is written as RGB and converted by
 * FixedColor.
 */
#include "ui/widgets/ColorSelector.h"
#include "core/Translate.h"
#include <QPainter>
#include <QPixmap>

namespace {
// 0x00RRGGBB, five rows of eight from dark to light.
const quint32 FixedRgb[TColorSelector::FixedColorCount] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x969696,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

QIcon Swatch(const QColor& c)
{
    QPixmap pm(16, 12);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::darkGray);
    // With a one-pixel pen, a rectangle of 15 x 11 covers the outer edge of the 16 x 12 pixmap
    // exactly.
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

QString ColorName(quint32 bgr) { return TColorSelector::ToQColor(bgr).name().toUpper(); }
}  // namespace

QColor TColorSelector::ToQColor(quint32 bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Swaps red and blue: the table's 0x993300 becomes 0x003399. The index must lie between 0 and
// FixedColorCount - 1, as it is not checked.
quint32 TColorSelector::FixedColor(int index)
{
    const quint32 rgb = FixedRgb[index];
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

TColorSelector::TColorSelector(QWidget* parent) : QComboBox(parent)
{
    // Reserves index 0; RetranslateUI below gives it its text, icon and colour.
    addItem(QString(), QVariant::fromValue(0u));
    for (int i = 0; i < FixedColorCount; ++i)
        addItem(Swatch(ToQColor(FixedColor(i))), ColorName(FixedColor(i)), QVariant::fromValue(FixedColor(i)));
    setMaxVisibleItems(16);
    RetranslateUI();
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { emit ColorChanged(Color()); });
}

void TColorSelector::RetranslateUI() { UpdateAutomaticEntry(); }

void TColorSelector::UpdateAutomaticEntry()
{
    setItemText(0, _("Automatic"));
    setItemIcon(0, Swatch(ToQColor(m_automatic)));
    setItemData(0, QVariant::fromValue(m_automatic));
}

// The index does not change here, so no ColorChanged is emitted, even if "Automatic" is selected
// and Color() now returns the new value.
void TColorSelector::SetAutomaticColor(quint32 bgr)
{
    m_automatic = bgr;
    UpdateAutomaticEntry();
}

void TColorSelector::SetColor(quint32 bgr)
{
    // A colour of its own from an earlier selection goes; the list stays automatic + 40.
    while (count() > FixedColorCount + 1)
        removeItem(count() - 1);
    // The automatic entry wins over an equal palette colour: if the automatic colour is black,
    // setting black selects index 0 and not index 1.
    int index = bgr == m_automatic ? 0 : -1;
    for (int i = 1; index < 0 && i < count(); ++i)
        if (itemData(i).toUInt() == bgr)
            index = i;
    if (index < 0) {
        addItem(Swatch(ToQColor(bgr)), ColorName(bgr), QVariant::fromValue(bgr));
        index = count() - 1;
    }
    setCurrentIndex(index);
}

quint32 TColorSelector::Color() const { return currentIndex() < 0 ? m_automatic : currentData().toUInt(); }

/*
 * Turns channel snapshots into cell descriptions and writes them into two displays: the table of
 * one device and the set of tables for all devices. CurrMeasCell decides text, colours, alignment
 * and hint for both, so a channel looks alike in either. Each manager remembers the cell it last
 * showed, writes only those that differ while the model's signals are blocked, and then announces
 * the changes itself. That order matters: a notice sent while the signals are blocked would be
 * lost and the view would stay as it was. A delegate with a cache of laid-out texts keeps the
 * frequent repaints of the device table cheap.
 */
#include "ui/comm/CurrMeasTable.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QColor clGray(0x80, 0x80, 0x80);
const QColor clBlue(0x00, 0x00, 0xFF);
const QColor clRed(0xFF, 0x00, 0x00);
const QColor clLime(0x00, 0xFF, 0x00);
const QColor clGreen(0x00, 0x80, 0x00);
const QColor clBlack(0x00, 0x00, 0x00);
const QColor clWhite(0xFF, 0xFF, 0xFF);

// The negated test also catches NaN, so a time that is zero, negative or not a number reads
// "(never)". In the format, "nn" is minutes, as "mm" is the month.
QString TimeText(TDateTime t, bool withMs)
{
    if (!(t > 0))
        return _("(never)");
    return FormatDateTime(withMs ? QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz") : QStringLiteral("yyyy-mm-dd hh:nn:ss"), t);
}

// A value cell of a channel that is not two-state: limits in bold blue and red.
void NumberCell(TCMCell& cell, double value, const TCurrMeasChannelView& ch)
{
    // The text is set before the NaN test, so a missing value keeps whatever text
    // CurrMeasNumberText gives it, without limit colours.
    cell.Text = CurrMeasNumberText(value, ch.Precision);
    if (std::isnan(value))
        return;
    // A value equal to a limit is still within it: with limits 2 and 8, 8.0 stays plain and 8.1
    // turns bold red.
    if (value < ch.LoValue) {
        cell.Bold = true;
        cell.Fore = clBlue;
    } else if (value > ch.HiValue) {
        cell.Bold = true;
        cell.Fore = clRed;
    }
}

// A value cell of a two-state channel: its label on lime or green.
void LabelCell(TCMCell& cell, double value, const TCurrMeasChannelView& ch)
{
    // Without a value there is neither label nor background, so the cell stays empty. CurrMeasCell
    // can then still turn its text colour gray, and a row stripe can fill it.
    if (std::isnan(value))
        return;
    const bool on = value > 0;
    // The spaces keep the label off the edges of its coloured background.
    cell.Text = QStringLiteral(" %1 ").arg(on ? ch.LabelON : ch.LabelOFF);
    cell.Bold = true;
    cell.Back = on ? clLime : clGreen;
    cell.Fore = on ? clBlack : clWhite;
}

void Gray(TCMCell& cell, const QString& text)
{
    cell.Text = text;
    cell.Fore = clGray;
}

// The leading tag makes the tooltip rich text, and the indent is HTML, so it must come as entities
// and not as plain spaces.
QString OccurrenceHint(TDateTime t, const char* indent)
{
    return QStringLiteral("<html><u>") + _("Time of occurrence") + QStringLiteral("</u>:<br>") + QLatin1String(indent) +
           TimeText(t, false);
}

// Sets every property, also the empty ones: an invalid colour becomes an empty brush, which
// removes the colour of an earlier value. Without that, a value back within its limits would stay
// red.
void Apply(QStandardItem* item, const TCMCell& cell)
{
    item->setText(cell.Text);
    item->setForeground(cell.Fore.isValid() ? QBrush(cell.Fore) : QBrush());
    item->setBackground(cell.Back.isValid() ? QBrush(cell.Back) : QBrush());
    QFont f;
    f.setBold(cell.Bold);
    item->setFont(f);
    item->setTextAlignment(cell.Align);
    item->setToolTip(cell.Hint);
}

// The same for a table widget item, but bold is set on the item's own font and not on a fresh
// default one.
void Apply(QTableWidgetItem* item, const TCMCell& cell)
{
    item->setText(cell.Text);
    item->setForeground(cell.Fore.isValid() ? QBrush(cell.Fore) : QBrush());
    item->setBackground(cell.Back.isValid() ? QBrush(cell.Back) : QBrush());
    QFont f = item->font();
    f.setBold(cell.Bold);
    item->setFont(f);
    item->setTextAlignment(cell.Align);
    item->setToolTip(cell.Hint);
}

// A value cell of the "All devices" tables, with what it shows.
struct TCMTableItem : QTableWidgetItem {
    // Compared with the new cell at the next Refresh, which skips the item when they are equal.
    TCMCell Shown;
};

// Draws the cells of the device table as the standard delegate does, but with each text laid
// out once and kept: the table is repainted after every poll of its device, and laying out
// every visible text anew cost more than the poll. Texts that do not fit their cell (and would
// be elided) are left to the standard delegate.
class TCMCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The space the standard delegate leaves beside a text: a focus margin of 2 gives 3 pixels
        // on each side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        // Laid out before the decision below, because its width tells whether the text fits.
        const QStaticText& text = Laid(opt.text, opt.font);
        if (!opt.icon.isNull() || (opt.features & QStyleOptionViewItem::HasCheckIndicator) ||
            text.size().width() > textRect.width()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The pen, font and clip set below must not carry over to the next cell.
        painter->save();
        // Draws the background, including the selection, and so has to come before the text.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)  ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                        : QPalette::Text));
        painter->setFont(opt.font);
        // Placed as the standard delegate places its text line: a box of the cell's width, the
        // text within it at its own (fractional) width.
        const QSizeF size = text.size();
        const QRect box = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                              QSize(textRect.width(), int(size.height())), textRect);
        const Qt::Alignment h = QStyle::visualAlignment(opt.direction, opt.displayAlignment) & Qt::AlignHorizontal_Mask;
        // For a box 80 wide and a text 30.5 wide, right alignment moves x by 49.5 and centring by
        // 24.75.
        qreal x = box.x();
        if (h & Qt::AlignRight)
            x += box.width() - size.width();
        else if (h & Qt::AlignHCenter)
            x += (box.width() - size.width()) / 2;
        painter->setClipRect(textRect, Qt::IntersectClip);
        painter->drawStaticText(QPointF(x, box.y()), text);
        painter->restore();
        // Drawn after restore, so the clip to the text area does not cut the focus frame, which
        // can be wider.
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies just the base part of the item option, since the focus option is another
            // derived type.
            focus.QStyleOption::operator=(opt);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            focus.backgroundColor = opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight
                                                                                                   : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    // Returns a reference into the cache. It holds until a later call inserts or clears, so the
    // caller uses it within one paint and does not keep it.
    const QStaticText& Laid(const QString& text, const QFont& font) const
    {
        // A bold text is wider than the same text in normal weight, so the two need separate
        // entries. Cells are taken to differ in font by boldness alone.
        const QString key = (font.bold() ? QStringLiteral("b") : QStringLiteral("n")) + text;
        auto it = m_laid.find(key);
        if (it == m_laid.end()) {
            // Values change at every poll: the kept texts are let go now and then.
            if (m_laid.size() > 1024)
                m_laid.clear();
            QStaticText laid(text);
            // Channel names come from outside the program; as plain text, a "<" in one is drawn
            // and not read as markup.
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), font);
            it = m_laid.insert(key, laid);
        }
        return *it;
    }
    mutable QHash<QString, QStaticText> m_laid;  // "b" or "n" (bold or not) + the text
};

}  // namespace

bool IsNoUnit(const QString& unit)
{
    // The words devices send in their own language, whatever the program's language is.
    return unit == QLatin1String("none") || unit == QLatin1String("brak") || unit == QLatin1String("ninguno") ||
           unit == QLatin1String("ohne");
}

// The opening tag makes the label show this as rich text; the time itself comes from TimeText.
QString LastUpdateText(TDateTime last, bool withMs)
{
    return QStringLiteral("<html><u>") + _("Last update") + QStringLiteral("</u>: ") + TimeText(last, withMs);
}

QColor CurrMeasOddRowColor() { return QColor(0xF9, 0xF9, 0xFF); }  // $FFF9F9 is blue-green-red

// Builds one cell from the snapshot alone, without touching a widget, so that both managers can
// compare the result with what they show. An unknown column gives an empty cell.
TCMCell CurrMeasCell(const TCurrMeasChannelView& ch, int column, const TCMTableOptions& options)
{
    TCMCell cell;
    // Relies on the order of the column constants, with the unit and all value columns at the end.
    if (column >= cmcUnit)
        cell.Align = Qt::AlignCenter;
    const bool twoState = ch.Format == 1;
    switch (column) {
    case cmcNo:
        // Channel numbers count from 0 inside and from 1 on screen: Num 0 reads "1".
        cell.Text = QString::number(ch.Num + 1);
        cell.Align = Qt::AlignRight | Qt::AlignVCenter;
        break;
    case cmcName:
        cell.Text = ch.Name;
        cell.Bold = ch.Mode >= 1;
        break;
    case cmcMode:
        cell.Text = ch.ModeText;
        break;
    case cmcUnit:
        if (IsNoUnit(ch.ValueUnit))
            Gray(cell, QStringLiteral("--"));
        else
            cell.Text = ch.ValueUnit;
        break;
    case cmcValue:
        if (twoState)
            LabelCell(cell, ch.Last.Value, ch);
        else
            NumberCell(cell, ch.Last.Value, ch);
        break;
    case cmcAverage:
        // An average is shown for calculation method 0 only, and not for a two-state channel,
        // whose values stand for labels.
        if (twoState || options.AvgCalcMethod != 0)
            Gray(cell, QStringLiteral("--"));
        else
            cell.Text = CurrMeasValueText(ch, cmvAverage, options.AvgCalcMethod);
        break;
    case cmcMin:
    case cmcMax: {
        // The time in the hint comes from the stored extreme, while the number comes from
        // CurrMeasShownValue, so one cell draws on two sources.
        const TMeasurements& m = column == cmcMin ? ch.Min : ch.Max;
        const double shown = CurrMeasShownValue(ch, column == cmcMin ? cmvMin : cmvMax);
        if (twoState)
            LabelCell(cell, shown, ch);
        else
            NumberCell(cell, shown, ch);
        cell.Hint = OccurrenceHint(m.Time, column == cmcMin ? "&nbsp;&nbsp;" : "&nbsp;");
        break;
    }
    default:
        break;
    }
    // An inactive channel is gray throughout (its own colours aside).
    if (ch.Mode < 1 && !cell.Back.isValid())
        cell.Fore = clGray;
    return cell;
}

// The channel count is tested first: rows past it stay hidden even when inactive channels are to
// be shown.
bool CurrMeasRowVisible(const TCurrMeasChannelView& ch, int index, int channelCount, bool showInactive)
{
    if (index >= channelCount)
        return false;
    if (showInactive)
        return true;
    return CurrMeasChannelActive(ch);
}

// ---------------------------------------------------------------------------------------
TCMDeviceTableManager::TCMDeviceTableManager(QTreeView* tree, QObject* parent)
    : QObject(parent), m_tree(tree), m_model(new QStandardItemModel(TCurrMeasDevice::MaxChannels, cmcCount, this))
{
    // All rows the model can need are made once and later hidden, not removed. Model row r
    // therefore stays channel r, which the chart relies on when it reads the marked rows.
    for (int r = 0; r < TCurrMeasDevice::MaxChannels; ++r) {
        for (int c = 0; c < cmcCount; ++c) {
            auto* item = new QStandardItem;
            item->setEditable(false);
            m_model->setItem(r, c, item);
        }
        m_model->item(r, cmcNo)->setText(QString::number(r + 1));
        // The copy must match the model from the start, or Put would compare against a cell that
        // is not shown.
        m_shown[size_t(r)][cmcNo].Text = QString::number(r + 1);
    }
    m_tree->setModel(m_model);
    // The view does not take ownership of a delegate, so the tree is made its parent.
    m_tree->setItemDelegate(new TCMCellDelegate(m_tree));
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->header()->setStretchLastSection(false);
    const int widths[cmcCount] = {40, 170, 150, 60, 90, 90, 90, 90};
    for (int c = 0; c < cmcCount; ++c)
        m_tree->setColumnWidth(c, widths[c]);
    // The name column takes the width the others leave, so its 170 is just a starting value.
    m_tree->header()->setSectionResizeMode(cmcName, QHeaderView::Stretch);
    RetranslateUI();
    // With no device this hides all rows.
    Refresh(nullptr);
}

void TCMDeviceTableManager::RetranslateUI()
{
    m_model->setHorizontalHeaderLabels({_("No."), _("Channel name"), _("Channel type"), _("Unit"), _("Value"),
                                        _("Average"), _("Min"), _("Max")});
}

// The single way cells get into the model during a refresh. It keeps m_shown equal to the model
// and notes the changed index, which Refresh announces once the signals are unblocked.
void TCMDeviceTableManager::Put(int row, int column, const TCMCell& cell)
{
    TCMCell& shown = m_shown[size_t(row)][size_t(column)];
    if (shown == cell)
        return;
    Apply(m_model->item(row, column), cell);
    shown = cell;
    m_changed.push_back(m_model->index(row, column));
}

// Empties the rows from the given one up to those filled last time. After 12 channels, a device
// with 8 clears rows 8 to 11; at the next poll the loop finds nothing to do.
void TCMDeviceTableManager::ClearRows(int from)
{
    const TCMCell plain;
    for (int r = from; r < m_filledRows; ++r)
        for (int c = 0; c < cmcCount; ++c)
            Put(r, c, plain);
    m_filledRows = std::min(m_filledRows, from);
}

void TCMDeviceTableManager::Refresh(const TCurrMeasDevice* device)
{
    ++m_refreshes;
    // One change notice per changed cell instead of one per property set; a notice for the
    // whole table would repaint every visible cell at every poll.
    m_changed.clear();
    // Each setter in Apply would otherwise send its own notice. Signals stay blocked until unblock
    // below, which has to come before the dataChanged loop.
    QSignalBlocker block(m_model);
    // Rows beyond the device's channels are hidden: they are cleared once, not at every poll.
    const int count = device ? std::clamp(device->ChannelCount.load(), 0, int(TCurrMeasDevice::MaxChannels)) : 0;
    const int filled = count;
    ClearRows(filled);
    int visibleRow = 0;
    std::array<bool, TCurrMeasDevice::MaxChannels> visible{};
    for (int r = 0; r < filled; ++r) {
        // One copy of the channel serves the whole row, so its cells all show the same state.
        const TCurrMeasChannelView ch = device->Channel(r)->View();
        const bool shown = CurrMeasRowVisible(ch, r, count, m_showInactive);
        // Stripes count visible rows, not channels: with channels 1, 3 and 4 in view, channel 3
        // gets the stripe. The counter does not move for a hidden row.
        const bool odd = shown && (visibleRow++ % 2) == 1;
        visible[size_t(r)] = shown;
        for (int c = 0; c < cmcCount; ++c) {
            TCMCell cell = CurrMeasCell(ch, c, m_options);
            // The lime or green of a two-state value wins over the stripe.
            if (odd && !cell.Back.isValid())
                cell.Back = CurrMeasOddRowColor();
            // Hidden channels are written too, so their row is up to date when it is shown again.
            Put(r, c, cell);
        }
    }
    // ClearRows can only lower the number; this raises it when the device has more channels than
    // the last one.
    m_filledRows = filled;
    block.unblock();
    QRect changedArea;
    for (const QModelIndex& i : m_changed) {
        emit m_model->dataChanged(i, i);
        // A hidden row has an empty rectangle and adds nothing to the area.
        changedArea |= m_tree->visualRect(i);
    }
    // The view repaints whole rows when the area to repaint is made of several rectangles (the
    // value and average of one row, the maximum of another); one rectangle around the changed
    // cells keeps the repaint to their columns.
    if (!changedArea.isEmpty())
        m_tree->viewport()->update(changedArea);
    // Rows whose state is already right are left alone. The test reads "hidden equals visible",
    // which is true exactly when the state is wrong.
    for (int r = 0; r < TCurrMeasDevice::MaxChannels; ++r)
        if (m_tree->isRowHidden(r, QModelIndex()) == visible[size_t(r)])
            m_tree->setRowHidden(r, QModelIndex(), !visible[size_t(r)]);
}

// ---------------------------------------------------------------------------------------
TCMAllDevicesTreeManager::TCMAllDevicesTreeManager(QWidget* host, QObject* parent)
    : QObject(parent), m_host(host), m_layout(new QVBoxLayout(host))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// The number is limited to 1 to 6. False means that nothing changed and the cells are still there;
// after true the tables have headers but no device rows until the next Refresh.
bool TCMAllDevicesTreeManager::SetTableCount(int n)
{
    n = std::clamp(n, 1, 6);
    if (n == m_tables.size())
        return false;
    qDeleteAll(m_tables);
    m_tables.clear();
    for (int c = 0; c < n; ++c)
        BuildTable(c, n);
    return true;
}

// Two header rows inside the table: "Device Name" over both, "CHnn" over Value/Min/Max.
void TCMAllDevicesTreeManager::BuildTable(int c, int n)
{
    // Column 0 is the device name, and channel i takes the columns 1 + 3i to 3 + 3i. With 18
    // channels that makes 55 columns, and the channel at i = 2 has columns 7, 8 and 9.
    const int channels = ChannelsPerTable(n);
    auto* t = new QTableWidget(2, 1 + 3 * channels, m_host);
    t->setObjectName(QStringLiteral("tblCMTAll%1").arg(c));
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    // 100 and 40 pixels, or what a header or a value with three decimals needs in this font.
    const QFontMetrics fm(t->font());
    const QFont boldFont = [&] { QFont f = t->font(); f.setBold(true); return f; }();
    const int nameWidth = std::max(100, QFontMetrics(boldFont).horizontalAdvance(_("Device Name")) + 12);
    int valueWidth = fm.horizontalAdvance(QStringLiteral("-000.000")) + 10;
    for (const QString& h : {_("Value"), _("Min"), _("Max")})
        valueWidth = std::max(valueWidth, fm.horizontalAdvance(h) + 10);
    valueWidth = std::max(40, valueWidth);
    t->setColumnWidth(0, nameWidth);
    for (int i = 0; i < channels; ++i)
        for (int k = 0; k < 3; ++k)
            t->setColumnWidth(1 + 3 * i + k, valueWidth);
    t->verticalHeader()->setMinimumSectionSize(fm.height() + 4);
    t->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    t->setWordWrap(false);
    t->setSpan(0, 0, 2, 1);
    for (int i = 0; i < channels; ++i)
        t->setSpan(0, 1 + 3 * i, 1, 3);
    const QBrush headerBack = t->palette().button();
    for (int col = 0; col < t->columnCount(); ++col)
        for (int row = 0; row < 2; ++row) {
            // Each header cell gets an item here, also those under a span, because WriteHeader
            // uses the items without a null test.
            auto* item = new QTableWidgetItem;
            item->setBackground(headerBack);
            item->setTextAlignment(Qt::AlignCenter);
            if (row == 0 || col == 0)
                item->setFont(boldFont);
            t->setItem(row, col, item);
        }
    WriteHeader(t, c);
    m_layout->addWidget(t, 1);
    m_tables.append(t);
}

// Works out its channels from the columns, so it needs no count passed in: 55 columns give (55 -
// 1) / 3 = 18 channels, and table 1 then starts with "CH19". Numbers below 10 are padded, as in
// "CH01".
void TCMAllDevicesTreeManager::WriteHeader(QTableWidget* t, int c)
{
    const int channels = (t->columnCount() - 1) / 3;
    const int first = channels * c;
    t->item(0, 0)->setText(_("Device Name"));
    for (int i = 0; i < channels; ++i) {
        t->item(0, 1 + 3 * i)->setText(QStringLiteral("CH%1").arg(first + i + 1, 2, 10, QLatin1Char('0')));
        t->item(1, 1 + 3 * i)->setText(_("Value"));
        t->item(1, 2 + 3 * i)->setText(_("Min"));
        t->item(1, 3 + 3 * i)->setText(_("Max"));
    }
}

// Rewrites the headers only; hints in the cells take the new language when Refresh builds them
// again.
void TCMAllDevicesTreeManager::RetranslateUI()
{
    for (int c = 0; c < m_tables.size(); ++c)
        WriteHeader(m_tables[c], c);
}

void TCMAllDevicesTreeManager::Refresh(const std::vector<TCurrMeasDevicePtr>& devices)
{
    for (int c = 0; c < m_tables.size(); ++c) {
        QTableWidget* t = m_tables[c];
        QAbstractItemModel* model = t->model();
        const int channels = (t->columnCount() - 1) / 3;
        const int first = channels * c;
        const int rows = 2 + static_cast<int>(devices.size());
        // Holds back painting until the rows and cells of this table are complete.
        t->setUpdatesEnabled(false);
        // Done before the signals are blocked, as the view must learn of added and removed rows.
        // The first two rows are the header.
        if (t->rowCount() != rows)
            t->setRowCount(rows);
        // Cells are written only where they changed, without a change notice each (a page of
        // 50 devices has 13,500 of them); one notice for the rows written follows.
        int firstChanged = rows, lastChanged = -1;
        {
            const QSignalBlocker block(model);
            for (int d = 0; d < static_cast<int>(devices.size()); ++d) {
                const TCurrMeasDevice& dev = *devices[static_cast<size_t>(d)];
                const int row = 2 + d;
                const int count = dev.ChannelCount.load();
                bool changed = false;
                // Writes one cell if it differs from the one shown. A new row has no item yet, so
                // the cast gives null and an item is made; the table owns it from then on.
                const auto put = [t, row, &changed](int col, const TCMCell& cell) {
                    auto* item = dynamic_cast<TCMTableItem*>(t->item(row, col));
                    if (!item) {
                        item = new TCMTableItem;
                        t->setItem(row, col, item);
                    } else if (item->Shown == cell) {
                        return;
                    }
                    Apply(item, cell);
                    item->Shown = cell;
                    changed = true;
                };
                TCMCell name;
                name.Text = dev.NameLocked();
                name.Bold = true;
                put(0, name);
                for (int i = 0; i < channels; ++i) {
                    const int index = first + i;
                    const TCurrMeasChannelView ch = dev.Channel(index)->View();
                    // A channel past the device's count gets an empty cell, not a skipped one, so
                    // nothing remains from a device that stood in this row before.
                    const bool shown = index < count;
                    const int columns[3] = {cmcValue, cmcMin, cmcMax};
                    for (int k = 0; k < 3; ++k) {
                        TCMCell cell = shown ? CurrMeasCell(ch, columns[k], m_options) : TCMCell();
                        // The value cell names its channel in the hint, as these tables have no
                        // name column for channels; Min and Max keep their time of occurrence.
                        if (shown && k == 0)
                            cell.Hint = ch.Name;
                        put(1 + 3 * i + k, cell);
                    }
                }
                if (changed) {
                    // The rows form one span: changes in rows 3 and 7 are announced as 3 to 7, the
                    // unchanged rows between included. With no change lastChanged stays -1 and no
                    // notice is sent.
                    firstChanged = std::min(firstChanged, row);
                    lastChanged = row;
                }
            }
        }
        if (lastChanged >= 0)
            emit model->dataChanged(model->index(firstChanged, 0), model->index(lastChanged, t->columnCount() - 1));
        t->setUpdatesEnabled(true);
    }
}

#include "ui/trees/TreeOperatorU.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "ui/FillArgs.h"
#include "ui/trees/HtmlDelegate.h"
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>
#include <cmath>

namespace {
// "yyyy-mm-dd hh:nn:ss" (every log item shows two: built directly, not through a pattern).
QString TimeText(TDateTime t)
{
    const TDateTimeParts p = DecodeDateTime(t);
    QChar buf[19];
    auto put = [&buf](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            buf[at + i] = QLatin1Char(static_cast<char>('0' + value % 10));
    };
    put(0, p.year, 4);
    buf[4] = QLatin1Char('-');
    put(5, p.month, 2);
    buf[7] = QLatin1Char('-');
    put(8, p.day, 2);
    buf[10] = QLatin1Char(' ');
    put(11, p.hour, 2);
    buf[13] = QLatin1Char(':');
    put(14, p.minute, 2);
    buf[16] = QLatin1Char(':');
    put(17, p.second, 2);
    return QString(buf, 19);
}
// Names and descriptions are free texts: shown as typed, never read as markup.
QString Esc(const QString& s) { return s.toHtmlEscaped(); }
QString Num(qint64 n) { return QString::number(n); }

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kPurple(0x80, 0x00, 0x80);
}  // namespace

QString TreeSmallSizeAttr(const QString& lang)
{
    return lang == QLatin1String("zh") ? QString() : QStringLiteral("size=\"-1\"");
}

bool LogHasSamples(const TGroupLog* log) { return log->MeasCount() > 0; }

QString DeviceCaption(const TDevice* device)
{
    return FillArgs(QStringLiteral("<html><b>%s</b>"), {Esc(device->Name())});
}

QString GroupCaption(const TGroup* group)
{
    return FillArgs(QStringLiteral("<html><i>%s</i> <font color=\"gray\">(%d)</font>"), {Esc(group->Name()), Num(group->Num() + 1)});
}

QString ChannelCaption(const TChannel* channel)
{
    QString name = channel->Name();
    if (!channel->ValueUnit().isEmpty())
        name += QStringLiteral(" [") + channel->ValueUnit() + QLatin1Char(']');
    return FillArgs(QStringLiteral("<html>%s <font color=\"gray\">(%d)</font>"), {Esc(name), Num(channel->Num() + 1)});
}

QString LogCaption(const TGroupLog* log, const QString& lang)
{
    const QString S = TreeSmallSizeAttr(lang);
    const bool loaded = LogHasSamples(log);
    const QString c1 = loaded ? QStringLiteral("green") : QStringLiteral("#acacac");
    const QString c2 = loaded ? QStringLiteral("red") : QStringLiteral("#838383");
    const QString c3 = loaded ? QStringLiteral("navy") : QStringLiteral("gray");
    QString s = FillArgs(FillArgs(QStringLiteral("<html><font ") + S + QStringLiteral(">%s</font>"),
                          {QStringLiteral("<b>") + _("Log %s") + QStringLiteral("</b>")}),
                     {log->ShortName()});
    const QString desc = log->LogDesc().trimmed();
    if (!desc.isEmpty())
        s += FillArgs(QStringLiteral("<font color=\"black\" size=\"-1\"><br></font><font color=\"") + c3 +
                      QStringLiteral("\" size=\"-1\">%s</font>"),
                  {Esc(desc)});
    if (log->LogFinished())
        s += FillArgs(QStringLiteral("<br>&nbsp;<font ") + S + QStringLiteral(" color=\"") + c1 +
                      QStringLiteral("\">%s</font><br>&nbsp;<font size=\"-1\" color=\"") + c2 +
                      QStringLiteral("\">%s</font>"),
                  {TimeText(log->CreatedLogTime()), TimeText(log->FinishedLogTime())});
    else
        s += FillArgs(QStringLiteral("<br>&nbsp;<font ") + S + QStringLiteral(" color=\"") + c1 + QStringLiteral("\">%s</font>"),
                  {TimeText(log->CreatedLogTime())});
    return s;
}

QString DeviceHint(const TDevice* device, TDateTime nextDownload)
{
    if (!device->HasLogs())
        return FillArgs(QStringLiteral("%s<br><i><font color=\"gray\">") + _("No measurements") + QStringLiteral("</font></i>"),
                    {QStringLiteral("<html>")});
    QString s = QStringLiteral("<html><u>") + _("Name") + FillArgs(QStringLiteral("</u>: <b>%s</b>"), {Esc(device->Name())}) +
                QStringLiteral("<br><u>") + _("Serial") + FillArgs(QStringLiteral("</u>: %s"), {Esc(device->SerialNo())});
    if (device->NetSrvAct())
        s += QStringLiteral("<br><u>") + _("Net addr") +
             FillArgs(QStringLiteral("</u>: %s:%d"), {Esc(device->GetAddress()), Num(device->NetPort())});
    s += QStringLiteral("<br><u>") + _("Add time") +
         FillArgs(QStringLiteral("</u>: %s"), {FormatDateTime(QStringLiteral("c"), device->AddTime())});
    if (device->NetAutoLDL())
        s += QStringLiteral("<br><u>") + _("Next download time") +
             FillArgs(QStringLiteral("</u>: %s"),
                  {nextDownload == 0 ? _("soon")
                                     : FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), nextDownload,
                                                      TFormatSettings::Invariant())});
    return s;
}

QString GroupHint(const TGroup* group)
{
    QString s = QStringLiteral("<html>");
    const QString desc = group->Desc().trimmed();
    if (!desc.isEmpty())
        s += QStringLiteral("<u>") + _("Description") + FillArgs(QStringLiteral("</u>: %s<br>"), {Esc(desc)});
    const TGroupLogs* logs = group->Logs();
    s += QStringLiteral("<u>") + _("Number of all logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->Count())});
    s += QStringLiteral("<u>") + _("Number of visible logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->CountChecked())});
    s += QStringLiteral("<u>") + _("Number of cached logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->CountWithData())});
    return s;
}

QString LogHint(const TGroupLog* log)
{
    if (!LogHasSamples(log))
        return QStringLiteral("<html>") + FillArgs(QStringLiteral("<font color=\"grey\">%s</font>"), {_("Click to get more information...")});
    const TDateTime first = log->StartLogTimeMeas(), last = log->EndLogTimeMeas();
    const QString span = LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), DaysToSeconds(last - first), true,
                                          false, 0, false);
    const QString period = DurationText(_("h"), _("m"), _("s"), log->LogPeriod(), true, false, 3, false);
    return QStringLiteral("<html>") + QStringLiteral("<u>") + _("Samples") +
           FillArgs(QStringLiteral("</u>: %s (%s)<br>"), {Num(log->MeasCount()), span}) + QStringLiteral("<u>") +
           _("First sample") + FillArgs(QStringLiteral("</u>: %s<br>"), {FormatDateTime(QStringLiteral("c"), first)}) +
           QStringLiteral("<u>") + _("Last sample") +
           FillArgs(QStringLiteral("</u>: %s<br>"), {FormatDateTime(QStringLiteral("c"), last)}) + QStringLiteral("<u>") +
           _("Logging period") + FillArgs(QStringLiteral("</u>: %s<br>"), {period}) + QStringLiteral("<u>") + _("Channels") +
           FillArgs(QStringLiteral("</u>: %s<br>"), {log->Channels()->NumbersText()});
}

QString ChannelHint(const TChannel* channel)
{
    return QStringLiteral("<html><u>") + _("Channel name") + FillArgs(QStringLiteral("</u>: <b>%s</b><br>"), {Esc(channel->Name())}) +
           QStringLiteral("<u>") + _("Channel number") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(channel->Num() + 1)});
}

QString RefTitle(const TRefTreeEntry& ref)
{
    const QString name = ref.Name.trimmed();
    return name.isEmpty() ? FillArgs(_("Ref %s"), {TimeText(ref.CreationTime)}) : name;
}

QString RefCaption(const TRefTreeEntry& ref, const QString& lang)
{
    const QString S = TreeSmallSizeAttr(lang);
    return FillArgs(QStringLiteral("<html><font ") + S + QStringLiteral("><b>%s</b></font>"), {Esc(RefTitle(ref))}) +
           FillArgs(QStringLiteral("<br>&nbsp;<font ") + S +
                    QStringLiteral(" color=\"green\">%s<font color=\"black\">&nbsp;&#247;&nbsp;</font><font "
                                   "color=\"red\">%s</font></font>"),
                {TimeText(ref.StartTime), TimeText(ref.EndTime)});
}

QString RefHint(const TRefTreeEntry& ref, const QString& lang)
{
    QString s = QStringLiteral("<html>") + QStringLiteral("<u>") + _("Filename") +
                FillArgs(QStringLiteral("</u>: %s"), {Esc(ref.FileName)}) + QStringLiteral("<br><u>") + _("Creation time") +
                FillArgs(QStringLiteral("</u>: %s"), {TimeText(ref.CreationTime)});
    const QString desc = ref.Description.trimmed();
    if (!desc.isEmpty())
        s += QStringLiteral("<br><br><font ") + TreeSmallSizeAttr(lang) +
             FillArgs(QStringLiteral(" color=\"navy\">%s</font>"), {Esc(ref.Description).replace(QLatin1Char('\n'), QStringLiteral("<br>"))});
    return s;
}

// --- pictures --------------------------------------------------------------------------
namespace {
QPixmap DrawImage(int index, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    auto device = [&](bool data, bool net) {
        p.setPen(QPen(QColor(0x2b, 0x3a, 0x4a), 0.8));
        p.setBrush(data ? QColor(0x3d, 0x7e, 0xc9) : QColor(0xb4, 0xbb, 0xc3));
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(data ? QColor(0xd8, 0xf5, 0xd0) : QColor(0xee, 0xee, 0xee));
        p.drawRect(QRectF(3.5, 5, 7, 4));
        p.setBrush(QColor(0xff, 0xff, 0xff, 200));
        p.drawEllipse(QPointF(12.3, 6), 0.9, 0.9);
        p.drawEllipse(QPointF(12.3, 9), 0.9, 0.9);
        if (net) {
            p.setPen(QPen(Qt::white, 0.8));
            p.setBrush(QColor(0x2e, 0xa0, 0x43));
            p.drawEllipse(QPointF(12.2, 12.2), 3.3, 3.3);
            p.setPen(QPen(Qt::white, 1.1));
            p.drawLine(QPointF(10.6, 12.2), QPointF(13.8, 12.2));
            p.drawLine(QPointF(12.2, 10.6), QPointF(12.2, 13.8));
        }
    };
    auto document = [&](const QColor& edge, const QColor& line) {
        p.setPen(QPen(edge, 0.9));
        p.setBrush(Qt::white);
        QPainterPath path;
        path.moveTo(3, 1.5); path.lineTo(10, 1.5); path.lineTo(13, 4.5); path.lineTo(13, 14.5); path.lineTo(3, 14.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setPen(QPen(line, 1.3));
        p.setBrush(Qt::NoBrush);
        QPainterPath chart;
        chart.moveTo(4.5, 11.5); chart.lineTo(6.5, 8); chart.lineTo(8.5, 10); chart.lineTo(11.5, 5.5);
        p.drawPath(chart);
    };
    switch (index) {
    case 0: device(false, false); break;
    case 1: device(false, true); break;
    case 2: device(true, false); break;
    case 3: device(true, true); break;
    case 4: {
        p.setPen(QPen(QColor(0xa8, 0x7a, 0x16), 0.8));
        p.setBrush(QColor(0xf2, 0xc1, 0x4e));
        QPainterPath path;
        path.moveTo(1.5, 3); path.lineTo(6, 3); path.lineTo(7.5, 4.5); path.lineTo(14.5, 4.5); path.lineTo(14.5, 13);
        path.lineTo(1.5, 13); path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case 5: document(QColor(0x6a, 0x2c, 0x8a), QColor(0x8e, 0x3c, 0xc0)); break;
    case 6: {
        p.setPen(QPen(QColor(0x13, 0x8d, 0x90), 1.5));
        QPainterPath wave;
        wave.moveTo(1.5, 8);
        wave.cubicTo(4, 1.5, 5.5, 1.5, 8, 8);
        wave.cubicTo(10.5, 14.5, 12, 14.5, 14.5, 8);
        p.drawPath(wave);
        break;
    }
    case 7: {
        p.setPen(QPen(QColor(0x5b, 0x1f, 0x73), 0.8));
        p.setBrush(QColor(0x9b, 0x4d, 0xca));
        QPainterPath path;
        path.moveTo(4, 1.5); path.lineTo(12, 1.5); path.lineTo(12, 14.5); path.lineTo(8, 11); path.lineTo(4, 14.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    default: document(QColor(0x9a, 0x9a, 0x9a), QColor(0xb8, 0xb8, 0xb8)); break;
    }
    return pm;
}
}  // namespace

QIcon TreeImage(int index)
{
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return *it;
    QIcon icon;
    icon.addPixmap(DrawImage(index, 16));
    icon.addPixmap(DrawImage(index, 32));
    cache.insert(index, icon);
    return icon;
}

// --- model -----------------------------------------------------------------------------
QVariant TTreeModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole) {
        if (!m_hint)
            return QVariant();
        const QString hint = m_hint(itemFromIndex(index));
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    return QStandardItemModel::data(index, role);
}

bool TTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const bool ok = QStandardItemModel::setData(index, value, role);
    if (ok && role == Qt::CheckStateRole && m_check)
        m_check(itemFromIndex(index), value.toInt() == Qt::Checked);
    return ok;
}

// --- device tree operator ---------------------------------------------------------------
namespace {
// The view repaints once, after a whole rebuild, filter or refresh (also when it throws).
// What is restored is the view's own switch, not what it inherits: a page list switching pages
// holds the updates of the page being shown, and a build run from that show must not keep
// the view's updates off for good.
class TUpdateBlock {
public:
    explicit TUpdateBlock(QTreeView* tree) : m_tree(tree), m_was(!tree->testAttribute(Qt::WA_ForceUpdatesDisabled))
    {
        tree->setUpdatesEnabled(false);
    }
    ~TUpdateBlock() { m_tree->setUpdatesEnabled(m_was); }
private:
    QTreeView* m_tree;
    bool m_was;
};
}  // namespace

TDevTreeSettings TDevTreeOperator::LogTreeSettings()
{
    TDevTreeSettings s;
    s.Hints = true;
    s.OnlyCheckedDevices = true;
    s.OnlyCheckedLogs = true;
    return s;
}

TDevTreeSettings TDevTreeOperator::DeviceTreeSettings()
{
    TDevTreeSettings s;
    s.Channels = true;
    s.CheckBoxes = true;
    return s;
}

TDevTreeOperator::TDevTreeOperator(QTreeView* tree, TDevices* devices, const TDevTreeSettings& settings, QObject* parent)
    : QObject(parent), m_tree(tree), m_devices(devices), m_settings(settings), m_model(new TTreeModel(this))
{
    m_model->setColumnCount(1);
    m_model->SetHintProvider([this](const QStandardItem* item) { return HintOf(item); });
    m_model->SetCheckHandler([this](QStandardItem* item, bool checked) { OnCheck(item, checked); });
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new THtmlItemDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(16, 16));
}

TDevTreeOperator::~TDevTreeOperator()
{
    if (m_tree && m_tree->model() == m_model)
        m_tree->setModel(nullptr);
}

TCommonItem* TDevTreeOperator::ObjectOf(const QStandardItem* item)
{
    return item ? static_cast<TCommonItem*>(item->data(TreeObjectRole).value<void*>()) : nullptr;
}

TCommonItem* TDevTreeOperator::ObjectOf(const QModelIndex& index)
{
    return static_cast<TCommonItem*>(index.data(TreeObjectRole).value<void*>());
}

QStandardItem* TDevTreeOperator::ItemOf(const TCommonItem* object) const
{
    return object ? m_items.value(object->StructPath()) : nullptr;
}

bool TDevTreeOperator::Wanted(const TDevice* d) const { return !m_settings.OnlyCheckedDevices || d->Checked(); }
bool TDevTreeOperator::Wanted(const TGroup* g) const { return g->Logs()->Count() > 0; }
bool TDevTreeOperator::Wanted(const TGroupLog* l) const { return !m_settings.OnlyCheckedLogs || l->Checked(); }

QStandardItem* TDevTreeOperator::NewItem(TCommonItem* object, int level, const QString& path, double sortKey)
{
    auto* item = new QStandardItem;
    item->setEditable(false);
    item->setData(QVariant::fromValue(static_cast<void*>(object)), TreeObjectRole);
    item->setData(level, TreeLevelRole);
    item->setData(path, TreePathRole);
    item->setData(sortKey, TreeSortRole);
    m_items.insert(path, item);
    return item;
}

void TDevTreeOperator::InsertSorted(QStandardItem* parent, QStandardItem* item)
{
    // After the last sibling that sorts before it, or first. Siblings are kept in order, so
    // the place is found by halving (a group's logs arrive in either order).
    const double sortKey = item->data(TreeSortRole).toDouble();
    int lo = 0, hi = parent->rowCount();
    if (hi > 0 && parent->child(hi - 1)->data(TreeSortRole).toDouble() < sortKey)
        lo = hi;  // the common case: appended
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (parent->child(mid)->data(TreeSortRole).toDouble() < sortKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    parent->insertRow(lo, item);
}

QStandardItem* TDevTreeOperator::Place(QStandardItem* parent, TCommonItem* object, int level, const QString& path,
                                       double sortKey, bool* created)
{
    QStandardItem* item = m_items.value(path);
    if (item && item->parent() != (parent == m_model->invisibleRootItem() ? nullptr : parent)) {
        RemoveItem(item);  // the object moved to another parent
        item = nullptr;
    }
    *created = item == nullptr;
    if (item) {
        item->setData(QVariant::fromValue(static_cast<void*>(object)), TreeObjectRole);
        return item;
    }
    item = NewItem(object, level, path, sortKey);
    InsertSorted(parent, item);
    return item;
}

void TDevTreeOperator::ForgetSubtree(QStandardItem* item)
{
    m_items.remove(item->data(TreePathRole).toString());
    for (int i = 0; i < item->rowCount(); ++i)
        ForgetSubtree(item->child(i));
}

void TDevTreeOperator::RemoveItem(QStandardItem* item)
{
    if (!item)
        return;
    ForgetSubtree(item);
    QStandardItem* parent = item->parent() ? item->parent() : m_model->invisibleRootItem();
    parent->removeRow(item->row());
}

void TDevTreeOperator::Render(QStandardItem* item, TCommonItem* object, int level)
{
    ++m_renders;
    m_rendering = true;
    QVariant fg;  // none: the palette's window text
    switch (level) {
    case 0: {
        auto* d = static_cast<TDevice*>(object);
        item->setText(DeviceCaption(d));
        item->setIcon(TreeImage(d->StateIndex()));
        if (!d->HasLogs())
            fg = QBrush(kGrey);
        if (m_settings.CheckBoxes) {
            item->setCheckable(true);
            item->setCheckState(d->Checked() ? Qt::Checked : Qt::Unchecked);
        }
        break;
    }
    case 1:
        item->setText(GroupCaption(static_cast<TGroup*>(object)));
        item->setIcon(TreeImage(4));
        break;
    case 2: {
        auto* l = static_cast<TGroupLog*>(object);
        const bool loaded = LogHasSamples(l);
        item->setText(LogCaption(l, m_lang));
        item->setIcon(TreeImage(loaded ? 5 : 8));
        fg = QBrush(loaded ? kPurple : kGrey);
        if (m_settings.CheckBoxes) {
            item->setCheckable(true);
            item->setCheckState(l->Checked() ? Qt::Checked : Qt::Unchecked);
        }
        break;
    }
    default:
        item->setText(ChannelCaption(static_cast<TChannel*>(object)));
        item->setIcon(TreeImage(6));
        fg = QBrush(Qt::black);
        break;
    }
    item->setData(fg, Qt::ForegroundRole);
    m_rendering = false;
    emit ItemRendered(object);
}

void TDevTreeOperator::Rebuild(int mode)
{
    TUpdateBlock block(m_tree);
    if (mode == 1) {
        for (int d = 0; d < m_model->rowCount(); ++d) {
            QStandardItem* di = m_model->item(d);
            for (int g = 0; g < di->rowCount(); ++g) {
                QStandardItem* gi = di->child(g);
                for (int l = 0; l < gi->rowCount(); ++l) {
                    QStandardItem* li = gi->child(l);
                    auto* log = static_cast<TGroupLog*>(ObjectOf(li));
                    if (m_progress)
                        m_progress(m_tree, log);
                    Render(li, log, 2);
                }
            }
        }
        return;
    }
    if (mode == 0) {
        m_model->removeRows(0, m_model->rowCount());
        m_items.clear();
    } else {
        Prune();
    }
    AddDevices();
}

void TDevTreeOperator::AddDevices()
{
    for (TDevice* d : *m_devices)
        if (Wanted(d))
            AddOrUpdateDevice(d, true);
}

void TDevTreeOperator::Prune()
{
    if (m_model->rowCount() == 0)
        return;  // the first build: nothing to prune, no need to collect every object
    QSet<const TCommonItem*> live;
    for (TDevice* d : *m_devices) {
        if (!Wanted(d))
            continue;
        live.insert(d);
        for (TGroup* g : *d->Groups()) {
            live.insert(g);
            for (TGroupLog* l : *g->Logs()) {
                if (!Wanted(l))
                    continue;
                live.insert(l);
                if (m_settings.Channels)  // only the device tree has channel items
                    for (TChannel* c : *l->Channels())
                        live.insert(c);
            }
        }
    }
    // Pointers are compared before an object is touched: items of freed objects are removed
    // without reading them. A live object at a reused address must still have the item's path.
    std::function<void(QStandardItem*)> walk = [&](QStandardItem* parent) {
        for (int i = parent->rowCount() - 1; i >= 0; --i) {
            QStandardItem* item = parent->child(i);
            const TCommonItem* obj = ObjectOf(item);
            if (!live.contains(obj) || obj->StructPath() != item->data(TreePathRole).toString())
                RemoveItem(item);
            else
                walk(item);
        }
    };
    walk(m_model->invisibleRootItem());
}

void TDevTreeOperator::AddOrUpdateDevice(TDevice* device, bool withChildren)
{
    const QString path = device->StructPath();
    QStandardItem* existing = m_items.value(path);
    if (!Wanted(device)) {
        RemoveItem(existing);
        return;
    }
    if (existing && ObjectOf(existing) == device && !device->IsModified(withChildren))
        return;
    if (!existing) {
        // A new device item is filled before it enters the model: the view hears of it once.
        QStandardItem* item = NewItem(device, 0, path, device->DevID());
        Render(item, device, 0);
        if (withChildren && device->HasLogs())
            for (TGroup* g : *device->Groups())
                AddOrUpdateGroup(g, true);
        InsertSorted(m_model->invisibleRootItem(), item);
        return;
    }
    bool created = false;
    QStandardItem* item = Place(m_model->invisibleRootItem(), device, 0, path, device->DevID(), &created);
    Render(item, device, 0);
    if (!withChildren)
        return;
    if (!device->HasLogs()) {
        for (int i = item->rowCount() - 1; i >= 0; --i)
            RemoveItem(item->child(i));
        return;
    }
    QSet<const TCommonItem*> live;
    for (TGroup* g : *device->Groups())
        live.insert(g);
    for (int i = item->rowCount() - 1; i >= 0; --i)
        if (!live.contains(ObjectOf(item->child(i))))
            RemoveItem(item->child(i));
    for (TGroup* g : *device->Groups())
        AddOrUpdateGroup(g, true);
}

void TDevTreeOperator::AddOrUpdateGroup(TGroup* group, bool withChildren)
{
    QStandardItem* parent = ItemOf(group->ParentDevice());
    if (!parent)
        return;
    const QString path = group->StructPath();
    QStandardItem* existing = m_items.value(path);
    if (!Wanted(group)) {
        RemoveItem(existing);
        return;
    }
    if (existing && ObjectOf(existing) == group && !group->IsModified(withChildren))
        return;
    if (!existing) {
        QStandardItem* item = NewItem(group, 1, path, group->Num());
        Render(item, group, 1);
        if (withChildren) {
            const TGroupLogs* logs = group->Logs();
            for (int i = logs->Count() - 1; i >= 0; --i)
                AddOrUpdateLog(logs->Items(i), true);
        }
        InsertSorted(parent, item);
        return;
    }
    bool created = false;
    QStandardItem* item = Place(parent, group, 1, path, group->Num(), &created);
    Render(item, group, 1);
    if (!withChildren)
        return;
    QSet<const TCommonItem*> live;
    for (TGroupLog* l : *group->Logs())
        if (Wanted(l))
            live.insert(l);
    for (int i = item->rowCount() - 1; i >= 0; --i)
        if (!live.contains(ObjectOf(item->child(i))))
            RemoveItem(item->child(i));
    const TGroupLogs* logs = group->Logs();
    for (int i = logs->Count() - 1; i >= 0; --i)
        AddOrUpdateLog(logs->Items(i), true);
}

void TDevTreeOperator::AddOrUpdateLog(TGroupLog* log, bool withChildren)
{
    QStandardItem* parent = ItemOf(log->ParentGroup());
    if (!parent)
        return;
    const QString path = log->StructPath();
    QStandardItem* existing = m_items.value(path);
    if (!Wanted(log)) {
        RemoveItem(existing);
        return;
    }
    if (existing && ObjectOf(existing) == log && !log->IsModified(withChildren))
        return;
    if (m_progress)
        m_progress(m_tree, log);
    bool created = false;
    QStandardItem* item = Place(parent, log, 2, path, -log->CreatedLogTime(), &created);
    Render(item, log, 2);
    if (withChildren)
        UpdateLogChildren(log, item);
}

void TDevTreeOperator::UpdateLogChildren(TGroupLog* log, QStandardItem* item)
{
    if (!m_settings.Channels)
        return;
    QSet<const TCommonItem*> live;
    for (TChannel* c : *log->Channels())
        live.insert(c);
    for (int i = item->rowCount() - 1; i >= 0; --i)
        if (!live.contains(ObjectOf(item->child(i))))
            RemoveItem(item->child(i));
    for (TChannel* c : *log->Channels())
        AddOrUpdateChannel(c);
}

void TDevTreeOperator::AddOrUpdateChannel(TChannel* channel)
{
    if (!m_settings.Channels || !channel->Owner() || !channel->Owner()->Log())
        return;
    QStandardItem* parent = ItemOf(channel->Owner()->Log());
    if (!parent)
        return;
    const QString path = channel->StructPath();
    QStandardItem* existing = m_items.value(path);
    if (existing && ObjectOf(existing) == channel && !channel->Modified())
        return;
    bool created = false;
    QStandardItem* item = Place(parent, channel, 3, path, channel->Owner()->IndexOf(channel), &created);
    Render(item, channel, 3);
}

void TDevTreeOperator::Refresh(TCommonItem* object, bool withChildren)
{
    if (!object)
        return;
    TUpdateBlock block(m_tree);
    QStandardItem* item = ItemOf(object);
    if (auto* d = dynamic_cast<TDevice*>(object)) {
        if (!item || !Wanted(d)) {
            AddOrUpdateDevice(d, true);
            return;
        }
        Render(item, d, 0);
        if (withChildren) {
            // Children are compared with the lists; changed ones are re-rendered.
            QSet<const TCommonItem*> live;
            if (d->HasLogs())
                for (TGroup* g : *d->Groups())
                    live.insert(g);
            for (int i = item->rowCount() - 1; i >= 0; --i)
                if (!live.contains(ObjectOf(item->child(i))))
                    RemoveItem(item->child(i));
            if (d->HasLogs())
                for (TGroup* g : *d->Groups()) {
                    if (QStandardItem* gi = ItemOf(g); gi && ObjectOf(gi) == g)
                        Render(gi, g, 1);
                    AddOrUpdateGroup(g, true);
                }
        }
    } else if (auto* g = dynamic_cast<TGroup*>(object)) {
        if (!item)
            AddOrUpdateGroup(g, true);
        else
            Render(item, g, 1);
    } else if (auto* l = dynamic_cast<TGroupLog*>(object)) {
        if (!item || !Wanted(l)) {
            AddOrUpdateLog(l, true);
            return;
        }
        Render(item, l, 2);
        if (withChildren)
            UpdateLogChildren(l, item);
    } else if (auto* c = dynamic_cast<TChannel*>(object)) {
        if (!item)
            AddOrUpdateChannel(c);
        else
            Render(item, c, 3);
    }
}

void TDevTreeOperator::RemoveDevice(TDevice* device) { RemoveItem(ItemOf(device)); }
void TDevTreeOperator::RemoveLog(TGroupLog* log) { RemoveItem(ItemOf(log)); }

bool TDevTreeOperator::SelectItem(const TCommonItem* object)
{
    QStandardItem* item = ItemOf(object);
    if (!item)
        return false;
    const QModelIndex index = item->index();
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_tree->setFocus();
    return true;
}

int TDevTreeOperator::FilterLogs(const QString& text, TDateTime startTime, TDateTime endTime)
{
    const bool active = !text.isEmpty() || startTime != 0 || endTime != 0;
    if (!active && !m_filterHid) {
        // Nothing is hidden and nothing is to be: the view is not touched (start-up, reloads).
        int shown = 0;
        for (int d = 0; d < m_model->rowCount(); ++d) {
            QStandardItem* di = m_model->item(d);
            for (int g = 0; g < di->rowCount(); ++g)
                shown += di->child(g)->rowCount();
        }
        return shown;
    }
    m_filterHid = active;
    TUpdateBlock block(m_tree);
    const QRegularExpression re(text, QRegularExpression::CaseInsensitiveOption);
    const bool textOk = !text.isEmpty() && re.isValid();
    int shown = 0;
    for (int d = 0; d < m_model->rowCount(); ++d) {
        QStandardItem* di = m_model->item(d);
        bool deviceShown = !active;
        for (int g = 0; g < di->rowCount(); ++g) {
            QStandardItem* gi = di->child(g);
            bool groupShown = !active;
            for (int l = 0; l < gi->rowCount(); ++l) {
                QStandardItem* li = gi->child(l);
                const auto* log = static_cast<const TGroupLog*>(ObjectOf(li));
                bool pass = true;
                if (active) {
                    if (endTime != 0 && log->CreatedLogTime() > endTime)
                        pass = false;
                    else if (startTime != 0 && log->LogFinished() && log->FinishedLogTime() < startTime)
                        pass = false;
                    else if (textOk && !re.match(log->LogDesc()).hasMatch())
                        pass = false;
                }
                m_tree->setRowHidden(l, gi->index(), !pass);
                for (int c = 0; c < li->rowCount(); ++c)
                    m_tree->setRowHidden(c, li->index(), active);
                if (pass) {
                    ++shown;
                    groupShown = true;
                }
            }
            m_tree->setRowHidden(g, di->index(), !groupShown);
            deviceShown = deviceShown || groupShown;
        }
        m_tree->setRowHidden(d, QModelIndex(), !deviceShown);
    }
    return shown;
}

QString TDevTreeOperator::HintOf(const QStandardItem* item) const
{
    if (!m_settings.Hints || !item)
        return QString();
    TCommonItem* obj = ObjectOf(item);
    if (!obj)
        return QString();
    switch (item->data(TreeLevelRole).toInt()) {
    case 0: {
        auto* d = static_cast<TDevice*>(obj);
        return DeviceHint(d, m_nextDownload ? m_nextDownload(d) : 0);
    }
    case 1: return GroupHint(static_cast<TGroup*>(obj));
    case 2: return LogHint(static_cast<TGroupLog*>(obj));
    default: return ChannelHint(static_cast<TChannel*>(obj));
    }
}

void TDevTreeOperator::OnCheck(QStandardItem* item, bool checked)
{
    if (m_rendering)
        return;
    TCommonItem* obj = ObjectOf(item);
    const int level = item->data(TreeLevelRole).toInt();
    if (level == 0)
        static_cast<TDevice*>(obj)->SetChecked(checked);
    else if (level == 2)
        static_cast<TGroupLog*>(obj)->SetChecked(checked);
    else
        return;
    emit CheckChanged(obj);
}

// --- both device trees -----------------------------------------------------------------
TVisDevLists::TVisDevLists(TDevices* devices, QTreeView* treeDevDevices, QTreeView* treeRepDevices, QObject* parent)
    : QObject(parent), m_devices(devices),
      m_dev(std::make_unique<TDevTreeOperator>(treeDevDevices, devices, TDevTreeOperator::DeviceTreeSettings())),
      m_rep(std::make_unique<TDevTreeOperator>(treeRepDevices, devices, TDevTreeOperator::LogTreeSettings()))
{
    // A check box changed in the device tree: the log tree follows at once (an unchecked log
    // or device leaves it); saving the change is the device settings page's work.
    connect(m_dev.get(), &TDevTreeOperator::CheckChanged, this, [this](TCommonItem* obj) {
        if (auto* d = dynamic_cast<TDevice*>(obj))
            m_rep->Refresh(d, true);
        else if (auto* l = dynamic_cast<TGroupLog*>(obj))
            m_rep->Refresh(l, true);
        emit CheckChanged(obj);
    });
}

TVisDevLists::~TVisDevLists()
{
    if (m_dev && m_dev->Tree())
        m_dev->Tree()->removeEventFilter(this);
}

void TVisDevLists::SetDevTreeDeferred(bool deferred)
{
    if (deferred == m_devDeferred)
        return;
    m_devDeferred = deferred;
    if (deferred) {
        m_dev->Tree()->installEventFilter(this);
        // Items already there stay until the build; the next build starts from scratch.
        m_devPending = true;
        if (m_dev->Tree()->isVisible())
            BuildDevTree();
    } else {
        m_dev->Tree()->removeEventFilter(this);
        BuildDevTree();
    }
}

bool TVisDevLists::DevLive() const { return !m_devPending; }

void TVisDevLists::BuildDevTree() const
{
    if (!m_devPending)
        return;
    m_devPending = false;
    m_dev->Rebuild(0);
}

TDevTreeOperator* TVisDevLists::DevOperator() const
{
    BuildDevTree();
    return m_dev.get();
}

bool TVisDevLists::eventFilter(QObject* watched, QEvent* event)
{
    if (m_devPending && event->type() == QEvent::Show && watched == m_dev->Tree())
        BuildDevTree();
    return QObject::eventFilter(watched, event);
}

void TVisDevLists::SetLang(const QString& lang)
{
    m_dev->SetLang(lang);
    m_rep->SetLang(lang);
}

void TVisDevLists::SetProgressCallback(TTreeProgressFn treeProgress, TLogDetailsHandler loadProgress)
{
    m_dev->SetProgressCallback(treeProgress);
    m_rep->SetProgressCallback(treeProgress);
    m_devices->OnBeforeGetLogDetails = std::move(loadProgress);
}

int TVisDevLists::LoadDevices(int perGroupLimit) { return m_devices->LoadFromMainDB(perGroupLimit); }

void TVisDevLists::AfterRebuild()
{
    if (m_afterRebuild)
        m_afterRebuild();
}

void TVisDevLists::RebuildTrees(int mode)
{
    m_rep->Rebuild(mode);
    if (DevLive())
        m_dev->Rebuild(mode);
    AfterRebuild();
}

void TVisDevLists::RefreshDevice(TDevice* device, bool withChildren)
{
    // The report tree's current item stays on its object when that is one of the device's
    // and still there (the report shows the focused log; a refresh after a download must not
    // move it). The current item may point to a log the reload just freed: it is only
    // compared with the live objects, never read.
    const TCommonItem* current = TDevTreeOperator::ObjectOf(m_rep->Tree()->currentIndex());
    bool live = current && current == device;
    for (const TGroup* g : *device->Groups()) {
        live = live || current == g;
        for (const TGroupLog* l : *g->Logs())
            live = live || current == l;
    }
    m_rep->Refresh(device, withChildren);
    if (DevLive())
        m_dev->Refresh(device, withChildren);
    AfterRebuild();
    // Not SelectItem: a download ending must not take the keyboard focus.
    if (live && TDevTreeOperator::ObjectOf(m_rep->Tree()->currentIndex()) != current)
        if (QStandardItem* item = m_rep->ItemOf(current))
            m_rep->Tree()->setCurrentIndex(item->index());
}

void TVisDevLists::RefreshGroup(TGroup* group)
{
    m_rep->Refresh(group, false);
    if (DevLive())
        m_dev->Refresh(group, false);
}

void TVisDevLists::RefreshLog(TGroupLog* log)
{
    m_rep->Refresh(log, true);
    if (DevLive())
        m_dev->Refresh(log, true);
}

void TVisDevLists::RefreshChannel(TChannel* channel)
{
    m_rep->Refresh(channel, false);
    if (DevLive())
        m_dev->Refresh(channel, false);
}

void TVisDevLists::AddDevice(TDevice* device)
{
    m_rep->AddOrUpdateDevice(device, true);
    if (DevLive())
        m_dev->AddOrUpdateDevice(device, true);
    AfterRebuild();
}

void TVisDevLists::RemoveDevice(TDevice* device)
{
    m_rep->RemoveDevice(device);
    if (DevLive())
        m_dev->RemoveDevice(device);
    AfterRebuild();
}

void TVisDevLists::RemoveLog(TGroupLog* log)
{
    m_rep->RemoveLog(log);
    if (DevLive())
        m_dev->RemoveLog(log);
}

bool TVisDevLists::LoadLogDetails(TGroupLog* log, bool force)
{
    if (!log || (!force && LogHasSamples(log)))
        return false;
    try {
        if (log->LoadDetails() != 0)
            return false;
    } catch (const std::exception&) {
        return false;  // the log keeps its grey item
    }
    RefreshLog(log);
    return true;
}

// --- reference tree --------------------------------------------------------------------
TRefTreeOperator::TRefTreeOperator(QTreeView* tree, QObject* parent)
    : QObject(parent), m_tree(tree), m_model(new TTreeModel(this))
{
    m_model->setColumnCount(1);
    m_model->SetHintProvider([this](const QStandardItem* item) {
        const TRefTreeEntry* e = EntryOf(item);
        return e ? RefHint(*e, m_lang) : QString();
    });
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new THtmlItemDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
}

TRefTreeOperator::~TRefTreeOperator()
{
    if (m_tree && m_tree->model() == m_model)
        m_tree->setModel(nullptr);
}

const TRefTreeEntry* TRefTreeOperator::EntryOf(const QStandardItem* item) const
{
    if (!item)
        return nullptr;
    const QString file = item->data(TreePathRole).toString();
    for (const TRefTreeEntry& e : m_refs)
        if (e.FileName == file)
            return &e;
    return nullptr;
}

void TRefTreeOperator::Rebuild(int mode, const QList<TRefTreeEntry>& refs)
{
    TUpdateBlock block(m_tree);
    m_refs = refs;
    if (mode == 0) {
        m_model->removeRows(0, m_model->rowCount());
        m_items.clear();
    } else {
        QSet<QString> files;
        for (const TRefTreeEntry& e : refs)
            files.insert(e.FileName);
        for (int i = m_model->rowCount() - 1; i >= 0; --i) {
            const QString f = m_model->item(i)->data(TreePathRole).toString();
            if (!files.contains(f)) {
                m_items.remove(f);
                m_model->removeRow(i);
            }
        }
    }
    for (const TRefTreeEntry& e : m_refs) {
        QStandardItem* item = m_items.value(e.FileName);
        if (!item) {
            item = new QStandardItem;
            item->setEditable(false);
            item->setData(e.FileName, TreePathRole);
            item->setData(0, TreeLevelRole);
            item->setData(e.ID, TreeSortRole);
            int row = 0;
            for (int i = m_model->rowCount() - 1; i >= 0; --i)
                if (m_model->item(i)->data(TreeSortRole).toInt() < e.ID) {
                    row = i + 1;
                    break;
                }
            m_model->insertRow(row, item);
            m_items.insert(e.FileName, item);
        }
        item->setData(e.ID, TreeObjectRole);
        item->setText(RefCaption(e, m_lang));
        item->setIcon(TreeImage(7));
        item->setForeground(QBrush(kPurple));
    }
}

TVisRefLists::TVisRefLists(QTreeView* treeRepRefs, QObject* parent)
    : QObject(parent), m_op(std::make_unique<TRefTreeOperator>(treeRepRefs))
{
}

TVisRefLists::~TVisRefLists() = default;

void TVisRefLists::SetLoaders(std::function<void()> registerStray, std::function<void()> loadList)
{
    m_registerStray = std::move(registerStray);
    m_loadList = std::move(loadList);
}

void TVisRefLists::RegisterStrayRefFiles()
{
    if (m_registerStray)
        m_registerStray();
}

void TVisRefLists::LoadReferenceList()
{
    if (m_loadList)
        m_loadList();
}

void TVisRefLists::RebuildRefTree(int mode)
{
    m_op->Rebuild(mode, m_source ? m_source() : QList<TRefTreeEntry>());
}

// The tree operators: the item model, the device trees' items and the reference tree's. The
// item texts and pictures are in TreeItemTexts.cpp, the program-wide holders of the trees in
// TreeVisLists.cpp.
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/HtmlDelegate.h"
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>

namespace {
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kPurple(0x80, 0x00, 0x80);
}  // namespace

// --- model -----------------------------------------------------------------------------
QVariant TTreeModel::data(const QModelIndex& index, int role) const
{
    // Hints are made when the view asks for them, not stored in the items, so they show the
    // object's present state. An empty text becomes an invalid value, which means no tool tip.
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
    // Called after the base class has stored the value, and only if it did, so the handler finds
    // the item already in its new state. Any state other than Checked, a partial one included, is
    // reported as unchecked.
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
    // The old state is read in the initialiser list, before the body switches updates off. Blocks
    // may be nested: the inner one finds updates off and leaves them off, and the outer one turns
    // them on again.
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

// Shows only checked devices and logs and offers no check boxes of its own; the boxes of a tree
// with DeviceTreeSettings change the marks that are tested here.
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
    // The callbacks capture this operator. The model is its child and goes with it, so it does not
    // keep them beyond the operator's lifetime.
    m_model->SetHintProvider([this](const QStandardItem* item) { return HintOf(item); });
    m_model->SetCheckHandler([this](QStandardItem* item, bool checked) { OnCheck(item, checked); });
    m_tree->setModel(m_model);
    // A view does not take ownership of its delegate, so the tree is made its parent.
    m_tree->setItemDelegate(new THtmlItemDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(16, 16));
}

TDevTreeOperator::~TDevTreeOperator()
{
    // The model is deleted as a child after this body, so the view lets go of it first. If the
    // view has been given another model meanwhile, that one is left in place.
    if (m_tree && m_tree->model() == m_model)
        m_tree->setModel(nullptr);
}

TCommonItem* TDevTreeOperator::ObjectOf(const QStandardItem* item)
{
    // The pointer went into the void* as a TCommonItem*, so it has to come out as one; a cast
    // straight to a derived class could give a wrong address. An item without the role gives null.
    return item ? static_cast<TCommonItem*>(item->data(TreeObjectRole).value<void*>()) : nullptr;
}

TCommonItem* TDevTreeOperator::ObjectOf(const QModelIndex& index)
{
    return static_cast<TCommonItem*>(index.data(TreeObjectRole).value<void*>());
}

QStandardItem* TDevTreeOperator::ItemOf(const TCommonItem* object) const
{
    // Found by path, not by address: after a reload a new object finds the item of its
    // predecessor. Callers therefore also compare ObjectOf(item) with the object. The path is read
    // from the object, which must still exist.
    return object ? m_items.value(object->StructPath()) : nullptr;
}

bool TDevTreeOperator::Wanted(const TDevice* d) const { return !m_settings.OnlyCheckedDevices || d->Checked(); }
// Looks at all logs, not only the checked ones: a group with three unchecked logs keeps its item,
// with nothing below it, in a tree that shows checked logs only.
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
    // Entered in the map before the item is in the model. This lets the AddOrUpdate methods find a
    // parent through ItemOf while that parent is still being filled.
    m_items.insert(path, item);
    return item;
}

void TDevTreeOperator::InsertSorted(QStandardItem* parent, QStandardItem* item)
{
    // After the last sibling that sorts before it, or first. Siblings are kept in order, so
    // the place is found by halving (a group's logs arrive in either order).
    const double sortKey = item->data(TreeSortRole).toDouble();
    // With keys 1, 3, 5 and a new key 4, the middle row 1 (3) moves lo to 2, then row 2 (5) moves
    // hi to 2, and the item goes in at row 2. Among equal keys the new item comes first.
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
    // Top-level items report no parent, although they are rows of the invisible root, so the root
    // is compared as null. Without this each device would look moved and be rebuilt with its whole
    // subtree.
    if (item && item->parent() != (parent == m_model->invisibleRootItem() ? nullptr : parent)) {
        RemoveItem(item);  // the object moved to another parent
        item = nullptr;
    }
    *created = item == nullptr;
    if (item) {
        // A reused item gets the new object's pointer but keeps its row, sort key and children.
        item->setData(QVariant::fromValue(static_cast<void*>(object)), TreeObjectRole);
        return item;
    }
    item = NewItem(object, level, path, sortKey);
    InsertSorted(parent, item);
    return item;
}

void TDevTreeOperator::ForgetSubtree(QStandardItem* item)
{
    // Works from the path stored in the item and not from the object, which may already be freed.
    m_items.remove(item->data(TreePathRole).toString());
    for (int i = 0; i < item->rowCount(); ++i)
        ForgetSubtree(item->child(i));
}

void TDevTreeOperator::RemoveItem(QStandardItem* item)
{
    if (!item)
        return;
    // The map has to be cleared of the subtree first, since removeRow deletes the items and would
    // leave dangling pointers in it. After this call the caller's item pointer is invalid too.
    // Null is accepted, so lookups can be passed in unchecked.
    ForgetSubtree(item);
    QStandardItem* parent = item->parent() ? item->parent() : m_model->invisibleRootItem();
    parent->removeRow(item->row());
}

// Copies the object's present state into its item. The level chooses the cast, so it must match
// the object's real type: 0 device, 1 group, 2 log, and channel for the rest. While m_rendering is
// set, OnCheck ignores changes, so a state copied from the object is not written back to it.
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
    // Written even when empty: this removes the grey of a device that has received logs since, and
    // the delegate then uses the palette's text colour.
    item->setData(fg, Qt::ForegroundRole);
    m_rendering = false;
    // New devices and groups are rendered before they are inserted into the model, so a slot may
    // find an item here that the view does not show yet.
    emit ItemRendered(object);
}

void TDevTreeOperator::Rebuild(int mode)
{
    TUpdateBlock block(m_tree);
    // Mode 1 redraws the log items in place and neither adds nor removes any, so every object
    // behind them must still exist. Mode 0 empties the tree and builds it anew; other values keep
    // what is still valid and update the rest.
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
        // The rows are already deleted, so the map holds dangling pointers until it is cleared;
        // AddDevices looks items up in it next.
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
        // Backwards, so removing a row does not shift those still to be visited. A removed item
        // takes its children along, so the walk only goes down into items that stay.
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
    // Skipped only if the item already belongs to this very object and nothing changed at the
    // depth asked for. A reloaded object with the same path fails the pointer test and is
    // rendered.
    if (existing && ObjectOf(existing) == device && !device->IsModified(withChildren))
        return;
    if (!existing) {
        // A new device item is filled before it enters the model: the view hears of it once.
        QStandardItem* item = NewItem(device, 0, path, device->DevID());
        Render(item, device, 0);
        // The groups are attached although the device item is not in the model yet:
        // AddOrUpdateGroup finds it through the map.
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
    // Groups are compared by address, so the item of a group that was replaced by a new object is
    // removed here and built again below, even if the path is the same.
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
    // A group enters only below a device that has an item; if the device is filtered out there is
    // nothing to attach to.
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
            // Logs are sorted newest first. If the list runs from old to new, walking it from the
            // end makes each log the last row, which InsertSorted handles with a single
            // comparison.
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
    // Unwanted logs are left out of the set, so unchecking a log removes its item on the next
    // update of the group.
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
    // Placed after the early returns, so progress is reported only for logs that are really
    // rendered.
    if (m_progress)
        m_progress(m_tree, log);
    bool created = false;
    // The negated time puts the newest log first: -45001.5 sorts before -45000.5.
    QStandardItem* item = Place(parent, log, 2, path, -log->CreatedLogTime(), &created);
    Render(item, log, 2);
    if (withChildren)
        UpdateLogChildren(log, item);
}

void TDevTreeOperator::UpdateLogChildren(TGroupLog* log, QStandardItem* item)
{
    // Without channel items a log has no children, so there is nothing to compare.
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
    // The log is reached through the channel's owner, and either link may be null; such a channel
    // has no place in the tree.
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
    // Sorted by position in the owner's list, not by the channel number shown in the caption.
    QStandardItem* item = Place(parent, channel, 3, path, channel->Owner()->IndexOf(channel), &created);
    Render(item, channel, 3);
}

// Unlike the AddOrUpdate methods this renders an existing item without asking whether the object
// was modified. The real type is found by dynamic_cast, since callers pass the common base.
void TDevTreeOperator::Refresh(TCommonItem* object, bool withChildren)
{
    if (!object)
        return;
    TUpdateBlock block(m_tree);
    QStandardItem* item = ItemOf(object);
    if (auto* d = dynamic_cast<TDevice*>(object)) {
        // AddOrUpdateDevice handles both cases: it adds a wanted device that has no item and
        // removes the item of one no longer wanted.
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
                    // Rendered here because AddOrUpdateGroup returns early for an unmodified
                    // group. The pointer test leaves an item that still belongs to another object
                    // to the call below.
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

// ItemOf reads the path from the object, so this must be called before the device is freed. A
// device without an item is ignored.
void TDevTreeOperator::RemoveDevice(TDevice* device) { RemoveItem(ItemOf(device)); }
void TDevTreeOperator::RemoveLog(TGroupLog* log) { RemoveItem(ItemOf(log)); }

bool TDevTreeOperator::SelectItem(const TCommonItem* object)
{
    QStandardItem* item = ItemOf(object);
    if (!item)
        return false;
    const QModelIndex index = item->index();
    // All ancestors are opened first, since a row below a collapsed parent could not be seen after
    // scrolling.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_tree->setFocus();
    return true;
}

int TDevTreeOperator::FilterLogs(const QString& text, TDateTime startTime, TDateTime endTime)
{
    // Empty text and a time of 0 each mean no limit. The result is the number of logs that pass,
    // whether their parents are expanded or not.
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
    // Remembers that rows may be hidden, so the first call without a filter still runs through the
    // tree to show them again; later ones take the short way above.
    m_filterHid = active;
    TUpdateBlock block(m_tree);
    const QRegularExpression re(text, QRegularExpression::CaseInsensitiveOption);
    // A text that is not a valid expression, such as a lone "(" while typing, does not exclude any
    // log; the time limits still apply.
    const bool textOk = !text.isEmpty() && re.isValid();
    int shown = 0;
    for (int d = 0; d < m_model->rowCount(); ++d) {
        QStandardItem* di = m_model->item(d);
        // Without a filter empty devices and groups stay visible; with one, a parent is shown only
        // if a log below it passes.
        bool deviceShown = !active;
        for (int g = 0; g < di->rowCount(); ++g) {
            QStandardItem* gi = di->child(g);
            bool groupShown = !active;
            for (int l = 0; l < gi->rowCount(); ++l) {
                QStandardItem* li = gi->child(l);
                const auto* log = static_cast<const TGroupLog*>(ObjectOf(li));
                bool pass = true;
                if (active) {
                    // Keeps logs that overlap the period. For 100 to 200, a log from 90 to 110
                    // passes and one from 50 to 99 does not. An unfinished log has no end to
                    // compare, so one begun at 50 passes too.
                    if (endTime != 0 && log->CreatedLogTime() > endTime)
                        pass = false;
                    else if (startTime != 0 && log->LogFinished() && log->FinishedLogTime() < startTime)
                        pass = false;
                    else if (textOk && !re.match(log->LogDesc()).hasMatch())
                        pass = false;
                }
                m_tree->setRowHidden(l, gi->index(), !pass);
                // Channel rows are hidden for as long as a filter is active, also below logs that
                // pass, and come back with the first call without one.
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
    // The level stored by NewItem tells the type, so the casts here need no run-time check and
    // must stay in step with Render.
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
    // Only devices and logs carry a check mark; changes to other levels end here without a signal.
    // The object is updated before the signal, so slots read the new state from it.
    const int level = item->data(TreeLevelRole).toInt();
    if (level == 0)
        static_cast<TDevice*>(obj)->SetChecked(checked);
    else if (level == 2)
        static_cast<TGroupLog*>(obj)->SetChecked(checked);
    else
        return;
    emit CheckChanged(obj);
}

// --- reference tree --------------------------------------------------------------------
TRefTreeOperator::TRefTreeOperator(QTreeView* tree, QObject* parent)
    : QObject(parent), m_tree(tree), m_model(new TTreeModel(this))
{
    m_model->setColumnCount(1);
    m_model->SetHintProvider([this](const QStandardItem* item) {
        // The entry is looked up when the hint is asked for, so the text follows the latest
        // Rebuild and no pointer into the list is kept.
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
    // As in the device tree, the view is detached before the model goes, and only if it still
    // shows this one.
    if (m_tree && m_tree->model() == m_model)
        m_tree->setModel(nullptr);
}

const TRefTreeEntry* TRefTreeOperator::EntryOf(const QStandardItem* item) const
{
    if (!item)
        return nullptr;
    // The file name identifies an entry. The pointer returned leads into m_refs and is valid only
    // until the next Rebuild replaces the list.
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
    // Mode 0 starts from an empty tree. Otherwise rows whose file is still listed stay, so
    // selection and scroll position can survive the update.
    if (mode == 0) {
        m_model->removeRows(0, m_model->rowCount());
        m_items.clear();
    } else {
        QSet<QString> files;
        for (const TRefTreeEntry& e : refs)
            files.insert(e.FileName);
        // From the end, so removing a row leaves the numbers of the rows still to be checked
        // unchanged.
        for (int i = m_model->rowCount() - 1; i >= 0; --i) {
            const QString f = m_model->item(i)->data(TreePathRole).toString();
            if (!files.contains(f)) {
                m_items.remove(f);
                m_model->removeRow(i);
            }
        }
    }
    for (const TRefTreeEntry& e : m_refs) {
        // If two entries have the same file name, the second finds the item of the first and
        // overwrites its text; there is one row per file.
        QStandardItem* item = m_items.value(e.FileName);
        if (!item) {
            item = new QStandardItem;
            item->setEditable(false);
            item->setData(e.FileName, TreePathRole);
            item->setData(0, TreeLevelRole);
            item->setData(e.ID, TreeSortRole);
            // Searched from the end for the last smaller ID: with 1, 3, 7 and a new 5, the 3 in
            // row 1 gives row 2. If none is smaller, the item goes to row 0. Rising IDs need one
            // comparison each.
            int row = 0;
            for (int i = m_model->rowCount() - 1; i >= 0; --i)
                if (m_model->item(i)->data(TreeSortRole).toInt() < e.ID) {
                    row = i + 1;
                    break;
                }
            m_model->insertRow(row, item);
            m_items.insert(e.FileName, item);
        }
        // This role holds the ID here, not an object pointer as in the device tree, so ObjectOf
        // must not be used on these items.
        item->setData(e.ID, TreeObjectRole);
        // Done for kept rows too, so changed names, times or language show up without a full
        // rebuild.
        item->setText(RefCaption(e, m_lang));
        item->setIcon(TreeImage(7));
        item->setForeground(QBrush(kPurple));
    }
}

// The program-wide holders of the device list and its two trees, and of the reference list
// and its tree.
#include "ui/trees/TreeOperatorU.h"
#include <QEvent>
#include <QTreeView>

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

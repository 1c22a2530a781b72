#pragma once
#include "config/DevConfLst.h"
#include "core/DateTimeU.h"
#include <QHash>
#include <QIcon>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <functional>
#include <memory>

class QTreeView;
class IAutoDownloadList;

// The device, log and reference trees: Qt item models whose items refer to configuration
// objects, captions rendered as small HTML texts (THtmlItemDelegate), items added, re-rendered
// and pruned only for changed objects and kept in a fixed order.
//
// Thread: main thread only. An operator owns its model and delegate; the tree view and the
// configuration objects are only referred to (the view and the device list outlive it).

// --- Item texts -------------------------------------------------------------------------
// The size attribute of the small texts: empty for the "zh" user-interface language.
QString TreeSmallSizeAttr(const QString& lang);

QString DeviceCaption(const TDevice* device);
QString GroupCaption(const TGroup* group);
QString ChannelCaption(const TChannel* channel);
QString LogCaption(const TGroupLog* log, const QString& lang);
bool LogHasSamples(const TGroupLog* log);

// nextDownload: the next planned automatic download (0: none planned yet).
QString DeviceHint(const TDevice* device, TDateTime nextDownload);
QString GroupHint(const TGroup* group);
QString LogHint(const TGroupLog* log);
QString ChannelHint(const TChannel* channel);

// A saved reference as the reference tree shows it (filled from the reference list).
struct TRefTreeEntry {
    int ID = 0;
    QString FileName;
    QString Name;
    QString Description;
    TDateTime CreationTime = 0;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
};
QString RefTitle(const TRefTreeEntry& ref);
QString RefCaption(const TRefTreeEntry& ref, const QString& lang);
QString RefHint(const TRefTreeEntry& ref, const QString& lang);

// The pictures of the device image list: 0..3 device by state (no data/data, network
// off/on), 4 group, 5 log with samples, 6 channel, 7 reference, 8 log without samples.
QIcon TreeImage(int index);

// Item data roles of the tree models.
enum TTreeRole {
    TreeObjectRole = Qt::UserRole + 1,  // the configuration object (TCommonItem*) or reference ID
    TreeLevelRole,                      // 0 device, 1 group, 2 log, 3 channel; 0 for references
    TreePathRole,                       // the object's identity path (StructPath or file name)
    TreeSortRole,                       // the sort key among siblings (ascending)
};

// A standard item model that builds item hints when the view asks for them and reports
// check-box changes to its owner.
class TTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    using THintFn = std::function<QString(const QStandardItem* item)>;
    using TCheckFn = std::function<void(QStandardItem* item, bool checked)>;

    explicit TTreeModel(QObject* parent = nullptr) : QStandardItemModel(parent) {}
    void SetHintProvider(THintFn fn) { m_hint = std::move(fn); }
    void SetCheckHandler(TCheckFn fn) { m_check = std::move(fn); }

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    THintFn m_hint;
    TCheckFn m_check;
};

// What a device tree shows.
struct TDevTreeSettings {
    bool Hints = false;         // item hints built on demand
    bool OnlyCheckedDevices = false;
    bool OnlyCheckedLogs = false;
    bool Channels = false;      // channel items under the logs
    bool CheckBoxes = false;    // check boxes bound to Checked on device and log items
};

using TTreeProgressFn = std::function<void(const QTreeView* tree, TGroupLog* log)>;

// ---------------------------------------------------------------------------------------
class TDevTreeOperator : public QObject {
    Q_OBJECT
public:
    // The log tree of the report page and the device tree of the device settings page.
    static TDevTreeSettings LogTreeSettings();
    static TDevTreeSettings DeviceTreeSettings();

    // tree: the view (not owned); devices: the list shown (not owned).
    TDevTreeOperator(QTreeView* tree, TDevices* devices, const TDevTreeSettings& settings,
                     QObject* parent = nullptr);
    ~TDevTreeOperator() override;

    QTreeView* Tree() const { return m_tree; }
    TTreeModel* Model() const { return m_model; }
    const TDevTreeSettings& Settings() const { return m_settings; }

    // The language of the small-text size rule ("zh": no size attribute).
    void SetLang(const QString& lang) { m_lang = lang; }
    // Called with the tree and the log before each log item is rendered (start-up progress).
    void SetProgressCallback(TTreeProgressFn fn) { m_progress = std::move(fn); }
    // The next planned download of a device for its hint (default: none planned).
    void SetNextDownloadProvider(std::function<TDateTime(const TDevice*)> fn) { m_nextDownload = std::move(fn); }

    // Mode 0: clear and add every device; 1: re-render every log item; 2: prune items whose
    // objects left the lists (and, in the log tree, of unchecked devices and logs), then add or
    // re-render the changed devices. One tree update.
    void Rebuild(int mode);
    void AddOrUpdateDevice(TDevice* device, bool withChildren);
    void AddOrUpdateGroup(TGroup* group, bool withChildren);
    void AddOrUpdateLog(TGroupLog* log, bool withChildren);
    void AddOrUpdateChannel(TChannel* channel);
    // Re-renders the item of an object (with its children when asked) even when unchanged.
    void Refresh(TCommonItem* object, bool withChildren);
    void RemoveDevice(TDevice* device);
    void RemoveLog(TGroupLog* log);
    // Selects, focuses and expands the path to the object's item; false when it has none.
    bool SelectItem(const TCommonItem* object);
    // Shows the logs that pass the criteria (empty text, 0 times: inactive); returns the
    // number of logs shown (every log when no criterion is active).
    int FilterLogs(const QString& text, TDateTime startTime, TDateTime endTime);

    QStandardItem* ItemOf(const TCommonItem* object) const;
    QStandardItem* ItemByPath(const QString& path) const { return m_items.value(path); }
    static TCommonItem* ObjectOf(const QStandardItem* item);
    static TCommonItem* ObjectOf(const QModelIndex& index);
    // How many item renders the operator did (tests and benchmarks watch the work done).
    quint64 RenderCount() const { return m_renders; }

signals:
    // A check box of a device or log item was changed by the user (already stored in Checked).
    void CheckChanged(TCommonItem* object);
    // An item was rendered (its caption, image and colour set).
    void ItemRendered(TCommonItem* object);

private:
    void AddDevices();
    bool Wanted(const TDevice* d) const;
    bool Wanted(const TGroup* g) const;
    bool Wanted(const TGroupLog* l) const;
    QStandardItem* NewItem(TCommonItem* object, int level, const QString& path, double sortKey);
    void InsertSorted(QStandardItem* parent, QStandardItem* item);
    QStandardItem* Place(QStandardItem* parent, TCommonItem* object, int level, const QString& path,
                         double sortKey, bool* created);
    void RemoveItem(QStandardItem* item);
    void ForgetSubtree(QStandardItem* item);
    void Render(QStandardItem* item, TCommonItem* object, int level);
    void Prune();
    QString HintOf(const QStandardItem* item) const;
    void OnCheck(QStandardItem* item, bool checked);
    void UpdateLogChildren(TGroupLog* log, QStandardItem* logItem);

    QTreeView* m_tree;
    TDevices* m_devices;
    TDevTreeSettings m_settings;
    TTreeModel* m_model;
    QString m_lang = QStringLiteral("en");
    TTreeProgressFn m_progress;
    std::function<TDateTime(const TDevice*)> m_nextDownload;
    QHash<QString, QStandardItem*> m_items;  // by identity path
    quint64 m_renders = 0;
    bool m_rendering = false;  // check states set by a render are not user changes
    bool m_filterHid = false;  // the last FilterLogs was active and may have hidden rows
};

// ---------------------------------------------------------------------------------------
// The program-wide holder of the device list and the two device tree operators.
class TVisDevLists : public QObject {
    Q_OBJECT
public:
    // devices, trees: not owned.
    TVisDevLists(TDevices* devices, QTreeView* treeDevDevices, QTreeView* treeRepDevices,
                 QObject* parent = nullptr);
    ~TVisDevLists() override;

    TDevices* Devices() const { return m_devices; }
    TDevTreeOperator* RepOperator() const { return m_rep.get(); }
    // The device settings tree; builds it first when its building was deferred.
    TDevTreeOperator* DevOperator() const;

    // Deferred: the device settings tree is built only when its view is first shown or its
    // operator is first asked for; rebuilds and refreshes before that only mark it for that
    // whole build, so nothing it would have shown is missed. Start-up builds one tree, not two.
    void SetDevTreeDeferred(bool deferred);
    bool DevTreePending() const { return m_devPending; }

    void SetLang(const QString& lang);
    // Progress for both operators and for the device list's loads (empty: none).
    void SetProgressCallback(TTreeProgressFn treeProgress, TLogDetailsHandler loadProgress);
    // Run after tree rebuilds and device refreshes: the current-measurement pages follow.
    void SetAfterRebuild(std::function<void()> fn) { m_afterRebuild = std::move(fn); }

    int LoadDevices(int perGroupLimit);
    void RebuildTrees(int mode);
    void RefreshDevice(TDevice* device, bool withChildren);
    void RefreshGroup(TGroup* group);
    void RefreshLog(TGroupLog* log);
    void RefreshChannel(TChannel* channel);
    void AddDevice(TDevice* device);
    void RemoveDevice(TDevice* device);
    void RemoveLog(TGroupLog* log);
    // Loads a log's configuration and part bounds when forced or not loaded yet, and
    // re-renders its items; false when nothing was loaded (a failed log keeps its grey item).
    bool LoadLogDetails(TGroupLog* log, bool force);

signals:
    void CheckChanged(TCommonItem* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AfterRebuild();
    // The device settings tree is to be touched now (false: deferred and not built yet).
    bool DevLive() const;
    void BuildDevTree() const;
    TDevices* m_devices;
    std::unique_ptr<TDevTreeOperator> m_dev, m_rep;
    bool m_devDeferred = false;
    mutable bool m_devPending = false;  // deferred and not built yet
    std::function<void()> m_afterRebuild;
};

// ---------------------------------------------------------------------------------------
// The reference tree: one item per saved reference, by ascending ID, found by file name.
class TRefTreeOperator : public QObject {
    Q_OBJECT
public:
    explicit TRefTreeOperator(QTreeView* tree, QObject* parent = nullptr);
    ~TRefTreeOperator() override;

    TTreeModel* Model() const { return m_model; }
    void SetLang(const QString& lang) { m_lang = lang; }
    // Mode 0 clears and adds all; any other mode prunes items whose reference left the list.
    // Then every reference gets its item added or re-rendered. One tree update.
    void Rebuild(int mode, const QList<TRefTreeEntry>& refs);
    QStandardItem* ItemByFile(const QString& fileName) const { return m_items.value(fileName); }
    const TRefTreeEntry* EntryOf(const QStandardItem* item) const;

private:
    QTreeView* m_tree;
    TTreeModel* m_model;
    QString m_lang = QStringLiteral("en");
    QHash<QString, QStandardItem*> m_items;
    QList<TRefTreeEntry> m_refs;
};

// The program-wide holder of the reference list and its tree. The list comes from a source
// (the references once they are loaded); without one the list is empty.
class TVisRefLists : public QObject {
    Q_OBJECT
public:
    using TSource = std::function<QList<TRefTreeEntry>()>;
    TVisRefLists(QTreeView* treeRepRefs, QObject* parent = nullptr);
    ~TVisRefLists() override;

    TRefTreeOperator* Operator() const { return m_op.get(); }
    void SetSource(TSource source) { m_source = std::move(source); }
    // Hooks run before the list is read: registering stray reference files, reading the list.
    void SetLoaders(std::function<void()> registerStray, std::function<void()> loadList);
    bool HasSource() const { return static_cast<bool>(m_source); }

    void RegisterStrayRefFiles();
    void LoadReferenceList();
    void RebuildRefTree(int mode);

private:
    std::unique_ptr<TRefTreeOperator> m_op;
    TSource m_source;
    std::function<void()> m_registerStray, m_loadList;
};

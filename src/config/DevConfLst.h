#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The configuration model: devices > groups > logs > (parts, channels, group settings).
//
// Every node derives from TCommonItem and every list from TCommonItemList. Setters store a
// value and mark the item modified only when the value changes; loaders find or create items
// by key, set their values and drop what the source no longer has, so the trees refresh only
// marked items. StructPath (serial > group number > log name > channel number) finds an item
// again across reloads.
//
// Thread: the model is built and changed on the main thread. Download and current-reading
// threads work on copies of devices (TCommonDevice::Assign); they never change the tree.
// Ownership: every list owns its items, except TDevices, which keeps the devices it drops
// alive (see TDevices) because downloads and tree nodes may still refer to them.

class IAutoDownloadList;
class TMainDBManager;
class TCommonItemList;
class TDevices;
class TDevice;
class TGroups;
class TGroup;
class TGroupLogs;
class TGroupLog;
class TChannels;
class TParts;
class TGroupSettingsLst;

// Colours are 0x00BBGGRR; this value means "no colour".
constexpr quint32 clNoColor = 0x1FFFFFFF;

// A serial number or other outside text may become a folder name only when it is one plain
// folder name: not empty, not "." or "..", no path separators, drive colons or characters
// file names cannot hold.
bool IsPlainFolderName(const QString& name);
// "g<group>_yyyy_mm_dd_hh_nn_ss"
bool IsLogNameForm(const QString& name);

// ---------------------------------------------------------------------------------------
class TCommonItem {
public:
    TCommonItem() = default;
    virtual ~TCommonItem() = default;
    TCommonItem(const TCommonItem&) = delete;
    TCommonItem& operator=(const TCommonItem&) = delete;

    bool Modified() const { return m_modified; }
    void MarkModified() { m_modified = true; }
    void ResetModified(bool deep);
    bool IsModified(bool deep) const;

    virtual void ResetChildren(bool /*deep*/) {}
    virtual bool ChildrenModified(bool /*deep*/) const { return false; }
    virtual QString StructPath() const { return QString(); }

protected:
    // Store and mark only on change.
    template <class T, class U>
    void SetProp(T& field, const U& value)
    {
        if (!(field == value)) {
            field = value;
            MarkModified();
        }
    }

private:
    bool m_modified = true;  // a new item is modified
};

// ---------------------------------------------------------------------------------------
class TCommonItemList {
public:
    // ownsItems: removing or deleting an item destroys it; such a list starts modified.
    explicit TCommonItemList(bool ownsItems = true);
    virtual ~TCommonItemList();
    TCommonItemList(const TCommonItemList&) = delete;
    TCommonItemList& operator=(const TCommonItemList&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    TCommonItem* Item(int i) const { return m_items.at(static_cast<size_t>(i)); }
    int IndexOf(const TCommonItem* item) const;
    void Add(TCommonItem* item);      // append; marks the list
    void Remove(TCommonItem* item);   // destroys it when the list owns items; marks the list
    void Delete(int index);
    void Clear();                     // removes every item (marks the list when it had any)

    bool Modified() const { return m_modified; }
    bool Pending() const { return m_pending; }
    bool Locked() const { return m_locked; }
    void MarkModified();
    void ResetModified(bool deep);
    bool IsModified(bool deep) const;
    void SetLocked(bool value);
    void Commit();

    // Deletes, from the last item to the first, every item whose key text is not in keys.
    void DeleteMissing(const QStringList& keys);

protected:
    virtual QString KeyText(const TCommonItem* item) const = 0;
    // Called for an item that leaves the list (before it is destroyed or kept aside).
    virtual void Release(TCommonItem* item);

    std::vector<TCommonItem*> m_items;
    bool m_owns;

private:
    bool m_modified;
    bool m_pending = false;
    bool m_locked = false;
};

// Typed access over TCommonItemList.
template <class T>
class TItemList : public TCommonItemList {
public:
    using TCommonItemList::TCommonItemList;
    T* Items(int i) const { return static_cast<T*>(Item(i)); }
    T* First() const { return m_items.empty() ? nullptr : static_cast<T*>(m_items.front()); }
    T* Last() const { return m_items.empty() ? nullptr : static_cast<T*>(m_items.back()); }
    // Range-for support.
    struct Iter {
        std::vector<TCommonItem*>::const_iterator it;
        T* operator*() const { return static_cast<T*>(*it); }
        Iter& operator++() { ++it; return *this; }
        bool operator!=(const Iter& o) const { return it != o.it; }
    };
    Iter begin() const { return {m_items.begin()}; }
    Iter end() const { return {m_items.end()}; }
};

// Who asks for a log's details (the splash chooses its status text by it).
struct TDetailsSender {
    enum Kind { GroupList, TreeControl, Other };
    Kind kind = Other;
    QString name;  // the tree control's name
};
using TLogDetailsHandler = std::function<void(const TDetailsSender& sender, TGroupLog* log)>;

// ---------------------------------------------------------------------------------------
class TCommonDevice : public TCommonItem {
public:
    enum Flag { SchedulingReady = 1 };

    int MBID() const { return m_MBID; }
    int DevID() const { return m_devID; }
    int MBAddr() const { return m_MBAddr; }
    TDateTime AddTime() const { return m_addTime; }
    QString SerialNo() const { return m_serialNo; }
    QString Name() const { return m_name; }
    bool NetSrvAct() const { return m_netSrvAct; }
    bool NetAutoLDL() const { return m_netAutoLDL; }
    bool NetCMAct() const { return m_netCMAct; }
    bool NetAskDomain() const { return m_netAskDomain; }
    QString NetDomain() const { return m_netDomain; }
    QString NetIP() const { return m_netIP; }
    int NetPort() const { return m_netPort; }
    QString ProposedName() const { return m_proposedName; }
    QString DeviceDomain() const { return m_deviceDomain; }
    QString DeviceIP() const { return m_deviceIP; }
    int DevicePort() const { return m_devicePort; }
    bool Checked() const { return m_checked; }
    bool HasLogs() const { return m_hasLogs; }
    bool Downloading() const { return m_downloading; }
    TDateTime LastDLTime() const { return m_lastDLTime; }
    QString NetDLPlan() const { return m_netDLPlan; }
    int Flags() const { return m_flags; }

    void SetMBID(int v) { SetProp(m_MBID, v); }
    void SetDevID(int v) { SetProp(m_devID, v); }
    void SetMBAddr(int v) { SetProp(m_MBAddr, v); }
    void SetAddTime(TDateTime v) { SetProp(m_addTime, v); }
    void SetName(const QString& v) { SetProp(m_name, v); }
    void SetNetSrvAct(bool v) { SetProp(m_netSrvAct, v); }
    void SetNetAutoLDL(bool v) { SetProp(m_netAutoLDL, v); }
    void SetNetCMAct(bool v) { SetProp(m_netCMAct, v); }
    void SetNetAskDomain(bool v) { SetProp(m_netAskDomain, v); }
    void SetNetDomain(const QString& v) { SetProp(m_netDomain, v); }
    void SetNetIP(const QString& v) { SetProp(m_netIP, v); }
    void SetNetPort(int v) { SetProp(m_netPort, v); }
    void SetChecked(bool v) { SetProp(m_checked, v); }
    void SetHasLogs(bool v) { SetProp(m_hasLogs, v); }
    void SetDownloading(bool v) { SetProp(m_downloading, v); }
    void SetLastDLTime(TDateTime v) { SetProp(m_lastDLTime, v); }
    void SetNetDLPlan(const QString& v) { SetProp(m_netDLPlan, v); }
    void AddFlag(Flag f) { m_flags |= f; }
    bool HasFlag(Flag f) const { return (m_flags & f) != 0; }

    virtual void SetSerialNo(const QString& serial) { SetProp(m_serialNo, serial); }
    virtual void UpdateSchedule() = 0;

    // NetDomain when NetAskDomain, else NetIP.
    QString GetAddress() const { return m_netAskDomain ? m_netDomain : m_netIP; }
    // The next firing of NetDLPlan from now (false for an empty plan), as the trees show it.
    bool NextPlannedDownload(TDateTime& time, QString& text) const;
    // 3 logs and network, 2 logs only, 1 network only, 0 neither.
    int StateIndex() const;
    // Copies the fields downloads and current readings need (SerialNo through SetSerialNo).
    virtual void Assign(const TCommonDevice* other);

protected:
    friend class TDevice;
    friend class TDevices;
    int m_MBID = 0;
    int m_devID = 0;
    int m_MBAddr = 0;
    TDateTime m_addTime = 0;
    QString m_serialNo;
    QString m_name;
    bool m_netSrvAct = false;
    bool m_netAutoLDL = false;
    bool m_netCMAct = true;
    bool m_netAskDomain = false;
    QString m_netDomain;
    QString m_netIP;
    int m_netPort = 0;
    QString m_proposedName;
    QString m_deviceDomain;
    QString m_deviceIP;
    int m_devicePort = 0;
    bool m_checked = false;
    bool m_hasLogs = false;
    bool m_downloading = false;
    TDateTime m_lastDLTime = 0;
    QString m_netDLPlan = QStringLiteral("0 0 12 * * 5 *");
    int m_flags = 0;
};

// ---------------------------------------------------------------------------------------
class TDevice : public TCommonDevice {
public:
    // dir: the device folder; owner may be null.
    TDevice(const QString& dir, TDevices* owner);
    ~TDevice() override;

    TDevices* Owner() const { return m_owner; }
    TGroups* Groups() const { return m_groups.get(); }
    QString DeviceDir() const;

    // Re-registers the plan event under the new serial, stores it and moves the folder (and
    // the folders of groups and logs) to <BasesDir>/<serial>; the folder on disk is not renamed.
    void SetSerialNo(const QString& serial) override;
    void UpdateSchedule() override;
    void Assign(const TCommonDevice* other) override;

    // First value of a property of <folder>/main_log.db (dev_settings winning); empty when none.
    QString ReadDeviceProperty(const QString& name, const QString& folder);
    // Reads serial_no, eth_domain, eth_ip, eth_port of <folder>/main_log.db; sets ProposedName.
    void ReadIdentity(const QString& folder);

    qint64 DiskSize() const;
    QString StructPath() const override { return m_serialNo; }
    void ResetChildren(bool deep) override;
    bool ChildrenModified(bool deep) const override;

    TLogDetailsHandler OnBeforeGetLogDetails, OnAfterGetLogDetails;  // normally empty
    // Own handler, else the owner's, else none.
    TLogDetailsHandler BeforeDetailsHandler() const;
    TLogDetailsHandler AfterDetailsHandler() const;

private:
    TDevices* m_owner;
    std::unique_ptr<TGroups> m_groups;
};

// ---------------------------------------------------------------------------------------
// The root of the model. Dropped devices are kept (not destroyed) until the list itself is
// destroyed, since downloads and tree nodes may still refer to them.
class TDevices : public TItemList<TDevice> {
public:
    // autoDownloadList: the plan event list (not owned; may be null).
    TDevices(const QString& basesDir, IAutoDownloadList* autoDownloadList = nullptr);
    ~TDevices() override;

    const QString& BasesDir() const { return m_basesDir; }
    IAutoDownloadList* AutoDownloadList() const { return m_autoDownloadList; }
    void SetAutoDownloadList(IAutoDownloadList* list) { m_autoDownloadList = list; }

    TDevice* FindBySerial(const QString& serial) const;
    TDevice* FindOrCreate(const QString& serial, bool* created = nullptr);
    // 0 loaded; 1 the data folder cannot be created (reported through UserPrompt()).
    int LoadFromMainDB(int perGroupLimit);
    // 1 without a device; otherwise reloads its groups, sets HasLogs, 0.
    int ReloadDevice(TDevice* device, int perGroupLimit);
    void MarkAllSchedulingReady();
    bool AnyDownloading() const;
    bool HasUncachedCheckedLogs() const;

    TLogDetailsHandler OnBeforeGetLogDetails, OnAfterGetLogDetails;

protected:
    QString KeyText(const TCommonItem* item) const override;
    void Release(TCommonItem* item) override;

private:
    QString m_basesDir;
    IAutoDownloadList* m_autoDownloadList;
    std::vector<std::unique_ptr<TDevice>> m_dropped;
};

// ---------------------------------------------------------------------------------------
enum TLogMode { lmUnactive = 0, lmAlways = 1, lmFromChannel = 2 };
enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

class TGroupSettings : public TCommonItem {
public:
    QString Name() const { return m_name; }
    TDateTime StartDate() const { return m_startDate; }
    TDateTime EndDate() const { return m_endDate; }
    QString Desc() const { return m_desc; }
    double LogPeriod() const { return m_logPeriod; }
    TLogMode LogMode() const { return m_logMode; }
    double LogPeriodAlt() const { return m_logPeriodAlt; }
    int ChanBaseTrigger() const { return m_chanBaseTrigger; }
    int ChanAltTrigger() const { return m_chanAltTrigger; }
    int ChanCount() const { return m_chanCount; }
    bool LogFinished() const { return m_logFinished; }

    void SetName(const QString& v) { SetProp(m_name, v); }
    void SetStartDate(TDateTime v) { SetProp(m_startDate, v); }
    void SetEndDate(TDateTime v) { SetProp(m_endDate, v); }
    void SetDesc(const QString& v) { m_desc = v; }  // not marking
    void SetLogPeriod(double v) { SetProp(m_logPeriod, v); }
    void SetLogMode(TLogMode v) { SetProp(m_logMode, v); }
    void SetLogPeriodAlt(double v) { SetProp(m_logPeriodAlt, v); }
    void SetChanBaseTrigger(int v) { m_chanBaseTrigger = v; }  // not marking
    void SetChanAltTrigger(int v) { m_chanAltTrigger = v; }    // not marking
    void SetChanCount(int v) { SetProp(m_chanCount, v); }
    void SetLogFinished(bool v) { SetProp(m_logFinished, v); }

private:
    QString m_name;
    TDateTime m_startDate = 0;
    TDateTime m_endDate = 0;
    QString m_desc;
    double m_logPeriod = 0;
    TLogMode m_logMode = lmAlways;
    double m_logPeriodAlt = 0;
    int m_chanBaseTrigger = 1000;
    int m_chanAltTrigger = 1000;
    int m_chanCount = 0;
    bool m_logFinished = false;
};

class TGroupSettingsLst : public TItemList<TGroupSettings> {
public:
    TGroupSettings* FindByStart(TDateTime start) const;
    TGroupSettings* FindOrCreate(TDateTime start, bool* created = nullptr);

protected:
    QString KeyText(const TCommonItem* item) const override;
};

// ---------------------------------------------------------------------------------------
class TPartHeader : public TCommonItem {
public:
    int ID() const { return m_id; }
    int PartNumber() const { return m_partNumber; }
    TDateTime StartDate() const { return m_startDate; }
    TDateTime EndDate() const { return m_endDate; }
    void SetID(int v) { SetProp(m_id, v); }
    void SetPartNumber(int v) { SetProp(m_partNumber, v); }
    void SetStartDate(TDateTime v) { SetProp(m_startDate, v); }
    void SetEndDate(TDateTime v) { SetProp(m_endDate, v); }

private:
    int m_id = 0;
    int m_partNumber = 0;
    TDateTime m_startDate = 0;
    TDateTime m_endDate = 0;
};

class TPartInfo : public TPartHeader {
public:
    qint64 FirstID() const { return m_firstID; }
    qint64 LastID() const { return m_lastID; }
    TDateTime FirstTime() const { return m_firstTime; }
    TDateTime LastTime() const { return m_lastTime; }
    void SetFirstID(qint64 v) { SetProp(m_firstID, v); }
    void SetLastID(qint64 v) { SetProp(m_lastID, v); }
    void SetFirstTime(TDateTime v) { SetProp(m_firstTime, v); }
    void SetLastTime(TDateTime v) { SetProp(m_lastTime, v); }
    // LastID - FirstID + 1; 0 when LastID is 0.
    qint64 SampleCount() const { return m_lastID == 0 ? 0 : m_lastID - m_firstID + 1; }

private:
    qint64 m_firstID = 0;
    qint64 m_lastID = 0;
    TDateTime m_firstTime = 0;
    TDateTime m_lastTime = 0;
};

// Part headers as log_files lists them (ListPartHeaders); keyed by part number.
class TPartHeaders : public TItemList<TPartHeader> {
public:
    TPartHeader* Find(int partNumber) const;

protected:
    QString KeyText(const TCommonItem* item) const override;
};

class TParts : public TItemList<TPartInfo> {
public:
    TPartInfo* Find(int partNumber) const;
    // A new part is appended; callers that add parts keep the list in part-number order.
    TPartInfo* FindOrCreate(int partNumber, bool* created = nullptr);
    bool AllPartsLoaded = false;    // every part's bounds read (RefreshAllParts)
    bool OuterPartsLoaded = false;  // first and last part read (RefreshOuterParts)

protected:
    QString KeyText(const TCommonItem* item) const override;
};

// ---------------------------------------------------------------------------------------
// Mode < 0 asks for the channel's own mode (only through TCommonChannel::GetModeText).
QString GetModeText(int mode);

class TCommonChannel : public TCommonItem {
public:
    int ID() const { return m_id; }
    int SrcID() const { return m_srcID >= 0 ? m_srcID : m_id; }
    int StoredSrcID() const { return m_srcID; }
    int Num() const { return m_num; }
    QString Name() const;  // stored name, or "(Channel n)" while none was set
    int Mode() const { return m_mode; }
    QString ValueUnit() const { return m_valueUnit; }
    int Format() const { return m_format; }
    QString LabelON() const;
    QString LabelOFF() const;
    QString Precision() const { return m_precision; }
    double HiValue() const { return m_hiValue; }
    double LoValue() const { return m_loValue; }

    void SetID(int v) { SetProp(m_id, v); }
    void SetSrcID(int v) { SetProp(m_srcID, v); }
    void SetNum(int v) { SetProp(m_num, v); }
    void SetName(const QString& v);
    void SetMode(int v) { SetProp(m_mode, v); }
    void SetValueUnit(const QString& v) { SetProp(m_valueUnit, v); }
    void SetFormat(int v) { SetProp(m_format, v); }
    // A value starting with "@" keeps only what follows the first ';' ("@5;Open" -> "Open").
    void SetLabelON(const QString& v);
    void SetLabelOFF(const QString& v);
    void SetPrecision(const QString& v) { SetProp(m_precision, v); }
    void SetHiValue(double v) { SetProp(m_hiValue, v); }
    void SetLoValue(double v) { SetProp(m_loValue, v); }

    QString GetModeText(int mode = -1) const;
    virtual void Assign(const TCommonChannel* other);

protected:
    int m_id = -1;
    int m_srcID = -1;
    int m_num = 0;
    bool m_nameSet = false;
    QString m_name;
    int m_mode = -1;
    QString m_valueUnit;
    int m_format = 0;
    bool m_labelOnSet = false, m_labelOffSet = false;
    QString m_labelOn, m_labelOff;
    QString m_precision = QStringLiteral("0.000");
    double m_hiValue = 1.0;
    double m_loValue = 0.0;
};

class TChannel : public TCommonChannel {
public:
    // owner may be null; the default colour depends on the owner's count at creation.
    explicit TChannel(TChannels* owner = nullptr);

    TChannels* Owner() const { return m_owner; }
    QString Expression() const { return m_expression; }
    bool ChartManualRange() const { return m_chartManualRange; }
    double ChartMax() const { return m_chartMax; }
    double ChartMin() const { return m_chartMin; }
    quint32 ChartColor() const { return m_chartColor; }
    void SetExpression(const QString& v) { SetProp(m_expression, v); }
    void SetChartManualRange(bool v) { SetProp(m_chartManualRange, v); }
    void SetChartMax(double v) { SetProp(m_chartMax, v); }
    void SetChartMin(double v) { SetProp(m_chartMin, v); }
    void SetChartColor(quint32 v) { SetProp(m_chartColor, v); }

    void Assign(const TCommonChannel* other) override;
    // <log path>>num; "[ch-unknown]" without a list or a log.
    QString StructPath() const override;
    static quint32 DefaultColor(int index);  // palette entry index mod 6; random for -1

private:
    friend class TChannels;
    TChannels* m_owner;
    QString m_expression = QStringLiteral("1");
    bool m_chartManualRange = false;
    double m_chartMax;
    double m_chartMin;
    quint32 m_chartColor;
};

class TChannels : public TItemList<TChannel> {
public:
    explicit TChannels(TGroupLog* log = nullptr) : m_log(log) {}
    TGroupLog* Log() const { return m_log; }

    TChannel* FindByNum(int num) const;
    TChannel* FindOrCreate(int num, bool* created = nullptr);
    TChannel* FindByID(int id) const;
    int IndexOfSrcID(int id) const;
    // ids: channel IDs 0..255 to copy; empty means all. With renumber the copy's SrcID is the
    // source ID and its ID its new index.
    void AssignFrom(const TChannels* source, bool renumber, const std::set<int>& ids = {});
    // Same count and every ID found: assigns in place (false); otherwise AssignFrom all (true).
    bool SyncFrom(const TChannels* source);
    QString NumbersText() const;  // Num+1 of each channel joined with ", "

protected:
    QString KeyText(const TCommonItem* item) const override;

private:
    TGroupLog* m_log;
};

// ---------------------------------------------------------------------------------------
class TLogNameConverter {
public:
    explicit TLogNameConverter(const QString& logName) : m_name(logName) {}
    QString GroupNumText() const;
    QString DateText() const;  // yymmdd
    QString TimeText() const;  // hhnnss
    TDateTime ToDateTime() const;
    QString ShortName() const;  // GroupNumText + DateText + "/" + TimeText

private:
    QString m_name;
};

class TGroupLog : public TCommonItem {
public:
    // deviceDir: the device folder; group: the owning group (may be null).
    TGroupLog(const QString& deviceDir, TGroup* group);
    ~TGroupLog() override;

    QString StructPath() const override;
    QString DevLogConfDir() const { return m_devLogConfDir; }
    QString DeviceDir() const { return m_deviceDir; }
    void SetDeviceDir(const QString& dir);  // also moves DevLogConfDir; no marking
    int Num() const { return m_num; }
    QString LogName() const { return m_logName; }
    QString LogDesc() const { return m_logDesc.isEmpty() ? m_logDescBuffered : m_logDesc; }
    QString LogDescBuffered() const { return m_logDescBuffered; }
    TDateTime CreatedLogTime() const { return m_createdLogTime; }
    TDateTime FinishedLogTime() const { return m_finishedLogTime; }
    bool LogFinished() const { return m_logFinished; }
    double LogBreakTime() const { return m_logBreakTime; }
    bool CommonScale() const;  // the group's choice unless it is grayed
    bool GetLogCommonScale() const { return m_commonScale; }
    bool Checked() const { return m_checked; }
    double LogPeriod() const;
    double LogPeriodAlt() const;
    double LogMinPeriodFromData() const { return m_logMinPeriodFromData; }
    double LogMaxPeriodFromData() const { return m_logMaxPeriodFromData; }
    TDateTime StartLogTimeMeas() const;
    TDateTime EndLogTimeMeas() const;
    qint64 MeasCount() const;
    qint64 LogDiskSize() const;  // -1 when the folder does not exist
    TGroup* ParentGroup() const { return m_group; }
    QString ShortName() const { return TLogNameConverter(m_logName).ShortName(); }
    double GetLogMinPeriod() const;  // +inf when none is positive
    double GetLogMaxPeriod() const;  // -inf when none is positive

    void SetNum(int v) { SetProp(m_num, v); }
    void SetLogName(const QString& v);
    void SetLogDesc(const QString& v) { SetProp(m_logDesc, v); }
    void SetLogDescBuffered(const QString& v) { SetProp(m_logDescBuffered, v); }
    void SetCreatedLogTime(TDateTime v) { SetProp(m_createdLogTime, v); }
    void SetFinishedLogTime(TDateTime v) { SetProp(m_finishedLogTime, v); }
    void SetLogFinished(bool v) { SetProp(m_logFinished, v); }
    void SetLogBreakTime(double v) { SetProp(m_logBreakTime, v); }
    void SetCommonScale(bool v) { SetProp(m_commonScale, v); }
    void SetChecked(bool v) { SetProp(m_checked, v); }
    void SetLogMinPeriodFromData(double v) { SetProp(m_logMinPeriodFromData, v); }
    void SetLogMaxPeriodFromData(double v) { SetProp(m_logMaxPeriodFromData, v); }

    TParts* Parts() const { return m_parts.get(); }
    TChannels* Channels() const { return m_channels.get(); }
    TGroupSettingsLst* GroupSettings() const { return m_groupSettings.get(); }

    // 0 loaded; 1 no log.db; -1 log.db could not be opened (reported through UserPrompt()).
    int LoadDetails();
    // The same with a main-database manager shared by a whole load (null: no user edits applied).
    int LoadDetails(TMainDBManager* rows);
    // Writes LogDesc to main_log.db when it differs from LogDescBuffered; true when written.
    bool SyncLogDesc();

    void ResetChildren(bool deep) override;
    bool ChildrenModified(bool deep) const override;

private:
    TGroup* m_group;
    QString m_deviceDir;
    QString m_devLogConfDir;
    int m_num = 0;
    QString m_logName;
    QString m_logDesc;
    QString m_logDescBuffered;
    TDateTime m_createdLogTime = 0;
    TDateTime m_finishedLogTime = 0;
    bool m_logFinished = false;
    double m_logBreakTime = 0;
    bool m_commonScale = false;
    bool m_checked = true;
    double m_logMinPeriodFromData = -1;
    double m_logMaxPeriodFromData = -1;
    std::unique_ptr<TParts> m_parts;
    std::unique_ptr<TChannels> m_channels;
    std::unique_ptr<TGroupSettingsLst> m_groupSettings;
};

class TGroupLogs : public TItemList<TGroupLog> {
public:
    TGroupLogs(const QString& deviceDir, TGroup* group) : m_deviceDir(deviceDir), m_group(group) {}
    TGroup* Group() const { return m_group; }
    TGroupLog* Find(const QString& logName) const;
    TGroupLog* FindOrCreate(const QString& logName, bool* created = nullptr);
    // Appends a new log without looking for one of that name (the caller knows it is new).
    TGroupLog* CreateLog(const QString& logName);
    void SetPath(const QString& deviceDir, bool deep);
    int CountWithData() const;
    int CountChecked() const;

protected:
    QString KeyText(const TCommonItem* item) const override;

private:
    QString m_deviceDir;
    TGroup* m_group;
};

class TGroup : public TCommonItem {
public:
    TGroup(const QString& deviceDir, TDevice* device);
    ~TGroup() override;

    QString StructPath() const override;
    int Num() const { return m_num; }
    QString Name() const;  // stored, else the last log's last group settings, else "[Error name!]"
    QString Desc() const;
    QString StoredName() const { return m_name; }
    QString StoredDesc() const { return m_desc; }
    TCheckBoxState CommonScale() const { return m_commonScale; }
    qint64 GroupDiskSize() const;
    TDevice* ParentDevice() const { return m_device; }
    TGroupLogs* Logs() const { return m_logs.get(); }

    void SetNum(int v) { SetProp(m_num, v); }
    void SetName(const QString& v) { SetProp(m_name, v); }
    void SetDesc(const QString& v) { SetProp(m_desc, v); }
    void SetCommonScale(TCheckBoxState v) { SetProp(m_commonScale, v); }

    void ResetChildren(bool deep) override;
    bool ChildrenModified(bool deep) const override;

private:
    TDevice* m_device;
    int m_num = 0;
    QString m_name;
    QString m_desc;
    TCheckBoxState m_commonScale = cbGrayed;
    std::unique_ptr<TGroupLogs> m_logs;
};

class TGroups : public TItemList<TGroup> {
public:
    TGroups(const QString& deviceDir, TDevice* device) : m_deviceDir(deviceDir), m_device(device) {}
    TDevice* Device() const { return m_device; }
    const QString& DeviceDir() const { return m_deviceDir; }
    TGroup* Find(int num) const;
    TGroup* FindOrCreate(int num, bool* created = nullptr);
    void SetPath(const QString& deviceDir, bool deep);
    // 0 the log list was read; 1 no main_log.db or no log in it (groups left as they were).
    // rows: a manager of main.db kept by a caller loading several devices (made here into it
    // when empty); null: one of its own for this load.
    int LoadGroups(int perGroupLimit, std::unique_ptr<TMainDBManager>* rows = nullptr);

    TLogDetailsHandler OnBeforeGetLogDetails, OnAfterGetLogDetails;  // normally empty

protected:
    QString KeyText(const TCommonItem* item) const override;

private:
    QString m_deviceDir;
    TDevice* m_device;
};

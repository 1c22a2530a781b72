/*
 * Builds, lists, edits, deletes and describes references, which are saved extracts of a log.
 * CreateReference copies what it needs from the log, writes the file under the device's writer
 * lock, registers it to get an ID and then hands the object to TLogReferences. That list owns its
 * references and places them by ID, so the ID has to be set before AddOrUpdate. Raw pointers given
 * out by the list end with their entry: Remove, RemoveMissing, Clear and a successful
 * DeleteReference free the objects.
 */
#include "graphs/LogReference.h"
#include <memory>
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Trash.h"
#include "core/UserPrompt.h"
#include "core/Translate.h"
#include "reports/ReportDataset.h"
#include "storage/LogDbSchema.h"
#include "storage/RefDBManager.h"
#include "storage/WriterLock.h"
#include "core/FileError.h"
#include <QDir>
#include <QFileInfo>
#include <cmath>

TLogReference::TLogReference()
{
    SetCreationTime(Now());
}

TLogReference::~TLogReference() = default;

// Milliseconds are part of the name, so references created within the same second still get
// different files: 2012-05-17 10:20:30.500 gives "ref_20120517102030500.db".
QString TLogReference::FileNameFor(TDateTime creationTime)
{
    return QStringLiteral("ref_") + FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), creationTime) +
           QStringLiteral(".db");
}

// The file name follows from the time, so setting CreationTime directly would leave Filename
// pointing at another file.
void TLogReference::SetCreationTime(TDateTime t)
{
    CreationTime = t;
    Filename = FileNameFor(t);
}

// Copies origin data and channels out of the log, so the result does not depend on the log's later
// state for them. Name, Description and the sample data are left to the caller.
std::unique_ptr<TLogReference> TLogReference::CreateFromLog(const TGroupLog& log, TDateTime creationTime,
                                                            const std::set<int>& channelIDs, int step)
{
    auto ref = std::make_unique<TLogReference>();
    ref->Step = step;
    if (creationTime != -1)
        ref->SetCreationTime(creationTime);
    const TGroup* group = log.ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    TRefOriginData& o = ref->OriginData;
    // A log without a group or device is accepted; the matching origin fields then keep their
    // defaults.
    if (device) {
        o.DeviceID = device->DevID();
        o.DeviceSerial = device->SerialNo();
        o.DeviceName = device->Name();
    }
    if (group) {
        o.GroupNum = group->Num();
        o.GroupName = group->Name();
    }
    o.LogName = log.LogName();
    o.LogDesc = log.LogDesc();
    o.LogStructPath = log.StructPath();
    // A thinned report shows every step-th sample: its sampling periods are step times longer.
    o.MinLogPeriod = log.GetLogMinPeriod() * step;
    // With step 10, a log sampled every 2 s is recorded with a period of 20 s.
    o.MaxLogPeriod = log.GetLogMaxPeriod() * step;
    ref->CommonScale = log.CommonScale();
    // IDs outside 0..255 are dropped before the channels are selected.
    std::set<int> ids;
    for (int id : channelIDs)
        if (id >= 0 && id <= 255)
            ids.insert(id);
    ref->Channels()->AssignFrom(log.Channels(), false, ids);
    return ref;
}

void TLogReference::Assign(const TLogReference& other)
{
    // Assigning to itself would make the channel list copy from itself.
    if (&other == this)
        return;
    ID = other.ID;
    CreationTime = other.CreationTime;
    Filename = other.Filename;
    StartTime = other.StartTime;
    EndTime = other.EndTime;
    SampleCount = other.SampleCount;
    Step = other.Step;
    OriginData = other.OriginData;
    Name = other.Name;
    Description = other.Description;
    CommonScale = other.CommonScale;
    Channels()->AssignFrom(other.Channels(), false);
}

// ---------------------------------------------------------------------------------------
TLogReferences::TLogReferences() = default;
TLogReferences::~TLogReferences() = default;

// Takes ownership in every case. When an entry with the same ID exists, it is updated in place, so
// pointers to that entry stay valid, while the passed object is freed on return. A caller holding
// a raw pointer to the new object must check takenOver before using it. A null ref gives -1.
int TLogReferences::AddOrUpdate(std::unique_ptr<TLogReference> ref, bool* takenOver)
{
    if (takenOver)
        *takenOver = false;
    if (!ref)
        return -1;
    if (m_items.empty()) {
        m_items.push_back(std::move(ref));
        if (takenOver)
            *takenOver = true;
        return 0;
    }
    int insertAt = 0;
    for (int i = Count() - 1; i >= 0; --i) {
        TLogReference* r = At(i);
        if (r->ID == ref->ID) {
            r->Assign(*ref);
            return i;
        }
        // The first lower ID from the end fixes the place: adding 7 to 2, 5, 9 skips 9, stops at 5
        // and inserts at index 2. If no ID is lower, insertAt stays 0.
        if (r->ID < ref->ID) {
            insertAt = i + 1;
            break;
        }
    }
    // No reference with the same ID after the insertion point: look before it too.
    for (int i = insertAt - 1; i >= 0; --i) {
        if (At(i)->ID == ref->ID) {
            At(i)->Assign(*ref);
            return i;
        }
    }
    // Inserting moves the owning pointers, not the references themselves, so pointers to existing
    // entries stay valid.
    m_items.insert(m_items.begin() + insertAt, std::move(ref));
    if (takenOver)
        *takenOver = true;
    return insertAt;
}

TLogReference* TLogReferences::FindByFileName(const QString& fileName) const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (At(i)->Filename.compare(fileName, Qt::CaseInsensitive) == 0)
            return At(i);
    return nullptr;
}

// Compares addresses and does not read through ref.
int TLogReferences::IndexOf(const TLogReference* ref) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i) == ref)
            return i;
    return -1;
}

bool TLogReferences::Remove(const TLogReference* ref)
{
    const int i = IndexOf(ref);
    if (i < 0)
        return false;
    // Erasing the owning pointer frees the object, so the caller's ref dangles afterwards.
    m_items.erase(m_items.begin() + i);
    return true;
}

void TLogReferences::RemoveMissing(const QStringList& keep)
{
    // Going backwards keeps the indexes still to be visited unchanged by an erase.
    for (int i = Count() - 1; i >= 0; --i)
        if (!keep.contains(At(i)->Filename, Qt::CaseInsensitive))
            m_items.erase(m_items.begin() + i);
}

void TLogReferences::Clear() { m_items.clear(); }

bool TLogReferences::HasRefFile(const QString& fileName) const { return FindByFileName(fileName) != nullptr; }

void TLogReferences::AddRegistered(const std::function<void(TRefRecord& ref)>& fill)
{
    auto ref = std::make_unique<TLogReference>();
    // Must run before AddOrUpdate, which uses the ID filled in here to find the entry or the
    // place.
    fill(*ref);
    AddOrUpdate(std::move(ref));
}

// ---------------------------------------------------------------------------------------
bool ReferenceRowRange(bool fromCurrentView, int rangeFrom, int rangeTo, int recordCount, int& firstRecNo,
                       int& lastRecNo)
{
    // Point indexes start at 0 and rows at 1. With 15 records, a view of -5..20 gives rows 1..15;
    // a view of 30..40 gives 31..15, which is refused below.
    if (fromCurrentView) {
        firstRecNo = std::max(rangeFrom + 1, 1);
        lastRecNo = std::min(rangeTo + 1, recordCount);
    } else {
        firstRecNo = 1;
        lastRecNo = recordCount;
    }
    return recordCount > 0 && firstRecNo <= lastRecNo;
}

// The steps run in a fixed order: check the rows, lock the device folder, write the file, release
// the lock, register, add to the list. A failure before the write leaves no file and no list entry
// from this function.
TLogReference* CreateReference(TRefDBManager& db, TLogReferences& list, const TReportDataset& samples,
                               const TReferenceRequest& request)
{
    if (!request.Log)
        return nullptr;
    std::unique_ptr<TLogReference> ref =
        TLogReference::CreateFromLog(*request.Log, request.CreationTime, request.ChannelIDs, request.Step);
    ref->Name = request.Name;
    ref->Description = request.Description;
    int first = 1, last = 0;
    // Checked before locking and writing, so a view beside the data ends here with null.
    if (!ReferenceRowRange(request.FromCurrentView, request.RangeFrom, request.RangeTo, samples.RowCount(), first,
                           last))
        return nullptr;
    const QString notesFile = QDir(request.Log->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName));
    // The log's notes are read while a download or import of its device could be replacing
    // the log's folder: the device's writers are kept out until the file is written.
    std::unique_ptr<TWriterLock> lock;
    // A caller that already holds the folder gets no second lock. Otherwise a failed attempt
    // throws at once with the holder's text.
    if (!request.DeviceFolderHeld) {
        lock = std::make_unique<TWriterLock>(request.Log->DeviceDir());
        if (!lock->TryLock(TWriterActivity::Referencing))
            throw EFileError(_("The reference was not created: %1").arg(lock->BusyText()), lock->LockPath());
    }
    // From here on the log is not read again: db.OnYield may run events that reload it.
    db.SaveReference(*ref, samples, first, last, notesFile);
    // The file is written, so the device's writers need not wait for registering. If SaveReference
    // throws, the unique_ptr destroys the lock instead.
    lock.reset();
    const qint64 id = db.RegisterRefFile(ref->Filename);
    if (id < 0)
        return nullptr;
    ref->ID = static_cast<int>(id);
    // Fetched before the move, because ref is null afterwards.
    TLogReference* raw = ref.get();
    bool taken = false;
    const int at = list.AddOrUpdate(std::move(ref), &taken);
    // If an entry with this ID was already listed, raw points to a freed object, so the updated
    // entry is returned instead.
    return taken ? raw : (at >= 0 ? list.At(at) : nullptr);
}

// Writes just the fields that differ and registers the file once after both, so the register is
// asked when the file holds the final values. With nothing changed, neither the file nor the
// register is touched.
bool EditReference(TRefDBManager& db, TLogReference& ref, const QString& name, const QString& description)
{
    bool changed = false;
    if (name != ref.Name) {
        ref.Name = name;
        db.SaveRefSetting(ref, QStringLiteral("Settings.Name"), name);
        changed = true;
    }
    if (description != ref.Description) {
        ref.Description = description;
        db.SaveRefSetting(ref, QStringLiteral("Settings.Description"), description);
        changed = true;
    }
    return changed && db.RegisterRefFile(ref.Filename) > 0;
}

bool DeleteReference(const QString& refsDir, TLogReferences& list, TLogReference* ref, QString* errorText)
{
    if (!ref)
        return false;
    const QString path = QDir(refsDir).filePath(ref->Filename);
    // Stays empty on success and decides the outcome below, so a failed delete that gives no text
    // of its own gets a general one.
    QString reason;
    if (!QFileInfo(path).isFile())
        reason = _("The file does not exist.");
    else if (!DeleteToTrashOrPermanently(path, UserPrompt(), &reason) && reason.isEmpty())
        reason = _("The file could not be moved to the trash.");
    if (!reason.isEmpty()) {
        // The name is put in after translation, so the translated text has to keep its %s.
        if (errorText)
            *errorText = _("Unable to delete \"%s\" file.").replace(QStringLiteral("%s"), ref->Filename) +
                         QStringLiteral("\n\r\n\r\"") + reason + QLatin1Char('"');
        return false;
    }
    // Frees ref, so it must come last; the caller may not use its pointer after a true result.
    list.Remove(ref);
    return true;
}

QList<QPair<QString, QString>> ReferenceInfoRows(const TLogReference& ref)
{
    QList<QPair<QString, QString>> rows;
    rows << qMakePair(_("Reference ID"), QString::number(ref.ID));
    rows << qMakePair(_("Filename"), ref.Filename);
    rows << qMakePair(_("Creation time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), ref.CreationTime));
    rows << qMakePair(_("Name"), ref.Name);
    rows << qMakePair(_("Description"), ref.Description);
    rows << qMakePair(_("Data range"), TimeRangeText(false, true, QStringLiteral(" ... "), ref.StartTime, ref.EndTime,
                                                     QStringLiteral(" "), QStringLiteral("-"), QStringLiteral(":")));
    // Times are in days, hence the factor 86400. The small addition makes up for floating-point
    // loss: a difference of 59.99999 s still reaches 60.
    rows << qMakePair(_("Data period"),
                      LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), (ref.EndTime - ref.StartTime) * 86400 + 0.0001,
                                       true, false, 0, false));
    rows << qMakePair(_("Number of samples"), QString::number(ref.SampleCount));
    const double minP = ref.OriginData.MinLogPeriod, maxP = ref.OriginData.MaxLogPeriod;
    auto period = [](double s) {
        return DurationText(_("h"), _("m"), _("s"), s, false, false, 1, false);
    };
    QString periods = period(minP);
    // Both periods are shown once they differ by about 0.1 s or more: 1 s and 1.05 s give
    // floor(0.5) = 0 and one value, 1 s and 1.5 s give 5 and both.
    if (std::floor((maxP - minP) * 10) > 0)
        periods = _("Fastest:") + QStringLiteral(" %1  /  ").arg(period(minP)) + _("Slowest:") +
                  QStringLiteral(" %1").arg(period(maxP));
    rows << qMakePair(_("Sampling periods"), periods);
    rows << qMakePair(_("Source of data"), QStringLiteral("%1 > %2").arg(ref.OriginData.DeviceSerial,
                                                                         TLogNameConverter(ref.OriginData.LogName).ShortName()));
    rows << qMakePair(_("Common scale"), ref.CommonScale ? _("Yes") : _("No"));
    rows << qMakePair(_("Number of channels"), QString::number(ref.Channels()->Count()));
    return rows;
}

#pragma once
#include "core/DateTimeU.h"
#include "graphs/GraphNote.h"
#include "storage/RefRecord.h"
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <set>
#include <vector>

class TGroupLog;

// One reference: a frozen copy of part of a log saved as one file in the references folder.
// Its stored fields are those of TRefRecord. Thread: main thread. Owns its channel list and notes.
class TLogReference : public TRefRecord {
public:
    // ID -1, SampleCount -1, Step 1, CreationTime now, Filename derived from it.
    TLogReference();
    ~TLogReference() override;

    // As the constructor, then Step = step; creationTime (unless -1) replaces now and gives the
    // file name; origin data and common scale from the log, the periods multiplied by step; the
    // channels are copies of the log's channels whose ID is in channelIDs (all when empty).
    static std::unique_ptr<TLogReference> CreateFromLog(const TGroupLog& log, TDateTime creationTime,
                                                        const std::set<int>& channelIDs, int step);

    // Copies every field but the notes.
    void Assign(const TLogReference& other);

    // "ref_" + yyyymmddhhnnsszzz of the time + ".db"
    static QString FileNameFor(TDateTime creationTime);
    void SetCreationTime(TDateTime t);  // also derives Filename

    TGraphNotes Notes;
};

// The program-wide list of known references, ordered by ascending ID, owning them. The register
// reads its rows into it (IRefList). Thread: main thread.
class TLogReferences : public IRefList {
public:
    TLogReferences();
    ~TLogReferences() override;

    int Count() const { return static_cast<int>(m_items.size()); }
    TLogReference* At(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }

    // Empty list: appended. Otherwise searched from the end: a reference with the same ID takes
    // a copy of the new one's fields (Assign) and the new object is dropped; else the new one is
    // inserted after the last reference with a lower ID. Returns the index; *takenOver tells
    // whether the object itself went into the list.
    int AddOrUpdate(std::unique_ptr<TLogReference> ref, bool* takenOver = nullptr);
    // Case-insensitive, searched from the end; null when absent.
    TLogReference* FindByFileName(const QString& fileName) const;
    int IndexOf(const TLogReference* ref) const;
    // Removes (and frees) the reference; false when it is not in the list.
    bool Remove(const TLogReference* ref);
    // Frees every reference whose file name is not among keep (case-insensitive).
    void RemoveMissing(const QStringList& keep) override;
    void Clear();

    // IRefList: FindByFileName finds it; a new reference filled from its register row, AddOrUpdate.
    bool HasRefFile(const QString& fileName) const override;
    void AddRegistered(const std::function<void(TRefRecord& ref)>& fill) override;

private:
    std::vector<std::unique_ptr<TLogReference>> m_items;
};

// --- Operations on references (the windows call these and only show the result) ---

// The rows (1-based, inclusive) that a new reference copies from the graph's samples:
// "from current view" rows max(rangeFrom + 1, 1) .. min(rangeTo + 1, recordCount) of the
// visible point range; otherwise every row. False when no row is left.
bool ReferenceRowRange(bool fromCurrentView, int rangeFrom, int rangeTo, int recordCount, int& firstRecNo,
                       int& lastRecNo);

class TReportDataset;
class TRefDBManager;

// What creating a reference needs from the graph and its dialog.
struct TReferenceRequest {
    const TGroupLog* Log = nullptr;  // the log shown
    TDateTime CreationTime = -1;     // taken when the dialog opened
    std::set<int> ChannelIDs;        // IDs of the channels not hidden in the legend; empty: all
    int Step = 1;                    // Step of the report record
    QString Name;
    QString Description;
    bool FromCurrentView = true;
    int RangeFrom = 0, RangeTo = 0;  // the visible point range
    bool DeviceFolderHeld = false;   // the caller already holds the device's writer lock
};

// Writes the reference file from the samples (SaveReference with the log's notes file),
// registers it and, when the register gives an ID that is not negative, adds it to the list.
// Returns the reference in the list, or null when it was not added. Errors propagate (a file
// already written stays); a device folder held by a download or import refuses with
// EFileError naming the holder. The log is read only before the file is written; the samples
// are read while db.OnYield runs, so a caller that handles events there passes a copy.
TLogReference* CreateReference(TRefDBManager& db, TLogReferences& list, const TReportDataset& samples,
                               const TReferenceRequest& request);

// Stores a changed name and/or description in the reference and its file ("Settings.Name",
// "Settings.Description"); true when anything changed and re-registering gave an ID above 0
// (the reference tree is then rebuilt).
bool EditReference(TRefDBManager& db, TLogReference& ref, const QString& name, const QString& description);

// Moves the reference file to the trash. On success the reference is removed from the list
// (and freed); the register row stays. On failure returns false with the message to show.
bool DeleteReference(const QString& refsDir, TLogReferences& list, TLogReference* ref, QString* errorText);

// The rows of the "Reference information" dialog: translated label (without ":") and value.
QList<QPair<QString, QString>> ReferenceInfoRows(const TLogReference& ref);

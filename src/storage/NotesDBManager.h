#pragma once
#include "graphs/GraphNote.h"
#include "storage/SqlDb.h"
#include <QString>
#include <memory>
#include <optional>

// The graph notes of one notes file: a log's log_settings.db or a reference file, both with
// the table GraphNotes. Construction opens the file (creating it and its folder when missing)
// and creates the table; every statement is committed on its own.
//
// Made for one task and freed after it; owns its connection. Main thread (any one thread).
// SQL errors raise ESqlError naming the file; a missing source of MergeNotesFrom is an answer.
class TNotesDBManager {
public:
    explicit TNotesDBManager(const QString& notesFile);
    ~TNotesDBManager();

    const QString& FileName() const { return m_file; }

    // Every note of the file ordered by SampleID, ChanID (the chart's notes data set).
    void OpenNotes(TGraphNotes& notes);
    TGraphNotes OpenNotes();
    // The note of (sampleID, chanID), or nothing.
    std::optional<TGraphNote> FindNote(qint64 sampleID, int chanID);
    // Replaces the note of the same (SampleID, ChanID) in place (same ID) or adds it.
    void SaveNote(const TGraphNote& note);
    // Returns the number of rows deleted.
    int DeleteNote(qint64 sampleID, int chanID);
    // Copies the source's notes of channels in this file's Channels table (or of all channels,
    // -1) and of samples inside this file's Samples id range, replacing a note of the same
    // sample and channel in place. False when the source does not exist.
    bool MergeNotesFrom(const QString& sourceFile);

    static QString CreateStatement();

private:
    QString m_file;
    std::unique_ptr<TSqlDb> m_db;
};

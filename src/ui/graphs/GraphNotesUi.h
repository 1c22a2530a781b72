#pragma once
#include "graphs/NoteEditing.h"
#include <QObject>
#include <functional>

class TAppSettings;
class TGraphForm;
class IUserPrompt;
struct TGraphCursorHit;

// The note dialog's answer.
struct TNoteAnswer {
    bool ForAllChannels = true;
    int TypeID = 0;
    QString Text;
};

// Adding, editing and deleting notes on a graph window: it answers the window's note hooks
// (NoteAtCursor, OnNoteAdd, OnNoteEdit, OnNoteDelete) with the rules of EditNoteAt, saves to the
// graph's notes file (the log's log_settings.db or the reference file) and redraws only the
// changed mark.
//
// Thread: main thread. A child of the graph window (freed with it); the settings and the prompt
// are not owned.
class TGraphNotesUi : public QObject {
    Q_OBJECT
public:
    TGraphNotesUi(TGraphForm& graph, TAppSettings& settings, IUserPrompt* prompt = nullptr);

    // The note dialog, answered by tests; by default TCustomNoteForm runs modally. False: cancelled.
    std::function<bool(const TNoteEditPlan& plan, TNoteAnswer& answer)> AskNote;

    // Where messages go (null: UserPrompt()).
    void SetPrompt(IUserPrompt* prompt) { m_prompt = prompt; }
    TNoteCursor CursorOf(const TGraphCursorHit& hit) const;
    bool NoteAtCursor(const TGraphCursorHit& hit) const;
    void EditNoteAt(const TGraphCursorHit& hit);
    void DeleteNoteAt(const TGraphCursorHit& hit);
    QString NotesFile() const;

    // Every open graph draws its notes again (after the note types changed).
    static void RedrawNotesOfAllGraphs();

private:
    bool RunNoteDialog(const TNoteEditPlan& plan, TNoteAnswer& answer);
    void Changed(qint64 sampleID, int chanID);

    TGraphForm& m_graph;
    TAppSettings& m_settings;
    IUserPrompt* m_prompt;
};

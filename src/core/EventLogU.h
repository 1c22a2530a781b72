#pragma once
#include "core/DateTimeU.h"
#include <QColor>
#include <QObject>
#include <QString>
#include <vector>

// The program's event log: every entry goes to the observers (the main window's list shows
// it at the top) and is appended to "EventLogU.txt" in the program folder, so the history
// survives restarts. The list starts empty at every start; only the file keeps the past.

// Categories are one byte; values outside 0..5 behave like 0 (no text, window text colour).
enum : quint8 {
    elcNone = 0,
    elcInformation = 1,
    elcSuccess = 2,         // shown as "Information", green: successful outcomes
    elcOperation = 3,       // steps of an operation, navy
    elcError = 4,           // failures, maroon
    elcCriticalError = 5,   // red
};

// The text colour of a row; WindowText is the list's normal text colour.
enum class TEventLogColor { WindowText, Green, Navy, Maroon, Red };

TEventLogColor EventLogCategoryColor(quint8 Category);
// The fixed colour of a row colour; an invalid QColor for WindowText (use the palette's).
QColor EventLogColorValue(TEventLogColor Color);
// The translated category name ("" for 0 and unknown values).
QString EventLogCategoryText(quint8 Category);

struct TEventLogEntry {
    TDateTime Time = 0;
    quint8 Category = elcNone;
    QString Description;
    QString TimeText;      // "yyyy-mm-dd hh:nn:ss"
    QString CategoryText;  // translated at the time of the entry
    TEventLogColor Color = TEventLogColor::WindowText;
};

// Receives every entry, on the main thread, before it is written to the file.
class IEventLogObserver {
public:
    virtual ~IEventLogObserver() = default;
    virtual void EventLogEntryAdded(const TEventLogEntry& Entry) = 0;
};

// Main thread only. Observers are not owned; an observer removes itself before it dies.
void AddEventLogObserver(IEventLogObserver* Observer);
void RemoveEventLogObserver(IEventLogObserver* Observer);

// The file: WritableProgramDir() + "/EventLogU.txt".
QString EventLogFilePath();

// Adds an entry. Time 0 means now. Sender is the reporting object (not shown; may be null).
// On the main thread the entry is added at once. From any other thread the time is taken
// first (so the entry carries the moment the worker reported) and the call is handed to the
// main thread, waiting until it is done; the main thread must therefore never wait for a
// worker while that worker reports.
// A file that cannot be written is reported through UserPrompt() ("Error in saving
// \"Event log\" to file!"); the entry still reaches the observers.
void AddEventLogEntry(const QObject* Sender, const QString& Description, quint8 Category, TDateTime Time = 0);

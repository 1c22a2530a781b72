#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <functional>

// The words of the commands that work on a time range of one log:
// "SERIAL LOG --from TIME --to TIME [--omit] [--max N]" and the command's own options.
// Main thread of corvanectl only.
struct TCliLogArgs {
    QString Serial, LogName;
    QString FromText, ToText;
    TDateTime From = 0, To = 0;  // set by ReadLogRangeTimes
    bool Omit = false;
    int MaxRows = -1;  // -1: not given
};

// How a step of the parsing ended. Usage: the caller prints its usage (exit code 2);
// Failed: the message is printed already (exit code 2).
enum class TCliArg { Taken, Unknown, Usage, Failed };

// A command's own options: called with every "--" word the shared part does not know and a
// way to take the option's value (false when there is none). Returns Taken, Unknown, or
// Usage / Failed to stop.
using TCliOwnOption = std::function<TCliArg(const QString& option, const std::function<bool(QString&)>& value)>;

// Splits the words; Usage unless there are exactly SERIAL and LOG and both times. An option
// neither part knows prints "unknown option X" and gives Usage. Returns Taken on success.
TCliArg ParseLogRangeArgs(const QStringList& args, TCliLogArgs& out, const TCliOwnOption& own = {});

// Reads the two times, refuses a start after the end, and checks that SERIAL and LOG are
// plain folder names (they become folders); prints what is wrong and returns Failed, else Taken.
TCliArg ReadLogRangeTimes(TCliLogArgs& out);

// Checks --max against the range of the display limit the program settings allow; prints
// what is wrong and returns false.
bool CheckMaxRows(const TCliLogArgs& args, const class TAppSettings& settings);

// Reads the value of a whole-number option within [min, max]; prints "OPTION: bad value "V""
// and returns false when it is not one.
bool ReadIntOption(const QString& option, const QString& text, int min, int max, int& out);

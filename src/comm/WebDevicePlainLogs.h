#pragma once
#include "comm/RetryPolicy.h"
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TDevice;

// One row of the device's log list.
struct TPlainLog {
    int Id = 0;
    int GroupNumber = 0;  // the device's group number + 1 (the device counts from 0)
    QString LogName;      // "g" + group + "_" + yyyy_mm_dd_hh_nn_ss
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;  // 0 while the log is still recording ("NULL")
    bool Selected = false;
    bool Suggested = false;

    // Group number, start date as yymmdd, "/", start time as hhnnss.
    QString ShortName() const;
};

// The row is new or changed compared with the configured device: the device has no group
// of the row's number, that group has no log of that name, that log is not finished, or
// it finished more than one millisecond before the row's end.
bool IsSuggestedFor(const TPlainLog& row, const TDevice* device);

// The log list of one device, as the log choice dialog shows it. Owned by that dialog;
// main thread (or any single thread).
class TWebDevicePlainLogs {
public:
    // Decides `Suggested` for a row: new or changed compared with the local copy.
    using TSuggestRule = std::function<bool(const TPlainLog&)>;

    TWebDevicePlainLogs(const QString& host, int port, TSuggestRule suggest);
    // For a configured device (not owned; must outlive this list): its address and port,
    // rows suggested by IsSuggestedFor.
    explicit TWebDevicePlainLogs(const TDevice* device);

    // Fetches the list (read time-out 3000 ms, with the retry policy). 0 on success (rows
    // replaced, Loaded set), -1 otherwise (rows kept, ErrorText set). Never throws for
    // request failures.
    int Fetch();
    // Replaces the rows by those of an answer; what Fetch does with the received bytes.
    void Parse(const QByteArray& answer);

    // Sorted (case-insensitive, duplicates ignored) names of every row, or of the Selected
    // rows; none when the list has no rows.
    std::optional<QStringList> SelectedNames(bool onlySelected) const;

    std::vector<TPlainLog> Items;
    bool Loaded = false;
    QString ErrorText;
    int ReadTimeoutMs = 3000;
    TRetryPolicy Retry;

    QString URL() const;

private:
    QString m_host;
    int m_port;
    TSuggestRule m_suggest;
};

// Parses the rows of a log-list answer: every match of the device's row pattern is one row
// (text outside the matches is ignored; a match whose id or group number does not fit a
// 32-bit number is none), sorted by LogName case-insensitively.
std::vector<TPlainLog> ParsePlainLogs(const QByteArray& answer);

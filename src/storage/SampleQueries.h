#pragma once
#include "core/DateTimeU.h"
#include <QList>
#include <QString>
#include <functional>

class TGroupLog;
class TMeasData;
class TParts;
class TReportDataset;

// The sample queries of a report: a time range becomes an id range over the log's part
// files, and the samples of that id range, cut to MaxMeasShow rows or thinned by the display
// style, fill the report dataset qryMeas.
//
// The rows are those of copying the range part by part into the in-memory buffer
// "samples_buff" and running TQueryBuilder::SelectSamplesSQL over it; LoadSamples gets them
// by reading each part once in id order (attached alone to dbMeas) and thinning on the way,
// so memory does not grow with the range. LoadSamplesBuffered is the buffer itself.
//
// Main thread only (dbMeas is the data module's single report connection). Errors of the
// databases raise ESqlError; a missing part file is skipped, never created.

// A part of a log as the sample queries need it: its number and the times of its first and
// last timed sample.
struct TSamplePart {
    int PartNumber = 0;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
};

// A log as the sample queries need it: its folder (holding "part%d.db"), its number of
// channels (columns ch0..chN-1) and its parts in ascending part-number order.
struct TSampleLog {
    QString LogDir;
    int ChannelCount = 0;
    QList<TSamplePart> Parts;
};

// The settings that shape a report.
struct TReportSettings {
    bool OmitSamplesMode = false;
    int DataDisplayStyle = 0;  // 0 "Averaged" .. 5 "[Max or Min]"
    int MaxMeasShow = 40000;
};

// The record of a report: which log, which ids and times, how it is thinned.
struct TReportRange {
    const TGroupLog* Log = nullptr;  // not owned
    qint64 FirstId = 1;
    qint64 LastId = 0;
    TDateTime StartTime = 0;  // truncated to whole seconds
    TDateTime EndTime = 0;
    qint64 Step = 1;        // samples per shown row when thinning, at least 1
    qint64 ShownCount = 0;  // rows expected in the result
    qint64 IdCount = 0;     // LastId - FirstId + 1
};

// Part numbers covering [startTime, endTime]; both -1 when none does.
void FindPartRange(const QList<TSamplePart>& parts, TDateTime startTime, TDateTime endTime,
                   int& firstPart, int& lastPart);

// Sample id range of [startTime, endTime]: from startTime's whole second to endTime's ninth
// tenth. firstId/lastId stay as the caller set them when no part covers the range (or when
// the first or last part file is missing).
void FindIdRange(const TSampleLog& log, TDateTime startTime, TDateTime endTime,
                 int& firstPart, int& lastPart, qint64& firstId, qint64& lastId);

// startTime and endTime truncated to whole seconds, their id range (empty: 1..0), the
// thinning step and the expected number of rows.
TReportRange ComputeReportRange(const TSampleLog& log, TDateTime startTime, TDateTime endTime,
                                const TReportSettings& settings, const TGroupLog* groupLog = nullptr);

struct TLoadSamplesResult {
    TDateTime LastRowTime = 0;  // sample_time of the last row, 0 when empty
    qint64 FirstId = 0, LastId = 0;
    int FirstPart = -1, LastPart = -1;
    // Smallest and largest logging period met in the range (seconds), -1 when none; the
    // caller stores them on the log (LogMinPeriodFromData, LogMaxPeriodFromData).
    double MinPeriod = -1;
    double MaxPeriod = -1;
    // The progress callback cancelled: the dataset and the log are left as they were.
    bool Cancelled = false;
    // The parts held rows a stream cannot take over faithfully (ids out of order or repeated,
    // channel values that are texts): the rows came through the in-memory buffer.
    bool Buffered = false;
};

// Progress of a generation: the share of the range read, 0 to 1, at least after every part;
// returning false cancels.
using TLoadProgress = std::function<bool(double share)>;

// Fills meas.qryMeas() with the report of [startTime, endTime] (0: the first part's start /
// the last part's end). The dataset is replaced only when the new one is complete (not on a
// cancel or an error); its cursor is then on the first row.
TLoadSamplesResult LoadSamples(TMeasData& meas, const TSampleLog& log, TDateTime startTime,
                               TDateTime endTime, const TReportSettings& settings,
                               const TLoadProgress& progress = {});

// The rows of res's id range and parts through the buffer: copies them into "samples_buff" of
// a private in-memory database and loads ds with the final select; also sets res's periods.
// Memory grows with the range. Returns false when cancelled.
bool LoadSamplesBuffered(const TSampleLog& log, TLoadSamplesResult& res, const TReportSettings& settings,
                         TReportDataset& ds, const TLoadProgress& progress = {});

// --- The same on a log of the configuration model ---
// Its folder, channel count and the parts with their sample bounds (as the part list holds them).
TSampleLog SampleLogOf(const TGroupLog& log);
// The parts of a part list with their sample bounds, in the list's order (empty for null).
QList<TSamplePart> SamplePartsOf(const TParts* parts);
TReportRange ComputeReportRange(const TGroupLog& log, TDateTime startTime, TDateTime endTime,
                                const TReportSettings& settings);
// Also stores the periods on the log (LogMinPeriodFromData, LogMaxPeriodFromData) and makes
// it meas's current log with its channels.
TLoadSamplesResult LoadSamples(TMeasData& meas, TGroupLog& log, TDateTime startTime, TDateTime endTime,
                               const TReportSettings& settings, const TLoadProgress& progress = {});

// A time truncated to whole seconds.
TDateTime TruncToSeconds(TDateTime t);

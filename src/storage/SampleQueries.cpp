#include "storage/SampleQueries.h"
#include "config/DevConfLst.h"
#include "reports/MeasData.h"
#include "storage/LogDbSchema.h"
#include "storage/QueryBuilder.h"
#include "storage/SampleThinning.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sqlite3.h>
#include <vector>

TDateTime TruncToSeconds(TDateTime t)
{
    const TDateTimeParts p = DecodeDateTime(t);
    return EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, 0);
}

void FindPartRange(const QList<TSamplePart>& parts, TDateTime startTime, TDateTime endTime,
                   int& firstPart, int& lastPart)
{
    firstPart = -1;
    lastPart = -1;
    if (parts.isEmpty())
        return;
    const TSamplePart& first = parts.first();
    const TSamplePart& last = parts.last();
    if (last.EndTime < startTime || first.StartTime > endTime)
        return;
    if (startTime <= first.EndTime)
        firstPart = first.PartNumber;
    if (endTime >= last.StartTime)
        lastPart = last.PartNumber;
    if (firstPart >= 0 && lastPart >= 0)
        return;
    bool found = false;
    for (const TSamplePart& p : parts) {
        if (p.StartTime > endTime)
            break;
        if (!found && startTime <= p.EndTime && endTime >= p.StartTime) {
            found = true;
            firstPart = p.PartNumber;
        }
        if (found)
            lastPart = p.PartNumber;
    }
}

static QString PartPath(const TSampleLog& log, int partNumber)
{
    return QDir(log.LogDir).filePath(PartDbName(partNumber));
}

void FindIdRange(const TSampleLog& log, TDateTime startTime, TDateTime endTime,
                 int& firstPart, int& lastPart, qint64& firstId, qint64& lastId)
{
    FindPartRange(log.Parts, startTime, endTime, firstPart, lastPart);
    if (firstPart < 0 || lastPart < 0)
        return;
    // A missing part file at either end is passed over, as the report's load passes over it:
    // the range is counted from the parts that are there (ATTACH would create a missing file
    // in the user's log folder).
    while (firstPart <= lastPart && !QFileInfo::exists(PartPath(log, firstPart)))
        ++firstPart;
    while (lastPart >= firstPart && !QFileInfo::exists(PartPath(log, lastPart)))
        --lastPart;
    if (firstPart > lastPart)
        return;
    const QString firstFile = PartPath(log, firstPart);
    const QString lastFile = PartPath(log, lastPart);
    TSqlDb db(QStringLiteral(":memory:"));
    db.Exec(TQueryBuilder::AttachSQL(firstFile, false));
    if (lastPart != firstPart)
        db.Exec(TQueryBuilder::AttachSQL(lastFile, false));
    const QString firstPrefix = TQueryBuilder::AttachAlias(firstFile, false) + QLatin1Char('.');
    const QString lastPrefix = TQueryBuilder::AttachAlias(lastFile, false) + QLatin1Char('.');
    TSqlQuery q = db.Query(TQueryBuilder::IdRangeSQL(firstPrefix, lastPrefix, startTime, endTime));
    if (!q.Next())
        return;
    const bool minNull = q.IsNull("min");
    const bool maxNull = q.IsNull("max");
    if (minNull && maxNull) {
        firstId = 1;
        lastId = 0;
    } else {
        firstId = minNull ? q.Int("first") : q.Int("min");
        lastId = maxNull ? q.Int("last") : q.Int("max");
    }
}

TReportRange ComputeReportRange(const TSampleLog& log, TDateTime startTime, TDateTime endTime,
                                const TReportSettings& settings, const TGroupLog* groupLog)
{
    TReportRange r;
    r.Log = groupLog;
    r.StartTime = TruncToSeconds(startTime);
    r.EndTime = TruncToSeconds(endTime);
    int firstPart = -1, lastPart = -1;
    r.FirstId = 1;
    r.LastId = 0;
    FindIdRange(log, r.StartTime, r.EndTime, firstPart, lastPart, r.FirstId, r.LastId);
    r.IdCount = r.LastId - r.FirstId + 1;
    r.Step = TQueryBuilder::ThinningStep(r.IdCount, settings.MaxMeasShow);
    r.ShownCount = settings.OmitSamplesMode ? r.IdCount / r.Step : r.IdCount;
    return r;
}

// The logging period in force at an id of the attached part; -1 when none is recorded.
static double PeriodAt(TSqlDb& db, qint64 id)
{
    const QVariant v = db.Scalar(TQueryBuilder::PeriodAtSQL(id));
    return v.isValid() && !v.isNull() ? v.toDouble() : -1;
}

// Folds the logging periods of the range met in the attached part into res.
static void ReadPartPeriods(TSqlDb& db, TLoadSamplesResult& res)
{
    double minPeriod = -1, maxPeriod = -1;
    {
        TSqlQuery q = db.Query(TQueryBuilder::PeriodRangeSQL(res.FirstId, res.LastId));
        if (q.Next()) {
            minPeriod = q.IsNull(0) ? -1 : q.Real(0);
            maxPeriod = q.IsNull(1) ? -1 : q.Real(1);
        }
    }
    if (minPeriod <= 0)
        minPeriod = PeriodAt(db, res.FirstId);
    if (maxPeriod <= 0)
        maxPeriod = PeriodAt(db, res.LastId);
    if (minPeriod > 0 && (res.MinPeriod <= 0 || minPeriod < res.MinPeriod))
        res.MinPeriod = minPeriod;
    if (maxPeriod > 0 && maxPeriod > res.MaxPeriod)
        res.MaxPeriod = maxPeriod;
}

namespace {

// Attaches a part file as "part" for the life of the object.
class TAttachedPart {
public:
    TAttachedPart(TSqlDb& db, const QString& file) : m_db(db) { db.Exec(TQueryBuilder::AttachPartSQL(file)); }
    ~TAttachedPart()
    {
        try {
            m_db.Exec(TQueryBuilder::DetachPartSQL());
        } catch (...) {
        }
    }
    TAttachedPart(const TAttachedPart&) = delete;
    TAttachedPart& operator=(const TAttachedPart&) = delete;

private:
    TSqlDb& m_db;
};

// The share of the range read, for the caller's progress; false from the caller cancels.
class TProgressGate {
public:
    TProgressGate(const TLoadProgress& progress, const TLoadSamplesResult& res) : m_progress(progress), m_res(res) {}
    // After a part: the share of the range's parts read.
    bool PartDone(int part)
    {
        const int parts = m_res.LastPart - m_res.FirstPart + 1;
        return Report(parts > 0 ? double(part - m_res.FirstPart + 1) / parts : 1.0);
    }
    // Within a part: how far the ids have come.
    bool AtId(qint64 id)
    {
        const qint64 count = m_res.LastId - m_res.FirstId + 1;
        return Report(count > 0 ? double(id - m_res.FirstId + 1) / double(count) : 0.0);
    }

private:
    bool Report(double share)
    {
        if (!m_progress)
            return true;
        m_share = std::max(m_share, std::min(1.0, std::max(0.0, share)));
        return m_progress(m_share);
    }
    const TLoadProgress& m_progress;
    const TLoadSamplesResult& m_res;
    double m_share = 0;
};

// The stream meets rows the buffer would order, drop or keep differently: ids out of order,
// repeated or not integers, or channel values its REAL columns keep as text or blob.
struct TNeedsBuffer {};

const double kNull = std::numeric_limits<double>::quiet_NaN();

// A text value taken as a number the way a numeric column stores it; false when it stays text.
bool NumericText(sqlite3_value* value, double& v)
{
    sqlite3_value* copy = sqlite3_value_dup(value);
    if (!copy)
        throw std::bad_alloc();
    const int type = sqlite3_value_numeric_type(copy);
    const bool numeric = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    if (numeric)
        v = sqlite3_value_double(copy);
    sqlite3_value_free(copy);
    return numeric;
}

// A channel value as the buffer's REAL column gives it back: integers become reals, -0.0 is
// stored as the integer 0, numeric texts become numbers; null is NaN. (The values of a row
// are taken through sqlite3_column_value: one call, and one lock, per column.)
inline double ChannelValue(sqlite3_value* value)
{
    double v;
    switch (sqlite3_value_type(value)) {
    case SQLITE_FLOAT:
        v = sqlite3_value_double(value);
        return v == 0 ? 0.0 : v;
    case SQLITE_NULL:
        return kNull;
    case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(value));
    case SQLITE_TEXT:
        if (NumericText(value, v))
            return v == 0 ? 0.0 : v;
        [[fallthrough]];
    default:
        throw TNeedsBuffer();
    }
}

// sample_time as the report dataset reads it back from the buffer's DATETIME (numeric) column.
TDateTime TimeValue(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const TDateTime t = ParseSampleTimeText(text, static_cast<int>(std::strlen(text)));
        double v;
        if (t == 0 && NumericText(value, v))
            return v == 0 ? 0.0 : v;
        return t;
    }
    default: {
        const double v = sqlite3_value_double(value);
        return v == 0 ? 0.0 : v;
    }
    }
}

// Runs read(outer) on each part file of the range that exists, attached alone as "part" (outer:
// the first or last part of the range), then folds the part's periods into res. Returns false
// when read or the progress cancels.
template <class Read>
bool ForEachPart(TSqlDb& db, const TSampleLog& log, TLoadSamplesResult& res, TProgressGate& gate, Read read)
{
    if (res.FirstPart < 0 || res.LastPart < 0)
        return true;
    for (int part = res.FirstPart; part <= res.LastPart; ++part) {
        const QString file = PartPath(log, part);
        if (!QFileInfo::exists(file))
            continue;
        {
            TAttachedPart attached(db, file);
            if (!read(part == res.FirstPart || part == res.LastPart))
                return false;
            ReadPartPeriods(db, res);
        }
        if (!gate.PartDone(part))
            return false;
    }
    return true;
}

// Rows the dataset will get: bounded by the thinning or the row limit.
size_t ExpectedRows(qint64 idCount, qint64 step, const TReportSettings& s)
{
    const qint64 rows = s.OmitSamplesMode  ? idCount / step + 2
                        : s.MaxMeasShow < 0 ? idCount
                                            : std::min<qint64>(idCount, s.MaxMeasShow);
    return static_cast<size_t>(std::clamp<qint64>(rows, 0, 1 << 22));
}

// Generation without the buffer: each part of the range, attached alone, is read once in id
// order; the rows go straight into ds (omitting off, up to MaxMeasShow) or through the
// thinner (omitting on). Memory holds one row and one group besides the result. Returns false
// when cancelled; throws TNeedsBuffer when the rows cannot be streamed faithfully.
bool StreamParts(TSqlDb& db, const TSampleLog& log, TLoadSamplesResult& res, const TReportSettings& s,
                 TReportDataset& ds, const TLoadProgress& progress)
{
    const int n = log.ChannelCount;
    const qint64 idCount = res.LastId - res.FirstId + 1;
    const qint64 step = TQueryBuilder::ThinningStep(idCount, s.MaxMeasShow);
    ds.Begin(n, ExpectedRows(idCount, step, s));
    TSampleThinner thinner(n, s.DataDisplayStyle, step, ds);
    TProgressGate gate(progress, res);
    std::vector<double> values(static_cast<size_t>(n));
    bool started = false;
    qint64 prevId = 0;
    // "limit %d" of the unthinned select; a negative limit is none.
    const qint64 limit = s.OmitSamplesMode || s.MaxMeasShow < 0 ? -1 : s.MaxMeasShow;
    qint64 rows = 0;
    const bool complete = ForEachPart(db, log, res, gate, [&](bool outer) {
        if (limit >= 0 && rows >= limit) {
            // The rows are complete unless this part holds a sample the buffer would sort
            // among them: ids are meant to grow from part to part, but nothing enforces it.
            TSqlRows earlier(db, TQueryBuilder::IdsUpToSQL(!outer, res.FirstId, prevId));
            while (earlier.Next())
                if (!outer || earlier.TypeOf(1) != SQLITE_NULL)
                    throw TNeedsBuffer();
            return true;
        }
        TSqlRows stream(db, TQueryBuilder::StreamPartSQL(n, !outer, res.FirstId, res.LastId));
        sqlite3_stmt* st = stream.Handle();
        unsigned sinceCheck = 0;
        while (stream.Next()) {
            sqlite3_value* idValue = sqlite3_column_value(st, 0);
            if (sqlite3_value_type(idValue) != SQLITE_INTEGER)
                throw TNeedsBuffer();
            const qint64 id = sqlite3_value_int64(idValue);
            sqlite3_value* time = sqlite3_column_value(st, 1);
            if (outer && sqlite3_value_type(time) == SQLITE_NULL)
                continue;  // outer parts: timed samples only
            if (started && id <= prevId)
                throw TNeedsBuffer();
            started = true;
            prevId = id;
            for (int k = 0; k < n; ++k)
                values[static_cast<size_t>(k)] = ChannelValue(sqlite3_column_value(st, k + 2));
            if (s.OmitSamplesMode) {
                if (thinner.Add(id, values.data()))
                    thinner.SetTime(TimeValue(time));
            } else {
                ds.AppendRow(id, TimeValue(time), values.data());
                if (++rows == limit)
                    break;
            }
            if (++sinceCheck == 16384) {
                sinceCheck = 0;
                if (!gate.AtId(id))
                    return false;
            }
        }
        return true;
    });
    if (!complete)
        return false;
    thinner.Finish();
    return true;
}

}  // namespace

bool LoadSamplesBuffered(const TSampleLog& log, TLoadSamplesResult& res, const TReportSettings& settings,
                         TReportDataset& ds, const TLoadProgress& progress)
{
    res.MinPeriod = res.MaxPeriod = -1;
    TSqlDb db(QStringLiteral(":memory:"), TSqlDb::Create, 5000, true);
    db.Exec(TQueryBuilder::DropBufferSQL());
    db.Exec(TQueryBuilder::CreateBufferSQL(log.ChannelCount));
    TProgressGate gate(progress, res);
    const bool complete = ForEachPart(db, log, res, gate, [&](bool outer) {
        db.Exec(outer ? TQueryBuilder::FillBufferSQL(log.ChannelCount, res.FirstId, res.LastId)
                      : TQueryBuilder::FillBufferWholeSQL(log.ChannelCount));
        return true;
    });
    if (!complete)
        return false;
    TSqlRows q(db, TQueryBuilder::SelectSamplesSQL(log.ChannelCount, settings.OmitSamplesMode, settings.DataDisplayStyle,
                                                   res.LastId - res.FirstId + 1, settings.MaxMeasShow));
    ds.Load(q);
    return true;
}

TLoadSamplesResult LoadSamples(TMeasData& meas, const TSampleLog& log, TDateTime startTime,
                               TDateTime endTime, const TReportSettings& settings, const TLoadProgress& progress)
{
    TLoadSamplesResult res;
    if (startTime == 0 && !log.Parts.isEmpty())
        startTime = log.Parts.first().StartTime;
    if (endTime == 0 && !log.Parts.isEmpty())
        endTime = log.Parts.last().EndTime;
    FindIdRange(log, startTime, endTime, res.FirstPart, res.LastPart, res.FirstId, res.LastId);

    // Built beside the shown report, which stays until the new one is complete.
    TReportDataset fresh;
    bool complete;
    try {
        complete = StreamParts(meas.dbMeas(), log, res, settings, fresh, progress);
    } catch (const TNeedsBuffer&) {
        res.Buffered = true;
        complete = LoadSamplesBuffered(log, res, settings, fresh, progress);
    }
    if (!complete) {
        res.Cancelled = true;
        return res;
    }
    TReportDataset& ds = meas.qryMeas();
    ds.Swap(fresh);
    if (!ds.IsEmpty())
        res.LastRowTime = ds.Time(ds.RowCount() - 1);
    ds.First();
    return res;
}

TSampleLog SampleLogOf(const TGroupLog& log)
{
    TSampleLog s;
    s.LogDir = log.DevLogConfDir();
    s.ChannelCount = log.Channels() ? log.Channels()->Count() : 0;
    s.Parts = SamplePartsOf(log.Parts());
    return s;
}

QList<TSamplePart> SamplePartsOf(const TParts* parts)
{
    QList<TSamplePart> list;
    if (parts) {
        list.reserve(parts->Count());
        for (const TPartInfo* p : *parts)
            list.append(TSamplePart{p->PartNumber(), p->FirstTime(), p->LastTime()});
    }
    return list;
}

TReportRange ComputeReportRange(const TGroupLog& log, TDateTime startTime, TDateTime endTime,
                                const TReportSettings& settings)
{
    return ComputeReportRange(SampleLogOf(log), startTime, endTime, settings, &log);
}

TLoadSamplesResult LoadSamples(TMeasData& meas, TGroupLog& log, TDateTime startTime, TDateTime endTime,
                               const TReportSettings& settings, const TLoadProgress& progress)
{
    const TLoadSamplesResult res = LoadSamples(meas, SampleLogOf(log), startTime, endTime, settings, progress);
    if (res.Cancelled)
        return res;
    log.SetLogMinPeriodFromData(res.MinPeriod);
    log.SetLogMaxPeriodFromData(res.MaxPeriod);
    meas.SetCurrentLog(&log, ReportChannelsOf(log.Channels()));
    return res;
}

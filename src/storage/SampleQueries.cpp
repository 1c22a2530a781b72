#include "storage/SampleQueries.h"
#include "config/DevConfLst.h"
#include "reports/MeasData.h"
#include "storage/LogDbSchema.h"
#include "storage/QueryBuilder.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>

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
    const QString firstFile = PartPath(log, firstPart);
    const QString lastFile = PartPath(log, lastPart);
    // ATTACH would create a missing file in the user's log folder.
    if (!QFileInfo::exists(firstFile) || !QFileInfo::exists(lastFile))
        return;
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

TLoadSamplesResult LoadSamples(TMeasData& meas, const TSampleLog& log, TDateTime startTime,
                               TDateTime endTime, const TReportSettings& settings)
{
    TLoadSamplesResult res;
    if (startTime == 0 && !log.Parts.isEmpty())
        startTime = log.Parts.first().StartTime;
    if (endTime == 0 && !log.Parts.isEmpty())
        endTime = log.Parts.last().EndTime;
    FindIdRange(log, startTime, endTime, res.FirstPart, res.LastPart, res.FirstId, res.LastId);

    meas.ResetDb();
    TSqlDb& db = meas.dbMeas();
    db.Exec(TQueryBuilder::DropBufferSQL());
    db.Exec(TQueryBuilder::CreateBufferSQL(log.ChannelCount));

    if (res.FirstPart >= 0 && res.LastPart >= 0) {
        for (int part = res.FirstPart; part <= res.LastPart; ++part) {
            const QString file = PartPath(log, part);
            if (!QFileInfo::exists(file))
                continue;
            db.Exec(TQueryBuilder::AttachPartSQL(file));
            try {
                if (part == res.FirstPart || part == res.LastPart)
                    db.Exec(TQueryBuilder::FillBufferSQL(log.ChannelCount, res.FirstId, res.LastId));
                else
                    db.Exec(TQueryBuilder::FillBufferWholeSQL(log.ChannelCount));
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
            } catch (...) {
                try {
                    db.Exec(TQueryBuilder::DetachPartSQL());
                } catch (...) {
                }
                throw;
            }
            db.Exec(TQueryBuilder::DetachPartSQL());
        }
    }

    TSqlQuery q = db.Query(TQueryBuilder::SelectSamplesSQL(log.ChannelCount, settings.OmitSamplesMode,
                                                           settings.DataDisplayStyle,
                                                           res.LastId - res.FirstId + 1, settings.MaxMeasShow));
    TReportDataset& ds = meas.qryMeas();
    ds.Load(q);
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
                               const TReportSettings& settings)
{
    const TLoadSamplesResult res = LoadSamples(meas, SampleLogOf(log), startTime, endTime, settings);
    log.SetLogMinPeriodFromData(res.MinPeriod);
    log.SetLogMaxPeriodFromData(res.MaxPeriod);
    meas.SetCurrentLog(&log, ReportChannelsOf(log.Channels()));
    return res;
}

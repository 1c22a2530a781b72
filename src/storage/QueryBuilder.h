#pragma once
#include "core/DateTimeU.h"
#include <QString>

// Formats the SQL texts of the sample queries. Stateless: every operation only builds a
// statement text, any thread may call it. A text value that sits between single quotes in a
// statement (file path, alias, time) is written with every single quote doubled.
class TQueryBuilder {
public:
    // "ATTACH DATABASE '<file>' AS '<alias>';" where alias is "src" (asSrc) or the file name
    // without folder and extension ("part3" for ".../part3.db").
    static QString AttachSQL(const QString& file, bool asSrc);
    // "DETACH DATABASE '<alias>';" with the alias rule of AttachSQL.
    static QString DetachSQL(const QString& file, bool asSrc);
    // The alias AttachSQL gives to a file.
    static QString AttachAlias(const QString& file, bool asSrc);
    // "ATTACH DATABASE '<file>' AS part;"
    static QString AttachPartSQL(const QString& file);
    // "DETACH DATABASE part;"
    static QString DetachPartSQL();

    // The id range of a time range over the first and last part. The prefixes are the
    // parts' aliases with a trailing "." ("part2."). The range covers startTime from its
    // whole second to endTime up to its ninth tenth.
    static QString IdRangeSQL(const QString& firstPrefix, const QString& lastPrefix,
                              TDateTime startTime, TDateTime endTime);

    // The in-memory buffer of a report: id, sample_time and ch0..ch<channelCount-1> REAL.
    static QString DropBufferSQL();
    static QString CreateBufferSQL(int channelCount);
    // Copies the timed samples fromId..toId of the attached part into the buffer.
    static QString FillBufferSQL(int channelCount, qint64 fromId, qint64 toId);
    // Copies every sample of the attached part, untimed rows included.
    static QString FillBufferWholeSQL(int channelCount);

    // The samples of the attached part in id order, for generation without the buffer: ids
    // fromId..toId (the caller skips the untimed ones, as FillBufferSQL leaves them out), or
    // every sample with wholePart (as FillBufferWholeSQL).
    static QString StreamPartSQL(int channelCount, bool wholePart, qint64 fromId, qint64 toId);
    // id and sample_time of the samples of the attached part up to upToId (from fromId on
    // unless wholePart): ids a later part must not hold for a stream to stop early.
    static QString IdsUpToSQL(bool wholePart, qint64 fromId, qint64 upToId);

    // Logging periods of an id range in the attached part (MinPeriod, MaxPeriod; null when no row).
    static QString PeriodRangeSQL(qint64 firstId, qint64 lastId);
    // The logging period in force at an id.
    static QString PeriodAtSQL(qint64 id);

    // The final select over the buffer: the first maxRows samples (omit off), or groups of
    // Ceil(idCount / maxRows) consecutive ids aggregated by style (omit on).
    static QString SelectSamplesSQL(int channelCount, bool omit, int style, qint64 idCount, int maxRows);
    // Samples per shown row when thinning: Ceil(idCount / maxRows), at least 1.
    static qint64 ThinningStep(qint64 idCount, int maxRows);

    // "select id from <schema.><table> order by id desc limit 1;"
    static QString LastIdSQL(const QString& table, const QString& schema = QString());

    // "yyyy-mm-dd hh:nn:ss" of a time (milliseconds dropped).
    static QString SecondsText(TDateTime t);
};

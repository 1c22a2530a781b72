/*
 * Builds the SQL texts for reading samples out of attached database files; nothing is executed
 * here. A part file is attached under the fixed name "part", its rows are copied into the table
 * samples_buff or streamed directly, and it is detached before the next one can take that name.
 * The buffer has to be created before it is filled, and the final select reads it back whole or
 * thinned to about a wanted number of rows. Other texts find the id limits of a time span and the
 * raster in force.
 */
#include "storage/QueryBuilder.h"
#include "storage/SqlDb.h"
#include <QFileInfo>
#include <cmath>

// Attaching and detaching both take the name from here, so they agree as long as the same file and
// asSrc are passed. Only the last suffix is dropped: "a.b.db" becomes "a.b".
QString TQueryBuilder::AttachAlias(const QString& file, bool asSrc)
{
    return asSrc ? QStringLiteral("src") : QFileInfo(file).completeBaseName();
}

QString TQueryBuilder::AttachSQL(const QString& file, bool asSrc)
{
    return QStringLiteral("ATTACH DATABASE '%1' AS '%2';")
        .arg(SqlEscaped(file), SqlEscaped(AttachAlias(file, asSrc)));
}

QString TQueryBuilder::DetachSQL(const QString& file, bool asSrc)
{
    return QStringLiteral("DETACH DATABASE '%1';").arg(SqlEscaped(AttachAlias(file, asSrc)));
}

QString TQueryBuilder::AttachPartSQL(const QString& file)
{
    return QStringLiteral("ATTACH DATABASE '%1' AS part;").arg(SqlEscaped(file));
}

QString TQueryBuilder::DetachPartSQL() { return QStringLiteral("DETACH DATABASE part;"); }

QString TQueryBuilder::SecondsText(TDateTime t)
{
    const TDateTimeParts p = DecodeDateTime(t);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

QString TQueryBuilder::IdRangeSQL(const QString& firstPrefix, const QString& lastPrefix,
                                  TDateTime startTime, TDateTime endTime)
{
    // The times are compared as text, which works because every field is padded to a fixed width.
    // Fractions are cut and the limits widened: a span from 10:00:05.7 to 10:00:09.2 is searched
    // from 10:00:05.000 to 10:00:09.900.
    const QString from = SqlEscaped(SecondsText(startTime) + QStringLiteral(".000"));
    const QString to = SqlEscaped(SecondsText(endTime) + QStringLiteral(".900"));
    QString sql;
    // The two prefixes allow the start and the end to lie in different attached files. Each must
    // be empty or end with its dot, as "src." does. The statement always gives one row; min and
    // max are null when no sample falls into the span.
    sql += QStringLiteral("select (select id from %1samples where id>=(select id from %1samples_view where "
                          "(sample_time>='%2' and sample_time<='%3')  order by id asc  limit 1) order by id asc  limit 1) as min,\n")
               .arg(firstPrefix, from, to);
    sql += QStringLiteral("(select id from %1samples where id<=(select id from %1samples_view where "
                          "(sample_time>='%2' and sample_time<='%3')  order by id desc limit 1) order by id desc limit 1) as max,\n")
               .arg(lastPrefix, from, to);
    sql += QStringLiteral("(select id from %1samples order by id asc limit 1) as first,\n").arg(firstPrefix);
    sql += QStringLiteral("(select sample_time from %1samples_view order by id asc limit 1) as first_time,\n").arg(firstPrefix);
    sql += QStringLiteral("(select id from %1samples order by id desc limit 1) as last,\n").arg(lastPrefix);
    sql += QStringLiteral("(select sample_time from %1samples_view order by id desc limit 1) as last_time;").arg(lastPrefix);
    return sql;
}

// The pattern must hold exactly one %d and begin with a comma, as the list follows a fixed column.
// Two channels with ",ch%d" give ",ch0,ch1", and no channels give an empty text.
static QString ChannelList(int channelCount, const char* pattern)
{
    QString s;
    for (int k = 0; k < channelCount; ++k)
        s += QString::asprintf(pattern, k);
    return s;
}

QString TQueryBuilder::DropBufferSQL() { return QStringLiteral("drop table if exists samples_buff;"); }

// An existing buffer is kept with the columns it has, so a changed channel count needs
// DropBufferSQL first.
QString TQueryBuilder::CreateBufferSQL(int channelCount)
{
    return QStringLiteral("CREATE TABLE if not exists samples_buff (\tid INTEGER PRIMARY KEY,\tsample_time DATETIME %1);")
        .arg(ChannelList(channelCount, ",ch%d REAL"));
}

// The id is the primary key of the buffer, so when parts overlap, the row that came first stays
// and the later one is ignored. Both id limits are included.
QString TQueryBuilder::FillBufferSQL(int channelCount, qint64 fromId, qint64 toId)
{
    const QString cols = ChannelList(channelCount, ",ch%d");
    return QStringLiteral("insert or ignore into samples_buff (sample_time,id %1) select sample_time,id %1 from "
                          "part.samples_view where (sample_time is not null) AND id>=%2 AND id<=%3 ;")
        .arg(cols).arg(fromId).arg(toId);
}

QString TQueryBuilder::FillBufferWholeSQL(int channelCount)
{
    const QString cols = ChannelList(channelCount, ",ch%d");
    return QStringLiteral("insert or ignore into samples_buff (sample_time,id %1) select sample_time,id %1 from part.samples_view;")
        .arg(cols);
}

QString TQueryBuilder::StreamPartSQL(int channelCount, bool wholePart, qint64 fromId, qint64 toId)
{
    const QString cols = ChannelList(channelCount, ",ch%d");
    if (wholePart)
        return QStringLiteral("select id,sample_time %1 from part.samples_view order by id asc;").arg(cols);
    return QStringLiteral("select id,sample_time %1 from part.samples_view where id>=%2 AND id<=%3 order by id asc;")
        .arg(cols).arg(fromId).arg(toId);
}

// Reading a whole part lifts only the lower limit; upToId applies in both cases.
QString TQueryBuilder::IdsUpToSQL(bool wholePart, qint64 fromId, qint64 upToId)
{
    if (wholePart)
        return QStringLiteral("select id,sample_time from part.samples_view where id<=%1 order by id asc;").arg(upToId);
    return QStringLiteral("select id,sample_time from part.samples_view where id>=%1 AND id<=%2 order by id asc;")
        .arg(fromId)
        .arg(upToId);
}

QString TQueryBuilder::PeriodRangeSQL(qint64 firstId, qint64 lastId)
{
    return QStringLiteral("select cast(min(raster) as real) as MinPeriod,cast(max(raster) as real) as MaxPeriod "
                          "from samples_raster where id between %1 and %2;")
        .arg(firstId).arg(lastId);
}

// Finds the last raster row at or before the id. With rows at 1 and 500, id 300 gets the raster of
// row 1, which PeriodRangeSQL would miss for a range from 200 to 400.
QString TQueryBuilder::PeriodAtSQL(qint64 id)
{
    return QStringLiteral("select raster from samples_raster where id <= %1 order by id desc limit 1;").arg(id);
}

qint64 TQueryBuilder::ThinningStep(qint64 idCount, int maxRows)
{
    if (maxRows <= 0 || idCount <= 0)
        return 1;
    // Rounding up keeps the row count down: 10000 ids for 3000 rows give 3.33, hence a step of 4
    // and about 2500 rows.
    const qint64 step = static_cast<qint64>(std::ceil(static_cast<double>(idCount) / maxRows));
    return step < 1 ? 1 : step;
}

QString TQueryBuilder::SelectSamplesSQL(int channelCount, bool omit, int style, qint64 idCount, int maxRows)
{
    if (!omit)
        return QStringLiteral("select * from samples_buff order by id asc limit %1;").arg(maxRows);
    // The grouping below maps each id to the start of its block: with a first id of 101 and a step
    // of 4, ids 101 to 104 all become 101. A first id that is not aligned to the step makes the
    // first block shorter. The "%2" in that text is a remainder by two, not a placeholder, which
    // is why the pieces are joined with + and not filled in by arg.
    QString cols;
    for (int k = 0; k < channelCount; ++k) {
        switch (style) {
        case 1:
            cols += QString::asprintf(",ch%d", k);
            break;
        case 2:
            cols += QString::asprintf(",CAST(max(ch%d) as REAL) as ch%d", k, k);
            break;
        case 3:
            cols += QString::asprintf(",CAST(min(ch%d) as REAL) as ch%d", k, k);
            break;
        case 4:
            cols += QString::asprintf(",CAST(max(ch%d)-min(ch%d) as REAL) as ch%d", k, k, k);
            break;
        case 5:
            // Keeps the extreme that lies farther from the average: 1, 2, 9 have the average 4 and
            // give 9, while 1, 8, 9 have the average 6 and give 1. A tie goes to the maximum.
            cols += QString::asprintf(",CAST((CASE WHEN (max(ch%d)-avg(ch%d)) >= (avg(ch%d)-min(ch%d)) "
                                      "THEN max(ch%d) ELSE min(ch%d) END) as REAL) as ch%d",
                                      k, k, k, k, k, k, k);
            break;
        default:  // 0 "Averaged", and any unknown style
            cols += QString::asprintf(",CAST(avg(ch%d) as REAL) as ch%d", k, k);
            break;
        }
    }
    // A step of 0 would make "% 0" null and fold the whole buffer into one row.
    return QStringLiteral("select id,sample_time ") + cols +
           QStringLiteral(" from samples_buff group by (id-(id-(select (id)%2 from samples_buff limit 1))% ") +
           QString::number(ThinningStep(idCount, maxRows)) + QStringLiteral(");");
}

QString TQueryBuilder::LastIdSQL(const QString& table, const QString& schema)
{
    // The schema is given without its dot here, unlike the prefixes of IdRangeSQL. An empty table
    // gives no row at all.
    const QString prefix = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    return QStringLiteral("select id from %1%2 order by id desc limit 1;").arg(prefix, table);
}

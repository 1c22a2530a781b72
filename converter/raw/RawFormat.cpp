/*
 * Holds the rules raw files share for file names, cell types, column names and times. Times meet
 * in one form, a signed count of milliseconds, which is turned into a day number or a text and
 * back. For text, the count is split into whole days and the milliseconds within the day, and two
 * integer calendar helpers convert between days and dates.
 */
#include "RawFormat.h"
#include <cmath>

namespace RawFormat {

QString RawFileName(const QString& dbName, const QString& key)
{
    // The device database's raw files carry ".bin" where the database has ".db".
    if (dbName.compare(QLatin1String("main_log.db"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("main_log.bin_") + key;
    return dbName + QLatin1Char('_') + key;
}

} // namespace RawFormat

const char* RawTypeName(TRawType type)
{
    switch (type) {
    case TRawType::Int64: return "int64";
    case TRawType::Float64: return "float64";
    case TRawType::Text: return "text";
    case TRawType::Blob: return "blob";
    case TRawType::Time: return "time";
    }
    return "unknown";
}

bool RawTypeIsFixed(TRawType type)
{
    return type == TRawType::Int64 || type == TRawType::Float64 || type == TRawType::Time;
}

bool IsValidRawColumnName(const std::string& name)
{
    if (name.empty() || name.size() > size_t(RawFormat::MaxColumnNameLength))
        return false;
    // Characters are compared as ASCII ranges, so the locale has no influence. A digit is refused
    // only in first place: "a1" passes, "1a" does not.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(alpha || (digit && i > 0)))
            return false;
    }
    return true;
}

ERawError::ERawError(Kind kind, const QString& path, const QString& message)
    : std::runtime_error(message.toUtf8().constData()), m_kind(kind), m_path(path)
{
}

// 1970-01-01 is day 25569 of the day-number calendar (day 0 = 1899-12-30).
static constexpr double UnixEpochDay = 25569.0;
static constexpr qint64 MsPerDay = 86400000;

qint64 RawTimeFromDateTime(double dayNumber)
{
    // Rounding absorbs the small error of a fractional day number, where a plain cast could lose a
    // millisecond. Day 25569.5 gives 0.5 * 86400000 = 43200000, noon of the first day.
    return static_cast<qint64>(std::llround((dayNumber - UnixEpochDay) * double(MsPerDay)));
}

double RawTimeToDateTime(qint64 rawTime)
{
    return UnixEpochDay + double(rawTime) / double(MsPerDay);
}

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
static void CivilFromDays(qint64 z, int* y, int* m, int* d)
{
    // Shifts day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 of 1970 becomes 719468.
    z += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative values are
    // first moved down to get the floor.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

static qint64 DaysFromCivil(int y, int m, int d)
{
    // The inverse of CivilFromDays: January and February belong to the year that began the March
    // before. 1970-01-01 counts as year 1969 with day-of-year 306, and the result is 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static inline void Put(char* p, int value, int width)
{
    // Fills from the right, so short values get leading zeros: 7 in width 3 becomes "007".
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
}

int FormatRawTime(qint64 rawTime, char* out)
{
    qint64 days = rawTime / MsPerDay;
    qint64 ms = rawTime % MsPerDay;
    // The remainder of a time before 1970 is negative, so a day is borrowed: -1 becomes day -1
    // with 86399999 ms, the text "1969-12-31 23:59:59.999".
    if (ms < 0) {
        ms += MsPerDay;
        --days;
    }
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    if (y < 0 || y > 9999)
        y = 0;  // out of the text's range; such times do not occur on a recorder
    Put(out, y, 4);
    out[4] = '-';
    Put(out + 5, m, 2);
    out[7] = '-';
    Put(out + 8, d, 2);
    out[10] = ' ';
    const int msi = int(ms);
    Put(out + 11, msi / 3600000, 2);
    out[13] = ':';
    Put(out + 14, msi / 60000 % 60, 2);
    out[16] = ':';
    Put(out + 17, msi / 1000 % 60, 2);
    out[19] = '.';
    Put(out + 20, msi % 1000, 3);
    return 23;
}

QString RawTimeText(qint64 rawTime)
{
    char buf[23];
    FormatRawTime(rawTime, buf);
    return QString::fromLatin1(buf, 23);
}

bool ParseRawTime(const QString& text, qint64* rawTime)
{
    const QByteArray t = text.trimmed().toLatin1();
    // Reads exactly width digits; the length test comes first, so a short text fails instead of
    // being indexed past its end.
    auto num = [&](int pos, int width, int* out) {
        if (pos + width > t.size())
            return false;
        int v = 0;
        for (int i = pos; i < pos + width; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            v = v * 10 + (t[i] - '0');
        }
        *out = v;
        return true;
    };
    int y, mo, d, h, mi, s, ms = 0;
    if (!(num(0, 4, &y) && t.size() >= 19 && t[4] == '-' && num(5, 2, &mo) && t[7] == '-' && num(8, 2, &d)
          && t[10] == ' ' && num(11, 2, &h) && t[13] == ':' && num(14, 2, &mi) && t[16] == ':' && num(17, 2, &s)))
        return false;
    // Only two lengths pass: 19 characters without milliseconds, where ms keeps its 0, and 23 with
    // them.
    if (t.size() != 19) {
        if (t.size() != 23 || (t[19] != '.' && t[19] != ',') || !num(20, 3, &ms))
            return false;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    *rawTime = DaysFromCivil(y, mo, d) * MsPerDay + qint64(h) * 3600000 + qint64(mi) * 60000 + qint64(s) * 1000 + ms;
    return true;
}

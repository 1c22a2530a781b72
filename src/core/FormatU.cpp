/*
 * Turns times, numbers, durations, sizes and colours into the forms the program shows or stores,
 * and reads time stamps back. Patterns run through one FormatDateTime, which takes separators and
 * names from a TFormatSettings, while durations and sizes get their digits from FormatNumber. Time
 * stamps have a path of their own with a fixed form and no locale. The file routines measure files
 * and folders, move them to the trash, delete for good only after a yes, and save pictures so that
 * a failed write leaves the earlier file in place.
 */
#include "core/FormatU.h"
#include "Version.h"
#include "core/NumberMask.h"
#include "core/Translate.h"
#include "core/Trash.h"
#include "core/UserPrompt.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTransform>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The first character of a locale's date or time format that is not part of a field.
QString SeparatorOf(const QString& format, const QString& fallback)
{
    // Quoted text in a locale format is literal, so marks inside quotes are passed over.
    // "dd.MM.yyyy" gives "."; a format of field letters alone gives the fallback.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetterOrNumber())
            return QString(c);
    }
    return fallback;
}

QString Padded(long long value, int digits)
{
    // The sign does not count as a digit: -5 with two digits gives "-05".
    QString s = QString::number(value < 0 ? -value : value);
    if (s.size() < digits)
        s.prepend(QString(digits - s.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + s : s;
}

// Blanks and control characters off both ends.
QString TrimControls(const QString& s)
{
    // The second loop stops at b, so a text of blanks alone ends as an empty string and not with a
    // negative length.
    int b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// A text that FormatDateTime copies unchanged.
QString Literal(const QString& s)
{
    if (s.isEmpty())
        return s;
    // FormatDateTime ends a quoted part at the next mark of the same kind, so the text is wrapped
    // in the kind it does not contain.
    if (!s.contains(QLatin1Char('"')))
        return QLatin1Char('"') + s + QLatin1Char('"');
    if (!s.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    // With both kinds present no single pair of marks can hold the text. Each character gets its
    // own pair: a double quote stands between single quotes, every other character between double
    // quotes.
    QString r;
    for (const QChar c : s)
        r += c == QLatin1Char('"') ? QStringLiteral("'\"'") : QStringLiteral("\"") + c + QStringLiteral("\"");
    return r;
}

bool StartsWithCi(const QString& s, int at, const char* what)
{
    const QString w = QLatin1String(what);
    // mid stops at the end of s, so near the end a shorter text is compared and the answer is
    // false.
    return s.mid(at, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Whether the hour field that ends at `from` is on a 12-hour clock: the next AM/PM field
// before another hour field decides.
bool HourIs12(const QString& pattern, int from)
{
    bool quoted = false;
    for (int i = from; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if ((c == QLatin1Char('a') || c == QLatin1Char('A')) && !quoted) {
            // The first "a" outside quotes decides, whatever it begins: "hh:nn am/pm" gives true,
            // "hh:nn a" gives false.
            return StartsWithCi(pattern, i, "am/pm") || StartsWithCi(pattern, i, "a/p")
                || StartsWithCi(pattern, i, "ampm");
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            // A later hour field takes the suffix for itself. In "hh hh am/pm" only the second
            // hour is on the 12-hour clock.
            return false;
        }
    }
    return false;
}

QString DurationPart(double value, int minDigits, const QString& unitSep, const QString& unit, const QString& partSep)
{
    // Callers pass values already cut by Int, so asking for no decimals rounds nothing up.
    return FormatNumber(value, minDigits, 0, 0, QLatin1Char('.')) + unitSep + unit + partSep;
}

} // namespace

// ---------------------------------------------------------------- format settings

TFormatSettings TFormatSettings::System()
{
    const QLocale loc;
    TFormatSettings fs;
    // Only the first character of a separator is kept. The test for an empty text must come before
    // at(0), which needs at least one character.
    const QString dp = loc.decimalPoint();
    fs.DecimalSeparator = dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
    const QString gs = loc.groupSeparator();
    fs.ThousandSeparator = gs.isEmpty() ? QLatin1Char(',') : gs.at(0);
    // The C locale writes its short date with month names and blanks; its numeric dates
    // are the ISO form.
    fs.DateSeparator = loc.language() == QLocale::C ? QStringLiteral("-")
                                                    : SeparatorOf(loc.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
    fs.TimeSeparator = SeparatorOf(loc.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
    // A locale without AM/PM texts keeps the ones the struct starts with.
    if (!loc.amText().isEmpty())
        fs.TimeAMString = loc.amText();
    if (!loc.pmText().isEmpty())
        fs.TimePMString = loc.pmText();
    fs.Locale = loc;
    return fs;
}

QChar SystemDecimalSeparator()
{
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
}

TFormatSettings TFormatSettings::Invariant() { return TFormatSettings(); }

// ---------------------------------------------------------------- numbers

double RoundHalfEven(double X)
{
    // nearbyint follows the current rounding mode, which the program never changes from
    // round-to-nearest-even.
    return std::nearbyint(X);
}

// RoundedDigits delivers the digits before and after the point, already rounded to MaxDecimals;
// the code here only pads, trims and adds the sign. From the digits "2" and "500", MinDecimals 0
// gives "2.5" and MinDecimals 2 gives "2.50". MinIntDigits counts digits only, so a minus sign
// comes on top of it.
QString FormatNumber(double Value, int MinIntDigits, int MinDecimals, int MaxDecimals, QChar DecimalSeparator)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // std::clamp needs a lower bound no greater than the upper one, so MaxDecimals is lifted to 0
    // before it serves as a bound. A MinDecimals above MaxDecimals is cut down to it.
    MaxDecimals = std::max(0, MaxDecimals);
    MinDecimals = std::clamp(MinDecimals, 0, MaxDecimals);
    QByteArray ip, fp;
    RoundedDigits(Value, MaxDecimals, ip, fp);
    if (ip.size() < MinIntDigits)
        ip.prepend(QByteArray(MinIntDigits - ip.size(), '0'));
    // A negative value that rounds to nothing but zeros loses its sign: -0.04 at one fixed decimal
    // reads "0.0", not "-0.0".
    const bool zero = ip.count('0') == ip.size() && fp.count('0') == fp.size();
    int fracLen = fp.size();
    while (fracLen > MinDecimals && fp[fracLen - 1] == '0')
        --fracLen;
    QString r;
    if (std::signbit(Value) && !zero)
        r += QLatin1Char('-');
    r += QString::fromLatin1(ip);
    if (fracLen > 0)
        r += DecimalSeparator + QString::fromLatin1(fp.constData(), fracLen);
    return r;
}

QString FormatFixed(double Value, int Decimals)
{
    // Equal minimum and maximum keep the trailing zeros: 2 at one decimal has the digits 2 and 0.
    return FormatNumber(Value, 1, Decimals, Decimals, SystemDecimalSeparator());
}

// ---------------------------------------------------------------- date-time patterns

QString FormatDateTime(const QString& Pattern, TDateTime T)
{
    return FormatDateTime(Pattern, T, TFormatSettings::System());
}

// Walks the pattern once from left to right. A run of one letter, in either case, is one field,
// and its length picks the form. lastToken holds the latest field letter, because "m" depends on
// it: in "hh:mm" it means minutes, while "mm" alone is the month. Characters without a meaning are
// copied.
QString FormatDateTime(const QString& Pattern, TDateTime T, const TFormatSettings& Settings)
{
    const TDateTimeParts p = DecodeDateTime(T);
    const QDate date(p.year, p.month, p.day);
    QString out;
    QChar lastToken = QLatin1Char(' ');
    const int n = Pattern.size();
    int i = 0;
    while (i < n) {
        const QChar c = Pattern.at(i);
        QChar token = c.toUpper();
        const bool letter = token >= QLatin1Char('A') && token <= QLatin1Char('Z');
        if (letter) {
            // Only letters change lastToken, so the ":" in "hh:mm" or a quoted text between the
            // two does not break the link to the hour. The minute then becomes the last token
            // itself, so in "hh:mm mm" the second "mm" is the month again.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        // Length of the run of this letter (either case); advances i past it.
        auto run = [&]() {
            // Each field must call this exactly once. It is what moves i forward: without the call
            // the loop would stay on the same letter, and a second call would measure an empty
            // run.
            int k = i;
            while (k < n && Pattern.at(k).toUpper() == c.toUpper())
                ++k;
            const int count = k - i;
            i = k;
            return count;
        };
        switch (token.unicode()) {
        case 'Y': {
            const int cnt = run();
            // One or two letters give the year within its century, more give four digits: 2024
            // reads "24" or "2024".
            out += cnt <= 2 ? Padded(p.year % 100, 2) : Padded(p.year, 4);
            break;
        }
        case 'M': {
            const int cnt = run();
            if (cnt <= 2)
                out += Padded(p.month, cnt);
            else
                out += Settings.Locale.monthName(p.month, cnt == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        }
        case 'D': {
            const int cnt = run();
            // Up to two letters write the day number, three the short and four the long day name.
            // Five write the locale's whole short date and more its long date, which is how "c"
            // gets its date.
            if (cnt <= 2)
                out += Padded(p.day, cnt);
            else if (cnt <= 4)
                out += Settings.Locale.dayName(date.dayOfWeek(), cnt == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            else
                out += Settings.Locale.toString(date, cnt == 5 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        }
        case 'H': {
            const int cnt = run();
            int h = p.hour;
            // i already stands behind the hour letters, so the search starts after this field. On
            // a 12-hour clock 0:30 shows 12 and 13:30 shows 1.
            if (HourIs12(Pattern, i)) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += Padded(h, std::min(cnt, 2));
            break;
        }
        case 'N':
            out += Padded(p.minute, std::min(run(), 2));
            break;
        case 'S':
            out += Padded(p.second, std::min(run(), 2));
            break;
        case 'Z':
            // One "z" writes the bare number, longer runs three digits: 7 ms reads "7" or "007".
            out += Padded(p.msec, run() == 1 ? 1 : 3);
            break;
        case 'T':
            // The function calls itself with a pattern that has no "t" or "c", so the nesting ends
            // here, also for a "c" that arrives through "tt".
            out += FormatDateTime(run() == 1 ? QStringLiteral("hh:nn") : QStringLiteral("hh:nn:ss"), T, Settings);
            break;
        case 'C':
            // Takes a single letter and not a run, so "cc" writes the value twice. At exact
            // midnight only the date is written.
            ++i;
            out += FormatDateTime(QStringLiteral("ddddd"), T, Settings);
            if (Frac(T) != 0)
                out += QLatin1Char(' ') + FormatDateTime(QStringLiteral("tt"), T, Settings);
            break;
        case 'A':
            // The first two forms copy their letters from the pattern, so "AM/PM" gives "PM" and
            // "am/pm" gives "pm". "ampm" takes the texts of Settings instead. The hour from 12 on
            // counts as PM.
            if (StartsWithCi(Pattern, i, "am/pm")) {
                out += p.hour >= 12 ? Pattern.mid(i + 3, 2) : Pattern.mid(i, 2);
                i += 5;
            } else if (StartsWithCi(Pattern, i, "a/p")) {
                out += p.hour >= 12 ? Pattern.at(i + 2) : Pattern.at(i);
                i += 3;
            } else if (StartsWithCi(Pattern, i, "ampm")) {
                out += p.hour >= 12 ? Settings.TimePMString : Settings.TimeAMString;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            break;
        case '/':
            out += Settings.DateSeparator;
            ++i;
            break;
        case ':':
            out += Settings.TimeSeparator;
            ++i;
            break;
        case '\'':
        case '"': {
            // Without a closing mark the rest of the pattern is literal. The other kind of mark
            // inside is plain text, which Literal relies on.
            const int close = Pattern.indexOf(c, i + 1);
            const int end = close < 0 ? n : close;
            out += Pattern.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            break;
        }
        default:
            out += c;
            ++i;
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- durations

QString DurationText(const QString& HourUnit, const QString& MinuteUnit, const QString& SecondUnit,
                     double Seconds, bool PartSpaces, bool TwoDigits, int SecondDecimals,
                     bool UnitSpace, const QString& DecimalSeparator)
{
    const int minDigits = TwoDigits ? 2 : 1;
    const QString partSep = PartSpaces ? QStringLiteral(" ") : QString();
    // UnitSpace counts only together with PartSpaces; alone it has no effect.
    const QString unitSep = PartSpaces && UnitSpace ? QStringLiteral(" ") : QString();

    // Hours, minutes and seconds by exact remainders: splitting the fraction of Seconds / 3600
    // instead would turn a whole 3660 s into 1 h and 59.9999... s, shown as "1h 60s".
    const double h = Int(Seconds / 3600);
    const double rest = Seconds - h * 3600;
    const double m = Int(rest / 60);
    const double s = rest - m * 60;

    QString result;
    // Parts that are zero are left out: 3600 s reads "1h" and 3660 s "1h 1m" with the units h and
    // m and PartSpaces. A duration of 0 gives an empty text.
    if (h != 0)
        result += DurationPart(h, minDigits, unitSep, HourUnit, partSep);
    if (m != 0)
        result += DurationPart(m, minDigits, unitSep, MinuteUnit, partSep);

    const QChar sep = DecimalSeparator.isEmpty() ? SystemDecimalSeparator() : DecimalSeparator.at(0);
    const QString secText = FormatNumber(s, minDigits, 0, std::max(0, SecondDecimals), sep);
    QString readBack = secText;
    readBack.replace(sep, QLatin1Char('.'));
    if (RoundHalfEven(readBack.toDouble() * 1000) != 0)
        result += secText + unitSep + SecondUnit;
    // When no seconds follow, the last part still ends in partSep, which the trim takes off.
    return TrimControls(result);
}

QString LongDurationText(const QString& WeekUnit, const QString& DayUnit, const QString& HourUnit,
                         const QString& MinuteUnit, const QString& SecondUnit, double Seconds,
                         bool PartSpaces, bool TwoDigits, int SecondDecimals, bool UnitSpace,
                         const QString& DecimalSeparator)
{
    const int minDigits = TwoDigits ? 2 : 1;
    const QString partSep = PartSpaces ? QStringLiteral(" ") : QString();
    const QString unitSep = PartSpaces && UnitSpace ? QStringLiteral(" ") : QString();

    // Exact remainders, as in DurationText, so whole days and hours stay whole.
    const double w = Int(Seconds / 604800);
    const double weekRest = Seconds - w * 604800;
    const double d = Int(weekRest / 86400);
    const double rest = weekRest - d * 86400;

    QString result;
    // 90000 s holds no week, one day and a rest of 3600 s, so with PartSpaces and the units d and
    // h it reads "1d 1h".
    if (w != 0)
        result += DurationPart(w, minDigits, unitSep, WeekUnit, partSep);
    if (d != 0)
        result += DurationPart(d, minDigits, unitSep, DayUnit, partSep);
    // The rest is shorter than a day, so the hours stay below 24. For whole days this call returns
    // an empty text, and the final trim removes the blank left after the day part.
    result += DurationText(HourUnit, MinuteUnit, SecondUnit, rest, PartSpaces, TwoDigits, SecondDecimals,
                           UnitSpace, DecimalSeparator);
    return TrimControls(result);
}

// ---------------------------------------------------------------- time ranges

QString TimeRangeText(bool ShowTenths, bool Use24Hour, const QString& RangeSeparator, TDateTime Start,
                      TDateTime End, const QString& DateTimeSeparator, const QString& DateSeparator,
                      const QString& TimeSeparator)
{
    // Writes the start in full and the end only from the largest unit that differs. From 10:00:00
    // to 10:30:00 on one day the end is just its time; another day adds month and day, another
    // year the whole date. The settings are read once and handed to each FormatDateTime call, so
    // both ends use the same locale.
    const TFormatSettings sys = TFormatSettings::System();
    const QString lok = QStringLiteral("lok");
    // Separators enter the patterns as quoted literals; unquoted, a letter or "/" in them would be
    // read as a field. The value "lok" takes the system's separator.
    const QString ds = Literal(DateSeparator == lok ? sys.DateSeparator : DateSeparator);
    const QString ts = Literal(TimeSeparator == lok ? sys.TimeSeparator : TimeSeparator);
    const QString dts = Literal(DateTimeSeparator);

    // The hour digits and, on a 12-hour clock, the AM/PM suffix of a time.
    auto hourText = [&](TDateTime t, QString& suffix) {
        if (Use24Hour) {
            suffix.clear();
            return FormatDateTime(QStringLiteral("hh"), t, sys);
        }
        const QString s = FormatDateTime(QStringLiteral("hhampm"), t, sys);
        // "hh" always writes two digits, so the cut after two characters falls exactly between
        // hour and suffix.
        suffix = s.mid(2);
        return s.left(2);
    };
    auto tenths = [&](TDateTime t) {
        // RoundTime snaps to a tenth of a second first, so the first digit of "zzz" is rounded and
        // not cut: 260 ms gives 3.
        return QString(sys.DecimalSeparator) + FormatDateTime(QStringLiteral("zzz"), RoundTime(0.1, t), sys).left(1);
    };
    auto timePattern = [&](const QString& hour) {
        // The hour goes in as finished text, which lets the AM/PM suffix follow the tenths outside
        // the pattern. No hour field stands before the minutes then, so they must be written "nn";
        // "mm" would give the month.
        return Literal(hour) + ts + QStringLiteral("nn") + ts + QStringLiteral("ss");
    };
    auto dayPattern = [&](const QString& hour) {
        return QStringLiteral("mm") + ds + QStringLiteral("dd") + dts + timePattern(hour);
    };
    auto fullPattern = [&](const QString& hour) { return QStringLiteral("yyyy") + ds + dayPattern(hour); };

    QString startSuffix, endSuffix;
    const QString startHour = hourText(Start, startSuffix);
    const QString endHour = hourText(End, endSuffix);

    QString result = FormatDateTime(fullPattern(startHour), Start, sys);
    if (ShowTenths)
        result += tenths(Start);
    // This text goes straight into the result, so it needs the plain DateTimeSeparator; dts would
    // show its quotes.
    if (!startSuffix.isEmpty())
        result += DateTimeSeparator + startSuffix;

    const TDateTimeParts a = DecodeDateTime(Start);
    const TDateTimeParts b = DecodeDateTime(End);
    QString endPattern;
    // The comparison runs from the year down. Two times within the same second share every field
    // tested, and the end is then written in full; milliseconds are not compared.
    if (a.year != b.year)
        endPattern = fullPattern(endHour);
    else if (a.month != b.month || a.day != b.day)
        endPattern = dayPattern(endHour);
    else if (a.hour != b.hour || a.minute != b.minute || a.second != b.second)
        endPattern = timePattern(endHour);
    else
        endPattern = fullPattern(endHour);

    result += RangeSeparator + FormatDateTime(endPattern, End, sys);
    if (ShowTenths)
        result += tenths(End);
    if (!endSuffix.isEmpty())
        result += DateTimeSeparator + endSuffix;
    return result;
}

// ---------------------------------------------------------------- time stamps

QString TimeStampText(TDateTime Time)
{
    // The fixed database form, written directly: downloads and merges call this per row.
    const TDateTimeParts p = DecodeDateTime(Time);
    // With a four-digit year the text has 23 characters and a closing zero. It is the form
    // ReadFixedStamp reads by position, so the two must change together.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.msec);
    return QString::fromLatin1(buf);
}

namespace {
// Reads 1..maxDigits decimal digits at pos; false when there is none.
bool ReadDigits(const QString& s, int& pos, int maxDigits, int& value)
{
    int n = 0;
    value = 0;
    // Compares with '0' and '9' because QChar::isDigit also accepts digits of other scripts.
    // Digits beyond maxDigits stay for the next read. The callers ask for nine at most, which an
    // int can hold.
    while (pos < s.size() && n < maxDigits && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
        value = value * 10 + (s.at(pos).unicode() - '0');
        ++pos;
        ++n;
    }
    return n > 0;
}

bool ReadChar(const QString& s, int& pos, char c)
{
    // pos moves only on a match, so a caller can try an optional mark and go on from the same
    // place.
    if (pos < s.size() && s.at(pos) == QLatin1Char(c)) {
        ++pos;
        return true;
    }
    return false;
}

void SkipBlanks(const QString& s, int& pos)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
}

// The parts of a time stamp as written; ReadTimeStamp checks and encodes them.
struct TStampParts {
    // The zeros matter: parts that a loose stamp leaves out, such as the seconds, keep them.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    double ms = 0;
};

// The characters of a text as UTF-16 code units or as Latin-1 bytes.
inline char16_t CodeAt(const QString& t, int i) { return t.at(i).unicode(); }
// Going through uchar keeps bytes above 127 from becoming negative numbers where char is signed,
// which would widen to a wrong code unit.
inline char16_t CodeAt(QLatin1StringView t, int i) { return char16_t(uchar(t.at(i).toLatin1())); }

template <typename Text>
int FixedDigits(const Text& t, int at, int count)
{
    // Checks nothing itself; ReadFixedStamp has tested the length and every digit before it calls
    // this.
    int v = 0;
    for (int i = at; i < at + count; ++i)
        v = v * 10 + (CodeAt(t, i) - '0');
    return v;
}

// "yyyy-mm-dd hh:nn:ss.zzz", the form the program, its databases and the devices' log lists
// write, read by position: most texts take this way. False for any other text.
template <typename Text>
bool ReadFixedStamp(const Text& t, TStampParts& p)
{
    static const char form[] = "dddd-dd-dd dd:dd:dd.ddd";
    // sizeof counts the closing zero byte, so the form is one shorter: 23 characters.
    if (t.size() != int(sizeof(form)) - 1)
        return false;
    // The whole text is tested before p is touched. A failed try therefore leaves p at its zeros,
    // from which ReadLooseStamp starts.
    for (int i = 0; i < int(t.size()); ++i) {
        const char16_t c = CodeAt(t, i);
        if (form[i] == 'd' ? !(c >= '0' && c <= '9') : c != char16_t(form[i]))
            return false;
    }
    p.y = FixedDigits(t, 0, 4);
    p.mo = FixedDigits(t, 5, 2);
    p.d = FixedDigits(t, 8, 2);
    p.h = FixedDigits(t, 11, 2);
    p.mi = FixedDigits(t, 14, 2);
    p.sec = FixedDigits(t, 17, 2);
    p.ms = FixedDigits(t, 20, 3);
    return true;
}

// Every other form ReadTimeStamp accepts: blanks around, fewer digits, no seconds, any
// fraction of a second up to nine digits. False when the text is none of them.
bool ReadLooseStamp(const QString& Text, TStampParts& p)
{
    int pos = 0;
    SkipBlanks(Text, pos);
    // The date parts must follow each other without blanks: "2024-5-1" passes, "2024 -5-1" does
    // not. On false p may be half filled, so its content must not be used.
    if (!ReadDigits(Text, pos, 4, p.y) || !ReadChar(Text, pos, '-') || !ReadDigits(Text, pos, 2, p.mo)
        || !ReadChar(Text, pos, '-') || !ReadDigits(Text, pos, 2, p.d))
        return false;
    const int afterDate = pos;
    SkipBlanks(Text, pos);
    // A date alone is accepted and means midnight. Once more text follows, hours and minutes are
    // both required, while seconds and their fraction may be missing.
    if (pos < Text.size()) {
        if (pos == afterDate)  // the time is set off by a blank
            return false;
        if (!ReadDigits(Text, pos, 2, p.h) || !ReadChar(Text, pos, ':') || !ReadDigits(Text, pos, 2, p.mi))
            return false;
        if (ReadChar(Text, pos, ':')) {
            if (!ReadDigits(Text, pos, 2, p.sec))
                return false;
            if (ReadChar(Text, pos, '.')) {
                // The digits after the point are a fraction of a second.
                const int start = pos;
                int ignored = 0;
                if (!ReadDigits(Text, pos, 9, ignored))
                    return false;
                // The digits count as a fraction and not as a number of milliseconds: ".5" is 500
                // ms and ".12345" is 123 ms. ".9999" rounds to 1000 ms, which EncodeStamp adds
                // like any other amount, so it carries into the next second.
                p.ms = RoundHalfEven((QStringLiteral("0.") + Text.mid(start, pos - start)).toDouble() * 1000);
            }
        }
        SkipBlanks(Text, pos);
        // Anything left over rejects the whole text, for example a zone suffix or a tenth digit of
        // the fraction.
        if (pos < Text.size())
            return false;
    }
    return true;
}
} // namespace

namespace {
// The time of a stamp's parts; 0 when they name no valid date and time.
TDateTime EncodeStamp(const TStampParts& p)
{
    // A wrong date has to be stopped here. EncodeDate would answer 0 for it, and with the time of
    // day added the result would look like a real time on the epoch day.
    if (!QDate(p.y, p.mo, p.d).isValid() || p.h > 23 || p.mi > 59 || p.sec > 59)
        return 0;
    const double day = EncodeDate(p.y, p.mo, p.d);
    const double tod = (p.h * 3600000.0 + p.mi * 60000.0 + p.sec * 1000.0 + p.ms) / MSecsPerDay;
    // Before the epoch the time is subtracted, the same form that EncodeDateTime gives and
    // DecodeDateTime expects.
    return day >= 0 ? day + tod : day - tod;
}
}  // namespace

TDateTime ReadTimeStamp(const QString& Text)
{
    // A hand-written reader: worker threads call it for every row they merge.
    TStampParts p;
    // The fixed form goes first, since its length test turns most other texts away at once. The 0
    // for an unreadable text is also the value of 1899-12-30 00:00, so a caller cannot tell the
    // two apart.
    if (!ReadFixedStamp(Text, p) && !ReadLooseStamp(Text, p))
        return 0;
    return EncodeStamp(p);
}

TDateTime ReadTimeStamp(QLatin1StringView Text)
{
    TStampParts p;
    // The fixed form is read straight from the Latin-1 characters. Only other texts are turned
    // into a QString, and that overload then tries both forms.
    if (ReadFixedStamp(Text, p))
        return EncodeStamp(p);
    return ReadTimeStamp(QString(Text));
}

// Both step functions take the day from T nudged by 1e-10 days, so a time a hair before
// midnight counts to the next day; the time of day is measured from that same day, so it
// never adds a second day.
TDateTime RoundTime(double Step, TDateTime T)
{
    // Step is in seconds and must not be 0. With Step 60, 10:00:40 is 600.67 steps and becomes
    // 601, so 10:01:00. Just before midnight the nudge can make T - day slightly negative, which
    // still rounds to step 0 of the new day.
    const double day = Int(T + 1e-10);
    return day + Step * RoundHalfEven((T - day) * SecsPerDay / Step) / SecsPerDay;
}

TDateTime TruncTime(double Step, TDateTime T)
{
    const double day = Int(T + 1e-10);
    // The added 1e-6 of a step catches quotients that land just under a whole number: 35.9999999
    // counts as 36 steps, not 35. With Step 60, 10:00:40 gives 10:00:00.
    return day + Step * Int((T - day) * SecsPerDay / Step + 1e-6) / SecsPerDay;
}

int TimeOfDayToMs(TDateTime T)
{
    const TDateTimeParts p = DecodeDateTime(T);
    // The day is dropped. The result is at most 86399999, since DecodeDateTime moves a full day
    // into the date.
    return p.hour * 3600000 + p.minute * 60000 + p.second * 1000 + p.msec;
}

TDateTime MsToTimeOfDay(double Ms)
{
    // Input outside one day is limited, not wrapped: a negative value gives midnight, a day or
    // more gives 23:59:59.999.
    const double total = std::clamp(Ms, 0.0, 86399999.0);
    const int h = static_cast<int>(total / 3600000);
    double rest = total - h * 3600000.0;
    const int m = static_cast<int>(rest / 60000);
    rest -= m * 60000.0;
    const int s = static_cast<int>(rest / 1000);
    rest -= s * 1000.0;
    // The remainder may round up to 1000, as 999.6 does. It is held at 999, so nothing has to
    // carry into the seconds computed above.
    const int ms = std::min(999, static_cast<int>(RoundHalfEven(rest)));
    return EncodeTime(std::min(h, 23), std::min(m, 59), std::min(s, 59), ms);
}

void OrderPair(TDateTime& A, TDateTime& B)
{
    if (A > B)
        std::swap(A, B);
}

void OrderPair(TDateTime& A, TDateTime& B, bool K)
{
    if (A > B) {
        // The pair is made equal, not swapped: with K set B rises to A, otherwise A falls to B. A
        // pair already in order stays as it is.
        if (K)
            B = A;
        else
            A = B;
    }
}

// ---------------------------------------------------------------- sizes

TSizeInUnit SizeInUnit(qint64 Bytes, const QString& Unit)
{
    // From 1048576 bytes on the size alone picks the unit, whatever was asked for: 2097152 bytes
    // give 2 MB even for "kb". Below that a named unit is kept. The GB test must come after the MB
    // test, since large sizes pass both.
    QString unit = Unit.toLower();
    if (unit == QLatin1String("auto") && Bytes >= 1024)
        unit = QStringLiteral("kb");
    if (Bytes > 1048575)
        unit = QStringLiteral("mb");
    if (Bytes > 1073741823)
        unit = QStringLiteral("gb");
    TSizeInUnit r;
    if (unit == QLatin1String("kb")) {
        r.Value = Bytes / 1024.0;
        r.UnitText = _("kB");
    } else if (unit == QLatin1String("mb")) {
        r.Value = Bytes / 1048576.0;
        r.UnitText = _("MB");
    } else if (unit == QLatin1String("gb")) {
        r.Value = Bytes / 1073741824.0;
        r.UnitText = _("GB");
    } else {
        // Plain bytes serve "auto" below 1024 and also any unit text that is not known here.
        r.Value = static_cast<double>(Bytes);
        r.UnitText = _("B");
    }
    return r;
}

QString SizeText(qint64 Bytes, bool Space)
{
    // The one decimal is fixed, so 1536 bytes show 1.5 of the kB unit and 500 bytes show 500.0 of
    // the byte unit.
    const TSizeInUnit s = SizeInUnit(Bytes, QStringLiteral("Auto"));
    return FormatFixed(s.Value, 1) + (Space ? QStringLiteral(" ") : QString()) + s.UnitText;
}

// ---------------------------------------------------------------- program

QString VersionText(int Parts)
{
    // "+ 0" keeps this compiling when the project version has fewer than four numbers.
    const int numbers[4] = {CORVANE_VERSION_MAJOR + 0, CORVANE_VERSION_MINOR + 0, CORVANE_VERSION_PATCH + 0,
                            CORVANE_VERSION_TWEAK + 0};
    // A count outside 1 to 4 gives all four numbers.
    const int count = Parts >= 1 && Parts <= 4 ? Parts : 4;
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::number(numbers[i]);
    return parts.join(QLatin1Char('.'));
}

QString SystemLanguageAbbrev()
{
    const QLocale::Language lang = QLocale().language();
    // These two values name no actual language. For the others the three-letter code is returned
    // in capitals, such as "DEU" for German, and "n/a" when there is none of that length.
    if (lang == QLocale::C || lang == QLocale::AnyLanguage)
        return QStringLiteral("n/a");
    const QString code = QLocale::languageToCode(lang, QLocale::ISO639Part2T);
    return code.size() == 3 ? code.toUpper() : QStringLiteral("n/a");
}

// ---------------------------------------------------------------- text

QByteArray UrlEncode(const QString& Text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray r;
    // Three bytes per character cover one escape each; characters that need two or three escapes
    // make the array grow.
    r.reserve(Text.size() * 3);
    auto escaped = [&](unsigned byte) {
        r += '%';
        r += hex[(byte >> 4) & 0xF];
        r += hex[byte & 0xF];
    };
    for (const QChar ch : Text) {
        const unsigned c = ch.unicode();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            r += static_cast<char>(c);
        } else if (c == ' ') {
            // A blank becomes "+" as in form data, so a real "+" is not in the list below and is
            // escaped as %2b.
            r += '+';
        } else if (c < 128 && std::strchr("-_.!*~\\()", static_cast<int>(c)) && c != 0) {
            // strchr also finds the closing zero of its list. The test c != 0 keeps the code 0 out
            // of this branch, and it becomes %00.
            r += static_cast<char>(c);
        } else if (c < 128) {
            escaped(c);
        } else if (c < 2048) {
            // Two bytes of UTF-8: the upper bits go into the first byte, the lower six into the
            // second. U+00E9 gives %c3%a9.
            escaped(0xC0 | (c >> 6));
            escaped(0x80 | (c & 0x3F));
        } else {
            // Three bytes, with 4, 6 and 6 bits of the code: U+20AC gives %e2%82%ac.
            escaped(0xE0 | (c >> 12));
            escaped(0x80 | ((c >> 6) & 0x3F));
            escaped(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// ---------------------------------------------------------------- files

qint64 FileSizeOf(const QString& File)
{
    const QFileInfo fi(File);
    // An empty file has size 0, so a missing file or a folder is told apart by -1.
    return fi.exists() && fi.isFile() ? fi.size() : -1;
}

TDateTime FileTimeOf(const QString& File)
{
    const QFileInfo fi(QFileInfo(File).absoluteFilePath());
    // The answer is -1 and not 0, because FromQDateTime already gives 0 for an invalid time.
    if (!fi.exists() || !fi.isFile())
        return -1;
    return FromQDateTime(fi.lastModified());
}

qint64 FolderSize(const QString& Folder)
{
    const QFileInfo fi(Folder);
    if (Folder.isEmpty() || !fi.isDir())
        return -1;
    qint64 total = 0;
    // Hidden and system files count. Links to files are left out, and the iterator does not enter
    // linked folders unless told to, so data outside the folder is not added.
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
namespace {
// A trash folder of the desktop's rules: made when missing (its parent must exist), never a
// link, the user's own.
bool UsableTrashDir(const QString& dir)
{
    // The result of mkdir is not looked at, as it also fails when the folder exists; the tests
    // after it decide.
    QDir().mkdir(dir);
    const QFileInfo fi(dir);
    // isDir looks through a link at its target, so a link needs the test of its own.
    return fi.isDir() && !fi.isSymLink() && fi.ownerId() == ::getuid();
}

// The trash folder the platform's move to the trash picks for the path, or empty when none can
// be had. QFile::moveToTrash takes an empty answer for the working folder and fills it with
// "files" and "info", so it is only called when this finds one.
QString TrashFolderFor(const QString& path)
{
    const QString uid = QString::number(::getuid());
    const QStorageInfo source(path);
    // On a volume other than the home one, the shared ".Trash" is tried first, then the user's own
    // folder at the top of the volume. When neither can be used, the search goes on to the trash
    // in the home data folder.
    if (source.isValid() && source != QStorageInfo(QDir::home())) {
        const QDir top(source.rootPath());
        const QString admin = top.filePath(QStringLiteral(".Trash"));
        struct stat st {};
        // lstat looks at the entry itself, so a link named ".Trash" does not pass for a folder.
        // The sticky bit is required because it keeps users who share the folder from removing
        // each other's entries.
        if (::lstat(QFile::encodeName(admin).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
            UsableTrashDir(QDir(admin).filePath(uid)))
            return QDir(admin).filePath(uid);
        const QString own = top.filePath(QStringLiteral(".Trash-") + uid);
        if (UsableTrashDir(own))
            return own;
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return QString();
    // UsableTrashDir makes one level only, so this works only when dataHome itself already exists.
    const QString home = QDir(dataHome).filePath(QStringLiteral("Trash"));
    return UsableTrashDir(home) ? home : QString();
}
}  // namespace
#endif

bool DeleteToRecycleBin(const QString& Path) { return DeleteToRecycleBin(Path, nullptr); }

bool DeleteToRecycleBin(const QString& Path, QString* reason)
{
    // The user's trash on Linux, the recycle bin on Windows. Where no trash can be had for
    // the path (a volume without a trash folder that cannot be made, a read-only parent),
    // we report false instead of deleting for good, so data is never lost without a way back.
    if (Path.isEmpty() || !QFileInfo::exists(Path)) {
        if (reason)
            *reason = QStringLiteral("No such file or directory");
        return false;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Only whether a folder was found matters here. moveToTrash picks the place again by itself,
    // so TrashFolderFor has to follow the same order of places.
    if (TrashFolderFor(QFileInfo(Path).absoluteFilePath()).isEmpty()) {
        if (reason)
            *reason = QString(_("There is no trash folder for \"%s\".")).replace(QLatin1String("%s"), QDir::toNativeSeparators(Path));
        return false;
    }
#endif
    QFile file(Path);
    if (file.moveToTrash())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

bool DeleteToTrashOrPermanently(const QString& Path, IUserPrompt& prompt, QString* error)
{
    // A path that does not exist counts as deleted, so repeating the call does no harm and asks
    // nothing.
    if (Path.isEmpty() || !QFileInfo::exists(Path))
        return true;
    QString reason;
    if (DeleteToRecycleBin(Path, &reason))
        return true;
    const QString name = QDir::toNativeSeparators(Path);
    const QString question = QString(_("\"%1\" cannot be moved to the trash:\n%2\n\nDo you want to delete it permanently?"))
                                 .arg(name, reason);
    // Any answer but Yes leaves the item in place, and reason still holds why the move to the
    // trash failed.
    if (prompt.AskYesNo(QString(), question, IUserPrompt::Icon::Warning, true) == IUserPrompt::Answer::Yes) {
        const QFileInfo fi(Path);
        // A link to a folder is removed as a file; removeRecursively would be meant for the
        // content of a real folder only.
        const bool removed = fi.isDir() && !fi.isSymLink() ? QDir(Path).removeRecursively() : QFile::remove(Path);
        if (removed && !QFileInfo::exists(Path))
            return true;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (error)
        *error = QString(_("\"%1\" was not deleted: %2")).arg(name, reason);
    return false;
}

// ---------------------------------------------------------------- pictures and colours

void SavePicture(const QImage& Bitmap, int Kind, const QString& File)
{
    const char* format = nullptr;
    switch (Kind) {
    case 0:
        format = "BMP";
        break;
    case 1:
        format = "JPEG";
        break;
    case 2:
        format = "PNG";
        break;
    default:
        // Thrown before the output is opened, so an unknown Kind leaves an existing file
        // untouched.
        throw std::runtime_error(_("Unknown file format!").toStdString());
    }
    // The data goes to a temporary file that replaces File only in commit. If opening, encoding or
    // committing fails, the earlier picture stays as it was and the first error text is thrown.
    QSaveFile out(File);
    QString error;
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
    } else {
        QImageWriter writer(&out, format);
        // Quality is set for JPEG alone, where 100 is the upper end and loses the least detail.
        if (Kind == 1)
            writer.setQuality(100);
        if (!writer.write(Bitmap))
            error = writer.errorString();
        else if (!out.commit())
            error = out.errorString();
    }
    if (!error.isEmpty()) {
        out.cancelWriting();
        throw std::runtime_error(
            QStringLiteral("Cannot save the picture \"%1\": %2").arg(QDir::toNativeSeparators(File), error).toStdString());
    }
}

void RotateLeft(const QImage& Source, QImage& Target)
{
    // The y axis of a picture points down, so positive angles turn clockwise and -90 turns to the
    // left. Width and height change places.
    Target = Source.transformed(QTransform().rotate(-90));
}

void RotateRight(const QImage& Source, QImage& Target)
{
    Target = Source.transformed(QTransform().rotate(90));
}

void MakeLandscape(QImage& Bitmap)
{
    // A square picture is left alone. This turns right and MakePortrait turns left, so an upright
    // picture sent through both comes back as it was.
    if (Bitmap.height() > Bitmap.width()) {
        QImage rotated;
        RotateRight(Bitmap, rotated);
        Bitmap = rotated;
    }
}

void MakePortrait(QImage& Bitmap)
{
    if (Bitmap.width() > Bitmap.height()) {
        QImage rotated;
        RotateLeft(Bitmap, rotated);
        Bitmap = rotated;
    }
}

namespace {
// Hue, lightness and saturation run from 0 to 240 in whole numbers, so a sixth of the colour
// circle is 40 and a third is 80. HueUndefined is a placeholder for greys, whose saturation of 0
// keeps the hue from being used.
constexpr int HlsMax = 240;
constexpr int RgbMax = 255;
constexpr int HueUndefined = HlsMax * 2 / 3;

int HueToRgb(int n1, int n2, int hue)
{
    // The caller adds or subtracts a third of the circle, so hue can lie up to 80 outside the
    // range; one full turn brings it back.
    if (hue < 0)
        hue += HlsMax;
    if (hue > HlsMax)
        hue -= HlsMax;
    // n1 is the low and n2 the high level of a channel. It rises over the first 40 steps, stays
    // high up to 120, falls until 160 and is low for the rest. HlsMax / 12 is half the divisor and
    // rounds the division: n1 0, n2 240 and hue 20 give 4820 / 40 = 120.
    if (hue < HlsMax / 6)
        return n1 + (((n2 - n1) * hue + HlsMax / 12) / (HlsMax / 6));
    if (hue < HlsMax / 2)
        return n2;
    if (hue < HlsMax * 2 / 3)
        return n1 + (((n2 - n1) * (HlsMax * 2 / 3 - hue) + HlsMax / 12) / (HlsMax / 6));
    return n1;
}
}

QColor SetLuminance(const QColor& Color, int L)
{
    // Splits the colour into hue and saturation, puts L, limited to 0 to 240, in the place of its
    // lightness and builds the channels again. The alpha value passes through.
    L = std::clamp(L, 0, HlsMax);
    const int r = Color.red(), g = Color.green(), b = Color.blue();
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    // The old lightness serves only to choose the saturation formula. RgbMax is half the divisor,
    // so the division rounds: pure red gives 61455 / 510 = 120.
    const int lum = ((cMax + cMin) * HlsMax + RgbMax) / (2 * RgbMax);
    int hue = HueUndefined;
    int sat = 0;
    if (cMax != cMin) {
        // Reached only when the channels differ, so diff is above 0 and can divide. Saturation
        // compares diff with the widest spread possible at this lightness: sum in the dark half,
        // 510 - sum in the light half.
        const int sum = cMax + cMin;
        const int diff = cMax - cMin;
        if (lum <= HlsMax / 2)
            sat = (diff * HlsMax + sum / 2) / sum;
        else
            sat = (diff * HlsMax + (2 * RgbMax - sum) / 2) / (2 * RgbMax - sum);
        // Each value tells how far a channel lies below the strongest one, from 0 to 40.
        const int rd = ((cMax - r) * (HlsMax / 6) + diff / 2) / diff;
        const int gd = ((cMax - g) * (HlsMax / 6) + diff / 2) / diff;
        const int bd = ((cMax - b) * (HlsMax / 6) + diff / 2) / diff;
        // The strongest channel sets the starting point, 0 for red, 80 for green and 160 for blue,
        // and the other two shift it. For 255, 128, 0 the values gd 20 and bd 40 give hue 20. For
        // 255, 0, 128 the result is -20, which the next step turns into 220.
        if (r == cMax)
            hue = bd - gd;
        else if (g == cMax)
            hue = HlsMax / 3 + rd - bd;
        else
            hue = 2 * HlsMax / 3 + gd - rd;
        if (hue < 0)
            hue += HlsMax;
        if (hue > HlsMax)
            hue -= HlsMax;
    }

    int nr, ng, nb;
    if (sat == 0) {
        // A grey needs only its level: L 120 gives 30600 / 240 = 127 in each channel.
        nr = ng = nb = L * RgbMax / HlsMax;
    } else {
        // m2 is the highest and m1 the lowest channel level, with L midway between them. Pure red
        // (hue 0, saturation 240) at L 180 gives m2 240 and m1 120; the channels, read a third of
        // the circle apart, become 255, 128 and 128, a light red.
        const int m2 = L <= HlsMax / 2 ? (L * (HlsMax + sat) + HlsMax / 2) / HlsMax
                                       : L + sat - ((L * sat) + HlsMax / 2) / HlsMax;
        const int m1 = 2 * L - m2;
        nr = (HueToRgb(m1, m2, hue + HlsMax / 3) * RgbMax + HlsMax / 2) / HlsMax;
        ng = (HueToRgb(m1, m2, hue) * RgbMax + HlsMax / 2) / HlsMax;
        nb = (HueToRgb(m1, m2, hue - HlsMax / 3) * RgbMax + HlsMax / 2) / HlsMax;
    }
    // QColor becomes invalid when a channel lies outside 0 to 255, hence the clamps.
    return QColor(std::clamp(nr, 0, 255), std::clamp(ng, 0, 255), std::clamp(nb, 0, 255), Color.alpha());
}

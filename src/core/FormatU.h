#pragma once
#include "core/DateTimeU.h"
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLocale>
#include <QString>

// Stateless formatting helpers shared by reports, graphs, hints, file names and the
// databases. Every function here is re-entrant and may be called from any thread; none
// changes global state (the duration and range texts build their own number settings).

// The separators and names that date, time and number texts use. System() reads them from
// the default locale (the system's, unless the program set another default with
// QLocale::setDefault); Invariant() is the fixed form of the database and file texts.
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QString DateSeparator = QStringLiteral("-");
    QString TimeSeparator = QStringLiteral(":");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QLocale Locale = QLocale::c();  // month and day names, short/long date formats

    static TFormatSettings System();
    static TFormatSettings Invariant();
};

// The decimal separator of the default locale (cheaper than building all of System()).
QChar SystemDecimalSeparator();

// Date-time text by a pattern of the program's classic form:
//   yy/yyyy year, m/mm month (minutes right after an hour), mmm/mmmm month name,
//   d/dd day, ddd/dddd day name, ddddd/dddddd short/long date, h/hh hour,
//   n/nn minute, s/ss second, z/zzz millisecond, t/tt short/long time, c date and time,
//   am/pm, a/p (case as written), ampm (the AM/PM texts of the settings; any of these three
//   after an hour makes that hour a 12-hour clock), "/" the date separator, ":" the time
//   separator, '...' and "..." literal text; any other character stands for itself.
QString FormatDateTime(const QString& Pattern, TDateTime T, const TFormatSettings& Settings);
QString FormatDateTime(const QString& Pattern, TDateTime T);  // system settings

// Number text with at least MinIntDigits integer digits and between MinDecimals and
// MaxDecimals digits after DecimalSeparator (zeros beyond MinDecimals are dropped).
// Rounds on the value's 15-significant-digit decimal form, halves away from zero.
QString FormatNumber(double Value, int MinIntDigits, int MinDecimals, int MaxDecimals, QChar DecimalSeparator);
// "%.Nf" with the system's decimal separator.
QString FormatFixed(double Value, int Decimals);

// Round() of the program's rules: nearest integer, halves to the even neighbour.
double RoundHalfEven(double X);

// --- Durations (seconds) ---
// "1h 2m 5.5s": the hours and minutes that are not 0, then the seconds with up to
// SecondDecimals decimals when they do not show as 0. Seconds that round to 60 show as 60
// (59.96 s with one decimal: "60s"); whole values split exactly (3660 s: "1h 1m").
// DecimalSeparator: its first character replaces the system's decimal separator (empty:
// the system's).
QString DurationText(const QString& HourUnit, const QString& MinuteUnit, const QString& SecondUnit,
                     double Seconds, bool PartSpaces, bool TwoDigits, int SecondDecimals,
                     bool UnitSpace, const QString& DecimalSeparator = QString());
// Weeks and days in front of DurationText.
QString LongDurationText(const QString& WeekUnit, const QString& DayUnit, const QString& HourUnit,
                         const QString& MinuteUnit, const QString& SecondUnit, double Seconds,
                         bool PartSpaces, bool TwoDigits, int SecondDecimals, bool UnitSpace,
                         const QString& DecimalSeparator = QString());

// --- Time ranges ---
// The compact range text of captions and file names, e.g. "2012-05-17 10:20:30.0 ... 11:00:00.0":
// the end side leaves out what it shares with the start. A DateSeparator or TimeSeparator
// of "lok" stands for the system's separator; the separators given are used literally.
QString TimeRangeText(bool ShowTenths, bool Use24Hour, const QString& RangeSeparator, TDateTime Start,
                      TDateTime End, const QString& DateTimeSeparator, const QString& DateSeparator,
                      const QString& TimeSeparator);

// --- Time stamps of the databases: "yyyy-mm-dd hh:nn:ss.zzz" ---
QString TimeStampText(TDateTime Time);
// Reads "yyyy-mm-dd" with an optional " hh:mm", ":ss" and ".zzz" (the digits after the point
// are a fraction of a second). 0 when the text does not parse ("", "NULL", invalid dates).
TDateTime ReadTimeStamp(const QString& Text);
// The same for Latin-1 text (the devices' answers), read in place when of the usual form.
TDateTime ReadTimeStamp(QLatin1StringView Text);
// T rounded (halves to even) / truncated to a multiple of Step seconds within its day.
TDateTime RoundTime(double Step, TDateTime T);
TDateTime TruncTime(double Step, TDateTime T);
inline double SecondsToDays(double S) { return S / SecsPerDay; }
inline double DaysToSeconds(double D) { return D * SecsPerDay; }
// Milliseconds since midnight of T's time of day, and back (Ms clamped to one day).
int TimeOfDayToMs(TDateTime T);
TDateTime MsToTimeOfDay(double Ms);
// Swap A and B when A is later than B.
void OrderPair(TDateTime& A, TDateTime& B);
// When A is later than B: K true sets B := A, K false sets A := B.
void OrderPair(TDateTime& A, TDateTime& B, bool K);

// --- Sizes ---
struct TSizeInUnit {
    double Value = 0;
    QString UnitText;  // translated "B", "kB", "MB" or "GB"
};
// Unit: "Auto", "kB", "MB" or "GB"; sizes above 1 MB / 1 GB always switch to MB / GB.
TSizeInUnit SizeInUnit(qint64 Bytes, const QString& Unit);
// "1.5 kB" (Space) or "1.5kB".
QString SizeText(qint64 Bytes, bool Space);

// --- Program ---
// The program's file version: Parts 1..4 numbers joined by "."; 0 (or anything else) all four.
QString VersionText(int Parts);
// Upper-case three-letter code of the default locale's language (ISO 639-2, e.g. "ENG",
// "POL"); "n/a" when the locale names no language.
QString SystemLanguageAbbrev();

// --- Text ---
// Form-style URL encoding: letters, digits and - _ . ! * ~ \ ( ) stay, blank becomes "+",
// everything else "%xx" (lower-case hex) of its UTF-8 bytes, UTF-16 unit by unit.
QByteArray UrlEncode(const QString& Text);

// --- Files ---
// Size of a file in bytes; -1 when there is no such file.
qint64 FileSizeOf(const QString& File);
// Last-write time of a file; -1 when there is no such file.
TDateTime FileTimeOf(const QString& File);
// Sum of the sizes of every file below Folder (hidden ones too; linked folders are not
// followed); -1 when the folder does not exist.
qint64 FolderSize(const QString& Folder);
// Moves a file or a whole folder to the user's trash (recycle bin). False on any failure,
// and then the path stays untouched: nothing is ever deleted without a way back.
bool DeleteToRecycleBin(const QString& Path);

// --- Pictures and colours ---
// Kind 0 BMP, 1 JPEG (quality 100), 2 PNG; any other kind throws std::runtime_error
// "Unknown file format!". The file is written under a temporary name and renamed, so a
// failed save leaves no half-written picture; a failure throws std::runtime_error naming the file.
void SavePicture(const QImage& Bitmap, int Kind, const QString& File);
// 90 degrees counter-clockwise: the pixel at (x, y) goes to (y, width - 1 - x).
void RotateLeft(const QImage& Source, QImage& Target);
// 90 degrees clockwise: the pixel at (x, y) goes to (height - 1 - y, x).
void RotateRight(const QImage& Source, QImage& Target);
// Turn a picture taller than wide clockwise / one wider than tall counter-clockwise.
void MakeLandscape(QImage& Bitmap);
void MakePortrait(QImage& Bitmap);
// The colour with its luminance replaced by L on the 0..240 hue-luminance-saturation scale
// of the classic colour dialog (L clamped to 0..240). The alpha stays.
QColor SetLuminance(const QColor& Color, int L);

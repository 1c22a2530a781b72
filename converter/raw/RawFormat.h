#pragma once
#include <QString>
#include <QtGlobal>
#include <stdexcept>
#include <string>
#include <vector>

// The raw table files a recorder serves and exports, one file per table, named
// <database name>_<key> ("part3.db_samples", "log.db_chan_conf"; the device database's
// files are "main_log.bin_<key>"). The layout is described in docs/raw-format.md.
//
// Every file: a header (magic "CVRW", format version, column table, row count, payload
// length) and rows. A row is a bitmap of missing cells followed by one cell per column:
// Int64, Float64 and Time cells take 8 bytes (little-endian) whether missing or not, so
// files without Text/Blob columns have rows of one fixed size; Text and Blob cells are a
// 32-bit length and that many bytes.
//
// Everything here is plain data and pure functions; any thread may use them.

namespace RawFormat {

constexpr char Magic[4] = {'C', 'V', 'R', 'W'};
constexpr quint16 CurrentVersion = 1;
constexpr int FixedHeaderSize = 32;      // bytes before the column table
constexpr int MaxColumns = 2000;         // SQLite's default column limit
constexpr int MaxColumnNameLength = 64;

// Raw file keys: the part after "<database name>_".
inline const char* const KeyLogs = "logs";
inline const char* const KeyConsDevInfo = "cons_dev_info";
inline const char* const KeyDevSettings = "dev_settings";
inline const char* const KeyEventLog = "event_log";
inline const char* const KeyChanConf = "chan_conf";
inline const char* const KeyConfXml = "conf_xml";
inline const char* const KeyGroupSettings = "group_settings";
inline const char* const KeyLogFiles = "log_files";
inline const char* const KeySamples = "samples";
inline const char* const KeyRaster = "raster";
inline const char* const KeyTimestamp = "timestamp";

// File name of a raw table: "main_log.db" + "logs" -> "main_log.bin_logs",
// "part2.db" + "samples" -> "part2.db_samples".
QString RawFileName(const QString& dbName, const QString& key);

} // namespace RawFormat

enum class TRawType : quint8 {
    Int64 = 1,    // signed 64-bit integer
    Float64 = 2,  // IEEE double; a missing cell, or NaN, becomes NULL in a database
    Text = 3,     // UTF-8 text
    Blob = 4,     // bytes
    Time = 5,     // device local wall-clock time: milliseconds since 1970-01-01 00:00:00.000, no zone
};

// Text name of a type ("int64", ...), for messages.
const char* RawTypeName(TRawType type);
bool RawTypeIsFixed(TRawType type);  // Int64, Float64, Time

struct TRawColumn {
    std::string Name;  // an identifier: [A-Za-z_][A-Za-z0-9_]*, at most 64 characters
    TRawType Type = TRawType::Int64;
};

// True when the name is a valid column name (it ends up in SQL statements as it is).
bool IsValidRawColumnName(const std::string& name);

// A raw file that cannot be read or written. Kind says which documented condition it is.
class ERawError : public std::runtime_error {
public:
    enum Kind {
        Missing,    // the file does not exist
        Empty,      // the file has no bytes at all
        Truncated,  // the file ends before the header or its rows do
        Corrupt,    // bad magic, bad column table, lengths that do not add up, trailing bytes
        Version,    // a format version this program does not read
        Io,         // the operating system refused to open, read or write it
        Usage,      // the writer was used wrongly (bad column name, wrong cell type)
    };
    ERawError(Kind kind, const QString& path, const QString& message);
    Kind ErrorKind() const { return m_kind; }
    const QString& Path() const { return m_path; }
    QString Text() const { return QString::fromUtf8(what()); }
private:
    Kind m_kind;
    QString m_path;
};

// Raw time values (milliseconds of local wall-clock time since 1970-01-01).
qint64 RawTimeFromDateTime(double dayNumber);   // TDateTime day number -> raw time (rounded to ms)
double RawTimeToDateTime(qint64 rawTime);       // raw time -> TDateTime day number
// Writes "yyyy-mm-dd hh:nn:ss.zzz" (23 characters, no terminator) into out; returns 23.
int FormatRawTime(qint64 rawTime, char* out);
QString RawTimeText(qint64 rawTime);
// Reads "yyyy-mm-dd hh:nn:ss.zzz" (a comma is accepted before the milliseconds, which
// may be missing); false when the text is not such a time.
bool ParseRawTime(const QString& text, qint64* rawTime);

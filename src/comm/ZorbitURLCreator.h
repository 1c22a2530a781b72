#pragma once
#include <QString>
#include <stdexcept>

// One request of a raw file: its URL and the name the answer is stored under, relative
// to the folder the caller chooses (the converter library recognises raw files by it).
struct TZorbitRequest {
    QString URL;
    QString LocalName;
};

// A log name as the device's log list gives it: "g" + group + "_" + yyyy_mm_dd_hh_nn_ss.
// Only such names are ever placed into a request URL or used as a folder name.
bool IsDeviceLogName(const QString& name);

// Raised when a log or part request is asked for with a log name that is not one.
class EInvalidLogName : public std::runtime_error {
public:
    explicit EInvalidLogName(const QString& name);
};

// Builds request URLs and local file names as pairs. A plain value; any thread.
// Part operations take the part number (-1: `PartNumber`); operations that accept a
// first id append "&id_first=%d" only when it is 0 or more.
class TZorbitURLCreator {
public:
    TZorbitURLCreator() = default;
    TZorbitURLCreator(const QString& host, int port);

    QString BaseURL;      // "http://%s:%d/cgi-bin/data.cgi"
    QString LocalFolder;  // prefix of the local names (empty in every use)
    QString LogName;      // log of the log and part requests
    int PartNumber = 0;   // part used when an operation gets -1

    static QString MakeBaseURL(const QString& host, int port);

    TZorbitRequest MainLogLogs() const;
    TZorbitRequest MainLogConsDevInfo() const;
    TZorbitRequest MainLogDevSettings() const;
    TZorbitRequest MainLogEventLog(int firstId = -1) const;
    // The log and part operations throw EInvalidLogName unless IsDeviceLogName(LogName).
    TZorbitRequest LogChanConf() const;
    TZorbitRequest LogConfXml() const;
    TZorbitRequest LogGroupSettings() const;
    TZorbitRequest LogFiles(int firstId = -1) const;
    TZorbitRequest PartSamples(int partNumber = -1, int firstId = -1) const;
    TZorbitRequest PartRaster(int partNumber = -1, int firstId = -1) const;
    TZorbitRequest PartTimestamp(int partNumber = -1, int firstId = -1) const;

private:
    TZorbitRequest MainLog(const char* key, int firstId) const;
    TZorbitRequest Log(const char* key, int firstId) const;
    TZorbitRequest Part(const char* key, int partNumber, int firstId) const;
    QString CheckedLogName() const;
};

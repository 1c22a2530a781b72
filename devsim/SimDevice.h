#pragma once
#include "SimConfig.h"
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

// The recorded contents of one simulated recorder, generated from its TSimConfig.
//
// Everything is a pure function of the configuration and of `grown`, the number of
// samples each running log has gained since the recorder started (always 0 without
// --live). Values are computed on demand, so a log of millions of samples costs no memory
// until a part is asked for. Immutable after construction: any thread may call it.
//
// Times are device local wall-clock times kept as milliseconds since 1970-01-01 without a
// zone (the raw files' time form); sample ids start at 1 in every log, log and event ids
// as the device numbers them (logs from 0, events from 1).

struct TSimChannel {
    int Num = 0;
    QString Name;
    int Mode = 1;
    QString Unit;
    int Format = 0;  // 1: two-state channel
    QString LabelOn, LabelOff;
    double HiValue = 1, LoValue = 0;
    QString Precision;
};

struct TSimLog {
    int Id = 0;
    int Group = 0;      // from 0, as the device counts
    QString Name;       // "g" + group + "_" + yyyy_MM_dd_hh_mm_ss
    qint64 StartMs = 0;
    bool Running = false;
    qint64 BaseSamples = 0;  // samples at the recorder's start
};

struct TSimPart {
    int Number = 0;
    qint64 FirstId = 0, LastId = 0;
    qint64 StartMs = 0, EndMs = 0;
    bool Open = false;  // the running log's newest part: no end yet
};

struct TSimEvent {
    qint64 Id = 0;
    qint64 TimeMs = 0;
    int Code = 0;  // 1: power events ("Dev started", "Iccgui started", "Dev shutting down")
    QString Message;
};

// A table as the device serves it: column names with their kinds, rows of values.
// A null QVariant is a missing value; TimeMs cells hold qint64 milliseconds.
struct TSimTable {
    enum EKind { Int, Real, Text, Blob, TimeMs };
    struct TColumn { const char* Name; EKind Kind; };
    std::vector<TColumn> Columns;
    std::vector<std::vector<QVariant>> Rows;
};

// Ids and times of a block of samples (values come from SampleValue).
struct TSimSamples {
    std::vector<qint64> Ids;
    std::vector<qint64> TimesMs;
};

class TSimDevice {
public:
    explicit TSimDevice(const TSimConfig& config);

    const TSimConfig& Config() const { return m_config; }
    qint64 PeriodMs() const { return m_periodMs; }
    const std::vector<TSimChannel>& Channels() const { return m_channels; }
    const std::vector<TSimLog>& Logs() const { return m_logs; }  // ordered by id
    const TSimLog* FindLog(const QString& name) const;

    qint64 SampleCount(const TSimLog& log, qint64 grown) const;
    std::vector<TSimPart> Parts(const TSimLog& log, qint64 grown) const;
    // End of a finished log; -1 for a running one.
    qint64 LogEndMs(const TSimLog& log) const;
    qint64 SampleTimeMs(const TSimLog& log, qint64 id) const { return log.StartMs + (id - 1) * m_periodMs; }
    // Value of a channel in a logged sample; NaN where the device logged nothing.
    double SampleValue(const TSimLog& log, int channel, qint64 id) const;

    // Device events, ids from 1; the live ones (parts started after the recorder's start)
    // follow the others in the order they happen.
    std::vector<TSimEvent> Events(qint64 grown) const;
    // Events inside the log's time span.
    std::vector<TSimEvent> LogEvents(const TSimLog& log, qint64 grown) const;

    // Text answers (CR LF line ends).
    QByteArray InfoAnswer() const;
    QByteArray LogListText(qint64 grown) const;  // the rows of the log list, one per line
    // One row of the log list, without line end: id, group, name, start, end or "NULL".
    QString LogListRow(const TSimLog& log) const;
    // The row the fault switch adds after the first log's row: start time without milliseconds.
    QString GarbledLogListRow() const;
    // Current readings at a moment (seconds since the recorder started).
    QByteArray ReadingsAnswer(double seconds) const;
    QByteArray SettingsAnswer() const;

    // Tables of the device database ("main_log.db") and of a log ("log.db").
    TSimTable LogsTable(qint64 grown) const;
    TSimTable ConsDevInfoTable() const;
    TSimTable DevSettingsTable(int port) const;
    TSimTable EventLogTable(const std::vector<TSimEvent>& events, qint64 idFirst) const;
    TSimTable ChanConfTable() const;
    QByteArray ConfXml(const TSimLog& log) const;  // the group's XML configuration (conf_xml)
    TSimTable GroupSettingsTable(const TSimLog& log, qint64 grown) const;
    TSimTable LogFilesTable(const TSimLog& log, qint64 grown, qint64 idFirst) const;
    // Samples of a part with id >= idFirst (idFirst < 0: all).
    TSimSamples PartSamples(const TSimLog& log, const TSimPart& part, qint64 idFirst) const;
    // Logging period rows (id, raster seconds) of a part; with idFirst, the row in force at
    // idFirst is kept as well.
    TSimTable RasterTable(const TSimLog& log, const TSimPart& part, qint64 idFirst) const;

    static QString MacAddress(const QString& serial);
    // "5.01.3" -> 50103 (the form the program compares against 50000).
    static int FirmwareNumber(const QString& version);

private:
    quint64 Hash(quint64 a, quint64 b, quint64 c) const;

    TSimConfig m_config;
    qint64 m_periodMs = 1000;
    std::vector<TSimChannel> m_channels;
    std::vector<TSimLog> m_logs;
    std::vector<TSimEvent> m_staticEvents;  // ids 1..n
    // One period of each channel's curve: channel c repeats every 60 + 7c samples.
    std::vector<std::vector<double>> m_wave;
};

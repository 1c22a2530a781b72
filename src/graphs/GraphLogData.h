#pragma once
#include <QString>
#include <memory>

class TChannels;
class TGroupLog;
class TLogReference;

// What a graph window shows: a log or a reference, a private copy of its channel list and the
// few properties the chart needs.
//
// Thread: main thread. Owns the channel copy; the log and reference are only referred to
// (the configuration model and TLogReferences own them). The previous log or reference is
// kept only to compare addresses (SourceChanged) and is never dereferenced.
class TGraphLogData {
public:
    TGraphLogData();
    ~TGraphLogData();
    TGraphLogData(const TGraphLogData&) = delete;
    TGraphLogData& operator=(const TGraphLogData&) = delete;

    void SetLog(TGroupLog* log);
    // Nothing happens for a null reference.
    void SetReference(TLogReference* ref);
    void Clear();

    bool IsLog() const { return m_log != nullptr; }
    bool IsReference() const { return m_ref != nullptr; }
    bool HasSource() const { return IsLog() || IsReference(); }
    // A log: whether it differs from the previous log; otherwise whether no reference is shown or
    // it differs from the previous one.
    bool SourceChanged() const;

    TGroupLog* Log() const { return m_log; }
    TLogReference* Reference() const { return m_ref; }
    TChannels* Channels() const { return m_channels.get(); }
    const QString& DeviceName() const { return m_deviceName; }
    const QString& GroupName() const { return m_groupName; }
    const QString& Description() const { return m_description; }
    bool CommonScale() const { return m_commonScale; }
    double Period() const { return m_period; }                  // seconds
    double BreakAllowance() const { return m_breakAllowance; }  // seconds
    // The source's own channel list (the log's or the reference's), where colour changes go.
    TChannels* SourceChannels() const;

private:
    TGroupLog* m_log = nullptr;
    const void* m_prevLog = nullptr;
    TLogReference* m_ref = nullptr;
    const void* m_prevRef = nullptr;
    std::unique_ptr<TChannels> m_channels;
    QString m_deviceName;
    QString m_groupName;
    QString m_description;
    bool m_commonScale = false;
    double m_period = 0;
    double m_breakAllowance = 0;
};

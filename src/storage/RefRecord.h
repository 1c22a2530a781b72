#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TChannels;

// What the references folder holds of a reference: its register row and the settings, channels
// and sample bounds of its file. The register (TRefDBManager) reads and writes these; the
// program's reference (TLogReference) adds what a graph needs.

// Where the data of a reference came from.
struct TRefOriginData {
    int DeviceID = 0;
    QString DeviceSerial;
    QString DeviceName;
    int GroupNum = 0;
    QString GroupName;
    QString LogName;
    QString LogDesc;
    QString LogStructPath;
    double MinLogPeriod = 0;  // seconds
    double MaxLogPeriod = 0;
};

// The stored fields of one reference. Thread: main thread. Owns its channel list.
class TRefRecord {
public:
    TRefRecord();
    virtual ~TRefRecord();
    TRefRecord(const TRefRecord&) = delete;
    TRefRecord& operator=(const TRefRecord&) = delete;

    int ID = -1;
    TDateTime CreationTime = 0;
    QString Filename;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    qint64 SampleCount = -1;
    int Step = 1;
    TRefOriginData OriginData;
    // Settings
    QString Name;
    QString Description;
    bool CommonScale = false;
    TChannels* Channels() const { return m_channels.get(); }

private:
    std::unique_ptr<TChannels> m_channels;
};

// The list the register's rows are read into; the program's reference list answers it.
// Main thread.
class IRefList {
public:
    virtual ~IRefList() = default;
    // A reference of the file is in the list (case-insensitive).
    virtual bool HasRefFile(const QString& fileName) const = 0;
    // Makes a new reference, lets fill set its register fields, and adds it to the list.
    virtual void AddRegistered(const std::function<void(TRefRecord& ref)>& fill) = 0;
    // Frees every reference whose file name is not among keep (case-insensitive).
    virtual void RemoveMissing(const QStringList& keep) = 0;
};

#pragma once
#include "comm/RetryPolicy.h"
#include <QString>
#include <QStringList>

// The device's information answer ("?cmd=info"): name, MAC address, serial number,
// hardware and software versions, memory. Owned by whoever asks (one per polled device,
// dialog or device check); used by one thread at a time.
class TWebDeviceInfo {
public:
    TWebDeviceInfo() = default;
    TWebDeviceInfo(const QString& host, int port);

    // New endpoint: the object is no longer valid and forgets its answer.
    void SetEndpoint(const QString& host, int port);

    // Asks the device (read time-out 4000 ms, with the retry policy). 0 when an answer
    // arrived, -1 otherwise; on failure `Answer` holds the error text. Never throws for
    // request failures.
    int Query();
    // Takes an answer as received (bytes in the system's 8-bit code page).
    void Parse(const QByteArray& answer);

    // Firmware version as a number ("/ 5.01.3" in SVersion gives 50103); -1 when not
    // Valid or SVersion holds no version. Computed once.
    int FirmwareNumber();
    static int FirmwareNumberOf(const QString& sVersion);

    QString URL() const;

    QString Host;
    int Port = 0;
    bool Valid = false;
    QString Answer;
    QString DeviceName, MacAddress, SerialNumber, HVersion, SVersion, FreeMemory, TotalMemory;
    TRetryPolicy Retry;  // the program's policy; benchmarks and tests may change it

private:
    int m_firmwareNumber = -1;
    bool m_firmwareComputed = false;
};

// Splits a line at tabs: leading blanks of a field are skipped, and a field that starts
// with a double quote runs to the closing quote ("" inside stands for one quote).
QStringList SplitTabFields(const QString& line);
// Lines of a text split at CR LF, LF or CR.
QStringList SplitTextLines(const QString& text);
// Delphi-style trim: characters up to the blank are removed at both ends.
QString TrimControl(const QString& text);

#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class THttpClient;
class TSyncElements;
class TWebDeviceInfo;

// The requests of the current-reading polls: presence test, channel settings and current
// readings, and the parsing of their answers. Called on the poll threads; each call uses the
// given HTTP client (a polled device keeps one for its polls) or makes its own, and holds one
// slot of the host in the connection gate (when given) for the whole request. A stop flag
// (when given) ends a request early, also while it waits for a slot of the gate; the request
// then counts as failed.

// Firmware 5.00.00 (50000) and later answer "currentinfo"/"settingsinfo"; older firmware,
// an unknown one (-1) and the "fccm" switch use the cgi-bin forms.
QString CurrentReadingsPath(int firmwareNumber, bool forceOldRequests);
QString ChannelSettingsPath(int firmwareNumber, bool forceOldRequests);
// "http://" + host + ":" + port + "/" + path.
QString DeviceRequestURL(const QString& host, int port, const QString& path);

// HEAD on the device's root (connect and read time-outs 10000 ms); a status 200 to 299
// means present. When present and the information is not Valid yet, it is queried
// (outside the gate, as information requests are). Every failure means absent.
bool PresenceTest(TWebDeviceInfo& info, TSyncElements* gate, const std::atomic<bool>* stop = nullptr,
                  THttpClient* client = nullptr);

// GET of a path (connect and read time-outs 10000 ms). The answer is read as UTF-8
// whatever its headers say, trimmed of white space and control characters at both ends,
// and its line ends made CR LF. Any error gives an empty text.
QString RequestDeviceText(const QString& host, int port, const QString& path, TSyncElements* gate,
                          const std::atomic<bool>* stop = nullptr, THttpClient* client = nullptr);
// The reading and normalising part of RequestDeviceText.
QString NormalizeDeviceText(const QByteArray& answer);

struct TChannelLimits {
    double LoValue = 0.0;
    double HiValue = 1.0;
};

// Current readings: one line per channel, by position; "<integer>\t<value>". "+inf" and
// "-inf" stand for the channel's high and low limit, a value that does not parse (with
// "." as separator) is NaN. Parsing stops at the first line with another field count or
// a first field that is not an integer: Ok is then false, the values before it are kept.
// Lines beyond maxChannels are ignored.
struct TReadingsAnswer {
    std::vector<double> Values;  // index = channel position
    bool Ok = false;
};
TReadingsAnswer ParseCurrentReadings(const QString& text, const std::function<TChannelLimits(int)>& limits,
                                     int maxChannels = 90);

// Channel settings: one line per channel, by position, ten tab-separated fields.
struct TChannelSettingsRow {
    int Num = 0;
    bool HasName = false;  // the name is taken only for an active channel (mode > 0)
    QString Name;
    int Mode = -1;  // -1 when the field is not a number
    QString ValueUnit;
    int Format = 0;  // 0 when the field is not a number
    QString LabelON, LabelOFF;
    double HiValue = 0.0;  // 0 when the field is not a number
    double LoValue = 0.0;
    QString Precision;
};
struct TSettingsAnswer {
    std::vector<TChannelSettingsRow> Rows;
    bool Ok = false;
};
// Stops (Ok false, earlier rows kept) at a line without ten fields or whose channel
// number is not an integer. Lines beyond maxChannels are ignored.
TSettingsAnswer ParseChannelSettings(const QString& text, int maxChannels = 90);

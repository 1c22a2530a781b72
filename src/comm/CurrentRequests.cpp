#include "comm/CurrentRequests.h"
#include "comm/BuffersU.h"
#include "comm/HttpClient.h"
#include "comm/WebDeviceInfo.h"
#include <QLocale>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int NewRequestsFirmware = 50000;

bool UseOldRequests(int firmwareNumber, bool forceOldRequests)
{
    return forceOldRequests || firmwareNumber < NewRequestsFirmware;
}

// White space and control characters trimmed from the ends of a device answer.
bool IsTrimmed(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// A slot of the host, held until the returned guard goes. Waits in short steps so that a
// stop flag raised meanwhile ends the wait (throws EHttpError Aborted).
std::unique_ptr<TSyncSlot> TakeSlot(TSyncElements* gate, const QString& host, const std::atomic<bool>* stop)
{
    if (!gate)
        return nullptr;
    if (stop) {
        while (!gate->TryAcquire(host, 200))
            if (stop->load())
                throw EHttpError(THttpErrorKind::Aborted, QStringLiteral("Operation aborted."));
        return std::make_unique<TSyncSlot>(*gate, host, TSyncSlot::AlreadyAcquired);
    }
    return std::make_unique<TSyncSlot>(*gate, host);
}

void PrepareClient(THttpClient& client, const std::atomic<bool>* stop)
{
    client.SetConnectTimeout(PollConnectTimeoutMs);
    client.SetReadTimeout(PollReadTimeoutMs);
    client.SetStopFlag(stop);
}

bool ReadInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

double ReadDecimal(const QString& text, double fallback)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : fallback;
}

// The first maxLines lines of an answer, each split at its tabs.
QList<QStringList> TabbedLines(const QString& text, int maxLines)
{
    QList<QStringList> lines;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (lines.size() >= maxLines)
            break;
        lines.append(line.split(QLatin1Char('\t')));
    }
    return lines;
}

}  // namespace

QString CurrentReadingsPath(int firmwareNumber, bool forceOldRequests)
{
    return UseOldRequests(firmwareNumber, forceOldRequests) ? QStringLiteral("cgi-bin/data.cgi?cmd=current")
                                                            : QStringLiteral("currentinfo");
}

QString ChannelSettingsPath(int firmwareNumber, bool forceOldRequests)
{
    return UseOldRequests(firmwareNumber, forceOldRequests) ? QStringLiteral("cgi-bin/data.cgi?cmd=settings")
                                                            : QStringLiteral("settingsinfo");
}

QString DeviceRequestURL(const QString& host, int port, const QString& path)
{
    return QStringLiteral("http://%1:%2/%3").arg(host).arg(port).arg(path);
}

bool PresenceTest(TWebDeviceInfo& info, TSyncElements* gate, const std::atomic<bool>* stop)
{
    bool present = false;
    try {
        const auto slot = TakeSlot(gate, info.Host, stop);
        THttpClient client;
        PrepareClient(client, stop);
        const int status = client.Head(QStringLiteral("http://%1:%2").arg(info.Host).arg(info.Port));
        present = status >= 200 && status <= 299;
    } catch (const std::exception&) {
        return false;
    }
    if (present && !info.Valid && !(stop && stop->load()))
        info.Query();
    return present;
}

QString NormalizeDeviceText(const QByteArray& answer)
{
    const QString text = QString::fromUtf8(answer);
    qsizetype b = 0, e = text.size();
    while (b < e && IsTrimmed(text.at(b).unicode()))
        ++b;
    while (e > b && IsTrimmed(text.at(e - 1).unicode()))
        --e;
    QString out;
    out.reserve(e - b + 16);
    for (qsizetype i = b; i < e; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < e && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString RequestDeviceText(const QString& host, int port, const QString& path, TSyncElements* gate,
                          const std::atomic<bool>* stop)
{
    try {
        const auto slot = TakeSlot(gate, host, stop);
        THttpClient client;
        PrepareClient(client, stop);
        return NormalizeDeviceText(client.Get(DeviceRequestURL(host, port, path)));
    } catch (const std::exception&) {
        return QString();
    }
}

TReadingsAnswer ParseCurrentReadings(const QString& text, const std::function<TChannelLimits(int)>& limits,
                                     int maxChannels)
{
    TReadingsAnswer result;
    if (text.isEmpty())
        return result;
    const QList<QStringList> lines = TabbedLines(text, maxChannels);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList& f = lines.at(i);
        int number = 0;
        if (f.size() != 2 || !ReadInt(f.at(0), number))
            return result;
        const QString& v = f.at(1);
        double value;
        if (v == QLatin1String("+inf"))
            value = limits ? limits(i).HiValue : std::numeric_limits<double>::infinity();
        else if (v == QLatin1String("-inf"))
            value = limits ? limits(i).LoValue : -std::numeric_limits<double>::infinity();
        else
            value = ReadDecimal(v, std::numeric_limits<double>::quiet_NaN());
        result.Values.push_back(value);
    }
    result.Ok = true;
    return result;
}

TSettingsAnswer ParseChannelSettings(const QString& text, int maxChannels)
{
    TSettingsAnswer result;
    if (text.isEmpty())
        return result;
    for (const QStringList& f : TabbedLines(text, maxChannels)) {
        TChannelSettingsRow row;
        if (f.size() != 10 || !ReadInt(f.at(0), row.Num))
            return result;
        if (!ReadInt(f.at(2), row.Mode))
            row.Mode = -1;
        row.HasName = row.Mode > 0;
        if (row.HasName)
            row.Name = f.at(1);
        row.ValueUnit = f.at(3);
        if (!ReadInt(f.at(4), row.Format))
            row.Format = 0;
        row.LabelON = f.at(5);
        row.LabelOFF = f.at(6);
        row.HiValue = ReadDecimal(f.at(7), 0.0);
        row.LoValue = ReadDecimal(f.at(8), 0.0);
        row.Precision = f.at(9);
        result.Rows.push_back(row);
    }
    result.Ok = true;
    return result;
}

/*
 * Builds the HTTP requests that poll a device and turns its text answers into readings and channel
 * settings. A path chosen by firmware number is meant for RequestDeviceText, which takes a slot of
 * the host, sends the GET and normalizes the answer. Either parser can then read that text through
 * a shared line splitter and shared number readers. The splitter ends a line only at CR LF, so
 * text has to be normalized before it is parsed. Failed requests come back as false or as empty
 * text, and a malformed line as an Ok of false. Nothing is kept here between calls.
 */
#include "comm/CurrentRequests.h"
#include "comm/BuffersU.h"
#include "comm/HttpClient.h"
#include "comm/WebDeviceInfo.h"
#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int NewRequestsFirmware = 50000;

// The limit itself counts as new: 49999 gives the cgi-bin forms and 50000 the newer paths, unless
// the force flag is set.
bool UseOldRequests(int firmwareNumber, bool forceOldRequests)
{
    return forceOldRequests || firmwareNumber < NewRequestsFirmware;
}

// White space and control characters trimmed from the ends of a device answer.
bool IsTrimmed(char16_t c)
{
    // This range takes in tab, CR and LF, so a trimmed answer cannot end in a line break that
    // would read as one more, empty line.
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
        // The flag is looked at only after a try has failed, so a slot that is free at once is
        // taken even when the flag is already raised.
        while (!gate->TryAcquire(host, 200))
            if (stop->load())
                throw EHttpError(THttpErrorKind::Aborted, QStringLiteral("Operation aborted."));
        // The loop already holds the slot; the guard only takes over giving it back and must not
        // acquire a second one.
        return std::make_unique<TSyncSlot>(*gate, host, TSyncSlot::AlreadyAcquired);
    }
    return std::make_unique<TSyncSlot>(*gate, host);
}

// The given client, or one of the call's own, set up for a poll request.
THttpClient& PrepareClient(THttpClient* given, std::unique_ptr<THttpClient>& own, const std::atomic<bool>* stop)
{
    // The caller keeps own alive for as long as it uses the returned reference, because a client
    // made here belongs to it.
    if (!given) {
        own = std::make_unique<THttpClient>();
        given = own.get();
    }
    given->SetConnectTimeout(PollConnectTimeoutMs);
    given->SetReadTimeout(PollReadTimeoutMs);
    given->SetStopFlag(stop);
    return *given;
}

// Whether a text has the plain shape most device numbers have, -?(0|[1-9]\d*)(\.\d+)? (the
// fraction only when allowed), with at most maxDigits digits before the point and 24
// characters in all. Such a number reads alike by every correct reader, so the polls read it
// directly; any other text goes to the general readers.
bool PlainNumber(QStringView t, bool fraction, qsizetype maxDigits)
{
    const qsizetype n = t.size();
    if (n == 0 || n > 24)
        return false;
    const auto digit = [&t](qsizetype i) { return t[i] >= u'0' && t[i] <= u'9'; };
    qsizetype i = t[0] == u'-' ? 1 : 0;
    const qsizetype first = i;
    while (i < n && digit(i))
        ++i;
    const qsizetype digits = i - first;
    // Leading zeros are refused, so "007" goes to the general readers while "0" and "0.5" pass.
    if (digits == 0 || digits > maxDigits || (digits > 1 && t[first] == u'0'))
        return false;
    if (i == n)
        return true;
    if (!fraction || t[i] != u'.')
        return false;
    const qsizetype point = i++;
    while (i < n && digit(i))
        ++i;
    // At least one digit has to follow the point. For "-12.5" the point is at 3 and i ends at 5,
    // which passes; for "5." i stops right after the point, which fails.
    return i == n && i > point + 1;
}

bool ReadInt(QStringView text, int& value)
{
    const QStringView t = text.trimmed();
    // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
    // Longer numbers go to toInt, which checks the range.
    if (PlainNumber(t, false, 9)) {
        int v = 0;
        for (const QChar c : t)
            if (c != u'-')
                v = v * 10 + (c.unicode() - u'0');
        value = t[0] == u'-' ? -v : v;
        return true;
    }
    bool ok = false;
    // A failed toInt leaves 0 in value, so a caller wanting another default has to set it after
    // the call.
    value = t.toInt(&ok);
    return ok;
}

double ReadDecimal(QStringView text, double fallback)
{
    const QStringView t = text.trimmed();
    if (PlainNumber(t, true, 24)) {
        // PlainNumber admits at most 24 characters, all of them ASCII, so the buffer is large
        // enough and the narrowing loses nothing. No terminator is needed since from_chars is
        // given the end.
        char latin[24];
        for (qsizetype i = 0; i < t.size(); ++i)
            latin[i] = char(t[i].unicode());
        double v = 0;
        const auto [end, error] = std::from_chars(latin, latin + t.size(), v);
        if (error == std::errc() && end == latin + t.size())
            return v;
    }
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the system's settings are.
    const double v = QLocale::c().toDouble(t, &ok);
    return ok ? v : fallback;
}

// Calls fn(lineIndex, fields) for the first maxLines lines of an answer, each split at its
// tabs, until fn returns false. The fields are views into the text: a poll's answer is parsed
// without a string made per field.
template <size_t N, typename Fn>
void ForTabbedLines(const QString& text, int maxLines, Fn fn)
{
    // One pass over the characters: a poll's answer is split without a search per line.
    const QChar* const p = text.constData();
    const qsizetype n = text.size();
    qsizetype from = 0;
    // For "1\t5\r\n2\t6" (n = 8) the first line ends at 3 and the next starts at 5. That one ends
    // at 8, which makes from 10 and stops the loop.
    for (int i = 0; i < maxLines && from <= n; ++i) {
        std::array<QStringView, N> fields;
        int count = 0;
        qsizetype f = from;
        qsizetype at = from;
        for (;; ++at) {
            const bool lineEnd = at == n || (p[at] == u'\r' && at + 1 < n && p[at + 1] == u'\n');
            if (lineEnd || p[at] == u'\t') {
                if (count < int(N))
                    fields[size_t(count)] = QStringView(p + f, at - f);
                // Counts on past N although further fields are not stored, so that the callers can
                // tell a line with too many fields from a correct one.
                ++count;
                f = at + 1;
                if (lineEnd)
                    break;
            }
        }
        if (!fn(i, fields, count))
            return;
        from = at + 2;
    }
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

bool PresenceTest(TWebDeviceInfo& info, TSyncElements* gate, const std::atomic<bool>* stop, THttpClient* given)
{
    bool present = false;
    try {
        // Declared before the client, so a client made for this call is destroyed before the slot
        // is given back.
        const auto slot = TakeSlot(gate, info.Host, stop);
        std::unique_ptr<THttpClient> own;
        THttpClient& client = PrepareClient(given, own, stop);
        const int status = client.Head(QStringLiteral("http://%1:%2").arg(info.Host).arg(info.Port));
        present = status >= 200 && status <= 299;
    } catch (const std::exception&) {
        return false;
    }
    // Runs after the try block has released the slot. The device information is asked for only
    // when it is not valid yet, and its outcome does not change the result.
    if (present && !info.Valid && !(stop && stop->load()))
        info.Query();
    return present;
}

// Trims both ends and makes every line break CR LF, the only one the parsers split at: "a\nb\rc"
// becomes "a\r\nb\r\nc".
QString NormalizeDeviceText(const QByteArray& answer)
{
    const QString text = QString::fromUtf8(answer);
    qsizetype b = 0, e = text.size();
    while (b < e && IsTrimmed(text.at(b).unicode()))
        ++b;
    while (e > b && IsTrimmed(text.at(e - 1).unicode()))
        --e;
    // Most answers end their lines with CR LF already: then the trimmed text is the answer.
    bool crlf = true;
    for (qsizetype i = b; i < e && crlf; ++i) {
        const QChar c = text.at(i);
        // The increment steps over the LF of a pair; otherwise the next round would take it for a
        // lone LF.
        if (c == QLatin1Char('\r'))
            crlf = i + 1 < e && text.at(++i) == QLatin1Char('\n');
        else if (c == QLatin1Char('\n'))
            crlf = false;
    }
    if (crlf)
        return text.mid(b, e - b);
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
                          const std::atomic<bool>* stop, THttpClient* given)
{
    try {
        const auto slot = TakeSlot(gate, host, stop);
        std::unique_ptr<THttpClient> own;
        THttpClient& client = PrepareClient(given, own, stop);
        return NormalizeDeviceText(client.Get(DeviceRequestURL(host, port, path)));
    } catch (const std::exception&) {
        // Every failure caught here, a raised stop flag while waiting for the slot included, looks
        // the same to the caller as an answer with nothing but white space.
        return QString();
    }
}

// Values are placed by line, not by the number in the first field, which only has to be readable.
// With limits(1).HiValue at 100, "1\t20.5\r\n2\t+inf" gives 20.5 and 100. Lines beyond maxChannels
// are ignored.
TReadingsAnswer ParseCurrentReadings(const QString& text, const std::function<TChannelLimits(int)>& limits,
                                     int maxChannels)
{
    TReadingsAnswer result;
    if (text.isEmpty())
        return result;
    // A negative maxChannels cast to size_t would ask for an enormous reservation.
    result.Values.reserve(size_t(std::max(0, maxChannels)));
    bool ok = true;
    ForTabbedLines<2>(text, maxChannels, [&](int i, const std::array<QStringView, 2>& f, int count) {
        int number = 0;
        if (count != 2 || !ReadInt(f[0], number)) {
            // Ends the parse; the values of the lines before this one stay in the result, with Ok
            // false.
            ok = false;
            return false;
        }
        const QStringView v = f[1];
        double value;
        if (v == QLatin1String("+inf"))
            value = limits ? limits(i).HiValue : std::numeric_limits<double>::infinity();
        else if (v == QLatin1String("-inf"))
            value = limits ? limits(i).LoValue : -std::numeric_limits<double>::infinity();
        else
            value = ReadDecimal(v, std::numeric_limits<double>::quiet_NaN());
        // An unreadable value is stored as NaN and does not make the answer bad, so later values
        // keep their channel's position.
        result.Values.push_back(value);
        return true;
    });
    result.Ok = ok;
    return result;
}

TSettingsAnswer ParseChannelSettings(const QString& text, int maxChannels)
{
    TSettingsAnswer result;
    if (text.isEmpty())
        return result;
    bool ok = true;
    ForTabbedLines<10>(text, maxChannels, [&](int, const std::array<QStringView, 10>& f, int count) {
        TChannelSettingsRow row;
        if (count != 10 || !ReadInt(f[0], row.Num)) {
            ok = false;
            return false;
        }
        // ReadInt leaves 0 on failure, so -1 has to be set afterwards to keep an unreadable mode
        // apart from a reported 0.
        if (!ReadInt(f[2], row.Mode))
            row.Mode = -1;
        // The name field is taken over only for a mode above 0; otherwise HasName tells that the
        // row carries none.
        row.HasName = row.Mode > 0;
        if (row.HasName)
            row.Name = f[1].toString();
        // The fields are views into text, so each one kept in the row is copied.
        row.ValueUnit = f[3].toString();
        if (!ReadInt(f[4], row.Format))
            row.Format = 0;
        row.LabelON = f[5].toString();
        row.LabelOFF = f[6].toString();
        row.HiValue = ReadDecimal(f[7], 0.0);
        row.LoValue = ReadDecimal(f[8], 0.0);
        row.Precision = f[9].toString();
        result.Rows.push_back(std::move(row));
        return true;
    });
    result.Ok = ok;
    return result;
}

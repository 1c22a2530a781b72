/*
 * Works out what a simulated recorder holds and answers from its configuration alone. The
 * constructor derives the channels, one wave table per channel, the sorted logs and the events
 * known at start; the other methods only read these. Samples are not stored: a value is computed
 * from the seed, log, channel and sample id, so asking again gives the same number. Growth of
 * running logs comes in as the argument grown, the count of samples added since the start, from
 * which parts and later events follow. Results leave as text answers or as typed tables.
 */
#include "SimDevice.h"
#include "RawFormat.h"
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 GapMs = 30 * 60 * 1000;          // pause between two logs of a group
constexpr qint64 GroupOffsetMs = 7 * 60 * 1000;   // groups start a little apart
constexpr qint64 MinuteMs = 60 * 1000;

// Scrambles a number so that neighbouring inputs give unrelated outputs. It relies on unsigned
// overflow wrapping around.
quint64 SplitMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

QString NumberText(double v, int decimals)
{
    return QString::number(v, 'f', decimals);  // always "." as separator
}

// Names and units are picked by the same index c % 6, so the two lists must stay in step and keep
// six entries. Entry 4, "Valve" with "none", belongs to the on/off channels, chosen by c % 6 == 4
// in the constructor.
const char* const NamePatterns[] = {"Temperature", "Humidity", "Pressure", "Przepływ", "Valve", "Température"};
const char* const Units[] = {"°C", "%RH", "hPa", "m³/h", "none", "°C"};
const char* const Precisions[] = {"0.0", "0.00", "0.000"};

}

// The order of the steps matters: logs get their ids after sorting, and the events are built from
// the finished logs through Parts and LogEndMs.
TSimDevice::TSimDevice(const TSimConfig& config) : m_config(config)
{
    // Times are kept in whole milliseconds; 0.25 s becomes 250. The floor of 1 keeps a tiny period
    // from rounding to 0, which would put samples on the same instant.
    m_periodMs = std::max<qint64>(1, std::llround(config.period * 1000.0));

    for (int c = 0; c < config.channels; ++c) {
        TSimChannel ch;
        ch.Num = c;
        ch.Name = QStringLiteral("%1 %2").arg(QString::fromUtf8(NamePatterns[c % 6])).arg(c + 1);
        // The first test wins where both hold: channel 6 gets mode 0, channel 8 gets 5, and
        // channel 62, which meets both, gets 0.
        ch.Mode = (c % 7 == 6) ? 0 : (c % 9 == 8 ? 5 : 1);
        ch.Unit = QString::fromUtf8(Units[c % 6]);
        ch.Format = (c % 6 == 4) ? 1 : 0;
        if (ch.Format == 1) {
            ch.LabelOn = QStringLiteral("Open");
            ch.LabelOff = QStringLiteral("Closed");
            ch.HiValue = 1;
            ch.LoValue = 0;
        } else {
            ch.LabelOn = QStringLiteral("ON");
            ch.LabelOff = QStringLiteral("OFF");
            // The limits lie 4 either side of the centre while the wave swings by 5, so each cycle
            // crosses both. Channel 0 swings from 5 to 15 between the limits 6 and 14.
            ch.HiValue = 10.0 * (c + 1) + 4.0;
            ch.LoValue = 10.0 * (c + 1) - 4.0;
        }
        ch.Precision = QString::fromLatin1(Precisions[c % 3]);
        m_channels.push_back(ch);
        // One full cycle, computed once and then only looked up. The length differs per channel
        // (60, 67, 74 and so on), so the channels do not repeat in step.
        std::vector<double> wave(size_t(60 + 7 * c));
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = 10.0 * (c + 1) + 5.0 * std::sin(2.0 * M_PI * double(i) / double(wave.size()));
        m_wave.push_back(std::move(wave));
    }

    // Logs of every group follow each other; groups start a few minutes apart.
    const qint64 base = config.start.toMSecsSinceEpoch();
    // The cast comes first so that the product is formed in 64 bits; the largest parts and samples
    // the command line accepts overflow an int.
    const qint64 finishedMs = qint64(config.parts) * config.samples * m_periodMs;
    // Rounds up to whole seconds, because log names carry no milliseconds. A log of 333 ms plus
    // the pause is 1800333 and gives a stride of 1801000.
    const qint64 strideMs = ((finishedMs + GapMs + 999) / 1000) * 1000;
    const int runningGroups = config.running < 0 ? config.groups : config.running;
    for (int g = 0; g < config.groups; ++g) {
        for (int k = 0; k < config.logs; ++k) {
            TSimLog log;
            log.Group = g;
            log.StartMs = base + g * GroupOffsetMs + k * strideMs;
            // Only the newest log of a group can be running, and the running groups are the lowest
            // numbered ones.
            log.Running = (k == config.logs - 1) && g < runningGroups;
            // A running log starts with its last part about half full. With 3 parts of 100 samples
            // it holds 250, a finished log 300. The minimum of 1 keeps that part from being empty
            // when a part has a single sample.
            log.BaseSamples = log.Running
                ? qint64(config.parts - 1) * config.samples + std::max(1, config.samples / 2)
                : qint64(config.parts) * config.samples;
            // The group prefix keeps names apart when logs of two groups start together. With the
            // default data settings and six groups, the first log of group 5 and the second of
            // group 0 both start after 35 minutes.
            log.Name = QStringLiteral("g%1_").arg(g)
                + QDateTime::fromMSecsSinceEpoch(log.StartMs, Qt::UTC).toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
            m_logs.push_back(log);
        }
    }
    // Orders by start time, then by group, so logs that start together still get a fixed order.
    std::stable_sort(m_logs.begin(), m_logs.end(), [](const TSimLog& a, const TSimLog& b) {
        return a.StartMs != b.StartMs ? a.StartMs < b.StartMs : a.Group < b.Group;
    });
    // The id is the position after sorting, so this must follow the sort. SampleValue mixes the id
    // into its hash: another order would change the generated data.
    for (size_t i = 0; i < m_logs.size(); ++i)
        m_logs[i].Id = int(i);

    // Device events known at start: boot, log starts and ends, part changes, and a power
    // cycle after each finished log of the first group.
    struct TPending { qint64 t; int code; QString msg; };
    std::vector<TPending> ev;
    ev.push_back({base - 20 * MinuteMs, 1, QStringLiteral("Dev started")});
    ev.push_back({base - 3 * MinuteMs, 1, QStringLiteral("Iccgui started")});
    ev.push_back({base - 2 * MinuteMs, 2, QStringLiteral("Configuration loaded")});
    for (const TSimLog& log : m_logs) {
        ev.push_back({log.StartMs, 2, QStringLiteral("Log started: %1").arg(log.Name)});
        // Part 0 is left out because it starts with the log, which has its own event. Growth is 0
        // here; Events adds the parts that start later.
        for (const TSimPart& p : Parts(log, 0)) {
            if (p.Number > 0)
                ev.push_back({p.StartMs, 4, QStringLiteral("Part %1 of %2 started").arg(p.Number).arg(log.Name)});
        }
        if (!log.Running) {
            const qint64 end = LogEndMs(log);
            ev.push_back({end, 3, QStringLiteral("Log finished: %1").arg(log.Name)});
            // The last of these events comes 19 minutes after the end, so the power cycle fits
            // into the 30 minute pause before the group's next log.
            if (log.Group == 0) {
                ev.push_back({end + MinuteMs, 1, QStringLiteral("Dev shutting down")});
                ev.push_back({end + 2 * MinuteMs, 1, QStringLiteral("Dev started")});
                ev.push_back({end + 19 * MinuteMs, 1, QStringLiteral("Iccgui started")});
            }
        }
    }
    // A stable sort, so events of the same instant stay in the order they were added above.
    std::stable_sort(ev.begin(), ev.end(), [](const TPending& a, const TPending& b) { return a.t < b.t; });
    // Ids start at 1 and follow time. Events continues the numbering from the size of this list.
    for (size_t i = 0; i < ev.size(); ++i)
        m_staticEvents.push_back({qint64(i) + 1, ev[i].t, ev[i].code, ev[i].msg});
}

// The match is exact, including case. The result points into m_logs, so it lives no longer than
// the device, and is null when no log has the name.
const TSimLog* TSimDevice::FindLog(const QString& name) const
{
    for (const TSimLog& log : m_logs) {
        if (log.Name == name)
            return &log;
    }
    return nullptr;
}

// Growth applies to running logs alone, and a negative value counts as none.
qint64 TSimDevice::SampleCount(const TSimLog& log, qint64 grown) const
{
    return log.Running ? log.BaseSamples + std::max<qint64>(0, grown) : log.BaseSamples;
}

// Splits the samples, numbered from 1, into runs of the configured size. 250 samples at 100 per
// part give 1 to 100, 101 to 200 and 201 to 250.
std::vector<TSimPart> TSimDevice::Parts(const TSimLog& log, qint64 grown) const
{
    std::vector<TSimPart> parts;
    const qint64 n = SampleCount(log, grown);
    const qint64 per = m_config.samples;
    const qint64 count = (n + per - 1) / per;
    for (qint64 p = 0; p < count; ++p) {
        TSimPart part;
        part.Number = int(p);
        part.FirstId = p * per + 1;
        part.LastId = std::min(n, (p + 1) * per);
        part.StartMs = SampleTimeMs(log, part.FirstId);
        part.EndMs = SampleTimeMs(log, part.LastId);
        // The last part of a running log stays open even when full: with 200 samples part 1 closes
        // only when sample 201 starts part 2.
        part.Open = log.Running && p == count - 1;
        parts.push_back(part);
    }
    return parts;
}

// -1 means no end yet. It is no time value, so callers test Running before they use the result.
qint64 TSimDevice::LogEndMs(const TSimLog& log) const
{
    return log.Running ? -1 : SampleTimeMs(log, log.BaseSamples);
}

// Mixes a and b in one after the other, so swapping them gives another result, and the seed goes
// in first, so each seed has its own data. SampleValue passes log and channel plus one, then the
// sample id.
quint64 TSimDevice::Hash(quint64 a, quint64 b, quint64 c) const
{
    return SplitMix(SplitMix(SplitMix(m_config.seed ^ 0x5DEECE66Dull) ^ a) ^ (b * 0x100000001B3ull)) ^ SplitMix(c);
}

double TSimDevice::SampleValue(const TSimLog& log, int channel, qint64 id) const
{
    const quint64 h = Hash(quint64(log.Id) + 1, quint64(channel) + 1, quint64(id));
    // About one value in sixty is missing, as when a sensor did not answer in time.
    if (h % 61 == 7)
        return std::numeric_limits<double>::quiet_NaN();
    const TSimChannel& ch = m_channels[size_t(channel)];
    // Switches every 13 samples, shifted by the channel number. Channel 4 reads 0 for ids 1 to 8,
    // 1 for 9 to 21 and 0 again from 22.
    if (ch.Format == 1)
        return double(((id + channel) / 13) % 2);
    const std::vector<double>& wave = m_wave[size_t(channel)];
    // The same hash supplies the noise, from -0.5 to 0.499, so channel 0 stays between 4.5 and
    // 15.499.
    const double noise = double(h % 1000) / 1000.0 - 0.5;
    const double v = wave[size_t(id % qint64(wave.size()))] + noise;
    return std::round(v * 1000.0) / 1000.0;
}

// Returns the events known at start plus one for each part begun since. Growing further only
// appends: events handed out earlier keep their ids.
std::vector<TSimEvent> TSimDevice::Events(qint64 grown) const
{
    std::vector<TSimEvent> events = m_staticEvents;
    if (grown <= 0)
        return events;
    // Parts started since the recorder's start, in the order they happened: every running
    // log grows at the same pace, so part k of every group comes before part k+1 of any.
    struct TLive { int part; int group; qint64 t; QString msg; };
    std::vector<TLive> live;
    for (const TSimLog& log : m_logs) {
        if (!log.Running)
            continue;
        // Parts already there at the start have their events in m_staticEvents; counting them here
        // avoids a second entry. From 250 samples in 3 parts, growth of 51 opens part 3, the first
        // to be added.
        const int baseParts = int(Parts(log, 0).size());
        for (const TSimPart& p : Parts(log, grown)) {
            if (p.Number >= baseParts)
                live.push_back({p.Number, log.Group, p.StartMs, QStringLiteral("Part %1 of %2 started").arg(p.Number).arg(log.Name)});
        }
    }
    // Sorting by time would break the fixed ids: groups start 7 minutes apart, so a later part of
    // group 0 can carry an earlier time than a part of group 1 that was already numbered.
    std::sort(live.begin(), live.end(), [](const TLive& a, const TLive& b) {
        return a.part != b.part ? a.part < b.part : a.group < b.group;
    });
    qint64 id = qint64(events.size());
    for (const TLive& l : live)
        events.push_back({++id, l.t, 4, l.msg});
    return events;
}

// Selects by time alone, both ends included, so events of other groups that fall within the log's
// span are part of the result. A running log has no upper limit.
std::vector<TSimEvent> TSimDevice::LogEvents(const TSimLog& log, qint64 grown) const
{
    std::vector<TSimEvent> result;
    const qint64 end = log.Running ? std::numeric_limits<qint64>::max() : LogEndMs(log);
    for (const TSimEvent& e : Events(grown)) {
        if (e.TimeMs >= log.StartMs && e.TimeMs <= end)
            result.push_back(e);
    }
    return result;
}

// Hashes the serial and uses the low 40 bits as the five bytes after the fixed "02". The same
// serial therefore keeps its address from run to run.
QString TSimDevice::MacAddress(const QString& serial)
{
    quint64 h = 1469598103934665603ull;
    for (const QChar c : serial)
        h = (h ^ c.unicode()) * 1099511628211ull;
    // A locally administered unicast address.
    return QStringLiteral("02:%1:%2:%3:%4:%5")
        .arg((h >> 0) & 0xFF, 2, 16, QLatin1Char('0')).arg((h >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((h >> 16) & 0xFF, 2, 16, QLatin1Char('0')).arg((h >> 24) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((h >> 32) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Packs the version into one number that can be compared: "5.01.3" becomes 50103 and "5.01.10"
// becomes 50110. The padding of the last part to two digits keeps these in order. Returns -1 for
// text of another shape.
int TSimDevice::FirmwareNumber(const QString& version)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d\\d)\\.(\\d+)$"));
    const auto m = re.match(version);
    if (!m.hasMatch())
        return -1;
    return (m.captured(1) + m.captured(2) + QStringLiteral("%1").arg(m.captured(3).toInt(), 2, 10, QLatin1Char('0'))).toInt();
}

QByteArray TSimDevice::InfoAnswer() const
{
    // The substitute serial also goes into the device name and the MAC address, so the lines of
    // this answer agree with each other.
    const QString serial = m_config.reportSerial.isEmpty() ? m_config.serial : m_config.reportSerial;
    qint64 stored = 0;
    for (const TSimLog& log : m_logs)
        stored += log.BaseSamples;
    const qint64 totalMb = 3891;
    // Assumes 8 bytes per value and takes the samples at start without later growth. The cap
    // leaves at least 100 MB free however large the logs are. The default 1700 samples on 8
    // channels stay below 1 MB, so 120 MB are used and 3771 free.
    const qint64 usedMb = std::min<qint64>(totalMb - 100, 120 + stored * m_config.channels * 8 / (1024 * 1024));
    QString text;
    text += QStringLiteral("DEVICE NAME\tRecorder %1\r\n").arg(serial);
    text += QStringLiteral("MAC ADDRESS\t%1\r\n").arg(MacAddress(serial));
    if (m_config.shortInfo)
        return text.toUtf8();
    text += QStringLiteral("SERIAL NUMBER\t%1\r\n").arg(serial);
    text += QStringLiteral("HVERSION\t1.20\r\n");
    text += QStringLiteral("SVERSION\t1.20\r\n");
    text += QStringLiteral("/ %1\r\n").arg(m_config.firmware);
    text += QStringLiteral("FREE MEMORY\t%1MB\r\n").arg(totalMb - usedMb);
    text += QStringLiteral("TOTAL MEMORY\t%1MB\r\n").arg(totalMb);
    return text.toUtf8();
}

// One log as five tab-separated fields without a line end. A running log has the word NULL in
// place of its end time.
QString TSimDevice::LogListRow(const TSimLog& log) const
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(log.Id).arg(log.Group)
        .arg(log.Name, RawTimeText(log.StartMs), log.Running ? QStringLiteral("NULL") : RawTimeText(LogEndMs(log)));
}

// The row has the usual five fields, but its start time stops at the minutes. Its id lies past the
// real ones: 106 when there are 6 logs.
QString TSimDevice::GarbledLogListRow() const
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(m_config.start.toMSecsSinceEpoch(), Qt::UTC);
    return QStringLiteral("%1\t0\tg0_%2\t%3\tNULL")
        .arg(m_logs.size() + 100)
        .arg(t.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")), t.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

QByteArray TSimDevice::LogListText(qint64 grown) const
{
    Q_UNUSED(grown);
    QString text;
    for (const TSimLog& log : m_logs) {
        text += LogListRow(log) + QStringLiteral("\r\n");
        // Placed after log 0, so that good rows stand on both sides of it as soon as there are two
        // logs.
        if (m_config.badLogRow && log.Id == 0)
            text += GarbledLogListRow() + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QByteArray TSimDevice::ReadingsAnswer(double seconds) const
{
    QString text;
    // Elapsed time counted in logging periods, fractions included, so the curve moves between two
    // samples as well.
    const double x = seconds / m_config.period;
    for (int c = 0; c < m_config.channels; ++c) {
        const TSimChannel& ch = m_channels[size_t(c)];
        QString value;
        // Sensors in trouble: over range, under range, and a reading the device cannot give.
        if (c == 2)
            value = QStringLiteral("+inf");
        else if (c == 3)
            value = QStringLiteral("-inf");
        else if (c == 5)
            value = QStringLiteral("Err");
        else if (ch.Format == 1)
            value = QString::number((qint64(x) / 13 + c) % 2);
        else
            value = NumberText(10.0 * (c + 1) + 5.0 * std::sin(2.0 * M_PI * x / (60.0 + 7.0 * c)), 3);
        text += QStringLiteral("%1\t%2").arg(ch.Num).arg(value);
        // The default of -1 matches no channel, so normally each line keeps its two fields.
        if (c == m_config.badReadingLine)
            text += QStringLiteral("\t?");
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

// One line of ten tab-separated fields per channel. Channel 0 gives 0, Temperature 1, 1, °C, 0,
// ON, OFF, 14.0, 6.0 and 0.0. ChanConfTable holds the same fields in the same order, so a change
// here usually belongs there too.
QByteArray TSimDevice::SettingsAnswer() const
{
    QString text;
    for (const TSimChannel& ch : m_channels) {
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t")
                    .arg(ch.Num).arg(ch.Name).arg(ch.Mode).arg(ch.Unit).arg(ch.Format)
                    .arg(ch.LabelOn, ch.LabelOff, NumberText(ch.HiValue, 1), NumberText(ch.LoValue, 1))
            + ch.Precision + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

// The cells of a row must follow the order of Columns, as nothing but position ties them together.
// An end not yet reached is a null QVariant here, where LogListRow writes NULL.
TSimTable TSimDevice::LogsTable(qint64 grown) const
{
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"group_num", TSimTable::Int}, {"log_name", TSimTable::Text},
                 {"start_date", TSimTable::TimeMs}, {"end_date", TSimTable::TimeMs}};
    for (const TSimLog& log : m_logs) {
        t.Rows.push_back({qint64(log.Id), qint64(log.Group), log.Name, log.StartMs,
                          log.Running ? QVariant() : QVariant(LogEndMs(log))});
    }
    Q_UNUSED(grown);
    return t;
}

TSimTable TSimDevice::ConsDevInfoTable() const
{
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"property_name", TSimTable::Text}, {"property_value", TSimTable::Text}};
    const QString serial = m_config.reportSerial.isEmpty() ? m_config.serial : m_config.reportSerial;
    // Names and values alternate in one list, and the loop below takes them in pairs. An entry
    // must be added as two strings, or the names and values after it change places. Ids count the
    // pairs from 0.
    const QStringList rows = {
        QStringLiteral("serial_no"), serial,
        QStringLiteral("mac_address"), MacAddress(serial),
        QStringLiteral("hversion"), QStringLiteral("1.20"),
        QStringLiteral("sversion"), QStringLiteral("1.20/ ") + m_config.firmware,
        QStringLiteral("channel_count"), QString::number(m_config.channels),
    };
    for (int i = 0; i + 1 < rows.size(); i += 2)
        t.Rows.push_back({qint64(i / 2), rows[i], rows[i + 1]});
    return t;
}

// The port is an argument because the configured one may be 0, which stands for a free port chosen
// only when listening starts.
TSimTable TSimDevice::DevSettingsTable(int port) const
{
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"property_name", TSimTable::Text}, {"property_value", TSimTable::Text}};
    const QStringList rows = {
        QStringLiteral("device_name"), QStringLiteral("Recorder ") + m_config.serial,
        QStringLiteral("eth_domain"), QStringLiteral("localhost"),
        QStringLiteral("eth_ip"), QStringLiteral("127.0.0.1"),
        QStringLiteral("eth_port"), QString::number(port),
        QStringLiteral("group_count"), QString::number(m_config.groups),
    };
    for (int i = 0; i + 1 < rows.size(); i += 2)
        t.Rows.push_back({qint64(i / 2), rows[i], rows[i + 1]});
    return t;
}

// A negative idFirst means no filter; otherwise rows start with that id itself. This works for
// repeated requests because Events never renumbers.
TSimTable TSimDevice::EventLogTable(const std::vector<TSimEvent>& events, qint64 idFirst) const
{
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"ev_time", TSimTable::TimeMs}, {"ev_code", TSimTable::Int},
                 {"ev_message", TSimTable::Text}};
    for (const TSimEvent& e : events) {
        if (idFirst < 0 || e.Id >= idFirst)
            t.Rows.push_back({e.Id, e.TimeMs, qint64(e.Code), e.Message});
    }
    return t;
}

TSimTable TSimDevice::ChanConfTable() const
{
    TSimTable t;
    t.Columns = {{"num", TSimTable::Int}, {"name", TSimTable::Text}, {"mode", TSimTable::Int},
                 {"unit", TSimTable::Text}, {"format", TSimTable::Int}, {"label_on", TSimTable::Text},
                 {"label_off", TSimTable::Text}, {"hi_value", TSimTable::Real}, {"low_value", TSimTable::Real},
                 {"prec", TSimTable::Text}};
    for (const TSimChannel& ch : m_channels) {
        t.Rows.push_back({qint64(ch.Num), ch.Name, qint64(ch.Mode), ch.Unit, qint64(ch.Format), ch.LabelOn,
                          ch.LabelOff, ch.HiValue, ch.LoValue, ch.Precision});
    }
    return t;
}

// Values go in without XML escaping. That holds as long as they are numbers and a log name made of
// "g", digits and underscores.
QByteArray TSimDevice::ConfXml(const TSimLog& log) const
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<group num=\"%1\" log=\"%2\" period=\"%3\">\n")
                      .arg(log.Group).arg(log.Name).arg(m_config.period);
    for (const TSimChannel& ch : m_channels)
        xml += QStringLiteral("  <channel num=\"%1\" mode=\"%2\" format=\"%3\"/>\n").arg(ch.Num).arg(ch.Mode).arg(ch.Format);
    xml += QStringLiteral("</group>\n");
    return xml.toUtf8();
}

// A single row. The group number is shown counting from 1, while log.Group counts from 0.
TSimTable TSimDevice::GroupSettingsTable(const TSimLog& log, qint64 grown) const
{
    TSimTable t;
    t.Columns = {{"name", TSimTable::Text}, {"start_date", TSimTable::TimeMs}, {"end_date", TSimTable::TimeMs},
                 {"description", TSimTable::Text}, {"log_period", TSimTable::Real}, {"alt_log_period", TSimTable::Real},
                 {"log_type", TSimTable::Int}, {"chan_cnt", TSimTable::Int},
                 {"base_trigger", TSimTable::Int}, {"alt_trigger", TSimTable::Int}};
    t.Rows.push_back({QStringLiteral("Group %1").arg(log.Group + 1), log.StartMs,
                      log.Running ? QVariant() : QVariant(LogEndMs(log)),
                      QStringLiteral("Simulated group %1, ąęł").arg(log.Group + 1), m_config.period,
                      m_config.period * 10.0, qint64(1), qint64(m_config.channels), qint64(1000), qint64(1000)});
    Q_UNUSED(grown);
    return t;
}

// The part number doubles as the row id, so idFirst is compared with it directly; a negative one
// selects all parts. The open part has no end date yet.
TSimTable TSimDevice::LogFilesTable(const TSimLog& log, qint64 grown, qint64 idFirst) const
{
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"part_number", TSimTable::Int}, {"start_date", TSimTable::TimeMs},
                 {"end_date", TSimTable::TimeMs}};
    for (const TSimPart& p : Parts(log, grown)) {
        if (idFirst >= 0 && p.Number < idFirst)
            continue;
        t.Rows.push_back({qint64(p.Number), qint64(p.Number), p.StartMs, p.Open ? QVariant() : QVariant(p.EndMs)});
    }
    return t;
}

TSimSamples TSimDevice::PartSamples(const TSimLog& log, const TSimPart& part, qint64 idFirst) const
{
    TSimSamples s;
    // An idFirst before the part, negative ones included, selects the whole part. For the part 201
    // to 250, 240 selects 11 samples.
    const qint64 first = std::max(part.FirstId, idFirst);
    // Must come before the count is formed: past the end the difference could be negative and turn
    // into a huge size_t.
    if (first > part.LastId)
        return s;
    const size_t n = size_t(part.LastId - first + 1);
    s.Ids.reserve(n);
    s.TimesMs.reserve(n);
    for (qint64 id = first; id <= part.LastId; ++id) {
        s.Ids.push_back(id);
        s.TimesMs.push_back(SampleTimeMs(log, id));
    }
    return s;
}

TSimTable TSimDevice::RasterTable(const TSimLog& log, const TSimPart& part, qint64 idFirst) const
{
    Q_UNUSED(log);
    TSimTable t;
    t.Columns = {{"id", TSimTable::Int}, {"raster", TSimTable::Real}};
    // One period for the whole log: the row at the part's first sample is in force throughout.
    if (idFirst <= part.LastId)
        t.Rows.push_back({part.FirstId, m_config.period});
    return t;
}

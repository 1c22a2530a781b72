/*
 * Serves the simulated recorder over HTTP on the loopback address. The constructor registers the
 * handlers, Bind fixes the port, Start runs the listener on its own thread, and Stop ends and
 * joins it, so Bind has to come before Start. HandleData checks the query strictly, picks the
 * table bytes through SimRaw and hands them to SendRaw, which may cut the answer short on purpose.
 * Handlers read the immutable device, the port and the start time, while the count of cut answers
 * changes as requests arrive and is therefore atomic.
 */
#include "SimServer.h"
#include "SimRawFiles.h"
#include <httplib.h>
#include <QRegularExpression>
#include <stdexcept>
#include <thread>

namespace {

const char* const TextType = "text/plain; charset=utf-8";
const char* const RawType = "application/octet-stream";

// Keeps the order and any repeats of the parameters, which a map would lose. HandleData compares
// Keys() with the one accepted list, so "cmd,file" passes while "file,cmd" or "cmd,file,file" does
// not.
struct TQuery {
    std::vector<std::pair<std::string, std::string>> Items;  // in the order sent
    std::string Keys() const
    {
        std::string k;
        for (const auto& [name, value] : Items)
            k += (k.empty() ? "" : ",") + name;
        return k;
    }
    // The first item of that name wins; a missing name gives an empty string, the same as an empty
    // value.
    std::string Value(const char* name) const
    {
        for (const auto& [n, v] : Items)
            if (n == name)
                return v;
        return std::string();
    }
};

// Splits the raw target without percent-decoding, so names and values are compared exactly as
// sent.
TQuery ParseQuery(const std::string& target)
{
    TQuery q;
    const size_t mark = target.find('?');
    if (mark == std::string::npos)
        return q;
    const std::string text = target.substr(mark + 1);
    size_t pos = 0;
    // With <= an empty piece after the last '&' still counts as an item: "cmd=info&" gives the
    // keys "cmd," and is refused later.
    while (pos <= text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == std::string::npos)
            amp = text.size();
        const std::string item = text.substr(pos, amp - pos);
        const size_t eq = item.find('=');
        q.Items.emplace_back(item.substr(0, eq), eq == std::string::npos ? std::string() : item.substr(eq + 1));
        pos = amp + 1;
    }
    return q;
}

// A decimal integer as the program writes it with "%d"; false for anything else.
bool ToNumber(const std::string& text, qint64* value, bool allowNegative)
{
    // At most 18 digits always fit into a qint64, so the conversion below cannot overflow. Empty
    // text, a plus sign and spaces before the number do not match, and *value stays untouched when
    // the result is false.
    static const QRegularExpression re(QStringLiteral("^-?\\d{1,18}$"));
    const QString t = QString::fromStdString(text);
    if (!re.match(t).hasMatch() || (!allowNegative && t.startsWith(QLatin1Char('-'))))
        return false;
    *value = t.toLongLong();
    return true;
}

// Gives the answer a body of its own, which makes the error handler leave it alone.
void Answer(httplib::Response& res, int status, const QString& text)
{
    res.status = status;
    res.set_content(text.toStdString(), TextType);
}

}

TSimServer::TSimServer(const TSimConfig& config) : m_device(config), m_server(std::make_unique<httplib::Server>())
{
    httplib::Server& s = *m_server;
    // Each answer goes out without waiting for delayed ACKs: loopback requests take microseconds.
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100);
    // Runs before routing, so the delay applies to every path, unknown ones included. Unhandled
    // lets the request go on to its handler.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        if (m_device.Config().delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_device.Config().delayMs));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/cgi-bin/data.cgi", [this](const httplib::Request& req, httplib::Response& res) { HandleData(req, res); });
    // Firmware 5.00 and later also answer the readings and settings on paths of their own.
    s.Get("/currentinfo", [this](const httplib::Request& req, httplib::Response& res) {
        if (!InfoPaths(req, res))
            SendReadings(res);
    });
    s.Get("/settingsinfo", [this](const httplib::Request& req, httplib::Response& res) {
        if (!InfoPaths(req, res))
            SendSettings(res);
    });
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        const QString page = QStringLiteral("<html><head><title>Recorder %1</title></head><body><h1>Recorder %1</h1></body></html>\r\n")
                                 .arg(m_device.Config().serial);
        res.set_content(page.toStdString(), "text/html; charset=utf-8");
    });
    // Every error answer carries a short text body, so it has a length like every other answer.
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Answers that already have a body or a content provider keep it; this fills in the rest,
        // such as the 404 for a path without a handler.
        if (!res.body.empty() || res.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        const char* reason = res.status == 404 ? " Not Found" : res.status == 400 ? " Bad Request" : " Error";
        res.set_content(std::to_string(res.status) + reason + "\r\n", TextType);
        return httplib::Server::HandlerResponse::Handled;
    }));
}

TSimServer::~TSimServer()
{
    Stop();
}

// Binding is separate from listening so that the caller knows the port, and any failure to get it,
// before the thread exists. Port 0 in the configuration lets the system choose, and m_port then
// holds the real number.
int TSimServer::Bind()
{
    const int wanted = m_device.Config().port;
    if (wanted == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a free port on 127.0.0.1");
    } else {
        if (!m_server->bind_to_port("127.0.0.1", wanted))
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(wanted));
        m_port = wanted;
    }
    return m_port;
}

void TSimServer::Start()
{
    // Set before the thread starts, because handlers compute the elapsed time from it.
    m_started = std::chrono::steady_clock::now();
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

// stop() makes listen_after_bind return, and the join waits for that, since the handlers use
// members of this object. The joinable() test allows a repeated call, or one without Start.
void TSimServer::Stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Counts whole periods since Start: with a period of 1000 ms, 3700 ms give 3 samples. The steady
// clock keeps the count from going back when the system time is changed.
qint64 TSimServer::Grown() const
{
    if (!m_device.Config().live)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count();
    return qint64(ms) / m_device.PeriodMs();
}

void TSimServer::SendRaw(const httplib::Request& req, httplib::Response& res, const QByteArray& bytes)
{
    const TSimConfig& cfg = m_device.Config();
    // An empty dropMatch selects every raw answer; otherwise the request target must contain it.
    const bool match = cfg.dropMatch.isEmpty() || QString::fromStdString(req.target).contains(cfg.dropMatch);
    bool cut = false;
    // An answer no longer than dropAfter goes out whole and does not use up one of the dropTimes.
    if (cfg.dropAfter >= 0 && cfg.dropAfter < bytes.size() && match) {
        // Count only the answers that are really cut; give up the slot when over the limit.
        const int n = m_dropped.fetch_add(1) + 1;
        // Numbers start at 1: with dropTimes 2 the first two matching answers are cut and the
        // third is complete. A negative dropTimes cuts them all.
        cut = cfg.dropTimes < 0 || n <= cfg.dropTimes;
    }
    // Sent from the shared bytes without another copy (parts can be tens of megabytes). A cut
    // answer announces its full length and closes the connection after dropAfter bytes.
    const auto data = std::make_shared<QByteArray>(bytes);
    const size_t limit = cut ? size_t(cfg.dropAfter) : size_t(bytes.size());
    // The provider runs after this function has returned, so it holds the bytes through the shared
    // pointer, not through the `bytes` reference.
    res.set_content_provider(size_t(bytes.size()), RawType,
                             [data, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // For 5000 bytes with dropAfter 1000, the first call sends up to
                                 // 1000 bytes; once the offset reaches 1000, false aborts the
                                 // transfer although 5000 were announced.
                                 if (offset >= limit)
                                     return false;
                                 const size_t n = std::min(length, limit - offset);
                                 sink.write(data->constData() + offset, n);
                                 return true;
                             });
}

// True means the request has been answered with an error here and the caller must not send
// anything more. Firmware 5.01.3 counts as 50103 and passes the first test.
bool TSimServer::InfoPaths(const httplib::Request& req, httplib::Response& res) const
{
    if (TSimDevice::FirmwareNumber(m_device.Config().firmware) < 50000) {
        Answer(res, 404, QStringLiteral("Not found\r\n"));
        return true;
    }
    if (req.target.find('?') != std::string::npos) {
        Answer(res, 400, QStringLiteral("Bad request: unexpected query \"%1\"\r\n").arg(QString::fromStdString(req.target)));
        return true;
    }
    return false;
}

void TSimServer::SendReadings(httplib::Response& res) const
{
    // Elapsed time counts here even without the live setting, unlike in Grown.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    res.set_content(m_device.ReadingsAnswer(secs).toStdString(), TextType);
}

void TSimServer::SendSettings(httplib::Response& res) const
{
    res.set_content(m_device.SettingsAnswer().toStdString(), TextType);
}

// Statuses follow one pattern: a query of the wrong shape gets 400, a well-formed one that names
// something absent gets 404. Since the key list is compared as a whole, extra, repeated or
// reordered parameters are refused.
void TSimServer::HandleData(const httplib::Request& req, httplib::Response& res)
{
    const TSimConfig& cfg = m_device.Config();
    const TQuery q = ParseQuery(req.target);
    const std::string cmd = q.Items.empty() ? std::string() : q.Items.front().second;
    if (q.Items.empty() || q.Items.front().first != "cmd")
        return Answer(res, 400, QStringLiteral("Bad request: the query must begin with cmd=\r\n"));
    const std::string keys = q.Keys();
    auto badQuery = [&]() {
        Answer(res, 400, QStringLiteral("Bad request: unexpected query \"%1\"\r\n").arg(QString::fromStdString(req.target)));
    };
    // id_first is recognised only as the last parameter. Without it idFirst stays -1, which means
    // all rows; a malformed number gets 400 before the command is even looked at.
    const bool hasIdFirst = !q.Items.empty() && q.Items.back().first == "id_first";
    qint64 idFirst = -1;
    if (hasIdFirst && !ToNumber(q.Items.back().second, &idFirst, false))
        return badQuery();

    if (cmd == "info") {
        if (keys != "cmd")
            return badQuery();
        return res.set_content(m_device.InfoAnswer().toStdString(), TextType);
    }
    if (cmd == "current" || cmd == "settings") {
        if (keys != "cmd")
            return badQuery();
        return cmd == "current" ? SendReadings(res) : SendSettings(res);
    }
    // Read once per request, so that the part list and the bytes of the chosen part agree even if
    // a sample is added meanwhile.
    const qint64 grown = Grown();
    if (cmd == "main_log") {
        const std::string file = q.Value("file");
        // Only event_log accepts id_first here; with any other file the parameter makes the key
        // list differ and gives 400.
        const bool withId = file == "event_log";
        if (keys != (hasIdFirst && withId ? "cmd,file,id_first" : "cmd,file"))
            return badQuery();
        // Names are checked here because DeviceFile would answer an unknown one with empty bytes
        // and status 200.
        if (file != "logs" && file != "cons_dev_info" && file != "dev_settings" && file != "event_log")
            return Answer(res, 404, QStringLiteral("Not found\r\n"));
        return SendRaw(req, res, SimRaw::DeviceFile(m_device, QString::fromStdString(file), grown, m_port, idFirst));
    }
    if (cmd == "log" || cmd == "part") {
        const std::string file = q.Value("file");
        const bool isPart = cmd == "part";
        // Every part file can be asked for from an id on, but of the log files only log_files can.
        const bool withId = isPart || file == "log_files";
        const std::string expected = isPart ? "cmd,log_name,part_nr,file" : "cmd,log_name,file";
        if (keys != (hasIdFirst && withId ? expected + ",id_first" : expected))
            return badQuery();
        const TSimLog* log = m_device.FindLog(QString::fromStdString(q.Value("log_name")));
        if (!log)
            return Answer(res, 404, QStringLiteral("Not found: no log \"%1\"\r\n").arg(QString::fromStdString(q.Value("log_name"))));
        const QString key = QString::fromStdString(file);
        if (!isPart) {
            if (file != "chan_conf" && file != "conf_xml" && file != "group_settings" && file != "log_files")
                return Answer(res, 404, QStringLiteral("Not found\r\n"));
            return SendRaw(req, res, SimRaw::LogFile(m_device, *log, key, grown, idFirst));
        }
        qint64 partNr = -1;
        if (!ToNumber(q.Value("part_nr"), &partNr, false))
            return badQuery();
        if (file != "samples" && file != "raster" && file != "timestamp")
            return Answer(res, 404, QStringLiteral("Not found\r\n"));
        const std::vector<TSimPart> parts = m_device.Parts(*log, grown);
        // part_nr is an index from 0: with three parts, 0 to 2 exist and 3 gets 404. The
        // configured missingPart gets the same answer although the part is in the list.
        if (partNr >= qint64(parts.size()) || partNr == cfg.missingPart)
            return Answer(res, 404, QStringLiteral("Not found: no part %1 in \"%2\"\r\n").arg(partNr).arg(log->Name));
        return SendRaw(req, res, SimRaw::PartFile(m_device, *log, parts[size_t(partNr)], key, idFirst));
    }
    return Answer(res, 404, QStringLiteral("Not found: unknown command\r\n"));
}

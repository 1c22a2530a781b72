/*
 * Runs blocking HTTP GET and HEAD requests through libcurl and reports failures as EHttpError,
 * sorted into kinds a caller can act on. Get, GetToFile and Head each pick a sink for the body and
 * pass it to Perform, which drives one transfer to its end. The libcurl callbacks run inside
 * Perform's loop, on the calling thread, and leave their findings in a TTransfer on its stack. The
 * curl handles are kept in the client and reused by its next request, while the user agent is
 * shared by the whole process under a mutex.
 */
#include "comm/HttpClient.h"
#include "core/FormatU.h"
#include "core/Translate.h"

#include <QSaveFile>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

EHttpError::EHttpError(THttpErrorKind kind, const QString& message, int status)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_status(status), m_message(message)
{
}

bool EHttpError::Retryable() const
{
    // Covers a connection that broke, could not be made or whose host did not resolve. Time-outs,
    // HTTP status errors, aborts and file errors are not retryable.
    return m_kind == THttpErrorKind::ClosedGracefully || m_kind == THttpErrorKind::Socket;
}

QString MakeUserAgent(const QString& fileVersion, const QString& systemLanguage, const QString& lang)
{
    // Version "1.2", system language "ENU" and lang "en" give "Corvane/1.2 (Windows; U; ENU-en)".
    return QStringLiteral("Corvane/%1 (Windows; U; %2-%3)").arg(fileVersion, systemLanguage, lang);
}

namespace {

std::mutex g_userAgentLock;  // guards g_userAgent and g_userAgentUtf8: set on the main thread, read by workers
QString g_userAgent;
QByteArray g_userAgentUtf8;

qint64 NowMs()
{
    using namespace std::chrono;
    // A steady clock, so setting the system time cannot trigger or delay a time-out; only
    // differences between two readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Under g_userAgentLock.
void EnsureUserAgent()
{
    // Empty means not set yet, so setting an empty agent brings this default back at the next
    // read.
    if (g_userAgent.isEmpty()) {
        g_userAgent = MakeUserAgent(VersionText(0), SystemLanguageAbbrev(), QStringLiteral("en"));
        g_userAgentUtf8 = g_userAgent.toUtf8();
    }
}

// What a request sends (shared data: a copy costs no conversion).
QByteArray UserAgentBytes()
{
    std::lock_guard<std::mutex> lock(g_userAgentLock);
    EnsureUserAgent();
    return g_userAgentUtf8;
}
}  // namespace

QString HttpUserAgent()
{
    std::lock_guard<std::mutex> lock(g_userAgentLock);
    EnsureUserAgent();
    return g_userAgent;
}

void SetHttpUserAgent(const QString& userAgent)
{
    // Both forms change under one lock, so a reader cannot get the text of one agent and the bytes
    // of another.
    std::lock_guard<std::mutex> lock(g_userAgentLock);
    g_userAgent = userAgent;
    g_userAgentUtf8 = userAgent.toUtf8();
}

void SetHttpLanguage(const QString& lang)
{
    // The lock is taken inside SetHttpUserAgent; it is not recursive, so it must not be held here.
    SetHttpUserAgent(MakeUserAgent(VersionText(0), SystemLanguageAbbrev(), lang));
}

// Where the body of an answer goes.
struct THttpClient::TSink {
    virtual ~TSink() = default;
    // False stops the transfer, and ErrorText then becomes the message of a FileSystem error.
    virtual bool Write(const char* data, size_t size) = 0;
    virtual QString ErrorText() const { return QString(); }
};

namespace {

struct TMemorySink : THttpClient::TSink {
    QByteArray data;
    bool Write(const char* p, size_t n) override
    {
        data.append(p, static_cast<qsizetype>(n));
        return true;
    }
};

// QSaveFile collects the body in a temporary file and replaces the target at commit. Destroying
// the sink without a commit leaves a file already at the path as it was.
struct TFileSink : THttpClient::TSink {
    QSaveFile file;
    qint64 written = 0;
    explicit TFileSink(const QString& path) : file(path) {}
    bool Write(const char* p, size_t n) override
    {
        const qint64 w = file.write(p, static_cast<qint64>(n));
        if (w != static_cast<qint64>(n))
            return false;
        written += w;
        return true;
    }
    QString ErrorText() const override { return file.errorString(); }
};

struct TNullSink : THttpClient::TSink {
    bool Write(const char*, size_t) override { return true; }
};

// State of one transfer, shared with libcurl's callbacks.
struct TTransfer {
    CURL* easy = nullptr;
    THttpClient::TSink* sink = nullptr;
    const THttpClient::TTransferCallback* onTransfer = nullptr;
    bool head = false;
    bool connected = false;  // the request is about to be sent: the read time-out runs
    // Moved forward by the start of the request, each header line and each piece of the body; the
    // read time-out is measured from here.
    qint64 lastActivity = 0;
    QByteArray statusLine;
    int status = 0;
    bool headersDone = false;
    // Body length from the answer's headers, -1 when the server gave none.
    qint64 announced = -1;
    qint64 received = 0;
    // This flag and the next two record why a callback stopped the transfer; libcurl itself
    // reports only a generic write error for all three.
    bool aborted = false;
    bool statusError = false;
    bool writeFailed = false;

    bool StatusOk() const { return status >= 200 && status <= 299; }

    // Runs once when the headers are complete; false stops the transfer.
    bool HeadersComplete()
    {
        headersDone = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<int>(code);
        // HEAD accepts any status and does not call the transfer callback.
        if (head)
            return true;
        // Stops before the body, so an error page never reaches the sink.
        if (!StatusOk()) {
            statusError = true;
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        announced = length;
        // The first call comes with 0 bytes received, so the callback can refuse a file by its
        // announced length before anything is written.
        if (*onTransfer && !(*onTransfer)(announced, 0)) {
            aborted = true;
            return false;
        }
        return true;
    }
};

// libcurl calls this once the connection stands and just before the request goes out. Until then
// only the connect time-out applies.
int OnPrereq(void* userp, char*, char*, int, int)
{
    auto* t = static_cast<TTransfer*>(userp);
    t->connected = true;
    t->lastActivity = NowMs();
    return CURL_PREREQFUNC_OK;
}

size_t OnHeader(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<TTransfer*>(userp);
    const size_t n = size * count;
    t->lastActivity = NowMs();
    const QByteArrayView line(data, static_cast<qsizetype>(n));
    // A status line starts a new answer. With "100 Continue" followed by "200 OK", the line kept
    // is the second one, and HeadersComplete runs only at the blank line ending that answer.
    if (line.startsWith("HTTP/")) {
        t->statusLine = line.trimmed().toByteArray();
        t->headersDone = false;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200)
            return n;  // an interim answer; the real one follows
        // A return value other than n makes libcurl end the transfer.
        if (!t->HeadersComplete())
            return 0;
    }
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<TTransfer*>(userp);
    const size_t n = size * count;
    t->lastActivity = NowMs();
    if (!t->headersDone && !t->HeadersComplete())
        return 0;
    if (!t->sink->Write(data, n)) {
        t->writeFailed = true;
        return 0;
    }
    // Counted after the sink took the bytes, so the callback sees only what was stored.
    t->received += static_cast<qint64>(n);
    if (*t->onTransfer && !(*t->onTransfer)(t->announced, t->received)) {
        t->aborted = true;
        return 0;
    }
    return n;
}

QString CurlText(CURLcode code, const char* errorBuffer)
{
    // The buffer holds the detailed message of this transfer; when libcurl left it empty, the
    // general text of the code is used.
    const QString text = QString::fromUtf8(errorBuffer).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

}  // namespace

void HttpGlobalInit()
{
    static std::once_flag once;
    // curl_global_init must run before other libcurl use; the client's constructor comes through
    // here, and call_once lets several threads construct clients at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

THttpClient::THttpClient() { HttpGlobalInit(); }

THttpClient::~THttpClient()
{
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
    // Freed after the easy handle, because libcurl does not copy the list but keeps a pointer to
    // it.
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

void THttpClient::Perform(const QString& url, bool head, TSink& sink)
{
    // Cleared so that a request failing early does not leave the previous request's status.
    m_lastStatus = 0;
    if (!m_easy)
        m_easy = curl_easy_init();
    if (!m_multi)
        m_multi = curl_multi_init();
    if (!m_headers)
        m_headers = curl_slist_append(nullptr, "Connection: close");
    if (!m_easy || !m_multi || !m_headers)
        throw EHttpError(THttpErrorKind::Other, QStringLiteral("Could not create an HTTP handle."));
    CURL* easy = static_cast<CURL*>(m_easy);
    CURLM* multi = static_cast<CURLM*>(m_multi);
    // Every option anew; the handle keeps only its caches.
    curl_easy_reset(easy);
    TTransfer t;
    t.easy = easy;
    t.sink = &sink;
    t.onTransfer = &m_onTransfer;
    t.head = head;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = UserAgentBytes();

    curl_easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_headers));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Keeps libcurl from using signals for its time-outs, which does not work with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // devices are reached directly
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, HttpReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // The reset above takes this off again; otherwise a GET after a HEAD on the same client would
    // fetch no body.
    if (head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (m_connectTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs));

    // The multi interface lets the read time-out be an inactivity limit measured in
    // milliseconds, as the device requests need, rather than a limit on the whole transfer.
    curl_multi_add_handle(multi, easy);
    bool readTimedOut = false;
    bool multiFailed = false;
    bool stopped = false;
    int running = 1;
    for (;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        if (!running)
            break;
        // Setting the flag does not wake the poll below, so a stop can take up to about 200 ms to
        // be noticed. A transfer that has just finished is tested first and keeps its result.
        if (m_stop && m_stop->load()) {
            stopped = true;
            break;
        }
        int waitMs = 200;
        if (t.connected && m_readTimeoutMs > 0) {
            const qint64 idle = NowMs() - t.lastActivity;
            if (idle >= m_readTimeoutMs) {
                readTimedOut = true;
                break;
            }
            // Shortens the wait to meet the limit: with a time-out of 10000 ms and 9900 ms idle,
            // it polls for 100 ms instead of 200.
            waitMs = static_cast<int>(std::min<qint64>(waitMs, m_readTimeoutMs - idle));
        }
        if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
            multiFailed = true;
            break;
        }
    }
    CURLcode code = CURLE_OK;
    if (!readTimedOut && !multiFailed && !stopped) {
        int left = 0;
        // curl_multi_perform reports only faults of the multi handle; the transfer's own result
        // arrives as a message. After an early exit code stays CURLE_OK, which is why the three
        // flags are tested first below.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                code = msg->data.result;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_lastStatus = static_cast<int>(status);
    const QString curlText = code == CURLE_OK ? QString() : CurlText(code, errorBuffer);
    // Done on each of the loop's exits, before any throw: it ends an unfinished transfer, and the
    // handle can be added again by the next request.
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);  // the buffer goes with this call

    if (readTimedOut)
        throw EHttpError(THttpErrorKind::ReadTimeout, _("Read timed out."));
    if (stopped)
        throw EHttpError(THttpErrorKind::Aborted, _("Operation aborted."));
    if (multiFailed)
        throw EHttpError(THttpErrorKind::Other, QStringLiteral("HTTP transfer failed."));
    // The callback flags are tested before the switch, where their write error would end up as
    // Other. The message is the status line, such as "HTTP/1.1 404 Not Found".
    if (t.statusError || (code == CURLE_OK && !head && !(m_lastStatus >= 200 && m_lastStatus <= 299)))
        throw EHttpError(THttpErrorKind::HttpStatus, QString::fromLatin1(t.statusLine), m_lastStatus);
    if (t.aborted)
        throw EHttpError(THttpErrorKind::Aborted, _("Operation aborted."));
    if (t.writeFailed)
        throw EHttpError(THttpErrorKind::FileSystem, sink.ErrorText());
    switch (code) {
    case CURLE_OK:
        return;
    case CURLE_OPERATION_TIMEDOUT:
        // The same code covers both phases; whether the request was about to be sent tells them
        // apart.
        if (t.connected)
            throw EHttpError(THttpErrorKind::ReadTimeout, _("Read timed out."));
        throw EHttpError(THttpErrorKind::ConnectTimeout, _("Connect timed out."));
    // The server closed without answering or before the announced length was reached, for example
    // after 3000 of 5000 bytes.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        throw EHttpError(THttpErrorKind::ClosedGracefully,
                         QStringLiteral("Connection Closed Gracefully. (%1)").arg(curlText));
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        throw EHttpError(THttpErrorKind::Socket, QStringLiteral("Socket Error. (%1)").arg(curlText));
    default:
        throw EHttpError(THttpErrorKind::Other, curlText);
    }
}

QByteArray THttpClient::Get(const QString& url)
{
    TMemorySink sink;
    Perform(url, false, sink);
    // A member of a local is not moved implicitly on return, so the move avoids sharing or copying
    // the data.
    return std::move(sink.data);
}

qint64 THttpClient::GetToFile(const QString& url, const QString& path)
{
    TFileSink sink(path);
    // Opened before the request, so a target that cannot be written fails without contacting the
    // server.
    if (!sink.file.open(QIODevice::WriteOnly))
        throw EHttpError(THttpErrorKind::FileSystem,
                         QStringLiteral("Could not write \"%1\": %2").arg(path, sink.file.errorString()));
    Perform(url, false, sink);  // on failure the temporary file is discarded
    // The file takes its final name only here, after a complete transfer.
    if (!sink.file.commit())
        throw EHttpError(THttpErrorKind::FileSystem,
                         QStringLiteral("Could not write \"%1\": %2").arg(path, sink.file.errorString()));
    return sink.written;
}

int THttpClient::Head(const QString& url)
{
    TNullSink sink;
    Perform(url, true, sink);
    // A status such as 404 is returned, not thrown; failures of the connection still throw from
    // Perform.
    return m_lastStatus;
}

#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <stdexcept>

// The HTTP client of the devices: plain HTTP/1.1 GET and HEAD on libcurl, "Connection: close",
// the program's user agent, a receive buffer of 24576 bytes, a connect time-out and a read
// (inactivity) time-out per request. A client keeps its libcurl handles for its next request
// (a device's polls ask every second; making handles anew each time costs more than asking).
//
// Threads: a THttpClient is used by one thread at a time (the download threads and the
// main-thread dialogs make their own; a polled device's client passes from one poll thread
// to the next, never two at once). The user-agent functions may be called from any thread.

// How a request failed; callers tell retryable failures from final ones by it.
enum class THttpErrorKind {
    ConnectTimeout,   // the connection was not made within the connect time-out
    ReadTimeout,      // no byte arrived within the read time-out
    ClosedGracefully, // the server closed the connection before the answer was complete
    Socket,           // connection refused or reset, unknown host, other socket failure
    HttpStatus,       // the server answered with a status outside 200 to 299
    Aborted,          // the transfer callback asked to stop
    FileSystem,       // the answer could not be written to its file
    Other             // any other client failure (bad URL, out of memory, ...)
};

class EHttpError : public std::runtime_error {
public:
    EHttpError(THttpErrorKind kind, const QString& message, int status = 0);
    THttpErrorKind Kind() const { return m_kind; }
    int Status() const { return m_status; }  // the HTTP status for HttpStatus, else 0
    QString Message() const { return m_message; }
    // A graceful close or a socket error may succeed on the next attempt.
    bool Retryable() const;

private:
    THttpErrorKind m_kind;
    int m_status;
    QString m_message;
};

// Request time-outs in milliseconds (0 = none set by the program).
constexpr int DeviceDownloadReadTimeoutMs = 10000;  // every raw file, the log list of a download
constexpr int LogChoiceReadTimeoutMs = 3000;        // the log list of the log choice dialog
constexpr int DeviceInfoReadTimeoutMs = 4000;       // the information request
constexpr int PollConnectTimeoutMs = 10000;         // presence test, current readings, settings
constexpr int PollReadTimeoutMs = 10000;
constexpr long HttpReceiveBufferSize = 24576;

// "Corvane/<version> (Windows; U; <system language>-<Lang>)".
QString MakeUserAgent(const QString& fileVersion, const QString& systemLanguage, const QString& lang);
// The user agent every request sends: the file version (VersionText(0)), the system's
// language abbreviation and `Lang`. Until the program calls SetHttpLanguage (at start and
// when the language changes) `Lang` counts as "en".
QString HttpUserAgent();
void SetHttpLanguage(const QString& lang);
void SetHttpUserAgent(const QString& userAgent);
// Sets up libcurl (and the TLS library under it) once. The programs call it at start, on the
// main thread before any other thread runs, as libcurl asks: set up on a worker thread, the
// TLS library keeps state of that thread that it never frees. THttpClient calls it too.
void HttpGlobalInit();

class THttpClient {
public:
    // Called once the headers arrived (received 0) and after every block received.
    // announced: the Content-Length the server gave, -1 when none. Return false to abort
    // (the request then fails with THttpErrorKind::Aborted).
    using TTransferCallback = std::function<bool(qint64 announced, qint64 received)>;

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void SetReadTimeout(int ms) { m_readTimeoutMs = ms; }
    void SetTransferCallback(TTransferCallback cb) { m_onTransfer = std::move(cb); }
    // A flag another thread may raise to end a request early, also while it waits for the
    // connection or the first byte (checked at least every 200 ms); the request then fails
    // with THttpErrorKind::Aborted. Not owned; must outlive the requests.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    // GET with the whole answer in memory. Throws EHttpError.
    QByteArray Get(const QString& url);
    // GET into a file: written to a temporary name beside it and renamed over `path` only
    // when the whole answer arrived, so a failed transfer leaves the old file untouched.
    // Returns the number of bytes written. Throws EHttpError.
    qint64 GetToFile(const QString& url, const QString& path);
    // HEAD; returns the status (any status, no exception for 4xx/5xx). Throws EHttpError
    // for transport failures.
    int Head(const QString& url);

    // Status of the last answer (0 when none arrived).
    int LastStatus() const { return m_lastStatus; }

    struct TSink;

private:
    void Perform(const QString& url, bool head, TSink& sink);

    void* m_easy = nullptr;   // CURL*, made at the first request
    void* m_multi = nullptr;  // CURLM*
    void* m_headers = nullptr;  // curl_slist*
    int m_connectTimeoutMs = 0;
    int m_readTimeoutMs = 0;
    int m_lastStatus = 0;
    TTransferCallback m_onTransfer;
    const std::atomic<bool>* m_stop = nullptr;
};

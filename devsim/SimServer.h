#pragma once
#include "SimDevice.h"
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace httplib { class Server; struct Request; struct Response; }

// One simulated recorder's web server on 127.0.0.1: the device requests under
// "/cgi-bin/data.cgi", the readings and settings paths "/currentinfo" and "/settingsinfo" of
// newer firmware, the home page "/" (for HEAD), and the fault switches of its config.
//
// Threads: Bind, Start and Stop on the owning (main) thread; the server's own pool answers
// requests and reads only the immutable TSimDevice and the atomic fault counters.
// Owns its httplib::Server and the listening thread.
class TSimServer {
public:
    explicit TSimServer(const TSimConfig& config);
    ~TSimServer();

    // Binds the configured port (0: a free one) and returns it; throws std::runtime_error.
    int Bind();
    void Start();  // serve on a thread of its own
    void Stop();   // stop serving and join the thread

    const TSimDevice& Device() const { return m_device; }

private:
    void HandleData(const httplib::Request& req, httplib::Response& res);
    // 404 for firmware before 5.00, 400 for a query; true when it answered.
    bool InfoPaths(const httplib::Request& req, httplib::Response& res) const;
    void SendReadings(httplib::Response& res) const;
    void SendSettings(httplib::Response& res) const;
    void SendRaw(const httplib::Request& req, httplib::Response& res, const QByteArray& bytes);
    qint64 Grown() const;

    TSimDevice m_device;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::chrono::steady_clock::time_point m_started;
    std::atomic<int> m_dropped{0};
};

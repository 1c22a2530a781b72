#pragma once
#include "comm/HttpClient.h"
#include <QThread>
#include <utility>

// Retries of the device requests (information, log list, every raw file): up to
// `Attempts` attempts, each preceded by a pause of `SleepMs`, so that a small device
// server gets a breath between connections. Only a graceful close or a socket error is
// tried again; an HTTP status, a time-out or an abort ends the request at once. When no
// attempt is left the last error is raised. Each attempt makes its own client, so a
// failed connection is always dropped before the next one.
struct TRetryPolicy {
    int Attempts = 50;
    int SleepMs = 50;
};

// attempt: callable taking a THttpClient& and returning the result of one request.
template <class F>
auto WithRetries(const TRetryPolicy& policy, F&& attempt) -> decltype(attempt(std::declval<THttpClient&>()))
{
    for (int left = policy.Attempts > 0 ? policy.Attempts : 1;; --left) {
        if (policy.SleepMs > 0)
            QThread::msleep(static_cast<unsigned long>(policy.SleepMs));
        try {
            THttpClient client;
            return attempt(client);
        } catch (const EHttpError& e) {
            if (!e.Retryable() || left <= 1)
                throw;
        }
    }
}

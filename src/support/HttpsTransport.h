#pragma once

#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/Task.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QStringList>

#include <optional>

namespace tarvex {

class Clock;

// The one way the application speaks HTTPS (sign-in, classroom, records, courses, updates).
//
// TLS is always verified, no redirect is ever followed (the 3xx reply is returned like any other),
// no cookie is stored or sent, nothing is cached and no credential is kept between exchanges. The
// reply body is read as it streams in and the exchange ends as soon as it passes the request's
// limit. An exchange ends as `transport` when nothing arrives for `idleTimeout` seconds or when it
// has not finished `exchangeTimeout` seconds after it began, both on the injected clock (a
// request with a body receiver, a download, keeps only the idle limit and its own).
//
// It belongs to the main thread and must outlive the exchanges under way on it.
class HttpsTransport
{
public:
    static constexpr double idleTimeout = 15;
    static constexpr double exchangeTimeout = 20;

    // The application reaches only https addresses on the default port. `testOrigins`
    // ("https://127.0.0.1:<port>", exact text) and `tls` are for tests that admit a local server
    // with a certificate from their own authority; the application passes neither. Without
    // `tls` the system's TLS settings are read on the first request rather than here: reading
    // them loads the TLS library and lists the system's certificates, which a start need not
    // wait for.
    explicit HttpsTransport(Clock &clock, QStringList testOrigins = {},
                            std::optional<QSslConfiguration> tls = std::nullopt);

    HttpsTransport(const HttpsTransport &) = delete;
    HttpsTransport &operator=(const HttpsTransport &) = delete;

    // Sends the request and returns the server's reply, whatever its status. Throws HttpsFailure
    // when there is none; cancelling the job aborts the exchange and throws CancellationError.
    Task<HttpsReply> send(HttpsRequest request);

    // Whether the transport may reach `url`.
    bool admits(const QUrl &url) const;

    // How often its exchanges have shown activity (request bytes sent, reply head or body bytes
    // received), counted as the idle limit sees it. Lets a test wait until bytes have crossed the
    // network instead of waiting for a fixed time.
    quint64 activityCount() const { return m_activityCount; }

private:
    // The TLS settings of every request, the peer always verified.
    const QSslConfiguration &tls();

    Clock &m_clock;
    const QStringList m_testOrigins;
    std::optional<QSslConfiguration> m_tls;
    QNetworkAccessManager m_manager;
    quint64 m_activityCount = 0;
};

} // namespace tarvex

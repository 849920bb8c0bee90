#include "support/HttpsTransport.h"

#include "support/HttpsFailure.h"
#include "support/async/Attempt.h"
#include "support/async/AwaitReply.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvex {

namespace {

// The exchange as its signal handlers and its watchdog see it; shared, because either may still
// hold it when the exchange has ended.
struct Exchange
{
    QPointer<QNetworkReply> reply;
    qint64 limit = 0;
    QByteArray body;
    std::function<void(const QByteArray &)> receiver;
    qint64 received = 0;
    double lastActivity = 0;
    bool tooLarge = false;
    bool timedOut = false;

    // Takes what has arrived, but never more than one byte past the limit: that byte is enough to
    // know the reply is refused, and the rest is never read.
    void read()
    {
        if (!reply || tooLarge)
            return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(limit + 1 - received);
            received += piece.size();
            if (received > limit) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (receiver)
                receiver(piece);
            else
                body += piece;
        }
    }

    void timeOut()
    {
        // A reply that finished just as the limit passed is kept.
        if (!reply || reply->isFinished())
            return;
        timedOut = true;
        reply->abort();
    }
};

// Sleeps until the idle or the whole-exchange limit passes, whichever comes first, and then ends
// the exchange; activity moves the idle limit, so it sleeps again when it wakes early.
Task<void> watch(Clock &clock, std::shared_ptr<Exchange> exchange, double started,
                 double exchangeTimeout)
{
    const double exchangeDeadline = started + exchangeTimeout;
    while (true) {
        const double deadline =
            std::min(exchange->lastActivity + HttpsTransport::idleTimeout, exchangeDeadline);
        try {
            co_await clock.sleepUntil(deadline);
        } catch (const CancellationError &) {
            co_return; // the exchange ended first
        }
        const double now = clock.now();
        if (now >= exchangeDeadline ||
            now >= exchange->lastActivity + HttpsTransport::idleTimeout) {
            exchange->timeOut();
            co_return;
        }
    }
}

// Qt reports an HTTP error status as an error of the reply; those are replies all the same.
bool isStatusError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::ContentReSendError)
        return false; // Qt could not send the request again: a transport failure
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest networkRequest(const HttpsRequest &request, const QSslConfiguration &tls)
{
    QNetworkRequest result(request.url);
    result.setSslConfiguration(tls);
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt's own transfer time-out runs on the wall clock; ours run on the injected one.
    result.setTransferTimeout(0);
    for (const auto &[name, value] : request.headers)
        result.setRawHeader(name, value);
    return result;
}

} // namespace

HttpsTransport::HttpsTransport(Clock &clock, QStringList testOrigins,
                               std::optional<QSslConfiguration> tls)
    : m_clock(clock), m_testOrigins(std::move(testOrigins)), m_tls(std::move(tls))
{
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // No jar: the manager's default one would keep what the service sets for the next request.
    m_manager.setCookieJar(nullptr);
    m_manager.setCache(nullptr);
    m_manager.setStrictTransportSecurityEnabled(false);
}

bool HttpsTransport::admits(const QUrl &url) const
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    if (url.port() == -1)
        return true;
    const QString origin =
        url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(QUrl::FullyEncoded);
    return m_testOrigins.contains(origin, Qt::CaseSensitive);
}

const QSslConfiguration &HttpsTransport::tls()
{
    if (!m_tls)
        m_tls = QSslConfiguration::defaultConfiguration();
    m_tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
    return *m_tls;
}

Task<HttpsReply> HttpsTransport::send(HttpsRequest request)
{
    if (!admits(request.url))
        throw HttpsFailure(HttpsFailure::refusedAddress);

    const QNetworkRequest outgoing = networkRequest(request, tls());
    QNetworkReply *reply =
        request.body.isEmpty()
            ? m_manager.sendCustomRequest(outgoing, request.method)
            : m_manager.sendCustomRequest(outgoing, request.method, request.body);
    const QPointer<QNetworkReply> guard(reply);
    // However the exchange ends; the manager deletes what is left of it when it goes first.
    const std::shared_ptr<void> release(nullptr, [guard](void *) {
        if (guard)
            guard->deleteLater();
    });

    auto exchange = std::make_shared<Exchange>();
    exchange->reply = reply;
    exchange->limit = request.replyLimit;
    exchange->receiver = std::move(request.bodyReceiver);
    const double started = m_clock.now();
    exchange->lastActivity = started;
    const auto active = [this, exchange] {
        exchange->lastActivity = m_clock.now();
        ++m_activityCount;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange, active] {
        active();
        exchange->read();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, active);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, active);

    const double exchangeTimeout =
        exchange->receiver ? request.timeout.value_or(std::numeric_limits<double>::infinity())
                           : std::min(request.timeout.value_or(HttpsTransport::exchangeTimeout),
                                      HttpsTransport::exchangeTimeout);
    auto makeWatch = [&clock = m_clock, exchange, started, exchangeTimeout] {
        return watch(clock, exchange, started, exchangeTimeout);
    };
    const JobHandle<void> watchdog = spawn(mainExecutor(), std::move(makeWatch));
    // The watchdog goes whatever ended the wait, this job's own cancellation included.
    const Outcome<void> replied = co_await attemptEvenIfCancelled(awaitReply(reply));
    watchdog.cancel();
    replied.get();
    if (!guard)
        throw HttpsFailure(HttpsFailure::transport);
    exchange->read();

    if (exchange->tooLarge)
        throw HttpsFailure(HttpsFailure::replyTooLarge);
    if (exchange->timedOut)
        throw HttpsFailure(HttpsFailure::transport);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error)))
        throw HttpsFailure::forNetworkError(error);
    if (!status.isValid())
        throw HttpsFailure(HttpsFailure::transport);

    HttpsReply result;
    result.status = status.toInt();
    result.url = reply->url();
    result.headers = reply->rawHeaderPairs();
    result.body = std::move(exchange->body);
    co_return result;
}

} // namespace tarvex

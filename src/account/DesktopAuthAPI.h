#pragma once

#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthServing.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

class HttpsTransport;

// The client of the service's desktop sign-in endpoints under "api/v1/auth/desktop/", and the
// carrier of the requests sent on the account's behalf. It keeps nothing between calls and
// retries nothing: every outcome of a sign-in operation is its reply document or a
// DesktopAuthFailure.
//
// The transport already refuses redirects, cookies, caching and stored credentials, and gives up
// an exchange that is idle for 15 seconds or unfinished after 20; the 60-second limit that each
// sign-in request also carries could never be reached before those, so it has no timer of its
// own.
class DesktopAuthAPI final : public DesktopAuthServing
{
public:
    // The most bytes of a request body sent, and of a reply body read.
    static constexpr qsizetype requestLimit = 4096;
    static constexpr qsizetype replyLimit = 65536;

    // Only the configuration's origin is used here. The transport must outlive the client.
    DesktopAuthAPI(DesktopAuthConfiguration configuration, HttpsTransport &transport);

    Task<DesktopStartResult> start(DesktopStartInput input) override;
    Task<DesktopTokenResult> exchange(DesktopExchangeInput input) override;
    Task<DesktopTokenResult> refresh(DesktopRefreshInput input) override;
    Task<void> cancel(DesktopCancelInput input) override;
    Task<void> logout(QString refreshToken) override;
    Task<DesktopActivationResult> activation(QString accessToken, bool commit) override;
    Task<DesktopMeResult> me(QString accessToken) override;
    Task<HttpsReply> authenticated(HttpsRequest request) override;

private:
    // The request to a sign-in endpoint, "api/v1/auth/desktop/" followed by `ending`.
    HttpsRequest request(const QByteArray &method, const QString &ending) const;
    HttpsRequest bearerRequest(const QByteArray &method, const QString &ending,
                               const QString &accessToken) const;
    // A POST of `body`, refused before anything is sent when it passes requestLimit.
    template <class Result>
    Task<Result> post(QString ending, QByteArray body);
    // Sends and reads the reply as Result, or as the service's failure.
    template <class Result>
    Task<Result> send(HttpsRequest request);
    // The reply of an exchange that has one, checked to be JSON from the address asked.
    Task<HttpsReply> exchangeJson(HttpsRequest request);

    const DesktopAuthConfiguration m_configuration;
    HttpsTransport &m_transport;
};

} // namespace tarvex

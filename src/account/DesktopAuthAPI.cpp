/*
 * Turns each sign-in call into one HTTPS request under the configured origin, and its reply into a
 * typed result. Calls that carry an input go through `post`, bearer-token calls straight to
 * `send`; both end in `authenticated`, which checks the reply's address and content type before
 * the body is read. `send` reports transport failures, unreadable bodies and error statuses as
 * DesktopAuthFailure, while `authenticated` used alone lets most HttpsFailure values through. The
 * transport is held by reference, so it must outlive this object and its running calls.
 */
#include "account/DesktopAuthAPI.h"

#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthErrorResponse.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopStatusResult.h"
#include "support/HttpsFailure.h"
#include "support/HttpsTransport.h"
#include "support/StrictJson.h"

#include <utility>

namespace tarvex {

namespace {

DesktopAuthFailure signInFailure(const HttpsFailure &failure)
{
    switch (failure.value()) {
    case HttpsFailure::refusedAddress:
        // Every address is built on the configuration's origin; one the transport will not reach
        // means the two disagree, which no request can mend.
        return DesktopAuthFailure::unsafeURL;
    // Kept apart from `transport`, where the request may already have reached the service, so a
    // caller can tell whether the call could have taken effect.
    case HttpsFailure::notSubmitted:
        return DesktopAuthFailure::transportBeforeSubmission;
    case HttpsFailure::transport:
        return DesktopAuthFailure::transport;
    case HttpsFailure::replyTooLarge:
        return DesktopAuthFailure::malformedResponse;
    }
    // A value outside the four cases counts as a plain transport failure.
    return DesktopAuthFailure::transport;
}

// Matches a prefix of the lowercased value, so `Application/JSON; charset=utf-8` passes; a missing
// header does not.
bool isJson(const HttpsReply &reply)
{
    const std::optional<QByteArray> type = reply.header("Content-Type");
    return type && type->toLower().startsWith("application/json");
}

} // namespace

DesktopAuthAPI::DesktopAuthAPI(DesktopAuthConfiguration configuration, HttpsTransport &transport)
    : m_configuration(std::move(configuration)), m_transport(transport)
{ }

HttpsRequest DesktopAuthAPI::request(const QByteArray &method, const QString &ending) const
{
    HttpsRequest request;
    request.method = method;
    request.url = m_configuration.origin();
    // Replaces any path the origin has: `me` gives `/api/v1/auth/desktop/me`.
    request.url.setPath(QStringLiteral("/api/v1/auth/desktop/") + ending);
    return request;
}

HttpsRequest DesktopAuthAPI::bearerRequest(const QByteArray &method, const QString &ending,
                                           const QString &accessToken) const
{
    HttpsRequest result = request(method, ending);
    result.headers.emplaceBack("Authorization", "Bearer " + accessToken.toUtf8());
    return result;
}

Task<HttpsReply> DesktopAuthAPI::authenticated(HttpsRequest request)
{
    // Copied before the request is moved away, for the comparison with the reply's address below.
    const QUrl address = request.url;
    // The broker gives each endpoint its own limit; the sign-in endpoints take the default.
    if (request.replyLimit <= 0)
        request.replyLimit = replyLimit;
    Task<HttpsReply> sending = m_transport.send(std::move(request));
    HttpsReply reply;
    try {
        reply = co_await std::move(sending);
    } catch (const HttpsFailure &failure) {
        // Only an oversized reply is translated here; a direct caller must still handle the other
        // HttpsFailure values.
        if (failure.value() == HttpsFailure::replyTooLarge)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        throw;
    }
    // A 204 or 304 has no body by definition, and so nothing to label.
    const bool bodiless = (reply.status == 204 || reply.status == 304) && reply.body.isEmpty();
    // A reply from a different address is refused even when it is JSON, and whatever its status;
    // other error statuses are returned for the caller to judge.
    if (reply.url != address || (!bodiless && !isJson(reply)))
        throw DesktopAuthFailure::malformedReply(reply.status);
    co_return reply;
}

// The templates name the cases in full: g++ 12 fails on a case reached through `using enum`
// inside a template.
template <class Result>
Task<Result> DesktopAuthAPI::send(HttpsRequest request)
{
    request.headers.emplaceBack("Accept", "application/json");
    Task<HttpsReply> sending = DesktopAuthAPI::authenticated(std::move(request));
    HttpsReply reply;
    try {
        reply = co_await std::move(sending);
    } catch (const HttpsFailure &failure) {
        throw signInFailure(failure);
    }
    if (reply.status >= 200 && reply.status <= 299) {
        try {
            co_return DesktopAuthDocument::read<Result>(reply.body);
        } catch (const StrictJsonError &) {
            throw DesktopAuthFailure(DesktopAuthFailure::Case::malformedResponse);
        }
    }
    // Stays in place when the error body cannot be read: a 503 labelled JSON with a broken body
    // gives AUTH_UNAVAILABLE and 503. A 503 labelled text/html never gets here, as `authenticated`
    // has already thrown.
    QString code = QStringLiteral("AUTH_UNAVAILABLE");
    try {
        code = DesktopAuthDocument::read<DesktopAuthErrorResponse>(reply.body).error;
    } catch (const StrictJsonError &) {
        // The service failed without saying how: the code says it is unavailable.
    }
    throw DesktopAuthFailure(code, reply.status);
}

template <class Result>
Task<Result> DesktopAuthAPI::post(QString ending, QByteArray body)
{
    // Checked before the request is built, so an oversized body is never sent; one of exactly
    // `requestLimit` bytes still goes out.
    if (body.size() > requestLimit)
        throw DesktopAuthFailure(DesktopAuthFailure::Case::malformedResponse);
    HttpsRequest outgoing = request("POST", ending);
    outgoing.headers.emplaceBack("Content-Type", "application/json");
    outgoing.body = std::move(body);
    Task<Result> sending = send<Result>(std::move(outgoing));
    co_return co_await std::move(sending);
}

Task<DesktopStartResult> DesktopAuthAPI::start(DesktopStartInput input)
{
    return post<DesktopStartResult>(QStringLiteral("start"), DesktopAuthDocument::write(input));
}

Task<DesktopTokenResult> DesktopAuthAPI::exchange(DesktopExchangeInput input)
{
    return post<DesktopTokenResult>(QStringLiteral("exchange"), DesktopAuthDocument::write(input));
}

Task<DesktopTokenResult> DesktopAuthAPI::refresh(DesktopRefreshInput input)
{
    return post<DesktopTokenResult>(QStringLiteral("refresh"), DesktopAuthDocument::write(input));
}

Task<void> DesktopAuthAPI::cancel(DesktopCancelInput input)
{
    Task<DesktopStatusResult> sending =
        post<DesktopStatusResult>(QStringLiteral("cancel"), DesktopAuthDocument::write(input));
    const DesktopStatusResult result = co_await std::move(sending);
    // A 2xx status alone is not success: unless the body confirms the cancellation, the call fails
    // like any other.
    if (result.status != QLatin1String("cancelled"))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
}

Task<void> DesktopAuthAPI::logout(QString refreshToken)
{
    // The token travels in the same body shape as for `refresh`; only the endpoint differs.
    const DesktopRefreshInput input{std::move(refreshToken)};
    Task<DesktopStatusResult> sending =
        post<DesktopStatusResult>(QStringLiteral("logout"), DesktopAuthDocument::write(input));
    const DesktopStatusResult result = co_await std::move(sending);
    if (result.status != QLatin1String("revoked"))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
}

// Without `commit` this only asks for the admission state; with it, the request is a POST to
// `activate`. Both replies have the same shape.
Task<DesktopActivationResult> DesktopAuthAPI::activation(QString accessToken, bool commit)
{
    if (!commit)
        return send<DesktopActivationResult>(
            bearerRequest("GET", QStringLiteral("activation"), accessToken));
    HttpsRequest committing = bearerRequest("POST", QStringLiteral("activate"), accessToken);
    // `post` takes no access token, so this request sets its content type and body itself and goes
    // straight to `send`.
    committing.headers.emplaceBack("Content-Type", "application/json");
    committing.body = "{}";
    return send<DesktopActivationResult>(std::move(committing));
}

// A rejected token surfaces as a DesktopAuthFailure with status 401, not as a result.
Task<DesktopMeResult> DesktopAuthAPI::me(QString accessToken)
{
    return send<DesktopMeResult>(bearerRequest("GET", QStringLiteral("me"), accessToken));
}

} // namespace tarvex

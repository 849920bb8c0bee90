#include "account/DesktopAuthConfiguration.h"

#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopStartResult.h"
#include "support/UrlParts.h"

#include <QSet>

#ifndef TARVEX_SERVICE_ORIGIN
#error "TARVEX_SERVICE_ORIGIN must name the service origin (see the top-level CMakeLists.txt)"
#endif

namespace tarvex {

namespace {

// The application's identifier; the callback scheme and the secret store's service name are built
// on it.
const QString applicationID = QStringLiteral("app.tarvex.desktop");

// The service knows this client by it, so it keeps the name it was registered under.
const QString clientIdentifier = QStringLiteral("tarvex-macos");

// An https origin (scheme, host, perhaps a port) written exactly as QUrl writes it back, so that
// every address built from the parsed origin starts with this very text.
std::optional<QUrl> httpsOrigin(const QString &text, bool portAllowed)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!portAllowed && url.port() != -1)
        return std::nullopt;
    if (url.toString(QUrl::FullyEncoded) != text)
        return std::nullopt;
    return url;
}

} // namespace

QString DesktopAuthConfiguration::serviceOrigin()
{
    return QStringLiteral(TARVEX_SERVICE_ORIGIN);
}

std::optional<DesktopAuthConfiguration> DesktopAuthConfiguration::production(const QString &origin)
{
    if (const std::optional<QUrl> url = httpsOrigin(origin, false))
        return DesktopAuthConfiguration(*url);
    return std::nullopt;
}

std::optional<DesktopAuthConfiguration>
DesktopAuthConfiguration::forOrigin(const QString &origin, const QStringList &allowedEndpoints)
{
    if (!allowedEndpoints.contains(origin))
        return std::nullopt;
    if (const std::optional<QUrl> url = httpsOrigin(origin, true))
        return DesktopAuthConfiguration(*url);
    return std::nullopt;
}

DesktopAuthConfiguration::DesktopAuthConfiguration(QUrl origin)
    : m_origin(std::move(origin)), m_clientID(clientIdentifier),
      m_redirectURI(applicationID + QStringLiteral("://auth/callback")),
      m_secretService(applicationID + QStringLiteral(".desktop-auth.production-v1"))
{ }

QUrl DesktopAuthConfiguration::authorizationURL(const DesktopStartResult &start,
                                                const QString &locale) const
{
    if (!DesktopAuthValue::isUUID(start.requestId))
        throw DesktopAuthFailure(DesktopAuthFailure::unsafeURL);
    // Built as text from the origin's own spelling; the request identifier is plain hexadecimal
    // and hyphens, so only the locale needs escaping.
    const QString expected = m_origin.toString(QUrl::FullyEncoded) + QLatin1Char('/') +
                             QString::fromLatin1(QUrl::toPercentEncoding(locale)) +
                             QStringLiteral("/desktop-login?request=") + start.requestId;
    // No allowance for letter case, default ports or trailing slashes: the service names exactly
    // the page we expect or the sign-in does not start.
    if (start.authorizationUrl != expected)
        throw DesktopAuthFailure(DesktopAuthFailure::unsafeURL);
    const QUrl url(expected, QUrl::StrictMode);
    if (!url.isValid())
        throw DesktopAuthFailure(DesktopAuthFailure::unsafeURL);
    return url;
}

std::optional<DesktopAuthCallback> DesktopAuthConfiguration::callback(QStringView url) const
{
    const std::optional<UrlParts> parts = UrlParts::parse(url);
    const std::optional<UrlParts> expected = UrlParts::parse(m_redirectURI);
    if (!parts || !expected)
        return std::nullopt;
    // Absent equals absent only; letter case counts.
    if (parts->scheme() != expected->scheme() || parts->host() != expected->host() ||
        parts->path() != expected->path())
        return std::nullopt;
    if (parts->user() || parts->password() || parts->port() || parts->fragment())
        return std::nullopt;

    const std::optional<QList<UrlQueryItem>> items = parts->queryItems();
    if (!items || items->size() != 3)
        return std::nullopt;
    QString request;
    QString code;
    QString state;
    QSet<QString> seen;
    for (const UrlQueryItem &item : *items) {
        if (!item.value || seen.contains(item.name))
            return std::nullopt;
        seen.insert(item.name);
        if (item.name == QLatin1String("request"))
            request = *item.value;
        else if (item.name == QLatin1String("code"))
            code = *item.value;
        else if (item.name == QLatin1String("state"))
            state = *item.value;
        else
            return std::nullopt;
    }
    if (!DesktopAuthValue::isUUID(request) || !DesktopAuthValue::isSecret(code) ||
        !DesktopAuthValue::isSecret(state))
        return std::nullopt;
    return DesktopAuthCallback{request, code, state};
}

} // namespace tarvex

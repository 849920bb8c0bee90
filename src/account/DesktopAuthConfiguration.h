#pragma once

#include "account/DesktopAuthCallback.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tarvex {

struct DesktopStartResult;

// Where sign-in happens and how the application is known there: the service origin, the client
// identifier, the callback address and the secret store's service name. Immutable; a value exists
// only for a checked origin, so holding one proves that every address built from it goes to the
// service.
class DesktopAuthConfiguration
{
public:
    // The origin compiled in (the CMake cache variable TARVEX_SERVICE_ORIGIN).
    static QString serviceOrigin();

    // The application's configuration for `origin`, which must be an https origin without a port
    // (scheme and host only, in their canonical spelling: lower case, no trailing slash). None for
    // anything else, and the application does not start without one.
    static std::optional<DesktopAuthConfiguration>
    production(const QString &origin = serviceOrigin());

    // The configuration for an origin that is, character for character, one of
    // `allowedEndpoints`, and an https origin that may name a port. Only tests pass a list of
    // their own, to reach their fake service on 127.0.0.1.
    static std::optional<DesktopAuthConfiguration>
    forOrigin(const QString &origin, const QStringList &allowedEndpoints = {serviceOrigin()});

    // Scheme, host and perhaps port; an empty path.
    QUrl origin() const { return m_origin; }
    QString clientID() const { return m_clientID; }
    // The application identifier as scheme, then "://auth/callback".
    QString redirectURI() const { return m_redirectURI; }
    // The application identifier, then ".desktop-auth.production-v1".
    QString secretService() const { return m_secretService; }

    // The sign-in page to open for a start reply: exactly origin + "/" + locale +
    // "/desktop-login?request=" + the reply's request identifier, and the reply must name exactly
    // that address, character for character. Throws DesktopAuthFailure::unsafeURL otherwise, and
    // when the request identifier is not a canonical lower-case UUID.
    QUrl authorizationURL(const DesktopStartResult &start, const QString &locale) const;

    // The values of a callback address the browser handed back, when it has exactly the form of
    // redirectURI with the query items "request" (a UUID), "code" and "state" (secret values),
    // each once, in any order, and nothing else: no user, password, port, fragment or other item.
    // The address is split exactly as written, so "state" without "=" is not an empty state.
    std::optional<DesktopAuthCallback> callback(QStringView url) const;

    friend bool operator==(const DesktopAuthConfiguration &,
                           const DesktopAuthConfiguration &) = default;

private:
    explicit DesktopAuthConfiguration(QUrl origin);

    QUrl m_origin;
    QString m_clientID;
    QString m_redirectURI;
    QString m_secretService;
};

} // namespace tarvex

/*
 * Admits an endpoint only when its text equals an entry of the given list, then wraps the parsed
 * URL together with a fixed model name. The overload for a URL hands its encoded text to the text
 * overload, so both are held to the same comparison.
 */
#include "captions/SonioxPolicy.h"

namespace tarvex {

QStringList SonioxPolicy::allowedEndpoints()
{
    return {
        QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket"),
        QStringLiteral("wss://stt-rt.eu.soniox.com/transcribe-websocket"),
        QStringLiteral("wss://stt-rt.jp.soniox.com/transcribe-websocket"),
        QStringLiteral("wss://stt-rt.in.soniox.com/transcribe-websocket"),
    };
}

std::optional<SonioxPolicy> SonioxPolicy::forEndpoint(const QString &endpointText,
                                                      const QStringList &allowed)
{
    if (!allowed.contains(endpointText, Qt::CaseSensitive))
        return std::nullopt;
    // A caller may pass its own list, whose entries need not be valid URLs, so membership alone is
    // not enough.
    const QUrl url(endpointText, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return SonioxPolicy(url);
}

std::optional<SonioxPolicy> SonioxPolicy::forEndpoint(const QUrl &endpoint,
                                                      const QStringList &allowed)
{
    if (!endpoint.isValid())
        return std::nullopt;
    return forEndpoint(endpoint.toString(QUrl::FullyEncoded), allowed);
}

SonioxPolicy::SonioxPolicy(QUrl endpoint)
    : m_endpoint(std::move(endpoint)), m_model(QStringLiteral("stt-rt-v5"))
{ }

} // namespace tarvex

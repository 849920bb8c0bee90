#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarvex {

// The speech-service endpoint a connection may use, and the model it asks for. A policy exists
// only for an allowed endpoint, so holding one proves the endpoint was checked.
class SonioxPolicy
{
public:
    // The real-time endpoints of the default, EU, Japan and India regions, in that order. The list
    // is compiled in: nothing read at run time can add to it.
    static QStringList allowedEndpoints();

    // The policy for an endpoint whose text is, character for character, one of `allowed`
    // (letter case, trailing slashes and explicit ports all count). Only tests pass another list,
    // to admit their local peer.
    static std::optional<SonioxPolicy> forEndpoint(const QString &endpointText,
                                                   const QStringList &allowed = allowedEndpoints());
    static std::optional<SonioxPolicy> forEndpoint(const QUrl &endpoint,
                                                   const QStringList &allowed = allowedEndpoints());

    QUrl endpoint() const { return m_endpoint; }
    QString model() const { return m_model; }

    friend bool operator==(const SonioxPolicy &, const SonioxPolicy &) = default;

private:
    explicit SonioxPolicy(QUrl endpoint);

    QUrl m_endpoint;
    QString m_model;
};

} // namespace tarvex

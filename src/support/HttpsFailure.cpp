#include "support/HttpsFailure.h"

namespace tarvex {

HttpsFailure HttpsFailure::forNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    // Qt writes no request byte before the handshake has completed and the peer is verified.
    case QNetworkReply::SslHandshakeFailedError:
        return notSubmitted;
    default:
        // A time-out or a remote close may come after the server has read the whole request.
        return transport;
    }
}

const char *HttpsFailure::what() const noexcept
{
    switch (m_value) {
    case refusedAddress:
        return "HttpsFailure: address refused";
    case notSubmitted:
        return "HttpsFailure: request not submitted";
    case transport:
        return "HttpsFailure: transport";
    case replyTooLarge:
        return "HttpsFailure: reply too large";
    }
    return "HttpsFailure";
}

} // namespace tarvex

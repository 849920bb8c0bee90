#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarvex {

// One HTTPS exchange as a client asks for it. The reply limit belongs to the request because
// each service reply has its own sensible size: a sign-in reply is small, a record list is not.
struct HttpsRequest
{
    QByteArray method = "GET";
    QUrl url;
    // Sent as given, in this order; the transport adds only what HTTP itself needs (Host,
    // Content-Length, Accept-Encoding, Connection).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent when not empty.
    QByteArray body;
    // The most reply-body bytes accepted; one byte more ends the exchange at once.
    qint64 replyLimit = 0;
    // A whole-exchange limit in seconds for a client that must give up sooner than the
    // transport's own limit (which always applies); none leaves that limit alone.
    std::optional<double> timeout;
    // For a body too large to keep (a download): when set, each piece of the reply body is
    // handed here, on the main thread, as it arrives, and the reply's own body stays empty;
    // `replyLimit` still counts every byte. Such an exchange is ended by the idle limit and by
    // `timeout` when given, not by the transport's whole-exchange limit, since a large body may
    // take long while it keeps moving.
    std::function<void(const QByteArray &)> bodyReceiver;
};

} // namespace tarvex

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

namespace tarvex {

// What the server answered, whatever its status: an error status, a redirect included, is a
// reply for the client to judge, not a transport failure.
struct HttpsReply
{
    int status = 0;
    // The address that answered. The transport follows no redirect, so it is the request's own.
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (names compare without regard to letter case), or none.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

} // namespace tarvex

/*
 * Sorts each request by its URL's scheme before the base class sees it.
 */
#include "controls/LocalNetworkAccessManager.h"

#include "controls/RefusedNetworkReply.h"

namespace tarvex {

bool LocalNetworkAccessManager::isLocal(const QUrl &url)
{
    // An address without a scheme matches neither test and is refused.
    return url.isLocalFile() || url.scheme() == QLatin1String("qrc");
}

QNetworkReply *LocalNetworkAccessManager::createRequest(Operation operation,
                                                        const QNetworkRequest &request,
                                                        QIODevice *outgoingData)
{
    if (isLocal(request.url()))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // The caller still gets a real reply object, parented to this manager, so its usual error
    // handling runs.
    return new RefusedNetworkReply(operation, request, this);
}

} // namespace tarvex

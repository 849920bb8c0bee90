#include "controls/LocalNetworkAccessManager.h"

#include <QNetworkRequest>

namespace tarvex {

bool LocalNetworkAccessManager::isLocal(const QUrl &url)
{
    return url.isLocalFile() || url.scheme() == QLatin1String("qrc");
}

QNetworkReply *LocalNetworkAccessManager::createRequest(Operation operation,
                                                        const QNetworkRequest &request,
                                                        QIODevice *outgoingData)
{
    if (isLocal(request.url()))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // A scheme no back end serves: the manager answers at once with an error reply and connects
    // nowhere.
    QNetworkRequest refused(request);
    refused.setUrl(QUrl(QStringLiteral("refused:")));
    return QNetworkAccessManager::createRequest(operation, refused, outgoingData);
}

} // namespace tarvex

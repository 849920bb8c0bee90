#include "controls/RefusedNetworkReply.h"

namespace tarvex {

RefusedNetworkReply::RefusedNetworkReply(QNetworkAccessManager::Operation operation,
                                         const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent)
{
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(ContentAccessDenied,
             QStringLiteral("Network access refused: %1").arg(request.url().toDisplayString()));
    setFinished(true);
    // A reply tells its end after the caller has had the chance to connect to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit errorOccurred(ContentAccessDenied);
            emit finished();
        },
        Qt::QueuedConnection);
}

} // namespace tarvex

#pragma once

#include <QNetworkAccessManager>

namespace tarvex {

// The network access of the QML engines: what the program carries in its resources and local
// files load, any other address is refused before a connection is opened. The screens draw text
// that comes from outside; should any of it ever be read as markup, an image or a style it names
// cannot make the application reach a server.
class LocalNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Whether `url` names one of the program's resources or a local file.
    static bool isLocal(const QUrl &url);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

} // namespace tarvex

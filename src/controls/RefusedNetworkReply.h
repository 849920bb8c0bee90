#pragma once

#include <QNetworkReply>

namespace tarvex {

// The answer to a request that is not let onto the network: it fails with
// ContentAccessDenied once the caller has connected to it, and has no content.
class RefusedNetworkReply : public QNetworkReply
{
    Q_OBJECT
public:
    RefusedNetworkReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                        QObject *parent);

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace tarvex

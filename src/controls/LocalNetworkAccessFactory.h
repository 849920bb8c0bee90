#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace tarvex {

// Gives each QML engine, on each of its threads, a LocalNetworkAccessManager.
class LocalNetworkAccessFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override;
};

} // namespace tarvex

#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <QVariantMap>

namespace tarvex {

// The desktop portal's methods that answer through a Request object (the file chooser's
// SaveFile, OpenURI), served on a connection of its own to the test's session bus: every call is
// recorded and answered with `response` and `results` on the request the caller named.
class FakeRequestPortal : public QDBusVirtualObject
{
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-requests"));
    uint response = 0;
    QVariantMap results;
    QList<QDBusMessage> calls;

    bool serve() { return bus.registerVirtualObject(path, this) && bus.registerService(service); }
    ~FakeRequestPortal() override
    {
        bus.unregisterService(service);
        bus.unregisterObject(path);
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser") &&
            message.interface() != QLatin1String("org.freedesktop.portal.OpenURI")) {
            bus.send(message.createErrorReply(QDBusError::UnknownInterface, message.interface()));
            return true;
        }
        calls.append(message);
        const QVariantMap options =
            qdbus_cast<QVariantMap>(message.arguments().value(2).value<QDBusArgument>());
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request = path + QStringLiteral("/request/") + sender + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage answer = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        answer << response << results;
        bus.send(answer);
        return true;
    }
};

} // namespace tarvex

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>

namespace tarvex {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The appearance settings of a desktop portal, served on its own connection to the test's
// session bus.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    QMap<QString, uint> settings;

    void change(const QString &key, uint value)
    {
        settings[key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
            QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key, const QDBusMessage &message)
    {
        if (nameSpace != QStringLiteral("org.freedesktop.appearance") || !settings.contains(key)) {
            bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), key));
            return {};
        }
        // Portals wrap the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(settings.value(key))));
    }
};

} // namespace tarvex

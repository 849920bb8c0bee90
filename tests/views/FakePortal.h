#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <QObject>

#include <utility>

namespace tarvex {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearanceSettings = QStringLiteral("org.freedesktop.appearance");
const QString interfaceSettings = QStringLiteral("org.gnome.desktop.interface");

// The appearance settings of a desktop portal, and the desktop interface settings that a GNOME
// portal passes on, served on its own connection to the test's session bus. Reads may be held,
// so that a test decides when their answers, with the values of the moment they were asked,
// arrive among the announced changes.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    // org.freedesktop.appearance, by key.
    QMap<QString, uint> settings;
    // org.gnome.desktop.interface, by key.
    QMap<QString, bool> interface;
    bool holdReads = false;

    bool serve()
    {
        return bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(portalService);
    }

    void change(const QString &key, uint value)
    {
        settings[key] = value;
        announce(appearanceSettings, key, QVariant::fromValue(value));
    }

    void changeInterface(const QString &key, bool value)
    {
        interface[key] = value;
        announce(interfaceSettings, key, QVariant::fromValue(value));
    }

    qsizetype heldReads() const { return m_held.size(); }

    // Sends the answers held so far, oldest first.
    void answerHeldReads()
    {
        for (const QDBusMessage &answer : std::exchange(m_held, {}))
            bus.send(answer);
    }

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key, const QDBusMessage &message)
    {
        QDBusMessage answer;
        if (nameSpace == appearanceSettings && settings.contains(key))
            answer = message.createReply(wrapped(QVariant::fromValue(settings.value(key))));
        else if (nameSpace == interfaceSettings && interface.contains(key))
            answer = message.createReply(wrapped(QVariant::fromValue(interface.value(key))));
        else
            answer = message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), key);
        message.setDelayedReply(true);
        if (holdReads)
            m_held << answer;
        else
            bus.send(answer);
        return {};
    }

private:
    // Portals wrap the value in one more variant.
    static QVariant wrapped(const QVariant &value)
    {
        return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))));
    }

    void announce(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
            QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }

    QList<QDBusMessage> m_held;
};

} // namespace tarvex

#include "controls/DesktopAppearance.h"

#include "support/AssignAndNotify.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace tarvex {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

QString settingName(const QString &nameSpace, const QString &key)
{
    return nameSpace + QLatin1Char(' ') + key;
}

// Read answers a variant that older portals wrap once more.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Where no portal tells the colour scheme, the platform theme's palette still shows it: a dark
// window background means a dark desktop. Read when the application starts, before anything of
// its own may have changed the palette.
bool paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent)
    : QObject(parent), m_bus(QStringLiteral("tarvex-no-desktop"))
{ }

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_paletteIsDark(paletteIsDark())
{
    if (!m_bus.isConnected()) {
        m_prefersDark = m_paletteIsDark;
        return;
    }
    // D-Bus resolves the slot's parameter types by name, which a type has only once it is
    // registered, and matches the slot by its signature without spaces.
    qRegisterMetaType<QDBusVariant>();
    const QByteArray slot =
        QMetaObject::normalizedSignature(SLOT(settingChanged(QString, QString, QDBusVariant)));
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  this, slot.constData());
    read(appearanceNamespace, colorSchemeKey);
    read(appearanceNamespace, contrastKey);
    read(interfaceNamespace, animationsKey);
}

void DesktopAppearance::read(const QString &nameSpace, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call.setArguments({nameSpace, key});
    const QString setting = settingName(nameSpace, key);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key, setting,
             changesAsked = m_changes.value(setting)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                // A change announced while the Read was under way is newer than its answer.
                if (m_changes.value(setting) != changesAsked)
                    return;
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // No portal, or a portal without the setting: the desktop asks for nothing, but
                // its palette may still be dark.
                if (reply.isError()) {
                    if (nameSpace == appearanceNamespace && key == colorSchemeKey)
                        assignAndNotify(this, m_prefersDark, m_paletteIsDark,
                                        &DesktopAppearance::prefersDarkChanged);
                    return;
                }
                apply(nameSpace, key, reply.value().variant());
            });
}

void DesktopAppearance::settingChanged(const QString &nameSpace, const QString &key,
                                       const QDBusVariant &value)
{
    if (nameSpace != appearanceNamespace && nameSpace != interfaceNamespace)
        return;
    m_changes[settingName(nameSpace, key)] += 1;
    apply(nameSpace, key, value.variant());
}

void DesktopAppearance::apply(const QString &nameSpace, const QString &key, const QVariant &value)
{
    const QVariant setting = unwrapped(value);
    if (nameSpace == interfaceNamespace) {
        // Only a plain false turns animations off.
        if (key == animationsKey)
            assignAndNotify(this, m_reduceMotion,
                            setting.userType() == QMetaType::Bool && !setting.toBool(),
                            &DesktopAppearance::reduceMotionChanged);
        return;
    }
    if (nameSpace != appearanceNamespace)
        return;
    bool isNumber = false;
    const uint number = setting.toUInt(&isNumber);
    // color-scheme: 1 prefers dark, 2 prefers light, 0 no preference; contrast: 1 higher.
    if (key == colorSchemeKey)
        assignAndNotify(this, m_prefersDark, isNumber && number == 1,
                        &DesktopAppearance::prefersDarkChanged);
    else if (key == contrastKey)
        assignAndNotify(this, m_increasedContrast, isNumber && number == 1,
                        &DesktopAppearance::increasedContrastChanged);
}

} // namespace tarvex

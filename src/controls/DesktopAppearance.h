#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

class QDBusVariant;

namespace tarvex {

// What the desktop says about how windows should look, read from the XDG desktop portal's
// appearance settings (org.freedesktop.appearance) and followed while the application runs, and
// whether it turns animations off (the portal's org.gnome.desktop.interface enable-animations,
// where the portal offers it). Without a portal, or without a colour-scheme setting, a dark
// palette of the platform theme stands for a dark preference; the contrast is then normal and
// motion is not reduced. Main thread only.
class DesktopAppearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY increasedContrastChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // Reads the settings from `bus` (the session bus in the application) without waiting.
    explicit DesktopAppearance(QDBusConnection bus, QObject *parent = nullptr);
    // Never asks a desktop; for fixed pictures and tests.
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool prefersDark() const { return m_prefersDark; }
    bool increasedContrast() const { return m_increasedContrast; }
    bool reduceMotion() const { return m_reduceMotion; }

signals:
    void prefersDarkChanged();
    void increasedContrastChanged();
    void reduceMotionChanged();

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key);
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    bool m_prefersDark = false;
    bool m_increasedContrast = false;
    bool m_reduceMotion = false;
    // Changes announced per setting ("namespace key"): a Read answered after a change of its
    // setting tells an older value and is not applied.
    QHash<QString, quint64> m_changes;
    // Whether the platform palette was dark when this object was made.
    bool m_paletteIsDark = false;
};

} // namespace tarvex

#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace tarvex {

// What the desktop says about how windows should look, read from the XDG desktop portal's
// appearance settings (org.freedesktop.appearance) and followed while the application runs.
// Without a portal, or without a colour-scheme setting, a dark palette of the platform theme
// stands for a dark preference; the contrast is then normal. Main thread only.
class DesktopAppearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY increasedContrastChanged)

public:
    // Reads the settings from `bus` (the session bus in the application) without waiting.
    explicit DesktopAppearance(QDBusConnection bus, QObject *parent = nullptr);
    // Never asks a desktop; for fixed pictures and tests.
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool prefersDark() const { return m_prefersDark; }
    bool increasedContrast() const { return m_increasedContrast; }

signals:
    void prefersDarkChanged();
    void increasedContrastChanged();

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &key);
    void apply(const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    bool m_prefersDark = false;
    bool m_increasedContrast = false;
    // Whether the platform palette was dark when this object was made.
    bool m_paletteIsDark = false;
};

} // namespace tarvex

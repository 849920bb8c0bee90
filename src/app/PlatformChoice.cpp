/*
 * Decides from environment variables alone whether to force xcb, and passes the choice on through
 * QT_QPA_PLATFORM, which Qt reads when the application object is made.
 */
#include "app/PlatformChoice.h"

namespace tarvex {

std::optional<QByteArray> PlatformChoice::forcedPlatform(const QProcessEnvironment &environment)
{
    // A variable set to an empty string counts as unset.
    const auto isSet = [&](const QString &name) { return !environment.value(name).isEmpty(); };
    if (isSet(QStringLiteral("QT_QPA_PLATFORM")))
        return std::nullopt;
    const bool wayland =
        isSet(QStringLiteral("WAYLAND_DISPLAY")) ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    // WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 goes on to xcb; without DISPLAY it stops here.
    if (!wayland || !isSet(QStringLiteral("DISPLAY")))
        return std::nullopt;
    return QByteArrayLiteral("xcb");
}

void PlatformChoice::apply()
{
    if (const std::optional<QByteArray> platform =
            forcedPlatform(QProcessEnvironment::systemEnvironment()))
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace tarvex

/*
 * Decides at start-up whether Qt Quick should draw in software. apply() gathers the platform name
 * and, on xcb alone, the X server's extensions, then passes them to prefersSoftware(), which
 * decides from its arguments alone and so can be tried without a display.
 */
#include "app/RendererChoice.h"

#include "views/captions/X11Display.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tarvex {

namespace {

// Which of `names` the X server of this application offers, asked in one round trip.
QByteArrayList offeredExtensions(const QByteArrayList &names)
{
    xcb_connection_t *connection = X11Display::connection();
    // An empty answer reads as no direct rendering, so a missing connection on xcb leads to
    // software drawing.
    if (!connection)
        return {};
    // Every query is sent before the first reply is awaited; a cookie's index ties its reply to
    // its name.
    std::vector<xcb_query_extension_cookie_t> cookies;
    for (const QByteArray &name : names)
        cookies.push_back(xcb_query_extension(connection, uint16_t(name.size()), name.constData()));
    QByteArrayList offered;
    for (qsizetype index = 0; index < names.size(); ++index) {
        // The caller owns an xcb reply and must release it with free(). A null reply, given on an
        // error, counts as not offered.
        std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(connection, cookies[size_t(index)], nullptr), &std::free);
        if (reply && reply->present)
            offered.append(names.at(index));
    }
    return offered;
}

} // namespace

QByteArrayList RendererChoice::directRenderingExtensions()
{
    return {QByteArrayLiteral("DRI3"), QByteArrayLiteral("DRI2"), QByteArrayLiteral("NV-GLX")};
}

bool RendererChoice::prefersSoftware(const QProcessEnvironment &environment, QStringView platform,
                                     const QByteArrayList &serverExtensions)
{
    // A variable set to an empty string counts as unset.
    if (!environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty() ||
        !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty())
        return false;
    if (platform != u"xcb")
        return false;
    // One match is enough: a server offering just DRI2 gives false, one offering none of the three
    // gives true.
    for (const QByteArray &extension : directRenderingExtensions()) {
        if (serverExtensions.contains(extension))
            return false;
    }
    return true;
}

void RendererChoice::apply()
{
    const QString platform = QGuiApplication::platformName();
    const QByteArrayList offered =
        platform == u"xcb" ? offeredExtensions(directRenderingExtensions()) : QByteArrayList();
    if (prefersSoftware(QProcessEnvironment::systemEnvironment(), platform, offered))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace tarvex

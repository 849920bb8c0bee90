/*
 * Creates the panel's window, model and QML view, and carries show, hide and size requests to the
 * window. In the other direction, the window's activation and close requests go to the controller,
 * which decides on visibility. Frames are computed by `CaptionPanelGeometry` from the window's
 * current geometry and the available screen areas, then set through `apply`. The height follows
 * the content until the user resizes the panel.
 */
#include "views/captions/CaptionPanelBridge.h"

#include "lesson/AppPreferences.h"
#include "lesson/InterfaceLanguage.h"
#include "views/captions/CaptionOverlayModel.h"
#include "views/captions/CaptionPanel.h"
#include "views/captions/CaptionPanelGeometry.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

namespace tarvex {

// An empty `screens` function falls back to the desktop's screens. The source is called anew for
// each placement, so screen changes are picked up.
CaptionPanelBridge::CaptionPanelBridge(CaptionOverlayController &controller, QQmlEngine &engine,
                                       ScreenSource screens)
    : m_controller(&controller),
      m_screens(screens ? std::move(screens) : ScreenSource(&CaptionPanelBridge::desktopScreens)),
      m_panel(std::make_unique<CaptionPanel>()),
      m_model(std::make_unique<CaptionOverlayModel>(controller))
{
    m_panel->setMinimumSize(
        QSize(CaptionPanelGeometry::minimumWidth, CaptionPanelGeometry::minimumHeight));
    m_panel->setMaximumSize(
        QSize(CaptionPanelGeometry::maximumWidth, CaptionPanelGeometry::maximumHeight));

    QQmlComponent component(&engine);
    component.setData("import Tarvex.Views.Captions\nCaptionOverlayView {}", QUrl());
    // Creation is split in two so that the model, the compositing state and the parent item are
    // set before `completeCreate` runs the view's bindings and completion handlers.
    QObject *object = component.beginCreate(engine.rootContext());
    m_view = qobject_cast<QQuickItem *>(object);
    // Also reached when the root object is not an item. `qFatal` ends the program, so the code
    // below can rely on `m_view`.
    if (!m_view) {
        delete object;
        qFatal("the caption overlay view did not load: %s", qPrintable(component.errorString()));
    }
    m_view->setProperty("model", QVariant::fromValue<QObject *>(m_model.get()));
    updateComposited();
    m_view->setParentItem(m_panel->contentItem());
    component.completeCreate();

    // The lambdas capture the bridge, but their receiver is the controller or the panel. Qt would
    // not drop them when the bridge goes, so the handles are kept for the destructor.
    m_connections.append(
        QObject::connect(m_panel.get(), &QWindow::activeChanged, &controller, [this] {
            if (m_controller)
                m_controller->setHasKeyboardFocus(m_panel->isActive());
        }));
    m_connections.append(
        QObject::connect(m_panel.get(), &CaptionPanel::closeRequested, &controller, [this] {
            if (m_controller)
                m_controller->hide();
        }));
    // A compositing manager may start or stop while the panel is shown.
    m_connections.append(QObject::connect(&m_compositing, &DesktopCompositing::changed,
                                          m_panel.get(), [this] { updateComposited(); }));
    m_connections.append(QObject::connect(&controller.preferences(),
                                          &AppPreferences::interfaceLanguageChanged, m_panel.get(),
                                          [this] { updateTitle(); }));
    updateTitle();
    // Gives the hidden window a starting geometry, which the first `show` then adjusts.
    apply(CaptionPanelGeometry::initialFrame(m_screens().main));
}

CaptionPanelBridge::~CaptionPanelBridge()
{
    // Disconnected first, since tearing down the window can still change its activation and would
    // call into a bridge that is partly destroyed.
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    // The view goes before the window that shows it and the model it reads.
    delete m_view.data();
}

CaptionOverlayController::MakePanel CaptionPanelBridge::maker(QQmlEngine &engine)
{
    // The function does not own the engine, which must still exist when the controller builds the
    // panel on the first show.
    return [engine = QPointer(&engine)](CaptionOverlayController &controller) {
        return std::make_unique<CaptionPanelBridge>(controller, *engine);
    };
}

CaptionPanelBridge::Screens CaptionPanelBridge::desktopScreens()
{
    Screens screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.available.append(screen->availableGeometry());
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens.main = primary->availableGeometry();
    return screens;
}

void CaptionPanelBridge::show()
{
    const Screens screens = m_screens();
    // Screens may have changed while the panel was hidden, so its old frame is checked against the
    // current ones, and before `show`, so that it appears in its final place.
    apply(CaptionPanelGeometry::shownFrame(m_panel->geometry(), screens.available, screens.main));
    m_panel->show();
    m_panel->raise();
}

void CaptionPanelBridge::dismiss()
{
    m_panel->hide();
}

void CaptionPanelBridge::fitContent(double height)
{
    // Nothing here clears this flag, so a size chosen by the user also survives hiding and
    // showing.
    if (m_userResized)
        return;
    const Screens screens = m_screens();
    const std::optional<QRect> frame = CaptionPanelGeometry::fittedFrame(
        m_panel->geometry(), height, panelScreen(screens), screens.main);
    if (frame)
        apply(*frame);
}

void CaptionPanelBridge::resize(double widthDelta, double heightDelta)
{
    m_userResized = true;
    // Deltas count from the start of the drag, not from the previous call. Reports of 10 and then
    // 25 make the panel 25 wider, not 35, within the size limits.
    if (!m_resizeOrigin)
        m_resizeOrigin = m_panel->geometry();
    const Screens screens = m_screens();
    // A panel that lies on none of the listed screens is resized against the main one.
    std::optional<QRect> screen = panelScreen(screens);
    if (!screen)
        screen = screens.main;
    apply(CaptionPanelGeometry::resizedFrame(*m_resizeOrigin, widthDelta, heightDelta, screen));
}

void CaptionPanelBridge::endResize()
{
    // Without this the next drag would start from the geometry of the previous one.
    m_resizeOrigin.reset();
}

void CaptionPanelBridge::updateTitle()
{
    if (!m_controller)
        return;
    m_panel->setTitle(
        QStringLiteral("Tarvex · ") +
        localized(m_controller->preferences().interfaceLanguage(), QStringLiteral("悬浮字幕")));
}

void CaptionPanelBridge::updateComposited()
{
    m_view->setProperty("composited", m_compositing.active(m_panel.get()));
}

void CaptionPanelBridge::apply(const QRect &frame)
{
    m_panel->setGeometry(frame);
}

std::optional<QRect> CaptionPanelBridge::panelScreen(const Screens &screens) const
{
    return CaptionPanelGeometry::screenOf(m_panel->geometry(), screens.available);
}

} // namespace tarvex

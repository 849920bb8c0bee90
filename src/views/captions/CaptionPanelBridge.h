#pragma once

#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"
#include "views/captions/DesktopCompositing.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace tarvex {

class CaptionOverlayModel;
class CaptionPanel;

// The floating caption panel for the overlay controller: builds the panel window with the overlay
// view as its content, places it, fits its height to the captions, resizes it for the user, keeps
// its title in the interface language, tells the view whether the desktop composes it, and
// reports its keyboard state and close requests back.
class CaptionPanelBridge final : public CaptionPanelPresenting
{
public:
    // The screens as the geometry sees them: available rectangles in the system's order, the
    // primary screen's. Tests replace them to place the panel on screens that are not there.
    struct Screens
    {
        QList<QRect> available;
        std::optional<QRect> main;
    };
    using ScreenSource = std::function<Screens()>;

    // `engine` has the caption views installed and outlives the bridge; `controller` outlives it
    // too (it owns it).
    CaptionPanelBridge(CaptionOverlayController &controller, QQmlEngine &engine,
                       ScreenSource screens = {});
    ~CaptionPanelBridge() override;

    // The controller's panel factory over `engine`.
    static CaptionOverlayController::MakePanel maker(QQmlEngine &engine);

    void show() override;
    void dismiss() override;
    void fitContent(double height) override;
    void resize(double widthDelta, double heightDelta) override;
    void endResize() override;

    CaptionPanel *panel() const { return m_panel.get(); }
    QQuickItem *view() const { return m_view; }
    CaptionOverlayModel *model() const { return m_model.get(); }
    bool userResized() const { return m_userResized; }

    // The screens of this desktop.
    static Screens desktopScreens();

private:
    void updateTitle();
    void updateComposited();
    void apply(const QRect &frame);
    std::optional<QRect> panelScreen(const Screens &screens) const;

    QPointer<CaptionOverlayController> m_controller;
    ScreenSource m_screens;
    DesktopCompositing m_compositing;
    std::unique_ptr<CaptionPanel> m_panel;
    std::unique_ptr<CaptionOverlayModel> m_model;
    QPointer<QQuickItem> m_view;
    bool m_userResized = false;
    std::optional<QRect> m_resizeOrigin;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace tarvex

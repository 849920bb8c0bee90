#pragma once

#include "lesson/WordLookupController.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AppPreferences;
class CaptionPanelPresenting;
class Clock;
class SessionCoordinator;

// The state of the floating caption panel: whether it is shown and has the keyboard, the panel
// itself (made on the first show and kept), the panel's own word look-up over the newest caption,
// and the height its content last asked for. The panel belongs to one lesson: it hides by itself
// when the lesson changes or leaves the phases in which it may show. Main thread only.
class CaptionOverlayController : public QObject
{
    Q_OBJECT

public:
    using MakePanel =
        std::function<std::unique_ptr<CaptionPanelPresenting>(CaptionOverlayController &)>;

    // The height the panel is fitted to before its content has measured itself.
    static constexpr double initialContentHeight = 156;

    // `session`, `preferences` and `clock` (the look-up's hover delay) must outlive the
    // controller; `makePanel` builds the panel on the first show (CaptionPanelBridge::maker).
    CaptionOverlayController(SessionCoordinator &session, AppPreferences &preferences, Clock &clock,
                             MakePanel makePanel, QObject *parent = nullptr);
    ~CaptionOverlayController() override;

    SessionCoordinator &session() const { return m_session; }
    AppPreferences &preferences() const { return m_preferences; }
    WordLookupController *lookup() const { return m_lookup.get(); }
    CaptionPanelPresenting *panel() const { return m_panel.get(); }

    bool isVisible() const { return m_isVisible; }
    bool hasKeyboardFocus() const { return m_hasKeyboardFocus; }
    void setHasKeyboardFocus(bool focus);
    double contentHeight() const { return m_contentHeight; }
    void setContentHeight(double height) { m_contentHeight = height; }

    // Whether the panel may show now: a lesson with an identity in a phase past its start and
    // before its end.
    bool canShow() const;

    void show();
    // Hides the panel and ends its look-up (the look-up also when the panel is already hidden).
    void hide();

signals:
    void isVisibleChanged();
    void hasKeyboardFocusChanged();
    void canShowChanged();

private:
    void synchronizeLifecycle();
    void scheduleSynchronize();
    void setIsVisible(bool visible);

    SessionCoordinator &m_session;
    AppPreferences &m_preferences;
    std::unique_ptr<WordLookupController> m_lookup;
    MakePanel m_makePanel;
    std::unique_ptr<CaptionPanelPresenting> m_panel;
    std::optional<QUuid> m_lessonID;
    bool m_isVisible = false;
    bool m_hasKeyboardFocus = false;
    double m_contentHeight = initialContentHeight;
    bool m_synchronizePending = false;
};

} // namespace tarvex

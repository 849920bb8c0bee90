/*
 * Ties the floating caption panel to the lesson: it can be shown only while a lesson is running
 * and is hidden when that lesson ends or is replaced. Session changes lead to one deferred check,
 * while showing the panel runs the same check at once. The panel is made on first use and then
 * reused.
 */
#include "views/captions/CaptionOverlayController.h"

#include "lesson/SessionCoordinator.h"
#include "support/async/MainExecutor.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QPointer>

namespace tarvex {

CaptionOverlayController::CaptionOverlayController(SessionCoordinator &session,
                                                   AppPreferences &preferences, Clock &clock,
                                                   MakePanel makePanel, QObject *parent)
    : QObject(parent), m_session(session), m_preferences(preferences),
      m_lookup(std::make_unique<WordLookupController>(session, true, std::nullopt, clock)),
      m_makePanel(std::move(makePanel)), m_lessonID(session.sessionID())
{
    // The check runs on a later turn of the main thread than the change, as the look-up's own
    // does, so both see the lesson settled.
    connect(&m_session, &LiveCaptionSource::phaseChanged, this,
            &CaptionOverlayController::scheduleSynchronize);
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this,
            &CaptionOverlayController::scheduleSynchronize);
    connect(&m_session, &LiveCaptionSource::phaseChanged, this,
            &CaptionOverlayController::canShowChanged);
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this,
            &CaptionOverlayController::canShowChanged);
    synchronizeLifecycle();
}

CaptionOverlayController::~CaptionOverlayController() = default;

void CaptionOverlayController::setHasKeyboardFocus(bool focus)
{
    if (m_hasKeyboardFocus == focus)
        return;
    m_hasKeyboardFocus = focus;
    emit hasKeyboardFocusChanged();
}

void CaptionOverlayController::setIsVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged();
}

bool CaptionOverlayController::canShow() const
{
    // A phase that is not listed still needs a session id before the panel may show.
    switch (m_session.phase()) {
    case SessionPhase::ready:
    case SessionPhase::starting:
    case SessionPhase::ending:
    case SessionPhase::ended:
        return false;
    default:
        return m_session.sessionID().has_value();
    }
}

void CaptionOverlayController::show()
{
    // A deferred check may still be pending, so a change of lesson is settled before deciding
    // whether to show.
    synchronizeLifecycle();
    if (!canShow() || m_isVisible)
        return;
    if (!m_panel)
        m_panel = m_makePanel(*this);
    setIsVisible(true);
    m_panel->show();
    // Applies the content height known so far, since the panel may just have been created.
    m_panel->fitContent(m_contentHeight);
}

void CaptionOverlayController::hide()
{
    // The look-up is closed even when the panel is already hidden, so this must stay ahead of the
    // early return.
    m_lookup->close();
    if (!m_isVisible)
        return;
    setIsVisible(false);
    setHasKeyboardFocus(false);
    if (m_panel)
        m_panel->dismiss();
}

void CaptionOverlayController::synchronizeLifecycle()
{
    const std::optional<QUuid> current = m_session.sessionID();
    // Going from lesson A straight to lesson B hides the panel even though B could show it; it has
    // to be opened again.
    if (m_lessonID != current || !canShow())
        hide();
    m_lessonID = current;
}

void CaptionOverlayController::scheduleSynchronize()
{
    // Several changes in one turn, such as phase and session id together, share a single check.
    if (m_synchronizePending)
        return;
    m_synchronizePending = true;
    // The controller may be gone when this runs, hence the guarded pointer. The flag is cleared
    // before the check so that a change raised during it can schedule another.
    mainExecutor().post([self = QPointer(this)] {
        if (!self)
            return;
        self->m_synchronizePending = false;
        self->synchronizeLifecycle();
    });
}

} // namespace tarvex

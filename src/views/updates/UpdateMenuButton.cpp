/*
 * Keeps a menu action's text and enabled state in step with the update controller and the
 * interface language, by recomputing both in refresh whenever one of them signals a change.
 * Triggering the action calls the window callback, if there is one, before starting the check.
 */
#include "views/updates/UpdateMenuButton.h"

#include "controls/InterfaceTexts.h"
#include "lesson/InterfaceLanguage.h"
#include "updates/UpdateController.h"

namespace tarvex {

UpdateMenuButton::UpdateMenuButton(UpdateController &controller, InterfaceTexts &texts,
                                   std::function<void()> bringMainWindowToFront, QObject *parent)
    : QAction(parent), m_controller(controller), m_texts(texts),
      m_bringMainWindowToFront(std::move(bringMainWindowToFront))
{
    connect(&m_controller, &UpdateController::hasUpdateChanged, this, &UpdateMenuButton::refresh);
    connect(&m_controller, &UpdateController::phaseChanged, this, &UpdateMenuButton::refresh);
    connect(&m_texts, &InterfaceTexts::languageChanged, this, &UpdateMenuButton::refresh);
    connect(this, &QAction::triggered, this, [this] {
        if (m_bringMainWindowToFront)
            m_bringMainWindowToFront();
        m_controller.check();
    });
    // The signals report only later changes, so the first text and enabled state are set here.
    refresh();
}

void UpdateMenuButton::refresh()
{
    setText(localized(m_texts.language(), m_controller.hasUpdate() ? QStringLiteral("有新版本…")
                                                                   : QStringLiteral("检查更新…")));
    setEnabled(m_controller.phase() != UpdateController::Phase::installing);
}

} // namespace tarvex

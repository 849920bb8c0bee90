/*
 * Builds the tray menu's rows afresh on each read and carries out the action behind a chosen row.
 * No row is stored: the constructor funnels the sources' signals into changed(), which tells a
 * listener to call items() again. items() and trigger() both go through isEnabled(), so an action
 * row's shown state and the check made at the click follow one rule.
 */
#include "app/TrayMenuModel.h"

#include "lesson/AppPreferences.h"
#include "lesson/CaptionNotice.h"
#include "lesson/LessonTimestamp.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/SessionPhase.h"
#include "views/captions/CaptionOverlayController.h"

namespace tarvex {

namespace {

using Role = TrayMenuItem::Role;

// Defined by exclusion: a phase other than these two counts as under way, including one added to
// the enum later.
bool isLessonUnderWay(SessionPhase phase)
{
    return phase != SessionPhase::ready && phase != SessionPhase::ended;
}

} // namespace

TrayMenuModel::TrayMenuModel(SessionCoordinator &session, CaptionOverlayController &overlay,
                             AppPreferences &preferences, QObject *parent)
    : QObject(parent), m_session(session), m_overlay(overlay), m_preferences(preferences)
{
    connect(&session, &SessionCoordinator::phaseChanged, this, &TrayMenuModel::changed);
    // The braced list must deduce a single pointer type, so a signal with a different signature
    // needs its own connect call.
    for (const auto signal :
         {&SessionCoordinator::elapsedChanged,
          &SessionCoordinator::resumeWaitRemainingSecondsChanged,
          &SessionCoordinator::serverControlNoticeChanged,
          &SessionCoordinator::refreshingControlChanged, &SessionCoordinator::resumeStateChanged})
        connect(&session, signal, this, &TrayMenuModel::changed);
    connect(&overlay, &CaptionOverlayController::isVisibleChanged, this, &TrayMenuModel::changed);
    connect(&overlay, &CaptionOverlayController::canShowChanged, this, &TrayMenuModel::changed);
    // A new language changes the texts but no lesson state, so without this an open menu would
    // keep its old wording until some other signal came.
    connect(&preferences, &AppPreferences::interfaceLanguageChanged, this, &TrayMenuModel::changed);
}

InterfaceLanguage TrayMenuModel::language() const
{
    return m_preferences.interfaceLanguage();
}

QList<TrayMenuItem> TrayMenuModel::items() const
{
    const InterfaceLanguage lang = language();
    const SessionPhase phase = m_session.phase();
    // Separators and the update entry pass no key and get an empty text without a lookup.
    const auto entry = [&](Role role, const QString &key = {}) {
        return TrayMenuItem{role, key.isEmpty() ? QString() : localized(lang, key),
                            isEnabled(role)};
    };

    QList<TrayMenuItem> items;
    items.append(
        {Role::status, QStringLiteral("Tarvex · ") + localized(lang, title(phase)), false});
    if (isLessonUnderWay(phase))
        items.append({Role::lessonTime, LessonTimestamp::text(m_session.elapsed()), false});
    const std::optional<qint64> &wait = m_session.resumeWaitRemainingSeconds();
    // The test of the optional comes before the dereference. With 12 seconds left the row is added
    // and 12 is passed for the placeholder; at 0 or with no value the row is left out.
    if (m_session.isWaitingToResume() && wait && *wait > 0)
        items.append(
            {Role::resumeWait, text(lang, QStringLiteral("%d 秒后可再查询"), {*wait}), false});
    if (const std::optional<CaptionNotice> &notice = m_session.serverControlNotice())
        items.append({Role::serverNotice, localized(lang, message(*notice)), false});
    // Offered only between the two ends of a lesson and outside the live phase.
    if (m_session.controlsClassroom() && isLessonUnderWay(phase) && phase != SessionPhase::live)
        items.append(entry(Role::refresh, QStringLiteral("刷新课堂状态")));
    items.append(entry(Role::separator));
    items.append(entry(Role::openMainWindow, QStringLiteral("打开主窗口")));
    items.append(entry(Role::captions, m_overlay.isVisible() ? QStringLiteral("隐藏字幕")
                                                             : QStringLiteral("显示悬浮字幕")));
    // The label depends on the live phase alone, so the resume wording also appears before and
    // after a lesson; isEnabled() decides whether it can be chosen.
    items.append(entry(Role::pauseResume, phase == SessionPhase::live ? QStringLiteral("暂停")
                                                                      : QStringLiteral("恢复")));
    items.append(entry(Role::endLesson, QStringLiteral("结束课堂")));
    items.append(entry(Role::separator));
    items.append(entry(Role::settings, QStringLiteral("设置…")));
    items.append(entry(Role::updates));
    items.append(entry(Role::separator));
    items.append(entry(Role::quit, QStringLiteral("退出 Tarvex")));
    return items;
}

// Roles not named here count as enabled, separators and the update entry among them, so a new role
// that needs a condition must get its own case.
bool TrayMenuModel::isEnabled(Role role) const
{
    switch (role) {
    case Role::refresh:
        return !m_session.refreshingControl();
    case Role::captions:
        return m_overlay.canShow();
    case Role::pauseResume:
        // One row serves two actions, so either being possible enables it; trigger() then tells
        // them apart in the same order.
        return m_session.phase() == SessionPhase::live || m_session.canResume();
    case Role::endLesson:
        return canEndFromControls(m_session.phase());
    case Role::status:
    case Role::lessonTime:
    case Role::resumeWait:
    case Role::serverNotice:
        return false;
    default:
        return true;
    }
}

void TrayMenuModel::trigger(Role role)
{
    // The menu may have been open while the lesson moved on: every action checks again.
    if (!isEnabled(role))
        return;
    // The hooks are public and may be unset; calling an empty std::function would throw.
    const auto call = [](const std::function<void()> &action) {
        if (action)
            action();
    };
    switch (role) {
    case Role::refresh:
        m_session.refreshServerState();
        break;
    case Role::openMainWindow:
        call(openMainWindow);
        break;
    case Role::captions:
        if (m_overlay.isVisible())
            m_overlay.hide();
        else
            m_overlay.show();
        break;
    case Role::pauseResume:
        if (m_session.phase() == SessionPhase::live)
            m_session.pause();
        else if (m_session.canResume())
            m_session.resume();
        break;
    case Role::endLesson:
        // The panel goes first, so it does not stay on screen while the lesson ends.
        m_overlay.hide();
        m_session.end();
        break;
    case Role::settings:
        call(openSettings);
        break;
    case Role::quit:
        call(quit);
        break;
    // Separators and the update entry pass the check above and end here without effect.
    default:
        break;
    }
}

} // namespace tarvex

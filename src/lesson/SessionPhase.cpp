/*
 * Maps a phase to its label and to two yes-or-no groupings, from the phase alone and without any
 * state.
 */
#include "lesson/SessionPhase.h"

namespace tarvex {

QString title(SessionPhase phase)
{
    // There is no default case, so the compiler can warn when a new phase lacks a label.
    switch (phase) {
    case SessionPhase::ready:
        return QStringLiteral("就绪");
    case SessionPhase::starting:
        return QStringLiteral("正在连接");
    case SessionPhase::live:
        return QStringLiteral("正在上课");
    case SessionPhase::pausing:
        return QStringLiteral("正在暂停");
    case SessionPhase::paused:
        return QStringLiteral("已暂停");
    case SessionPhase::resuming:
        return QStringLiteral("正在恢复");
    case SessionPhase::reconnecting:
        return QStringLiteral("连接中断");
    case SessionPhase::error:
        return QStringLiteral("字幕暂不可用");
    case SessionPhase::ending:
        return QStringLiteral("正在结束");
    case SessionPhase::saveFailed:
        return QStringLiteral("文字保存失败");
    case SessionPhase::ended:
        return QStringLiteral("已结束");
    }
    Q_UNREACHABLE();
    return {};
}

bool canEndFromControls(SessionPhase phase)
{
    // Live plus the waiting phases; starting, pausing and resuming may also move to ending but
    // yield false here.
    return phase == SessionPhase::live || phase == SessionPhase::paused ||
           phase == SessionPhase::reconnecting || phase == SessionPhase::error;
}

bool isWaitingPhase(SessionPhase phase)
{
    // These are exactly the phases the transition table lets move to resuming; keep both in step.
    return phase == SessionPhase::paused || phase == SessionPhase::reconnecting ||
           phase == SessionPhase::error;
}

} // namespace tarvex

/*
 * Picks one status line by priority: a failure hides everything else, then a lesson's own wording
 * applies, then that of the input test.
 */
#include "audio/AudioStatusMessage.h"

namespace tarvex {

QString AudioStatusMessage::text(const std::optional<AudioInputFailure> &failure, bool lessonOwned,
                                 AudioTestPhase phase, bool heardSound)
{
    if (failure)
        return failure->message();
    if (lessonOwned) {
        switch (phase) {
        case AudioTestPhase::starting:
            return QStringLiteral("正在准备课堂音频…");
        case AudioTestPhase::running:
            return QStringLiteral("正在采集所选课堂音频。");
        case AudioTestPhase::stopping:
            return QStringLiteral("正在停止课堂音频…");
        // An idle phase has no lesson wording, so it leaves this switch and gets the test prompt
        // below.
        case AudioTestPhase::idle:
            break;
        }
    }
    switch (phase) {
    case AudioTestPhase::idle:
        return QStringLiteral("点击测试以检查所选输入。");
    case AudioTestPhase::starting:
        return QStringLiteral("正在请求权限并准备输入…");
    case AudioTestPhase::running:
        return heardSound ? QStringLiteral("已检测到声音。输入测试仅在本机处理音频。")
                          : QStringLiteral("暂未检测到声音。请讲话或播放声音。");
    case AudioTestPhase::stopping:
        return QStringLiteral("正在停止测试…");
    }
    // Reached only by a value outside the enumerators, since each named phase returns above.
    return {};
}

} // namespace tarvex

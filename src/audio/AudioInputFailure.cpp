/*
 * Reduces a caught error to one failure case, then gives that case as a sentence for the user or
 * as a plain name.
 */
#include "audio/AudioInputFailure.h"

#include "support/async/Outcome.h"

namespace tarvex {

AudioInputFailure AudioInputFailure::of(const std::exception_ptr &error)
{
    // A CancellationError also comes out as startFailed, so a caller that treats cancellation
    // differently must test for it first.
    return errorAs<AudioInputFailure>(error).value_or(startFailed);
}

// Each text doubles as its table key, so rewording one here means changing the key there too.
QString AudioInputFailure::message() const
{
    // Without a default label, compilers can warn when a new case has no text.
    switch (m_value) {
    case microphonePermission:
        return QStringLiteral("麦克风权限未开启。请在系统设置中允许 Tarvex 使用麦克风。");
    case systemPermission:
        return QStringLiteral(
            "系统音频权限未开启。请在系统设置的屏幕与系统音频录制中允许 Tarvex。");
    case restartRequired:
        return QStringLiteral(
            "系统尚未开放音频采集。请检查权限；如系统提示，请退出并重新打开 Tarvex。");
    case captureBusy:
        return QStringLiteral("音频输入正在使用或收尾，请稍后重试。");
    case deviceUnavailable:
        return QStringLiteral("所选麦克风不可用。请连接设备或重新选择。");
    case deviceChanged:
        return QStringLiteral("输入设备已断开或默认输入已改变。测试已停止，请重新选择。");
    case formatChanged:
        return QStringLiteral("输入格式已改变。测试已停止，请重新测试。");
    case startFailed:
        return QStringLiteral("无法开始音频测试。请检查输入设备及系统权限后重试。");
    case conversionFailed:
        return QStringLiteral("无法处理当前音频格式。测试已停止，请重新测试。");
    case sleep:
        return QStringLiteral("Mac 即将睡眠，音频测试已停止。唤醒后请重新测试。");
    }
    // Reached only by a value outside the named cases; gives a null string.
    return {};
}

const char *AudioInputFailure::what() const noexcept
{
    return storedName(m_value);
}

} // namespace tarvex

/*
 * Turns a start failure into two texts: a Chinese sentence for the user and the case's stored name
 * for what(). Both depend only on the held case.
 */
#include "lesson/LessonStartFailure.h"

namespace tarvex {

// Each sentence doubles as a lookup key, so rewording one here means changing the same key in the
// string tables. Otherwise LocalizableTable::text finds no entry and shows the Chinese sentence
// itself, even in the English interface.
QString LessonStartFailure::message() const
{
    switch (m_value) {
    case permissionDenied:
        return QStringLiteral("模拟权限被拒绝。请检查输入选择后重试；当前未请求系统权限。");
    case deviceUnavailable:
        return QStringLiteral("模拟输入设备不可用。请选择其他输入设备后重试。");
    case insufficientAllowance:
        return QStringLiteral("模拟可用额度不足，暂时无法开始课堂。此提示不代表真实账户额度。");
    case serviceUnavailable:
        return QStringLiteral("模拟课堂服务暂时不可用，请稍后重试。");
    case audioPermissionDenied:
        return QStringLiteral("没有所选音源的采集权限。请在系统设置中检查权限后重试。");
    case audioDeviceUnavailable:
        return QStringLiteral("所选音频输入不可用。请检查设备后重试。");
    case networkUnavailable:
        return QStringLiteral("无法建立实时字幕连接。请检查网络后重试。");
    case controlPlaneWaiting:
        return QStringLiteral("上一条连接尚未确认结束，请等待后重试。");
    case realServiceUnavailable:
        return QStringLiteral("实时字幕服务暂不可用，请稍后重试。");
    case unsupportedLanguage:
        return QStringLiteral("实时字幕尚不支持所选语言组合。");
    case authenticationRequired:
        return QStringLiteral("请先登录 Tarvex 账户，再开始课堂。");
    case membershipRequired:
        return QStringLiteral("当前账户尚未开通会员，暂时无法开始课堂。请开通会员后重试。");
    case quotaExhausted:
        return QStringLiteral("本期可用额度不足，暂时无法开始课堂。请查看额度后重试。");
    case paymentConfirming:
        return QStringLiteral("付款正在确认中，暂时无法开始课堂。请稍后重试。");
    case entitlementBlocked:
        return QStringLiteral("账户的使用权限已被暂停，暂时无法开始课堂。请查看账户状态。");
    }
    // Reached only if the value matches none of the cases above; the caller then gets a null
    // QString.
    return {};
}

const char *LessonStartFailure::what() const noexcept
{
    return storedName(m_value);
}

} // namespace tarvex

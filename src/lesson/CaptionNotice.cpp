/*
 * Maps each caption notice to a fixed Chinese sentence that tells the user what happened and often
 * what to do next. The function keeps no state, and its result depends on the notice alone.
 */
#include "lesson/CaptionNotice.h"

namespace tarvex {

QString message(CaptionNotice notice)
{
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // notice added without a sentence here. The sentences double as lookup keys, so rewording one
    // means changing the matching table key too.
    switch (notice) {
    case CaptionNotice::unconnected:
        return QStringLiteral("字幕服务尚未接入。");
    case CaptionNotice::unsupportedMaterial:
        return QStringLiteral(
            "尚无此语言组合的模拟材料。可结束课堂，在设置中选择英语或法语 → 简体中文。");
    case CaptionNotice::disconnected:
        return QStringLiteral("模拟连接已中断。已有字幕仍可阅读，重试后继续本堂课堂。");
    case CaptionNotice::failed:
        return QStringLiteral("模拟字幕暂不可用。已有内容已保留，可以重试或结束课堂。");
    case CaptionNotice::audioPermissionDenied:
        return QStringLiteral("音频权限不可用。请在系统设置中检查权限后恢复课堂。");
    case CaptionNotice::audioDeviceUnavailable:
        return QStringLiteral("所选音频输入已不可用。已有确认文字已保留。");
    case CaptionNotice::networkUnavailable:
        return QStringLiteral("连接已中断。已有确认文字已保留，请显式恢复课堂。");
    case CaptionNotice::controlPlaneWaiting:
        return QStringLiteral("上一条连接尚未确认结束，请等待后再恢复课堂。");
    case CaptionNotice::realServiceUnavailable:
        return QStringLiteral("实时字幕服务不可用。已有确认文字已保留。");
    case CaptionNotice::unsupportedLanguage:
        return QStringLiteral("实时字幕尚不支持所选语言组合。");
    case CaptionNotice::finishTimedOut:
        return QStringLiteral("连接收尾超时。已保留确认文字，部分最后译文可能缺失。");
    case CaptionNotice::interrupted:
        return QStringLiteral("课堂已中断。已保留确认文字，请显式恢复课堂。");
    case CaptionNotice::qaStreamLimitReached:
        return QStringLiteral(
            "本次测试连接已达到时限，音频已停止。已有文字保留，可恢复或结束课堂。");
    case CaptionNotice::controlNotificationPending:
        return QStringLiteral("本机音频已停止，服务器尚未确认。请重试状态查询。");
    case CaptionNotice::streamLimitReached:
        return QStringLiteral("本条连接已达到时限或额度边界，音频已停止。请查看额度后显式恢复。");
    case CaptionNotice::accountInvalidated:
        return QStringLiteral("设备登录已失效，音频已停止。请重新登录。");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // the result is then a null string.
    return {};
}

} // namespace tarvex

/*
 * Gives a failure two wordings: localizedDescription() returns the Chinese text that the
 * controller puts into its detail, and what() returns plain English for code that handles it as a
 * std::exception. Both switch over the same cases, so a new case needs an entry in each.
 */
#include "updates/UpdateFailure.h"

namespace tarvex {

QString UpdateFailure::localizedDescription() const
{
    // These strings serve as lookup keys, so changing one here means changing it in the language
    // tables as well. There is no default label, which lets compilers warn about a case left out.
    switch (m_value) {
    case notUpdatable:
        return QStringLiteral("这份 Tarvex 的安装方式不支持自动更新。");
    case installationReadOnly:
        return QStringLiteral("无法写入 Tarvex 的安装文件夹。");
    case badConfiguration:
        return QStringLiteral("此版本的更新设置无效。");
    case feedUnavailable:
        return QStringLiteral("无法连接更新服务器，请稍后再试。");
    case feedInvalid:
        return QStringLiteral("无法读取更新信息。");
    case noUpdate:
        return QStringLiteral("Tarvex 已是最新版本。");
    case downloadFailed:
        return QStringLiteral("无法下载更新，请稍后再试。");
    case signatureInvalid:
        return QStringLiteral("下载的更新未通过签名验证，已被删除。");
    case archiveInvalid:
        return QStringLiteral("下载的更新已损坏或不安全，未被安装。");
    case versionMismatch:
        return QStringLiteral("下载的更新与所提供的版本不符，未被安装。");
    case installFailed:
        return QStringLiteral("无法安装更新。");
    case rolledBack:
        return QStringLiteral("新版本未能启动，已继续使用原来的版本。");
    }
    // Reached only by a value outside the named cases, such as one made by a cast.
    return {};
}

const char *UpdateFailure::what() const noexcept
{
    // String literals live as long as the program and need no allocation, which suits a noexcept
    // function returning a bare pointer.
    switch (m_value) {
    case notUpdatable:
        return "the installation cannot be updated";
    case installationReadOnly:
        return "the installation folder cannot be written";
    case badConfiguration:
        return "the update settings of this build are not valid";
    case feedUnavailable:
        return "the update feed could not be fetched";
    case feedInvalid:
        return "the update feed is not valid";
    case noUpdate:
        return "no newer version is offered";
    case downloadFailed:
        return "the update could not be downloaded";
    case signatureInvalid:
        return "the update's signature does not match";
    case archiveInvalid:
        return "the update archive is damaged or unsafe";
    case versionMismatch:
        return "the update is not the version offered";
    case installFailed:
        return "the update could not be installed";
    case rolledBack:
        return "the new version did not start";
    }
    return "update failure";
}

} // namespace tarvex

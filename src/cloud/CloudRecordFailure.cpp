/*
 * Turns a failure document from the record API into a throwable error and picks the message shown
 * for its code. The code alone selects the text; the optional metadata is only carried along for
 * the catcher.
 */
#include "cloud/CloudRecordFailure.h"

#include "support/StrictJson.h"

#include <array>
#include <utility>

namespace tarvex {

// m_what is built from the member m_code because the parameter has already been moved from. This
// relies on m_code being declared before m_what, as members initialise in declaration order.
CloudRecordFailure::CloudRecordFailure(QString code, std::optional<CloudRecordMetadata> current)
    : m_code(std::move(code)), m_current(std::move(current)),
      m_what("cloud record failure " + m_code.toUtf8())
{ }

CloudRecordFailure CloudRecordFailure::fromJson(const JsonObjectReader &json)
{
    const QString code = json.string(QStringLiteral("code"));
    std::optional<CloudRecordMetadata> current;
    if (const std::optional<JsonObjectReader> object =
            json.optionalObject(QStringLiteral("current")))
        current = CloudRecordMetadata::fromJson(*object);
    return CloudRecordFailure(code, std::move(current));
}

QString CloudRecordFailure::message() const
{
    // Codes are matched exactly, and several share one text. The array size must change together
    // with the entries: too many do not compile, too few leave null pairs at the end.
    static const std::array<std::pair<const char *, const char *>, 12> messages{{
        {"STORAGE_FULL", "云端容量已满，本机文字仍然保留。"},
        {"RECORD_LIMIT", "云端容量已满，本机文字仍然保留。"},
        {"METADATA_LIMIT", "云端容量已满，本机文字仍然保留。"},
        {"SNAPSHOT_TOO_LARGE", "这份记录超过云端单份大小限制，本机文字仍然保留。"},
        {"REVISION_CONFLICT", "另一台设备修改了名称，请选择要保留的名称。"},
        {"RECORD_DELETED", "这份云端记录已删除，本机副本仍可阅读。"},
        {"ORIGIN_CONFLICT", "云端已有不同的快照，请保留本机记录或作为新记录上传。"},
        {"OPERATION_CONFLICT", "云端已有不同的快照，请保留本机记录或作为新记录上传。"},
        {"AUTH_REQUIRED", "请登录已验证账户后使用云端记录。"},
        {"EMAIL_NOT_VERIFIED", "请登录已验证账户后使用云端记录。"},
        {"COURSE_INVALID", "原课程已失效，请重新选择课程或未分类。"},
        {"RATE_LIMITED", "操作过于频繁，请稍后重试。"},
    }};
    for (const auto &[code, message] : messages) {
        if (m_code == QLatin1String(code))
            return QString::fromUtf8(message);
    }
    // Any other code, the client's own "RECORDS_UNAVAILABLE" included.
    return QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。");
}

} // namespace tarvex

/*
 * Turns a sign-in failure into the answers and texts its callers need. The case, and the code and
 * status where there are any, are set while the failure is being made; the notice, the need for a
 * new sign-in and whether the answer is final are worked out from them at each call. Only the text
 * behind what() is built in advance.
 */
#include "account/DesktopAuthFailure.h"

#include <QDebug>

namespace tarvex {

namespace {

// Codes that end the signed-in session whatever the HTTP status says.
bool endsSession(const QString &code)
{
    static const QStringList codes{
        QStringLiteral("DEVICE_LIMIT_REPLACED"),
        QStringLiteral("DEVICE_REVOKED"),
        QStringLiteral("CREDENTIAL_REPLACED"),
        QStringLiteral("REFRESH_REUSED"),
        QStringLiteral("TOKEN_EXPIRED"),
        QStringLiteral("AUTH_REQUIRED"),
        QStringLiteral("LOGIN_CLIENT_UPGRADE_REQUIRED"),
    };
    return codes.contains(code);
}

QString serverMessageKey(const QString &code)
{
    if (code == QLatin1String("REQUEST_EXPIRED"))
        return QStringLiteral("登录请求已过期，请重新登录。");
    if (code == QLatin1String("REQUEST_CANCELLED"))
        return QStringLiteral("登录请求已取消。");
    if (code == QLatin1String("DEVICE_LIMIT_REPLACED"))
        return QStringLiteral("你的账号已在其他设备登录，此设备已退出。请重新登录。");
    if (code == QLatin1String("LOGIN_CLIENT_UPGRADE_REQUIRED"))
        return QStringLiteral("请更新 Tarvex 后重新登录。");
    if (code == QLatin1String("DEVICE_REVOKED") || code == QLatin1String("CREDENTIAL_REPLACED") ||
        code == QLatin1String("REFRESH_REUSED"))
        return QStringLiteral("此 Mac 的登录已被撤销，请重新登录。");
    if (code == QLatin1String("TOKEN_EXPIRED") || code == QLatin1String("AUTH_REQUIRED"))
        return QStringLiteral("登录已过期，请重新登录。");
    if (code == QLatin1String("AUTH_RATE_LIMITED"))
        return QStringLiteral("登录请求过于频繁，请稍后重试。");
    // Any code not matched above, the empty one included, ends here, so an unfamiliar code still
    // gives a notice.
    return QStringLiteral("账户服务暂时不可用，请稍后重试。");
}

} // namespace

// description() reads m_value, m_code and m_status, so m_what must stay declared after them:
// members are initialised in declaration order.
DesktopAuthFailure::DesktopAuthFailure(Case value) : m_value(value), m_what(description().toUtf8())
{ }

DesktopAuthFailure::DesktopAuthFailure(const QString &code, int status)
    : m_value(server), m_code(code), m_status(status), m_what(description().toUtf8())
{ }

DesktopAuthFailure DesktopAuthFailure::authRequired()
{
    return DesktopAuthFailure(QStringLiteral("AUTH_REQUIRED"), 401);
}

DesktopAuthFailure DesktopAuthFailure::malformedReply(int status)
{
    DesktopAuthFailure failure(malformedResponse);
    // what() was built before this and still fits, since description() shows a status for server
    // failures only.
    failure.m_status = status;
    return failure;
}

bool DesktopAuthFailure::isRevocationCode(const QString &code)
{
    // Narrower than endsSession(): an expired token, a missing sign-in or a required upgrade ends
    // the session without being a revocation.
    return code == u"DEVICE_LIMIT_REPLACED" || code == u"DEVICE_REVOKED" ||
           code == u"CREDENTIAL_REPLACED" || code == u"REFRESH_REUSED";
}

QString DesktopAuthFailure::messageKey() const
{
    switch (m_value) {
    case server:
        return serverMessageKey(m_code);
    case transportBeforeSubmission:
    case transport:
        return QStringLiteral("无法连接账户服务。请检查网络后重试。");
    case malformedResponse:
    case unsafeURL:
        return QStringLiteral("登录响应无法验证，请重新登录。");
    case random:
        return QStringLiteral("无法安全创建登录请求，请重试。");
    case keychainRead:
        return QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。");
    case keychainWrite:
        return QStringLiteral("无法保存登录凭证，未保持登录。请检查钥匙串后重新登录。");
    case keychainDelete:
        return QStringLiteral("无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。");
    }
    Q_UNREACHABLE();
}

bool DesktopAuthFailure::requiresLogin() const
{
    // A 401 suffices with any code; otherwise the code decides, so 403 with DEVICE_REVOKED
    // requires a login and 403 with an unlisted code does not.
    return m_value == server && (m_status == 401 || endsSession(m_code));
}

bool DesktopAuthFailure::isFinalAnswer() const
{
    if (m_value != server && m_value != malformedResponse)
        return false;
    // A server 404 is final, malformedReply(502) is not; a malformedResponse made without a status
    // has 0 and counts as final.
    return m_status != 408 && m_status != 429 && (m_status < 500 || m_status > 599);
}

QString DesktopAuthFailure::description() const
{
    if (m_value != server)
        return storedString(m_value);
    return QStringLiteral("server(") + m_code + QStringLiteral(", ") + QString::number(m_status) +
           QLatin1Char(')');
}

QDebug operator<<(QDebug debug, const DesktopAuthFailure &failure)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "DesktopAuthFailure(" << failure.description() << ')';
    return debug;
}

} // namespace tarvex

/*
 * Pins the user-visible text, the re-login flag and the diagnostic text of a DesktopAuthFailure.
 * The failure is built either from a local case alone or from a server's error code and HTTP
 * status, which makes its value server. A data table drives each of these paths row by row, and a
 * last test covers what() and the QDebug form. Message texts are compared in full, so a change of
 * wording has to be made here too.
 */
#include "account/DesktopAuthFailure.h"

#include <QTest>

using namespace tarvex;

// Test data columns carry their values through Qt's meta-type system, so the enum is declared to
// it. The macro specialises a Qt template and has to stand at global scope with the qualified
// name.
Q_DECLARE_METATYPE(tarvex::DesktopAuthFailure::Case)

class DesktopAuthFailureTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds this slot by its _data suffix and runs it first, then calls localFailures()
    // once per row. Renaming one without the other would leave QFETCH without a table.
    void localFailures_data();
    void localFailures();
    void serverFailures_data();
    void serverFailures();
    void textsNameTheCaseAndCode();
};

void DesktopAuthFailureTest::localFailures_data()
{
    QTest::addColumn<DesktopAuthFailure::Case>("value");
    QTest::addColumn<QString>("key");

    const QString network = QStringLiteral("无法连接账户服务。请检查网络后重试。");
    const QString unverified = QStringLiteral("登录响应无法验证，请重新登录。");
    QTest::newRow("transportBeforeSubmission")
        << DesktopAuthFailure::transportBeforeSubmission << network;
    QTest::newRow("transport") << DesktopAuthFailure::transport << network;
    QTest::newRow("malformedResponse") << DesktopAuthFailure::malformedResponse << unverified;
    QTest::newRow("unsafeURL") << DesktopAuthFailure::unsafeURL << unverified;
    QTest::newRow("random") << DesktopAuthFailure::random
                            << QStringLiteral("无法安全创建登录请求，请重试。");
    QTest::newRow("keychainRead") << DesktopAuthFailure::keychainRead
                                  << QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。");
    QTest::newRow("keychainWrite")
        << DesktopAuthFailure::keychainWrite
        << QStringLiteral("无法保存登录凭证，未保持登录。请检查钥匙串后重新登录。");
    QTest::newRow("keychainDelete")
        << DesktopAuthFailure::keychainDelete
        << QStringLiteral("无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。");
}

void DesktopAuthFailureTest::localFailures()
{
    QFETCH(DesktopAuthFailure::Case, value);
    QFETCH(QString, key);
    const DesktopAuthFailure failure(value);
    QCOMPARE(failure.value(), value);
    QCOMPARE(failure.messageKey(), key);
    // False for each local row, even malformedResponse and keychainWrite, whose texts ask for a
    // new login: the flag cannot be inferred from the wording.
    QVERIFY(!failure.requiresLogin());
}

void DesktopAuthFailureTest::serverFailures_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("requiresLogin");

    const QString revoked = QStringLiteral("此 Mac 的登录已被撤销，请重新登录。");
    const QString expired = QStringLiteral("登录已过期，请重新登录。");
    const QString unavailable = QStringLiteral("账户服务暂时不可用，请稍后重试。");
    QTest::newRow("REQUEST_EXPIRED") << QStringLiteral("REQUEST_EXPIRED") << 410
                                     << QStringLiteral("登录请求已过期，请重新登录。") << false;
    QTest::newRow("REQUEST_CANCELLED") << QStringLiteral("REQUEST_CANCELLED") << 409
                                       << QStringLiteral("登录请求已取消。") << false;
    QTest::newRow("DEVICE_LIMIT_REPLACED")
        << QStringLiteral("DEVICE_LIMIT_REPLACED") << 403
        << QStringLiteral("你的账号已在其他设备登录，此设备已退出。请重新登录。") << true;
    QTest::newRow("LOGIN_CLIENT_UPGRADE_REQUIRED")
        << QStringLiteral("LOGIN_CLIENT_UPGRADE_REQUIRED") << 426
        << QStringLiteral("请更新 Tarvex 后重新登录。") << true;
    QTest::newRow("DEVICE_REVOKED") << QStringLiteral("DEVICE_REVOKED") << 403 << revoked << true;
    QTest::newRow("CREDENTIAL_REPLACED")
        << QStringLiteral("CREDENTIAL_REPLACED") << 403 << revoked << true;
    QTest::newRow("REFRESH_REUSED") << QStringLiteral("REFRESH_REUSED") << 403 << revoked << true;
    QTest::newRow("TOKEN_EXPIRED") << QStringLiteral("TOKEN_EXPIRED") << 403 << expired << true;
    QTest::newRow("AUTH_REQUIRED with 403")
        << QStringLiteral("AUTH_REQUIRED") << 403 << expired << true;
    QTest::newRow("AUTH_RATE_LIMITED") << QStringLiteral("AUTH_RATE_LIMITED") << 429
                                       << QStringLiteral("登录请求过于频繁，请稍后重试。") << false;
    // A code with no text of its own gets the general one, and the status then decides the flag:
    // 401 gives true here, 500 in the next row gives false.
    QTest::newRow("unknown code with 401")
        << QStringLiteral("SOMETHING_NEW") << 401 << unavailable << true;
    QTest::newRow("unknown code with 500")
        << QStringLiteral("SOMETHING_NEW") << 500 << unavailable << false;
    QTest::newRow("AUTH_UNAVAILABLE")
        << QStringLiteral("AUTH_UNAVAILABLE") << 503 << unavailable << false;
    // Codes match by exact case. AUTH_REQUIRED with the same 403 gives the expired text and true,
    // so there the code sets the flag and the status by itself does not.
    QTest::newRow("code in other case")
        << QStringLiteral("auth_required") << 403 << unavailable << false;
    QTest::newRow("empty code") << QString() << 400 << unavailable << false;
}

void DesktopAuthFailureTest::serverFailures()
{
    QFETCH(QString, code);
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(bool, requiresLogin);
    const DesktopAuthFailure failure(code, status);
    QCOMPARE(failure.value(), DesktopAuthFailure::server);
    // The code is kept as received, also when it is unknown or empty.
    QCOMPARE(failure.code(), code);
    QCOMPARE(failure.status(), status);
    QCOMPARE(failure.messageKey(), key);
    QCOMPARE(failure.requiresLogin(), requiresLogin);
}

void DesktopAuthFailureTest::textsNameTheCaseAndCode()
{
    QCOMPARE(QByteArray(DesktopAuthFailure(DesktopAuthFailure::keychainWrite).what()),
             QByteArray("keychainWrite"));
    const DesktopAuthFailure server(QStringLiteral("AUTH_RATE_LIMITED"), 429);
    QCOMPARE(QByteArray(server.what()), QByteArray("server(AUTH_RATE_LIMITED, 429)"));
    QString printed;
    // nospace() turns off the blanks QDebug puts between items, which would upset the exact
    // comparison below.
    QDebug(&printed).nospace() << server;
    QCOMPARE(printed, QStringLiteral("DesktopAuthFailure(server(AUTH_RATE_LIMITED, 429))"));
}

// This main creates no QCoreApplication, so nothing tested here may depend on an event loop.
QTEST_APPLESS_MAIN(DesktopAuthFailureTest)
#include "tst_desktop_auth_failure.moc"

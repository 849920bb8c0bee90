/*
 * Checks which token results validate() accepts at a fixed time, and that the text forms reveal no
 * member. valid() supplies a good result and the other rows alter a copy of it, so a refusal
 * points at one rule. validate() accepts by returning and refuses by throwing a
 * DesktopAuthFailure, and the test compares either outcome with the row's flag.
 */
#include "account/DesktopAuthFailure.h"
#include "account/DesktopTokenResult.h"
#include "support/async/WallClock.h"

#include <QDebug>
#include <QTest>

using namespace tarvex;

class DesktopTokenResultTest : public QObject
{
    Q_OBJECT
private slots:
    void validate_data();
    void validate();
    void everyTextFormIsRedacted();
};

namespace {

const QString validAccess = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString validRefresh = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

// The present of every case: 2030-01-01 12:00:00 UTC.
WallClock noon()
{
    // The lambda answers the same instant at each reading, so the 2030 dates in the rows do not
    // age.
    return WallClock([] { return QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC); });
}

DesktopTokenResult valid()
{
    // The access expiry lies 15 minutes after noon(). The refresh expiry carries milliseconds and
    // the access expiry does not, so both forms have to parse.
    return DesktopTokenResult{validAccess,
                              validRefresh,
                              QStringLiteral("2030-01-01T12:15:00Z"),
                              QStringLiteral("2030-02-01T12:00:00.000Z"),
                              QStringLiteral("session_1-a"),
                              std::nullopt,
                              std::nullopt};
}

} // namespace

void DesktopTokenResultTest::validate_data()
{
    QTest::addColumn<DesktopTokenResult>("result");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("valid") << valid() << true;
    DesktopTokenResult r = valid();
    r.activationRequired = true;
    r.activationExpiresAt = QStringLiteral("not a date");
    QTest::newRow("activation members not looked at") << r << true;
    // Starting afresh keeps the changes of the row before from deciding this one.
    r = valid();
    r.refreshExpiresAt = r.accessExpiresAt;
    QTest::newRow("refresh expiry equals access expiry") << r << true;
    r = valid();
    // 20:15 at +08:00 is 12:15 UTC, the same instant as in valid(); an offset is accepted as well
    // as Z.
    r.accessExpiresAt = QStringLiteral("2030-01-01T20:15:00+08:00");
    QTest::newRow("access expiry in another zone") << r << true;

    r = valid();
    // This is still later than noon(), so only its order against the 12:15:00 access expiry
    // refuses it.
    r.refreshExpiresAt = QStringLiteral("2030-01-01T12:14:59Z");
    QTest::newRow("refresh expiry a second before access expiry") << r << false;
    r = valid();
    r.accessExpiresAt = QStringLiteral("2030-01-01T11:59:59Z");
    QTest::newRow("access expiry in the past") << r << false;
    r = valid();
    // The expiry must be strictly later than the present: 12:00:00 against 12:00:00 is refused.
    r.accessExpiresAt = QStringLiteral("2030-01-01T12:00:00Z");
    QTest::newRow("access expiry now") << r << false;
    r = valid();
    r.accessExpiresAt = QStringLiteral("2030-01-01 12:15:00");
    QTest::newRow("access expiry not ISO 8601") << r << false;
    r = valid();
    r.refreshExpiresAt = QString();
    QTest::newRow("refresh expiry empty") << r << false;
    r = valid();
    r.accessToken = validAccess.left(42);
    QTest::newRow("short access token") << r << false;
    r = valid();
    r.refreshToken = validRefresh.left(42) + QLatin1Char('=');
    QTest::newRow("refresh token with padding") << r << false;
    r = valid();
    r.sessionId = QString();
    QTest::newRow("empty session") << r << false;
    r = valid();
    r.sessionId = QStringLiteral("session.1");
    QTest::newRow("session with a dot") << r << false;
}

void DesktopTokenResultTest::validate()
{
    QFETCH(DesktopTokenResult, result);
    QFETCH(bool, accepted);
    try {
        result.validate(noon());
        // Reached only when nothing was thrown, so a row that should be refused fails here.
        QVERIFY(accepted);
    } catch (const DesktopAuthFailure &failure) {
        QVERIFY(!accepted);
        QCOMPARE(failure.value(), DesktopAuthFailure::malformedResponse);
    }
}

void DesktopTokenResultTest::everyTextFormIsRedacted()
{
    const QString redacted = QStringLiteral("DesktopTokenResult(redacted)");
    DesktopTokenResult result = valid();
    result.activationRequired = true;
    QCOMPARE(result.description(), redacted);
    QCOMPARE(result.debugDescription(), redacted);
    // A default-built result prints the same text, so the output does not even tell whether tokens
    // are held.
    QCOMPARE(DesktopTokenResult().description(), redacted);
    QString printed;
    QDebug(&printed).nospace() << result;
    QCOMPARE(printed, redacted);
}

QTEST_APPLESS_MAIN(DesktopTokenResultTest)
#include "tst_desktop_token_result.moc"

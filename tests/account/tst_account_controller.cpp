/*
 * Checks the account controller without a network or a system keychain: a probe sets its private
 * state directly, and the tests read the resulting gates, counters and signals. makeController
 * wires the controller to its sign-in API and token store, with a fake backend behind the store,
 * and no test here starts a sign-in. A separate table of URLs and methods checks
 * AuthenticatedEndpoints on its own, which gives the reply size allowed for a request or refuses
 * it.
 */
#include "support/AccountControllerProbe.h"
#include "support/FakeSecretBackend.h"

#include "account/AccountController.h"
#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsTransport.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

using Phase = AccountController::Phase;
using Probe = AccountControllerProbe;

class AccountControllerTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_transport, which is constructed from it. Both live as long as the test
    // object and are shared by its tests, while controllers are made anew.
    ManualClock m_clock;
    HttpsTransport m_transport{m_clock};

    // The secret backend is new on each call, so one test cannot see items stored by another.
    // Controller, API and store are built from one configuration, so they agree on the service and
    // the keychain name.
    std::unique_ptr<AccountController> makeController()
    {
        const auto configuration = *DesktopAuthConfiguration::production();
        return std::make_unique<AccountController>(
            configuration, std::make_shared<DesktopAuthAPI>(configuration, m_transport),
            std::make_shared<SecretServiceTokenStore>(
                configuration.secretService(),
                SecretServiceTokenStore::currentDeviceRefreshAccount(),
                std::make_shared<FakeSecretBackend>(), mainExecutor()));
    }

private slots:
    void newControllerIsSignedOutAndQuiescent()
    {
        const auto controller = makeController();
        QCOMPARE(controller->phase(), Phase::signedOut);
        QCOMPARE(controller->statusKey(), QStringLiteral("尚未登录"));
        QVERIFY(controller->canLogin());
        // Retry is open even with nothing stored; it is the retry itself that finds this out and
        // stays signed out.
        QVERIFY(controller->canRetry());
        QVERIFY(controller->isQuiescentForUpdate());
        QVERIFY(!controller->isSignedIn());
        QCOMPARE(controller->accountGeneration(), 0u);
        QCOMPARE(Probe::generation(*controller), 0u);
        QVERIFY(!controller->hasStoredSession());
    }

    // flag names the one state that gates() sets besides the phase; empty means none. The
    // exception is noIdentity, which leaves something out: unavailable gets an identity unless
    // this flag is given.
    void gates_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("canLogin");
        QTest::addColumn<bool>("canRetry");
        QTest::addColumn<bool>("quiescent");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("restoring")
            << Phase::restoring << "" << false << false << false << false << false;
        // gates() sets no identity for this row, yet signedIn is true: here the phase is enough,
        // whereas unavailable also needs an identity.
        QTest::newRow("signedIn") << Phase::signedIn << "" << false << true << true << true
                                  << false;
        // localBlocked closes login and retry and makes isSignedIn false even in this phase, but
        // it does not hold back an update.
        QTest::newRow("signedIn, blocked")
            << Phase::signedIn << "localBlocked" << false << false << true << false << false;
        QTest::newRow("signedIn, summary busy")
            << Phase::signedIn << "summaryBusy" << false << false << false << true << false;
        // A brief failure keeps the sign-in with its identity; without one there is none to keep.
        QTest::newRow("unavailable")
            << Phase::unavailable << "" << true << true << true << true << false;
        QTest::newRow("unavailable, blocked")
            << Phase::unavailable << "localBlocked" << false << false << true << false << false;
        QTest::newRow("unavailable, no identity")
            << Phase::unavailable << "noIdentity" << true << true << true << false << false;
        // enumerator(0) is the first enum the class registers with Qt, so the row names depend on
        // Phase being that one. valueToKey turns the value into its name, for instance expired.
        for (Phase phase : {Phase::cancelled, Phase::expired, Phase::revoked})
            QTest::addRow("%s",
                          AccountController::staticMetaObject.enumerator(0).valueToKey(int(phase)))
                << phase << "" << true << true << true << false << false;
        QTest::newRow("signedOut, blocked")
            << Phase::signedOut << "localBlocked" << false << false << true << false << false;
        // Work on devices, like the cleanup in the next row, holds back just the update: login and
        // retry stay open.
        QTest::newRow("signedOut, devices busy")
            << Phase::signedOut << "devicesBusy" << true << true << false << false << false;
        QTest::newRow("signedOut, cleanup busy")
            << Phase::signedOut << "cleanupBusy" << true << true << false << false << false;
        // These four are the steps of a sign-in under way. restoring closes the same gates but
        // does not count as waiting, so isWaiting tells the two apart.
        for (Phase phase :
             {Phase::openingBrowser, Phase::waiting, Phase::exchanging, Phase::activating})
            QTest::addRow("%s",
                          AccountController::staticMetaObject.enumerator(0).valueToKey(int(phase)))
                << phase << "" << false << false << false << false << true;
    }

    void gates()
    {
        QFETCH(Phase, phase);
        QFETCH(QString, flag);
        const auto controller = makeController();
        Probe::setPhase(*controller, phase);
        // A brief failure leaves the sign-in's identity in place.
        if (phase == Phase::unavailable && flag != u"noIdentity")
            Probe::setIdentity(*controller, DesktopMeResult());
        if (flag == u"localBlocked")
            Probe::setLocalBlocked(*controller, true);
        if (flag == u"summaryBusy")
            Probe::setSummaryBusy(*controller, true);
        if (flag == u"devicesBusy")
            Probe::setDevicesBusy(*controller, true);
        if (flag == u"cleanupBusy")
            Probe::setCleanupBusy(*controller, true);
        QTEST(controller->canLogin(), "canLogin");
        QTEST(controller->canRetry(), "canRetry");
        QTEST(controller->isQuiescentForUpdate(), "quiescent");
        QTEST(controller->isSignedIn(), "signedIn");
        QTEST(controller->isWaiting(), "waiting");
    }

    void statusKeysFollowThePhase()
    {
        QCOMPARE(AccountController::statusKey(Phase::activating),
                 QStringLiteral("正在激活此 Mac…"));
        QCOMPARE(AccountController::statusKey(Phase::revoked), QStringLiteral("设备登录已被撤销"));
    }

    void assigningTheSameGenerationStillMovesTheAccountGeneration()
    {
        const auto controller = makeController();
        // Writing 0 over 0 still counts: accountGeneration goes from 0 to 1 and then 2, while the
        // generation stays 0. Code that compares accountGeneration therefore notices a
        // reassignment that the value itself hides.
        Probe::setGeneration(*controller, 0);
        QCOMPARE(controller->accountGeneration(), 1u);
        Probe::setGeneration(*controller, 0);
        QCOMPARE(controller->accountGeneration(), 2u);
        QCOMPARE(Probe::generation(*controller), 0u);
    }

    void writingTheSameNoticeTwiceNotifiesOnce()
    {
        const auto controller = makeController();
        // The spy starts after construction, so it counts just the two writes. The first changes
        // the notice and signals; the second finds the same text and must stay silent.
        QSignalSpy changed(controller.get(), &AccountController::changed);
        Probe::setNoticeKey(*controller, QStringLiteral("账户服务暂时不可用，请稍后重试。"));
        Probe::setNoticeKey(*controller, QStringLiteral("账户服务暂时不可用，请稍后重试。"));
        QCOMPARE(changed.count(), 1);
    }

    void allowList_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<qint64>("limit"); // 0: refused

        const qint64 normal = AuthenticatedEndpoints::defaultReplyLimit;
        // allowList passes this same constant as the last argument of replyLimit, and the rows for
        // record reads expect it back.
        const qint64 records = AuthenticatedEndpoints::unknownRecordReplyLimit;
        const QString base = QStringLiteral("https://tarvex.app");
        const QString record = base + "/api/v1/records/0F8FAD5B-D9CB-469F-A165-70867728950E";
        QTest::newRow("courses") << base + "/api/v1/courses" << QByteArray("GET")
                                 << AuthenticatedEndpoints::courseDirectoryReplyLimit;
        // 443 is the default port of https, yet written out it is refused: leading to the same
        // server is not enough.
        QTest::newRow("courses, port 443")
            << "https://tarvex.app:443/api/v1/courses" << QByteArray("GET") << qint64(0);
        QTest::newRow("courses, lower-case method")
            << base + "/api/v1/courses" << QByteArray("get") << qint64(0);
        QTest::newRow("http") << "http://tarvex.app/api/v1/courses" << QByteArray("GET")
                              << qint64(0);
        QTest::newRow("other host")
            << "https://evil.example/api/v1/courses" << QByteArray("GET") << qint64(0);
        QTest::newRow("user") << "https://a@tarvex.app/api/v1/courses" << QByteArray("GET")
                              << qint64(0);
        QTest::newRow("fragment") << base + "/api/v1/courses#x" << QByteArray("GET") << qint64(0);
        QTest::newRow("devices") << base + "/api/v1/login-devices" << QByteArray("GET") << normal;
        QTest::newRow("devices, query")
            << base + "/api/v1/login-devices?a=1" << QByteArray("GET") << qint64(0);
        QTest::newRow("revoke") << base + "/api/v1/login-devices/revoke" << QByteArray("POST")
                                << normal;
        QTest::newRow("revoke, GET")
            << base + "/api/v1/login-devices/revoke" << QByteArray("GET") << qint64(0);
        // Tries the upper end of limit, 100, together with a cursor made of letters, a digit, an
        // underscore, a hyphen and a dot.
        QTest::newRow("records page")
            << base + "/api/v1/records?limit=100&cursor=aZ0_-." << QByteArray("GET") << records;
        // %2B decodes to a plus sign, and +5 is accepted as a number. The two rows below mark the
        // range: 0 and 101 are refused, while 100 passed above.
        QTest::newRow("records, plus sign")
            << base + "/api/v1/records?limit=%2B5" << QByteArray("GET") << records;
        QTest::newRow("records, limit 0")
            << base + "/api/v1/records?limit=0" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, limit 101")
            << base + "/api/v1/records?limit=101" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, empty limit")
            << base + "/api/v1/records?limit=" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, bare limit")
            << base + "/api/v1/records?limit" << QByteArray("GET") << qint64(0);
        // Both values are in range; the repetition alone causes the refusal.
        QTest::newRow("records, limit twice")
            << base + "/api/v1/records?limit=1&limit=2" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, long cursor")
            << base + "/api/v1/records?cursor=" + QString(2049, u'a') << QByteArray("GET")
            << qint64(0);
        // 2048 characters is the greatest length accepted; the row before has 2049.
        QTest::newRow("records, longest cursor")
            << base + "/api/v1/records?cursor=" + QString(2048, u'a') << QByteArray("GET")
            << records;
        // The check sees the decoded text: a%2Fb becomes a/b, and the slash is not allowed. In the
        // next row %C3%A9 becomes é, a letter outside ASCII.
        QTest::newRow("records, slash in cursor")
            << base + "/api/v1/records?cursor=a%2Fb" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, non-ASCII cursor")
            << base + "/api/v1/records?cursor=%C3%A9" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, other item")
            << base + "/api/v1/records?since=1" << QByteArray("GET") << qint64(0);
        QTest::newRow("records, POST") << base + "/api/v1/records" << QByteArray("POST") << normal;
        // The same limit would be in range for a GET, but a POST to this path may carry no query.
        QTest::newRow("records, POST with query")
            << base + "/api/v1/records?limit=5" << QByteArray("POST") << qint64(0);
        QTest::newRow("changes") << base + "/api/v1/records/changes?cursor=x" << QByteArray("GET")
                                 << records;
        QTest::newRow("changes, POST")
            << base + "/api/v1/records/changes" << QByteArray("POST") << qint64(0);
        QTest::newRow("capabilities")
            << base + "/api/v1/records/capabilities" << QByteArray("GET") << normal;
        // For a single record the method decides: GET gets the record limit, DELETE and PATCH the
        // default one, and POST is refused. The last part of the path must be a UUID, so
        // not-a-uuid fails below.
        QTest::newRow("record detail") << record << QByteArray("GET") << records;
        QTest::newRow("record delete") << record << QByteArray("DELETE") << normal;
        QTest::newRow("record patch") << record << QByteArray("PATCH") << normal;
        QTest::newRow("record POST") << record << QByteArray("POST") << qint64(0);
        QTest::newRow("record query") << record + "?limit=1" << QByteArray("GET") << qint64(0);
        QTest::newRow("record, not a UUID")
            << base + "/api/v1/records/not-a-uuid" << QByteArray("GET") << qint64(0);
        QTest::newRow("heartbeat")
            << base + "/api/v1/classrooms/room_1-a/heartbeat" << QByteArray("POST") << normal;
        QTest::newRow("classroom")
            << base + "/api/v1/classrooms/room_1-a" << QByteArray("GET") << normal;
        QTest::newRow("classrooms") << base + "/api/v1/classrooms" << QByteArray("POST") << normal;
        QTest::newRow("languages") << base + "/api/v1/languages" << QByteArray("GET") << normal;
        QTest::newRow("classroom, other action")
            << base + "/api/v1/classrooms/room/delete" << QByteArray("POST") << qint64(0);
        QTest::newRow("classroom, 129-byte id")
            << base + "/api/v1/classrooms/" + QString(129, u'a') << QByteArray("GET") << qint64(0);
        // The empty part between the slashes is not skipped, so this does not pass as
        // classrooms/room/pause.
        QTest::newRow("classroom, doubled slash")
            << base + "/api/v1/classrooms//room/pause" << QByteArray("POST") << qint64(0);
        QTest::newRow("classroom, DELETE")
            << base + "/api/v1/classrooms/room" << QByteArray("DELETE") << qint64(0);
        // Host and method are right, but the path is not on the list, so it gets no limit at all.
        QTest::newRow("sign-in endpoint")
            << base + "/api/v1/auth/desktop/me" << QByteArray("GET") << qint64(0);
    }

    void allowList()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, method);
        QFETCH(qint64, limit);
        // A refusal is an empty optional, which value_or turns into the 0 of the table. That
        // marker works as long as no real limit is 0.
        const std::optional<qint64> given = AuthenticatedEndpoints::replyLimit(
            QUrl(url), method, QUrl(QStringLiteral("https://tarvex.app")),
            AuthenticatedEndpoints::unknownRecordReplyLimit);
        QCOMPARE(given.value_or(0), limit);
    }
};

QTEST_GUILESS_MAIN(AccountControllerTest)
#include "tst_account_controller.moc"

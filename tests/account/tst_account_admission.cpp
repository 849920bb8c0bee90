// ctest-labels: tls
#include "SignInHarness.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeSecretBackend.h"

#include "account/DesktopAuthFailure.h"

#include <QTest>

using namespace tarvex;
using namespace tarvex::signInDocuments;

// addColumn accepts a type only once it is declared to Qt's meta-object system; declaring Reply
// also covers the QList<Reply> columns below.
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

namespace {

using Phase = AccountController::Phase;
using Probe = AccountControllerProbe;
using Reply = FakeTarvexService::Reply;

const QString membershipNotice = QStringLiteral("会员信息暂时不可用，请重试。");

// The trailing Z makes Qt read the text as UTC, so expiry times mean the same in whatever time
// zone the tests run.
Date at(const char *text)
{
    return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate))
        .value();
}

// An account whose keychain in memory may hold a refresh token or a pending admission.
struct Stored
{
    Stored() : harness(service, backend) { }

    AccountController &account() { return harness.account(); }
    FakeSecretBackend::Key key(const QString &account) const
    {
        return {harness.secretService, account};
    }
    void storeRefreshToken()
    {
        backend->items[key(SecretServiceTokenStore::currentDeviceRefreshAccount())] =
            refreshToken.toUtf8();
    }
    void storePending(const QByteArray &activationExpiresAt = "2030-01-01T12:05:00Z")
    {
        // The item holds a whole token reply as JSON, not a bare token. The extra text starts with
        // a comma because it continues an object, giving
        // ,"activationRequired":true,"activationExpiresAt":"2030-01-01T12:05:00Z" for the default
        // argument.
        backend->items[key(SecretServiceTokenStore::pendingActivationAccount())] =
            tokens(refreshToken, R"(,"activationRequired":true,"activationExpiresAt":")" +
                                     activationExpiresAt + R"(")");
        storeRefreshToken();
    }
    bool hasPending() const
    {
        return backend->items.contains(key(SecretServiceTokenStore::pendingActivationAccount()));
    }
    bool hasRefreshToken() const
    {
        return backend->items.contains(key(SecretServiceTokenStore::currentDeviceRefreshAccount()));
    }
    void scriptIdentity()
    {
        service.script("GET", path("me"), Reply::json(200, me()));
        service.script("GET", devicesPath, Reply::json(200, devices));
    }
    // Counts requests that reached the service, not replies scripted for it, so a scripted reply
    // with a count of 0 means the account did not ask.
    int count(const QByteArray &method, const QString &where) const
    {
        return int(service.requests(method, where).size());
    }

    FakeTarvexService service;
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    // Must stay below service and backend: members are initialised in declaration order, and the
    // constructor hands both to the harness. It is also destroyed first, while the two are still
    // alive.
    SignInHarness harness;
};

QString noticeOf(const DesktopAuthFailure &failure)
{
    return failure.messageKey();
}

} // namespace

// A typical test fills the fake keychain, scripts the service, drives the account through the
// harness and then checks phase, notice, stored items and requests. The tables take
// 2030-01-01T12:00:00Z as the present: 12:00:30 is called 30 s left in one row, and an admission
// ending at 12:00:00 is over in another.
class AccountAdmissionTest : public QObject
{
    Q_OBJECT
private slots:
    void resumedAdmission_data();
    void resumedAdmission();
    void admissionRightAfterExchange_data();
    void admissionRightAfterExchange();
    void identityReplies_data();
    void identityReplies();
    void accessLifetimeBeforeMe_data();
    void accessLifetimeBeforeMe();
    void meFailures_data();
    void meFailures();
    void restoreRunsOnce();
    void retryWithNothingStored();
};

// The lists in queries and commits serve twice: as replies to script and, through their size, as
// the number of requests expected. An empty list thus means that the request must not be sent.
void AccountAdmissionTest::resumedAdmission_data()
{
    QTest::addColumn<QByteArray>("activationExpiresAt");
    QTest::addColumn<QList<Reply>>("queries");
    QTest::addColumn<QList<Reply>>("commits");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("pendingKept");

    const QByteArray open = "2030-01-01T12:05:00Z";
    const Reply active = Reply::json(200, activation("active"));
    const Reply pending = Reply::json(200, activation("pending"));
    // One query settles it: the service already counts the admission as done, so no commit is sent
    // and the pending item goes.
    QTest::newRow("already active")
        << open << QList<Reply>{active} << QList<Reply>{} << Phase::signedIn << "" << false;
    QTest::newRow("pending, then one commit")
        << open << QList<Reply>{pending} << QList<Reply>{active} << Phase::signedIn << "" << false;
    // A commit answered with pending is not repeated within the same retry. The sequence is one
    // GET, one POST, then unavailable with the item kept, so a later retry can continue.
    QTest::newRow("pending, commit still pending")
        << open << QList<Reply>{pending} << QList<Reply>{pending} << Phase::unavailable
        << noticeOf(DesktopAuthFailure::transport) << true;
    // A 200 with a status other than active or pending is treated as malformed: no commit follows,
    // and the item is kept.
    QTest::newRow("unknown status")
        << open << QList<Reply>{Reply::json(200, activation("paused"))} << QList<Reply>{}
        << Phase::unavailable << noticeOf(DesktopAuthFailure::malformedResponse) << true;
    QTest::newRow("query refused")
        << open << QList<Reply>{Reply::json(503, failure("AUTH_UNAVAILABLE"))} << QList<Reply>{}
        << Phase::unavailable
        << noticeOf(DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), 503)) << true;
    // The window ends at 12:00:00, exactly the present, and equality already counts as over. Both
    // lists are empty, so the 410 notice arises without asking the service, and the item is
    // dropped.
    QTest::newRow("admission window over")
        << QByteArray("2030-01-01T12:00:00Z") << QList<Reply>{} << QList<Reply>{}
        << Phase::unavailable
        << noticeOf(DesktopAuthFailure(QStringLiteral("REQUEST_EXPIRED"), 410)) << false;
}

void AccountAdmissionTest::resumedAdmission()
{
    QFETCH(QByteArray, activationExpiresAt);
    QFETCH(QList<Reply>, queries);
    QFETCH(QList<Reply>, commits);
    QFETCH(Phase, phase);
    QFETCH(QString, notice);
    QFETCH(bool, pendingKept);
    Stored stored;
    stored.storePending(activationExpiresAt);
    stored.service.script("GET", path("activation"), queries);
    stored.service.script("POST", path("activate"), commits);
    stored.scriptIdentity();

    stored.harness.retry();

    QCOMPARE(stored.account().phase(), phase);
    QCOMPARE(stored.account().noticeKey().value_or(QString()), notice);
    QCOMPARE(stored.count("GET", path("activation")), queries.size());
    QCOMPARE(stored.count("POST", path("activate")), commits.size());
    QCOMPARE(stored.hasPending(), pendingKept);
    // Requests without an Authorization header pass, because value_or fills in the expected value.
    // Those with one must carry the access token from the stored document; no refresh reply is
    // scripted.
    for (const auto &request : stored.service.requests())
        QCOMPARE(request.header("Authorization").value_or("Bearer " + accessToken.toUtf8()),
                 "Bearer " + accessToken.toUtf8());
    if (phase == Phase::signedIn) {
        QCOMPARE(stored.account().identity()->user.id, "user-1");
        QVERIFY(stored.hasRefreshToken());
        QCOMPARE(stored.harness.identityEvents, QStringList{QStringLiteral("restored")});
    } else {
        QVERIFY(stored.service.requests("GET", path("me")).isEmpty());
        // With the window over this is false although storePending also stored a refresh token:
        // the whole sign-in is given up, not just the pending item.
        QCOMPARE(stored.account().hasStoredSession(), pendingKept);
    }
}

// Straight after the exchange the order is reversed: the commit goes first, and the activation
// query is used when the commit gave no clear answer.
void AccountAdmissionTest::admissionRightAfterExchange_data()
{
    QTest::addColumn<QList<Reply>>("commits");
    QTest::addColumn<QList<Reply>>("queries");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("pendingKept");

    const Reply active = Reply::json(200, activation("active"));
    QTest::newRow("commit active")
        << QList<Reply>{active} << QList<Reply>{} << Phase::signedIn << false;
    // Qt sends again on a fresh connection when one closes unanswered, hence the repeats.
    QTest::newRow("commit lost, query active")
        << QList<Reply>(5, Reply::close()) << QList<Reply>{active} << Phase::signedIn << false;
    // A 500 leaves open whether the commit took effect, so the account asks. The answer pending
    // keeps the item, and this is the one row that goes on to the retry at the end of the test.
    QTest::newRow("commit failed, query pending")
        << QList<Reply>{Reply::json(500, failure("INTERNAL"))}
        << QList<Reply>{Reply::json(200, activation("pending"))} << Phase::unavailable << true;
    // A 401 is a clear refusal, so the sign-in ends as revoked and the query is skipped. The 409
    // below is handled the same way.
    QTest::newRow("commit 401: no query")
        << QList<Reply>{Reply::json(401, failure("INVALID_TOKEN"))} << QList<Reply>{}
        << Phase::revoked << false;
    QTest::newRow("device limit: no query")
        << QList<Reply>{Reply::json(409, failure("DEVICE_LIMIT_REPLACED"))} << QList<Reply>{}
        << Phase::revoked << false;
}

void AccountAdmissionTest::admissionRightAfterExchange()
{
    QFETCH(QList<Reply>, commits);
    QFETCH(QList<Reply>, queries);
    QFETCH(Phase, phase);
    QFETCH(bool, pendingKept);
    Stored stored;
    stored.service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
    stored.service.script("POST", path("exchange"), Reply::json(200, tokens()));
    stored.service.script("POST", path("activate"), commits);
    stored.service.script("GET", path("activation"), queries);
    stored.scriptIdentity();
    stored.harness.login();
    // login comes first, as the callback answers the sign-in it started. A true result means only
    // that the URL was taken; settled has to hold before the outcome is read.
    QVERIFY(stored.account().handleCallback(
        stored.service.signInCallback(stored.harness.configuration.redirectURI())));
    QVERIFY(stored.harness.settled());

    QCOMPARE(stored.account().phase(), phase);
    // Commits are not counted here: Qt may repeat a lost one, so their number is not the account's
    // own doing.
    QCOMPARE(stored.count("GET", path("activation")), queries.size());
    QCOMPARE(stored.hasPending(), pendingKept);
    QCOMPARE(stored.hasRefreshToken(), phase != Phase::revoked);
    QCOMPARE(stored.account().identity().has_value(), phase == Phase::signedIn);
    if (phase != Phase::signedIn)
        QVERIFY(stored.account().noticeKey().has_value());
    if (!pendingKept)
        return;
    // What was kept is picked up again by the next retry.
    stored.service.script("GET", path("activation"), Reply::json(200, activation("active")));
    stored.harness.retry();
    QCOMPARE(stored.account().phase(), Phase::signedIn);
    QVERIFY(!stored.hasPending());
}

// An empty previousUser means no identity before the reply. generationStep is how far the account
// generation must move, and events lists the identity events in order.
void AccountAdmissionTest::identityReplies_data()
{
    QTest::addColumn<QString>("previousUser");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("generationStep");
    QTest::addColumn<QStringList>("events");

    const QString malformed = noticeOf(DesktopAuthFailure::malformedResponse);
    QTest::newRow("first load") << "" << me() << Phase::signedIn << "" << 0
                                << QStringList{"restored"};
    QTest::newRow("same user") << "user-1" << me() << Phase::signedIn << "" << 0 << QStringList{};
    // Going from user-0 to user-1 moves the generation by one and reports invalidated before
    // restored. The same user causes neither, and a first load reports restored without moving the
    // generation.
    QTest::newRow("another user") << "user-0" << me() << Phase::signedIn << "" << 1
                                  << QStringList{"invalidated", "restored"};
    // Unavailable needs no membership data and leaves the user signed in with a notice. Ready
    // promises data, so the next row, which has none, is malformed.
    QTest::newRow("membership unavailable, no data")
        << "user-1" << me("user-1", "session_1-a", "active", R"({"status":"unavailable"})")
        << Phase::signedIn << membershipNotice << 0 << QStringList{};
    QTest::newRow("membership ready without data")
        << "user-1" << me("user-1", "session_1-a", "active", R"({"status":"ready"})")
        << Phase::unavailable << malformed << 0 << QStringList{};
    QTest::newRow("membership in another state")
        << "user-1" << me("user-1", "session_1-a", "active", R"({"status":"loading"})")
        << Phase::unavailable << malformed << 0 << QStringList{};
    QTest::newRow("another session") << "user-1" << me("user-1", "session_2") << Phase::unavailable
                                     << malformed << 0 << QStringList{};
    QTest::newRow("device not active") << "user-1" << me("user-1", "session_1-a", "revoked")
                                       << Phase::unavailable << malformed << 0 << QStringList{};
}

void AccountAdmissionTest::identityReplies()
{
    QFETCH(QString, previousUser);
    QFETCH(QByteArray, reply);
    QFETCH(Phase, phase);
    QFETCH(QString, notice);
    QFETCH(int, generationStep);
    QFETCH(QStringList, events);
    Stored stored;
    stored.storeRefreshToken();
    if (!previousUser.isEmpty()) {
        DesktopMeResult previous;
        previous.user.id = previousUser;
        Probe::setIdentity(stored.account(), previous);
    }
    // Ten minutes of lifetime are enough for me to be sent without a refresh, which the refresh
    // count of 0 below confirms.
    Probe::setAccess(stored.account(), accessToken, at("2030-01-01T12:10:00Z"));
    Probe::setPhase(stored.account(), Phase::signedIn);
    stored.service.script("GET", path("me"), Reply::json(200, reply));
    stored.service.script("GET", devicesPath, Reply::json(200, devices));
    const quint64 generation = stored.account().accountGeneration();

    stored.harness.retry();

    QCOMPARE(stored.account().phase(), phase);
    QCOMPARE(stored.account().noticeKey().value_or(QString()), notice);
    QCOMPARE(stored.account().accountGeneration(), generation + generationStep);
    QCOMPARE(stored.harness.identityEvents, events);
    // Must drop after a malformed reply too: while it is set, canRetry is false and the next
    // attempt would be held back.
    QVERIFY(!stored.account().summaryBusy());
    QCOMPARE(stored.count("POST", path("refresh")), 0);
    if (phase == Phase::signedIn) {
        QCOMPARE(stored.account().identity()->user.id, "user-1");
        QCOMPARE(stored.count("GET", devicesPath), 1);
    } else {
        // A reply that cannot be used leaves the sign-in stored for the next retry.
        QCOMPARE(stored.account().identity().has_value(), !previousUser.isEmpty());
        QVERIFY(stored.hasRefreshToken());
        // Devices are asked for after the identity is accepted, so a rejected reply stops before
        // that.
        QCOMPARE(stored.count("GET", devicesPath), 0);
    }
}

// The limit is 30 s inclusive: at 12:00:30 the token is refreshed before me is sent, at 12:00:31
// it is still used as it is.
void AccountAdmissionTest::accessLifetimeBeforeMe_data()
{
    QTest::addColumn<QByteArray>("accessExpiresAt");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("30 s left") << QByteArray("2030-01-01T12:00:30Z") << 1;
    QTest::newRow("31 s left") << QByteArray("2030-01-01T12:00:31Z") << 0;
}

void AccountAdmissionTest::accessLifetimeBeforeMe()
{
    QFETCH(QByteArray, accessExpiresAt);
    QFETCH(int, refreshes);
    Stored stored;
    stored.storeRefreshToken();
    // This token differs from the one in the refresh reply, so the Authorization header of me
    // shows which of the two was used.
    Probe::setAccess(stored.account(),
                     QStringLiteral("0ldAccessToken0ldAccessToken0ldAccessToken1"),
                     at(accessExpiresAt.constData()));
    stored.service.script("POST", path("refresh"),
                          Reply::json(200, tokens(rotatedToken, QByteArray())));
    stored.scriptIdentity();

    stored.harness.retry();

    QCOMPARE(stored.account().phase(), Phase::signedIn);
    QCOMPARE(stored.count("POST", path("refresh")), refreshes);
    const QByteArray used = refreshes ? accessToken.toUtf8()
                                      : QByteArray("0ldAccessToken0ldAccessToken0ldAccessToken1");
    QCOMPARE(stored.service.requests("GET", path("me")).first().header("Authorization"),
             "Bearer " + used);
}

// TOKEN_EXPIRED earns one refresh and one more me. With two expired replies the path is me,
// refresh, me, then revoked, without a second refresh. The 403 device codes revoke at once, and a
// 503 keeps the sign-in.
void AccountAdmissionTest::meFailures_data()
{
    QTest::addColumn<QList<Reply>>("meReplies");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("notice");

    const Reply expired = Reply::json(401, failure("TOKEN_EXPIRED"));
    QTest::newRow("expired once, then fine")
        << QList<Reply>{expired, Reply::json(200, me())} << 1 << Phase::signedIn << "";
    QTest::newRow("expired twice")
        << QList<Reply>{expired, expired} << 1 << Phase::revoked
        << noticeOf(DesktopAuthFailure(QStringLiteral("TOKEN_EXPIRED"), 401));
    QTest::newRow("device revoked")
        << QList<Reply>{Reply::json(403, failure("DEVICE_REVOKED"))} << 0 << Phase::revoked
        << noticeOf(DesktopAuthFailure(QStringLiteral("DEVICE_REVOKED"), 403));
    QTest::newRow("device limit replaced")
        << QList<Reply>{Reply::json(403, failure("DEVICE_LIMIT_REPLACED"))} << 0 << Phase::revoked
        << noticeOf(DesktopAuthFailure(QStringLiteral("DEVICE_LIMIT_REPLACED"), 403));
    QTest::newRow("service down") << QList<Reply>{Reply::json(503, failure("AUTH_UNAVAILABLE"))}
                                  << 0 << Phase::unavailable
                                  << noticeOf(DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"),
                                                                 503));
}

void AccountAdmissionTest::meFailures()
{
    QFETCH(QList<Reply>, meReplies);
    QFETCH(int, refreshes);
    QFETCH(Phase, phase);
    QFETCH(QString, notice);
    Stored stored;
    stored.storeRefreshToken();
    // The token is fresh by the clock, so a refresh in this test comes from a 401 and not from the
    // lifetime check.
    Probe::setAccess(stored.account(), accessToken, at("2030-01-01T12:10:00Z"));
    Probe::setPhase(stored.account(), Phase::unavailable);
    stored.service.script("GET", path("me"), meReplies);
    stored.service.script("POST", path("refresh"),
                          Reply::json(200, tokens(rotatedToken, QByteArray())));
    stored.service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    stored.service.script("GET", devicesPath, Reply::json(200, devices));

    stored.harness.retry();

    QCOMPARE(stored.account().phase(), phase);
    QCOMPARE(stored.account().noticeKey().value_or(QString()), notice);
    QCOMPARE(stored.count("POST", path("refresh")), refreshes);
    QCOMPARE(stored.count("GET", path("me")), meReplies.size());
    QVERIFY(!stored.account().summaryBusy());
    if (phase != Phase::revoked) {
        QVERIFY(stored.hasRefreshToken());
        return;
    }
    // The sign-in ends here and its token family at the service.
    QVERIFY(!stored.hasRefreshToken());
    QVERIFY(!stored.account().identity().has_value());
    QVERIFY(!stored.account().hasStoredSession());
    const auto loggedOut = stored.service.requests("POST", path("logout"));
    QCOMPARE(loggedOut.size(), 1);
    // Logout must name the refresh token in force: in the row "expired twice" that is
    // rotatedToken, as the refresh replaced the old one. Rows without a refresh send the stored
    // refreshToken.
    QVERIFY(loggedOut.first().body.contains((refreshes ? rotatedToken : refreshToken).toUtf8()));
}

void AccountAdmissionTest::restoreRunsOnce()
{
    Stored stored;
    stored.storeRefreshToken();
    stored.service.script("POST", path("refresh"),
                          Reply::json(200, tokens(rotatedToken, QByteArray())));
    stored.scriptIdentity();

    stored.harness.run([&] { return stored.account().restoreOnce(); });
    QCOMPARE(stored.account().phase(), Phase::signedIn);
    // Moved away from signedIn so that a second restore would be visible: one that ran would send
    // requests and change the phase, yet phase and counts must stay as they are.
    Probe::setPhase(stored.account(), Phase::unavailable);
    stored.harness.run([&] { return stored.account().restoreOnce(); });

    QCOMPARE(stored.account().phase(), Phase::unavailable);
    QCOMPARE(stored.count("POST", path("refresh")), 1);
    QCOMPARE(stored.count("GET", path("me")), 1);
}

// With no token stored there is nothing to retry, so the phase falls from unavailable to signedOut
// without a single request.
void AccountAdmissionTest::retryWithNothingStored()
{
    Stored stored;
    Probe::setPhase(stored.account(), Phase::unavailable);
    stored.harness.retry();
    QCOMPARE(stored.account().phase(), Phase::signedOut);
    QVERIFY(!stored.account().hasStoredSession());
    QVERIFY(stored.service.requests().isEmpty());
}

QTEST_GUILESS_MAIN(AccountAdmissionTest)
#include "tst_account_admission.moc"

// ctest-labels: keyring tls
#include "SignInHarness.h"

#include "account/DesktopAuthFailure.h"
#include "account/SecretServiceBackend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <utility>

using namespace tarvex;
using namespace tarvex::signInDocuments;

namespace {

using Phase = AccountController::Phase;
using Reply = FakeTarvexService::Reply;

QString member(const FakeTarvexService::Request &request, const char *name)
{
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String(name)).toString();
}

} // namespace

// Whole sign-ins against the fake service over TLS, with the secrets in the Secret Service that
// the test services start. Each computer of a test has a keychain service of its own, removed
// at the end.
class AccountSignInKeyringTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void signInRestartAndSignOut();
    void wrongStateThenExpiry();
    void replacedAtTheDeviceLimit();
    void revokedDeviceFoundByTheRefresh();

private:
    // A computer: an account harness over the real keyring under a fresh service name.
    std::unique_ptr<SignInHarness> computer(FakeTarvexService &service)
    {
        const QString name = QStringLiteral("app.tarvex.desktop.desktop-auth.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_services.append(name);
        return std::make_unique<SignInHarness>(service, m_backend, name);
    }
    // What the keyring holds for `harness`, read past the controller.
    SecretServiceTokenStore keyring(const SignInHarness &harness) const
    {
        return SecretServiceTokenStore(harness.secretService,
                                       SecretServiceTokenStore::currentDeviceRefreshAccount(),
                                       std::make_shared<SecretServiceBackend>());
    }
    // Signs `harness` in through the browser, with `refresh` as the issued refresh token. The
    // service is slow to admit the computer: its commit answers "pending", the admission stays
    // in the keyring, and the next retry finds it admitted.
    void signIn(SignInHarness &harness, const QString &refresh = refreshToken)
    {
        FakeTarvexService &service = harness.service;
        service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        service.script("POST", path("exchange"), Reply::json(200, tokens(refresh)));
        service.script("POST", path("activate"), Reply::json(200, activation("pending")));
        harness.login();
        QCOMPARE(harness.account().phase(), Phase::waiting);
        // The test is the browser: the user signs in on the page and is sent back.
        QVERIFY(harness.account().handleCallback(
            service.signInCallback(harness.configuration.redirectURI())));
        QVERIFY(harness.settled());
        QCOMPARE(harness.account().phase(), Phase::unavailable);
        QVERIFY(awaitTask(keyring(harness).readPending()).has_value());
        QCOMPARE(awaitTask(keyring(harness).read()), refresh);

        service.script("GET", path("activation"), Reply::json(200, activation("active")));
        service.script("GET", path("me"), Reply::json(200, me()));
        service.script("GET", devicesPath, Reply::json(200, devices));
        harness.retry();
        QCOMPARE(harness.account().phase(), Phase::signedIn);
        QCOMPARE(harness.account().noticeKey(), std::nullopt);
        QCOMPARE(awaitTask(keyring(harness).readPending()), std::nullopt);
    }

    std::shared_ptr<SecretServiceBackend> m_backend = std::make_shared<SecretServiceBackend>();
    QStringList m_services;
};

void AccountSignInKeyringTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QFAIL("no session bus: run under scripts/ci-services (scripts/test does)");
}

void AccountSignInKeyringTest::cleanup()
{
    for (const QString &service : std::exchange(m_services, {})) {
        for (const QString &account : {SecretServiceTokenStore::currentDeviceRefreshAccount(),
                                       SecretServiceTokenStore::pendingActivationAccount(),
                                       SecretServiceTokenStore::installationSecretAccount()})
            m_backend->remove(service, account);
    }
}

void AccountSignInKeyringTest::signInRestartAndSignOut()
{
    FakeTarvexService service;
    const auto harness = computer(service);
    signIn(*harness);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(harness->account().identity()->user.id, "user-1");
    QCOMPARE(service.requests("GET", path("activation")).size(), 1);
    QCOMPARE(service.requests("POST", path("activate")).size(), 1);
    SecretServiceTokenStore stored = keyring(*harness);
    QCOMPARE(awaitTask(stored.read()), refreshToken);
    QCOMPARE(awaitTask(stored.readPending()), std::nullopt);
    QCOMPARE(member(service.requests("POST", path("exchange")).first(), "installationSecret"),
             awaitTask(stored.installationSecret()));

    // A restart finds the sign-in in the keyring and brings it back.
    harness->start();
    QCOMPARE(harness->account().phase(), Phase::signedOut);
    QVERIFY(!harness->account().identity().has_value());
    service.script("POST", path("refresh"), Reply::json(200, tokens(rotatedToken, QByteArray())));
    service.script("GET", path("me"), Reply::json(200, me()));
    service.script("GET", devicesPath, Reply::json(200, devices));
    harness->run([&] { return harness->account().restoreOnce(); });
    QCOMPARE(harness->account().phase(), Phase::signedIn);
    QCOMPARE(harness->account().identity()->user.id, "user-1");
    QCOMPARE(harness->identityEvents, QStringList{QStringLiteral("restored")});
    QCOMPARE(member(service.requests("POST", path("refresh")).first(), "refreshToken"),
             refreshToken);
    QCOMPARE(awaitTask(stored.read()), rotatedToken);

    // Signing out ends the family at the service and leaves nothing behind.
    service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    harness->run([&] { return harness->account().logout(); });
    QCOMPARE(harness->account().phase(), Phase::signedOut);
    QCOMPARE(member(service.requests("POST", path("logout")).first(), "refreshToken"),
             rotatedToken);
    QVERIFY(!harness->account().hasPendingCleanup());
    QCOMPARE(awaitTask(stored.read()), std::nullopt);
    QCOMPARE(awaitTask(stored.readPending()), std::nullopt);
    QVERIFY(service.requests("POST", path("cancel")).isEmpty());

    // And the next launch finds nothing to restore.
    harness->start();
    harness->run([&] { return harness->account().restoreOnce(); });
    QCOMPARE(harness->account().phase(), Phase::signedOut);
    QVERIFY(!harness->account().hasStoredSession());
}

void AccountSignInKeyringTest::wrongStateThenExpiry()
{
    FakeTarvexService service;
    const auto harness = computer(service);
    service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
    service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    harness->login();
    const QString callback = service.signInCallback(harness->configuration.redirectURI());
    QString forged = callback;
    forged.replace(QStringLiteral("state="), QStringLiteral("state=x"));
    forged.chop(1);

    QVERIFY(!harness->account().handleCallback(forged));
    QCOMPARE(harness->account().phase(), Phase::waiting);
    harness->clock.advance(600);
    QCOMPARE(harness->account().phase(), Phase::expired);
    QVERIFY(!harness->account().handleCallback(callback));

    QVERIFY(harness->requestsArrive("POST", path("cancel"), 1));
    QVERIFY(service.requests("POST", path("exchange")).isEmpty());
    QCOMPARE(awaitTask(keyring(*harness).read()), std::nullopt);
    QCOMPARE(awaitTask(keyring(*harness).readPending()), std::nullopt);
}

void AccountSignInKeyringTest::replacedAtTheDeviceLimit()
{
    FakeTarvexService service;
    const auto first = computer(service);
    const auto second = computer(service);
    signIn(*first);
    // Signing in on another computer beyond the account's limit replaces this one.
    const QString otherToken = QStringLiteral("0therRefreshToken0therRefreshToken012345678");
    signIn(*second, otherToken);
    if (QTest::currentTestFailed())
        return;

    service.script("GET", path("me"), Reply::json(403, failure("DEVICE_LIMIT_REPLACED")));
    service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    first->retry();

    QCOMPARE(first->account().phase(), Phase::revoked);
    QCOMPARE(first->account().noticeKey(),
             DesktopAuthFailure(QStringLiteral("DEVICE_LIMIT_REPLACED"), 403).messageKey());
    QVERIFY(!first->account().identity().has_value());
    QCOMPARE(awaitTask(keyring(*first).read()), std::nullopt);
    // No refresh is tried for a replaced device; its family is ended at the service.
    QVERIFY(service.requests("POST", path("refresh")).isEmpty());
    QCOMPARE(member(service.requests("POST", path("logout")).first(), "refreshToken"),
             refreshToken);
    // The computer that replaced it keeps its sign-in.
    QCOMPARE(second->account().phase(), Phase::signedIn);
    QCOMPARE(awaitTask(keyring(*second).read()), otherToken);
}

void AccountSignInKeyringTest::revokedDeviceFoundByTheRefresh()
{
    FakeTarvexService service;
    const auto harness = computer(service);
    signIn(*harness);
    if (QTest::currentTestFailed())
        return;
    harness->start();

    service.script("POST", path("refresh"), Reply::json(403, failure("DEVICE_REVOKED")));
    service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    harness->run([&] { return harness->account().restoreOnce(); });

    QCOMPARE(harness->account().phase(), Phase::revoked);
    QCOMPARE(harness->account().noticeKey(),
             DesktopAuthFailure(QStringLiteral("DEVICE_REVOKED"), 403).messageKey());
    QVERIFY(!harness->account().hasStoredSession());
    QVERIFY(!harness->account().identity().has_value());
    QCOMPARE(awaitTask(keyring(*harness).read()), std::nullopt);
    QCOMPARE(service.requests("POST", path("logout")).size(), 1);
    QVERIFY(service.requests("GET", path("me")).size() == 1); // the sign-in's own, not another
}

QTEST_GUILESS_MAIN(AccountSignInKeyringTest)
#include "tst_account_sign_in_keyring.moc"

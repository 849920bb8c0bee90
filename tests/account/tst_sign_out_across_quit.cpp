// ctest-labels: tls
#include "SignInHarness.h"
#include "support/FakeSecretBackend.h"

#include "support/async/AsyncScope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <thread>

using namespace tarvex;
using namespace tarvex::signInDocuments;

namespace {

using Phase = AccountController::Phase;
using Reply = FakeTarvexService::Reply;

enum class Quit { never, whileTheReadIsHeld, rightAfterTheRead };

QString member(const FakeTarvexService::Request &request, const char *name)
{
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String(name)).toString();
}

// The service's side of one refresh-token family: a refresh with one of its tokens rotates it,
// as long as no logout with one of them has ended the family.
struct Family
{
    QStringList tokens{refreshToken};
    bool loggedOut = false;
    int logouts = 0;

    std::optional<Reply> answer(const FakeTarvexService::Request &request)
    {
        const QString token = member(request, "refreshToken");
        if (request.path == path("refresh")) {
            if (loggedOut || !tokens.contains(token))
                return Reply::json(401, failure("AUTH_REQUIRED"));
            tokens.append(tokens.size() == 1
                              ? rotatedToken
                              : QStringLiteral("Sec0ndRotationSec0ndRotationSec0ndRotation1"));
            return Reply::json(200, signInDocuments::tokens(tokens.last(), QByteArray()));
        }
        if (request.path == path("logout")) {
            if (!tokens.contains(token))
                return Reply::json(401, failure("AUTH_REQUIRED"));
            loggedOut = true;
            ++logouts;
            return Reply::json(200, statusReply("revoked"));
        }
        if (request.path == path("me"))
            return Reply::json(200, me());
        if (request.path == devicesPath)
            return Reply::json(200, devices);
        return std::nullopt;
    }
};

// One run of the application's account: the real controller, its sign-in client over TLS, and the
// real token store on a thread of its own over a keyring that outlives every launch. The jobs the
// application starts on the account run in a scope of the launch.
struct Launch
{
    Launch(FakeTarvexService &service, std::shared_ptr<FakeSecretBackend> keyring)
        : transport(clock, {service.origin()},
                    TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(service.origin(), {service.origin()})),
          account(std::make_unique<AccountController>(
              configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
              std::make_shared<SecretServiceTokenStore>(
                  configuration.secretService(),
                  SecretServiceTokenStore::currentDeviceRefreshAccount(), std::move(keyring)),
              std::nullopt, [](const QUrl &) { return OpenedLinks::answer(true); },
              WallClock([this] {
                  return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate)
                      .addMSecs(qint64(clock.now() * 1000));
              }),
              clock))
    { }
    ~Launch() { quit(); }

    // Runs an operation of the account to its end on the real sockets.
    template <class Operation>
    void run(Operation operation)
    {
        jobResult(finished(jobs->spawn(std::move(operation))));
    }
    // The event loop has ended: no job of the application runs again, and its objects go. The
    // store carries out what it was handed before its thread ends.
    void quit()
    {
        jobs.reset();
        account.reset();
    }

    ManualClock clock;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    std::unique_ptr<AccountController> account;
    std::optional<AsyncScope> jobs{std::in_place, mainExecutor()};
};

} // namespace

Q_DECLARE_METATYPE(Quit)

// A sign-out holds whenever the application quits after it: while the keyring keeps the
// sign-out's first read waiting, as its unlock prompt would, or right after it answered. The next
// launch over the same keyring finds no sign-in, and the family is logged out at the service.
class SignOutAcrossQuitTest : public QObject
{
    Q_OBJECT
private slots:
    void signOutHoldsAcrossAQuit_data();
    void signOutHoldsAcrossAQuit();
    void rememberedLogoutIsSentUntilTheServiceAnswers_data();
    void rememberedLogoutIsSentUntilTheServiceAnswers();
};

void SignOutAcrossQuitTest::signOutHoldsAcrossAQuit_data()
{
    QTest::addColumn<Quit>("quit");
    QTest::newRow("application keeps running") << Quit::never;
    QTest::newRow("quit while the prompt is open") << Quit::whileTheReadIsHeld;
    QTest::newRow("quit right after the read returns") << Quit::rightAfterTheRead;
}

void SignOutAcrossQuitTest::signOutHoldsAcrossAQuit()
{
    QFETCH(Quit, quit);
    FakeTarvexService service;
    Family family;
    service.serve(
        [&family](const FakeTarvexService::Request &request) { return family.answer(request); });
    const auto keyring = std::make_shared<FakeSecretBackend>();
    std::optional<Launch> launch(std::in_place, service, keyring);
    const QString secretService = launch->configuration.secretService();
    keyring->items.insert({secretService, SecretServiceTokenStore::currentDeviceRefreshAccount()},
                          refreshToken.toUtf8());

    // The stored sign-in comes back at launch, its token rotated.
    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(launch->account->phase(), Phase::signedIn);
    QCOMPARE(family.tokens.size(), 2);

    keyring->holdNextReadMs = 300;
    const int readsBefore = keyring->readsBegun;
    const JobHandle<void> signingOut =
        launch->jobs->spawn([&] { return launch->account->logout(); });
    QVERIFY(waitUntil([&] { return keyring->readsBegun > readsBefore; }));
    switch (quit) {
    case Quit::never:
        jobResult(finished(signingOut));
        QCOMPARE(launch->account->phase(), Phase::signedOut);
        break;
    case Quit::whileTheReadIsHeld:
        break;
    case Quit::rightAfterTheRead: {
        // The main thread takes no event in between: the read's answer never reaches it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (keyring->readsAnswered <= readsBefore && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE_GT(keyring->readsAnswered.load(), readsBefore);
        break;
    }
    }
    launch.reset();

    // The next launch: nothing to restore, and the family's logout sent before anything else.
    launch.emplace(service, keyring);
    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(launch->account->phase(), Phase::signedOut);
    QVERIFY(!launch->account->hasStoredSession());
    QVERIFY(!launch->account->hasPendingCleanup());
    QCOMPARE(launch->account->cleanupNoticeKey(), std::nullopt);
    QStringList stored;
    for (const FakeSecretBackend::Key &key : keyring->items.keys()) {
        if (key.first == secretService &&
            key.second != SecretServiceTokenStore::installationSecretAccount())
            stored.append(key.second);
    }
    QCOMPARE(stored, QStringList());
    QVERIFY(family.loggedOut);
    QCOMPARE(family.logouts, 1);
    QCOMPARE(service.requests("POST", path("refresh")).size(), 1);
}

void SignOutAcrossQuitTest::rememberedLogoutIsSentUntilTheServiceAnswers_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stillOwed");

    QTest::newRow("logged out") << true << 200 << false;
    // The family expired meanwhile, or was ended on the website: asking again is no use.
    QTest::newRow("family already ended") << true << 401 << false;
    QTest::newRow("service unreachable") << false << 200 << true;
}

void SignOutAcrossQuitTest::rememberedLogoutIsSentUntilTheServiceAnswers()
{
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(bool, stillOwed);
    FakeTarvexService service;
    service.script("POST", path("logout"),
                   status == 200 ? Reply::json(200, statusReply("revoked"))
                                 : Reply::json(status, failure("AUTH_REQUIRED")));
    const auto keyring = std::make_shared<FakeSecretBackend>();
    std::optional<Launch> launch(std::in_place, service, keyring);
    const FakeSecretBackend::Key owed{launch->configuration.secretService(),
                                      SecretServiceTokenStore::pendingLogoutAccount()};
    // An earlier launch quit before the service answered its sign-out's logout.
    keyring->items.insert(owed, refreshToken.toUtf8());
    service.setRefusing(!reachable);

    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(launch->account->phase(), Phase::signedOut);
    QCOMPARE(service.requests("POST", path("logout")).size(), reachable ? 1 : 0);
    QCOMPARE(keyring->items.contains(owed), stillOwed);
    QCOMPARE(launch->account->hasPendingCleanup(), status != 200 || !reachable);

    // The next launch sends what is still owed, and nothing else.
    launch.reset();
    service.setRefusing(false);
    launch.emplace(service, keyring);
    launch->run([&] { return launch->account->restoreOnce(); });
    const auto loggedOut = service.requests("POST", path("logout"));
    QCOMPARE(loggedOut.size(), 1);
    QCOMPARE(member(loggedOut.first(), "refreshToken"), refreshToken);
    QVERIFY(!keyring->items.contains(owed));
    QVERIFY(!launch->account->hasPendingCleanup());
}

QTEST_GUILESS_MAIN(SignOutAcrossQuitTest)
#include "tst_sign_out_across_quit.moc"

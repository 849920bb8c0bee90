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
// How the service meets the logout of a family that an earlier launch still owes.
enum class Meets { answering, refusingConnections, neverAnswering };

const QString unconfirmedNotice =
    QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");
const QString earlierToken = QStringLiteral("Ear1ierFamilyEar1ierFamilyEar1ierFamily-_12");
const QString otherEarlierToken = QStringLiteral("An0therFamilyAn0therFamilyAn0therFamily_-45");

QString member(const FakeTarvexService::Request &request, const char *name)
{
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String(name)).toString();
}

// The tokens whose logout the service was asked for, in the order asked.
QStringList loggedOutTokens(const FakeTarvexService &service)
{
    QStringList tokens;
    for (const FakeTarvexService::Request &request : service.requests("POST", path("logout")))
        tokens.append(member(request, "refreshToken"));
    return tokens;
}

// The logouts the keyring holds as owed, one a line, as stored.
QByteArray owedItem(const FakeSecretBackend &keyring, const QString &secretService)
{
    return keyring.items.value({secretService, SecretServiceTokenStore::pendingLogoutAccount()});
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
Q_DECLARE_METATYPE(Meets)
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

// A sign-out holds whenever the application quits after it: while the keyring keeps the
// sign-out's first read waiting, as its unlock prompt would, or right after it answered. The next
// launch over the same keyring finds no sign-in, and the family is logged out at the service.
class SignOutAcrossQuitTest : public QObject
{
    Q_OBJECT
private slots:
    void signOutHoldsAcrossAQuit_data();
    void signOutHoldsAcrossAQuit();
    void owedLogoutEndsWithTheServicesLastWord_data();
    void owedLogoutEndsWithTheServicesLastWord();
    void onlyTheNewestLogoutsStayOwed();
    void unreadableLinesOfTheOwedListArePassedOver();
};

void SignOutAcrossQuitTest::signOutHoldsAcrossAQuit_data()
{
    QTest::addColumn<Quit>("quit");
    // The list of logouts owed that the keyring holds when the user signs out.
    QTest::addColumn<QByteArray>("owedBefore");

    const QList<std::pair<const char *, Quit>> quits{
        {"application keeps running", Quit::never},
        {"quit while the prompt is open", Quit::whileTheReadIsHeld},
        {"quit right after the read returns", Quit::rightAfterTheRead},
    };
    for (const auto &[name, quit] : quits) {
        QTest::addRow("%s, nothing owed", name) << quit << QByteArray();
        // An earlier family's logout beside a stray CR LF line; that family has expired since.
        QTest::addRow("%s, beside an unreadable line", name)
            << quit << earlierToken.toUtf8() + "\n\r\n";
    }
}

void SignOutAcrossQuitTest::signOutHoldsAcrossAQuit()
{
    QFETCH(Quit, quit);
    QFETCH(QByteArray, owedBefore);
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
    if (!owedBefore.isEmpty())
        keyring->items.insert({secretService, SecretServiceTokenStore::pendingLogoutAccount()},
                              owedBefore);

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
    QCOMPARE(loggedOutTokens(service).count(earlierToken), owedBefore.isEmpty() ? 0 : 1);
    QCOMPARE(service.requests("POST", path("refresh")).size(), 1);
}

void SignOutAcrossQuitTest::owedLogoutEndsWithTheServicesLastWord_data()
{
    QTest::addColumn<Meets>("meets");
    QTest::addColumn<Reply>("answer");
    // Whether the logout is still owed after the first launch, with the clean-up notice shown
    // there, and sent again at the second.
    QTest::addColumn<bool>("stillOwed");
    // The logout requests that reach the service at the first launch.
    QTest::addColumn<int>("sent");

    const auto answered = [](const char *name, const Reply &answer, bool stillOwed) {
        QTest::newRow(name) << Meets::answering << answer << stillOwed << 1;
    };
    answered("200 revoked", Reply::json(200, statusReply("revoked")), false);
    answered("204 without a body", Reply::typed(204, QByteArray(), QByteArray()), false);
    // The family expired meanwhile, or was ended on the website.
    answered("401", Reply::json(401, failure("AUTH_REQUIRED")), false);
    answered("404", Reply::json(404, failure("NOT_FOUND")), false);
    answered("400", Reply::json(400, failure("INVALID_REQUEST")), false);
    answered("403", Reply::json(403, failure("FORBIDDEN")), false);
    answered("410", Reply::json(410, failure("GONE")), false);
    answered("200 with another status", Reply::json(200, statusReply("active")), false);
    answered("408", Reply::json(408, failure("REQUEST_TIMEOUT")), true);
    answered("429", Reply::json(429, failure("AUTH_RATE_LIMITED")), true);
    answered("500", Reply::json(500, failure("INTERNAL_ERROR")), true);
    answered("502 page of a proxy",
             Reply::typed(502, "text/html", "<html><body>Bad Gateway</body></html>"), true);
    answered("503 without a code", Reply::json(503, "{}"), true);
    // Qt sends a request again, once, when its connection closes before any answer.
    QTest::newRow("connection closed without an answer")
        << Meets::answering << Reply::close() << true << 2;
    QTest::newRow("no connection") << Meets::refusingConnections << Reply() << true << 0;
    QTest::newRow("no answer in time") << Meets::neverAnswering << Reply::hold() << true << 1;
}

void SignOutAcrossQuitTest::owedLogoutEndsWithTheServicesLastWord()
{
    QFETCH(Meets, meets);
    QFETCH(Reply, answer);
    QFETCH(bool, stillOwed);
    QFETCH(int, sent);
    FakeTarvexService service;
    const auto keyring = std::make_shared<FakeSecretBackend>();
    std::optional<Launch> launch(std::in_place, service, keyring);
    const QString secretService = launch->configuration.secretService();
    // An earlier launch quit before the service answered its sign-out's logout.
    keyring->items.insert({secretService, SecretServiceTokenStore::pendingLogoutAccount()},
                          refreshToken.toUtf8());
    if (meets == Meets::refusingConnections)
        service.setRefusing(true);
    else
        service.script("POST", path("logout"), QList<Reply>(sent, answer));

    const JobHandle<void> restoring =
        launch->jobs->spawn([&] { return launch->account->restoreOnce(); });
    if (meets == Meets::neverAnswering) {
        QVERIFY(waitUntil([&] { return service.held().size() == 1; }));
        launch->clock.advance(HttpsTransport::exchangeTimeout);
    }
    jobResult(finished(restoring));
    QCOMPARE(loggedOutTokens(service), QStringList(sent, refreshToken));
    QCOMPARE(owedItem(*keyring, secretService), stillOwed ? refreshToken.toUtf8() : QByteArray());
    QCOMPARE(launch->account->hasPendingCleanup(), stillOwed);
    QCOMPARE(launch->account->cleanupNoticeKey(),
             stillOwed ? std::optional(unconfirmedNotice) : std::nullopt);
    QCOMPARE(launch->account->noticeKey(), std::nullopt);
    QCOMPARE(launch->account->phase(), Phase::signedOut);
    QVERIFY(!launch->account->hasStoredSession());
    QVERIFY(service.requests("POST", path("refresh")).isEmpty());

    // The next launch sends only what is still owed; the service confirms it this time.
    launch.reset();
    service.setRefusing(false);
    const qsizetype sentBefore = loggedOutTokens(service).size();
    service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    launch.emplace(service, keyring);
    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(loggedOutTokens(service).mid(sentBefore),
             stillOwed ? QStringList{refreshToken} : QStringList());
    QVERIFY(
        !keyring->items.contains({secretService, SecretServiceTokenStore::pendingLogoutAccount()}));
    QVERIFY(!launch->account->hasPendingCleanup());
    QCOMPARE(launch->account->cleanupNoticeKey(), std::nullopt);
    QCOMPARE(launch->account->noticeKey(), std::nullopt);
    QCOMPARE(launch->account->phase(), Phase::signedOut);
}

// Sign-outs whose logouts never reach the service leave a bounded list: the newest sixteen,
// which the next launch that reaches the service sends in the order of the sign-outs.
void SignOutAcrossQuitTest::onlyTheNewestLogoutsStayOwed()
{
    FakeTarvexService service;
    service.setRefusing(true);
    const auto keyring = std::make_shared<FakeSecretBackend>();
    std::optional<Launch> launch(std::in_place, service, keyring);
    const QString secretService = launch->configuration.secretService();
    QStringList families;
    for (int i = 0; i < 20; ++i) {
        families.append(
            QStringLiteral("Family%1").arg(i, 2, 10, QLatin1Char('0')).leftJustified(43, u'x'));
        keyring->items.insert(
            {secretService, SecretServiceTokenStore::currentDeviceRefreshAccount()},
            families.last().toUtf8());
        launch->run([&] { return launch->account->logout(); });
        QCOMPARE(launch->account->phase(), Phase::signedOut);
        QCOMPARE(launch->account->cleanupNoticeKey(), std::optional(unconfirmedNotice));
    }
    QCOMPARE(owedItem(*keyring, secretService), families.mid(4).join(u'\n').toUtf8());
    QVERIFY(service.requests().isEmpty());

    launch.reset();
    service.setRefusing(false);
    service.serve([](const FakeTarvexService::Request &request) -> std::optional<Reply> {
        if (request.path == path("logout"))
            return Reply::json(200, statusReply("revoked"));
        return std::nullopt;
    });
    launch.emplace(service, keyring);
    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(loggedOutTokens(service), families.mid(4));
    QVERIFY(
        !keyring->items.contains({secretService, SecretServiceTokenStore::pendingLogoutAccount()}));
    QVERIFY(!launch->account->hasPendingCleanup());
    QCOMPARE(launch->account->cleanupNoticeKey(), std::nullopt);
    QCOMPARE(launch->account->phase(), Phase::signedOut);
}

// A damaged line in the list hides none of the logouts owed beside it, and is gone from the
// keyring once the list was read.
void SignOutAcrossQuitTest::unreadableLinesOfTheOwedListArePassedOver()
{
    FakeTarvexService service;
    // Neither logout is confirmed, so both stay owed, as the keyring shows.
    service.script("POST", path("logout"),
                   {Reply::json(503, failure("AUTH_UNAVAILABLE")),
                    Reply::json(503, failure("AUTH_UNAVAILABLE"))});
    const auto keyring = std::make_shared<FakeSecretBackend>();
    std::optional<Launch> launch(std::in_place, service, keyring);
    const QString secretService = launch->configuration.secretService();
    keyring->items.insert({secretService, SecretServiceTokenStore::pendingLogoutAccount()},
                          earlierToken.toUtf8() + "\n\r\n\xff\xfe\nnot a token\n" +
                              otherEarlierToken.toUtf8() + "\n");

    launch->run([&] { return launch->account->restoreOnce(); });
    QCOMPARE(loggedOutTokens(service), QStringList({earlierToken, otherEarlierToken}));
    QCOMPARE(owedItem(*keyring, secretService),
             earlierToken.toUtf8() + '\n' + otherEarlierToken.toUtf8());
    QVERIFY(launch->account->hasPendingCleanup());
    QCOMPARE(launch->account->cleanupNoticeKey(), std::optional(unconfirmedNotice));
    QCOMPARE(launch->account->phase(), Phase::signedOut);
}

QTEST_GUILESS_MAIN(SignOutAcrossQuitTest)
#include "tst_sign_out_across_quit.moc"

// ctest-labels: keyring
// libsecret pulls in GIO, whose headers use "signals" as a name; they come before any Qt header.
#include <libsecret/secret.h>

#include "support/JobResult.h"

#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/RetiredSession.h"
#include "account/SecretServiceBackend.h"
#include "account/SecretServiceTokenStore.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <atomic>

#include <dlfcn.h>

using namespace tarvex;

// The token store on the Secret Service that the test services start (an unlocked GNOME
// Keyring on a private session bus). Each run uses a service name of its own and removes its
// items at the end.
class SecretServiceTokenStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refreshTokenIsWrittenAndReadBack();
    void writingTwiceKeepsOneItem();
    void refusedWriteLeavesTheStoredToken_data();
    void refusedWriteLeavesTheStoredToken();
    void refusedDeletionLeavesTheItem_data();
    void refusedDeletionLeavesTheItem();
    void signOutOverADamagedOwedListRemembersItsLogout();
    void deletingWhatIsNotThereSucceeds();
    void pendingReplyRoundTrip();
    void pendingItemSizeLimit_data();
    void pendingItemSizeLimit();
    void installationSecretOutlivesSignOut();

private:
    // How many items of this run's service the Secret Service holds for `account`, counted by
    // the command-line client rather than by the code under test.
    int itemCount(const QString &account) const;

    QString m_service;
    std::shared_ptr<SecretServiceBackend> m_backend;
    std::optional<SecretServiceTokenStore> m_store;
};

namespace {

// Makes the Secret Service's store call answer FALSE without an error, as libsecret does when it
// stored nothing and has nothing to say why.
std::atomic<bool> storeAnswersFalse{false};
// The same for the item's delete call.
std::atomic<bool> deleteAnswersFalse{false};

} // namespace

// Stands in for libsecret's store call in this program, and hands every call on to it unless the
// test asks for the empty FALSE.
extern "C" gboolean secret_service_store_sync(SecretService *service, const SecretSchema *schema,
                                              GHashTable *attributes, const gchar *collection,
                                              const gchar *label, SecretValue *value,
                                              GCancellable *cancellable, GError **error)
{
    if (storeAnswersFalse)
        return FALSE;
    using Store = gboolean (*)(SecretService *, const SecretSchema *, GHashTable *, const gchar *,
                               const gchar *, SecretValue *, GCancellable *, GError **);
    static const auto libsecret =
        reinterpret_cast<Store>(dlsym(RTLD_NEXT, "secret_service_store_sync"));
    return libsecret(service, schema, attributes, collection, label, value, cancellable, error);
}

// Stands in for libsecret's delete call in the same way.
extern "C" gboolean secret_item_delete_sync(SecretItem *self, GCancellable *cancellable,
                                            GError **error)
{
    if (deleteAnswersFalse)
        return FALSE;
    using Delete = gboolean (*)(SecretItem *, GCancellable *, GError **);
    static const auto libsecret =
        reinterpret_cast<Delete>(dlsym(RTLD_NEXT, "secret_item_delete_sync"));
    return libsecret(self, cancellable, error);
}

namespace {

const QString tokenA = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString tokenB = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
const QString tokenC = QStringLiteral("Th1rdFamilyTh1rdFamilyTh1rdFamilyTh1rdFam-_");

DesktopTokenResult reply()
{
    return DesktopTokenResult{tokenA,
                              tokenB,
                              QStringLiteral("2030-01-01T00:15:00Z"),
                              QStringLiteral("2030-02-01T00:00:00Z"),
                              QStringLiteral("session_1"),
                              std::nullopt,
                              std::nullopt};
}

} // namespace

void SecretServiceTokenStoreTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QFAIL("no session bus: run under scripts/ci-services (scripts/test does)");
}

void SecretServiceTokenStoreTest::init()
{
    m_service = QStringLiteral("app.tarvex.desktop.desktop-auth.test-") +
                QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_backend = std::make_shared<SecretServiceBackend>();
    m_store.emplace(m_service, SecretServiceTokenStore::currentDeviceRefreshAccount(), m_backend);
}

void SecretServiceTokenStoreTest::cleanup()
{
    for (const QString &account : {SecretServiceTokenStore::currentDeviceRefreshAccount(),
                                   SecretServiceTokenStore::pendingActivationAccount(),
                                   SecretServiceTokenStore::installationSecretAccount(),
                                   SecretServiceTokenStore::pendingLogoutAccount()})
        m_backend->remove(m_service, account);
}

int SecretServiceTokenStoreTest::itemCount(const QString &account) const
{
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                  m_service, QStringLiteral("account"), account});
    if (!search.waitForFinished(30000))
        return -1;
    // One "[/org/freedesktop/secrets/...]" header per item on standard output; the secrets
    // themselves go to standard output as "secret = ..." lines and are never printed here.
    int count = 0;
    for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
        if (line.startsWith('['))
            ++count;
    }
    return count;
}

void SecretServiceTokenStoreTest::refreshTokenIsWrittenAndReadBack()
{
    QVERIFY(!awaitTask(m_store->read()));
    awaitTask(m_store->write(tokenA));
    QVERIFY(awaitTask(m_store->read()) == tokenA);
    // A second store over the same service sees the same item: it lives in the keyring.
    SecretServiceTokenStore again(m_service);
    QVERIFY(awaitTask(again.read()) == tokenA);
}

void SecretServiceTokenStoreTest::writingTwiceKeepsOneItem()
{
    awaitTask(m_store->write(tokenA));
    awaitTask(m_store->write(tokenB));
    QVERIFY(awaitTask(m_store->read()) == tokenB);
    QCOMPARE(itemCount(SecretServiceTokenStore::currentDeviceRefreshAccount()), 1);
}

void SecretServiceTokenStoreTest::refusedWriteLeavesTheStoredToken_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("answersFalse");
    QTest::newRow("a value with \"/\"") << tokenB.left(42) + QLatin1Char('/') << false;
    // A prompt that ended without storing, for one.
    QTest::newRow("store answers FALSE without an error") << tokenB << true;
}

void SecretServiceTokenStoreTest::refusedWriteLeavesTheStoredToken()
{
    QFETCH(QString, value);
    QFETCH(bool, answersFalse);
    awaitTask(m_store->write(tokenA));
    storeAnswersFalse = answersFalse;
    const auto answerAgain = qScopeGuard([] { storeAnswersFalse = false; });
    try {
        awaitTask(m_store->write(value));
        QFAIL("the write was reported as done");
    } catch (const DesktopAuthFailure &failure) {
        QCOMPARE(failure.value(), DesktopAuthFailure::keychainWrite);
    }
    storeAnswersFalse = false;
    QVERIFY(awaitTask(m_store->read()) == tokenA);
}

void SecretServiceTokenStoreTest::refusedDeletionLeavesTheItem_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("refresh token") << SecretServiceTokenStore::currentDeviceRefreshAccount();
    QTest::newRow("pending reply") << SecretServiceTokenStore::pendingActivationAccount();
}

void SecretServiceTokenStoreTest::refusedDeletionLeavesTheItem()
{
    QFETCH(QString, account);
    awaitTask(m_store->write(tokenA));
    awaitTask(m_store->writePending(reply()));
    const bool pending = account == SecretServiceTokenStore::pendingActivationAccount();
    deleteAnswersFalse = true;
    const auto answerAgain = qScopeGuard([] { deleteAnswersFalse = false; });
    try {
        awaitTask(pending ? m_store->deletePending() : m_store->remove());
        QFAIL("the deletion was reported as done");
    } catch (const DesktopAuthFailure &failure) {
        QCOMPARE(failure.value(), DesktopAuthFailure::keychainDelete);
    }
    // A sign-out is told that the stored session stays.
    const RetiredSession retired = awaitTask(m_store->retire());
    QVERIFY(!retired.cleared);
    deleteAnswersFalse = false;
    QCOMPARE(itemCount(account), 1);
    QVERIFY(awaitTask(m_store->read()) == tokenA);
    QVERIFY(awaitTask(m_store->readPending()) == reply());
}

void SecretServiceTokenStoreTest::signOutOverADamagedOwedListRemembersItsLogout()
{
    // Two logouts owed around a stray CR LF line and a line that is not UTF-8.
    m_backend->write(m_service, SecretServiceTokenStore::pendingLogoutAccount(),
                     tokenA.toUtf8() + "\n\r\n\xff\xfe\n" + tokenB.toUtf8());
    awaitTask(m_store->write(tokenC));

    const RetiredSession retired = awaitTask(m_store->retire());
    QCOMPARE(retired.refreshToken, std::optional(tokenC));
    QVERIFY(retired.logoutRemembered);
    QVERIFY(retired.cleared);
    QCOMPARE(awaitTask(m_store->rememberedLogouts()), QStringList({tokenA, tokenB, tokenC}));
    QCOMPARE(m_backend->read(m_service, SecretServiceTokenStore::pendingLogoutAccount()),
             std::optional((QStringList{tokenA, tokenB, tokenC}.join(u'\n')).toUtf8()));
    QCOMPARE(itemCount(SecretServiceTokenStore::pendingLogoutAccount()), 1);
    QVERIFY(!awaitTask(m_store->read()));
}

void SecretServiceTokenStoreTest::deletingWhatIsNotThereSucceeds()
{
    awaitTask(m_store->remove());
    awaitTask(m_store->deletePending());
    awaitTask(m_store->write(tokenA));
    awaitTask(m_store->remove());
    QVERIFY(!awaitTask(m_store->read()));
    awaitTask(m_store->remove());
    QCOMPARE(itemCount(SecretServiceTokenStore::currentDeviceRefreshAccount()), 0);
}

void SecretServiceTokenStoreTest::pendingReplyRoundTrip()
{
    QVERIFY(!awaitTask(m_store->readPending()));
    awaitTask(m_store->writePending(reply()));
    const std::optional<DesktopTokenResult> stored = awaitTask(m_store->readPending());
    QVERIFY(stored == reply());
    QVERIFY(!stored->activationRequired);
    awaitTask(m_store->deletePending());
    QVERIFY(!awaitTask(m_store->readPending()));
}

void SecretServiceTokenStoreTest::pendingItemSizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("readable");
    QTest::newRow("4096 bytes") << 4096 << true;
    QTest::newRow("4097 bytes") << 4097 << false;
}

void SecretServiceTokenStoreTest::pendingItemSizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, readable);
    // Valid JSON of exactly `size` bytes: the reply, then spaces before the closing brace.
    QByteArray document = DesktopAuthDocument::write(reply());
    document.chop(1);
    document += QByteArray(size - document.size() - 1, ' ') + '}';
    QCOMPARE(document.size(), size);
    m_backend->write(m_service, SecretServiceTokenStore::pendingActivationAccount(), document);
    try {
        const std::optional<DesktopTokenResult> stored = awaitTask(m_store->readPending());
        QVERIFY(readable);
        QVERIFY(stored == reply());
    } catch (const DesktopAuthFailure &failure) {
        QVERIFY(!readable);
        QCOMPARE(failure.value(), DesktopAuthFailure::keychainRead);
    }
}

void SecretServiceTokenStoreTest::installationSecretOutlivesSignOut()
{
    const QString secret = awaitTask(m_store->installationSecret());
    QVERIFY(DesktopAuthValue::isSecret(secret));
    QVERIFY(awaitTask(m_store->installationSecret()) == secret);
    awaitTask(m_store->write(tokenA));
    awaitTask(m_store->writePending(reply()));
    awaitTask(m_store->remove());
    awaitTask(m_store->deletePending());
    QVERIFY(awaitTask(SecretServiceTokenStore(m_service).installationSecret()) == secret);
    QCOMPARE(itemCount(SecretServiceTokenStore::installationSecretAccount()), 1);
}

QTEST_GUILESS_MAIN(SecretServiceTokenStoreTest)
#include "tst_secret_service_token_store.moc"

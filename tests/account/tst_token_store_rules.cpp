/*
 * Exercises the token store over a fake secret backend, reaching in from both sides: values go in
 * through the store's operations or straight into the backend's item map, and results are read
 * back the other way. The backend's flags make reads, writes or removals fail, or writes vanish,
 * and its write counter shows whether the store touched it. Most tests use the store and backend
 * that init() builds anew; the ordering test builds its own store over a backend whose reads block
 * until answered. Store operations return tasks, which awaitTask runs to their end, and failureOf
 * turns a thrown DesktopAuthFailure into a comparable case.
 */
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/SecretServiceTokenStore.h"
#include "support/EventWait.h"
#include "support/FakeSecretBackend.h"
#include "support/JobResult.h"
#include "support/async/MainExecutor.h"

#include <QTest>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::DesktopAuthFailure::Case)

// The store's rules over a secret store that fails on demand; the real Secret Service is in
// tst_secret_service_token_store.
class TokenStoreRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readChecksTheStoredForm_data();
    void readChecksTheStoredForm();
    void writeRefusesAValueOfTheWrongForm();
    void itemsUseTheirOwnAccounts();
    void unusableStoreGivesEachOperationsFailure_data();
    void unusableStoreGivesEachOperationsFailure();
    void writesThatDoNotStickAreFailures();
    void installationSecretIsMadeOnce();
    void storedPendingReplyOfTheWrongFormIsAReadFailure_data();
    void storedPendingReplyOfTheWrongFormIsAReadFailure();
    void callsWaitAwayFromTheCallerInTheOrderMade();
    void retirementEndsTheStoredSessionInOneOperation_data();
    void retirementEndsTheStoredSessionInOneOperation();
    void owedListIsReadLineByLine_data();
    void owedListIsReadLineByLine();

private:
    // Shared with the store, so a test can plant items, set failure flags and read counters while
    // the store is using the backend.
    std::shared_ptr<FakeSecretBackend> m_backend;
    std::optional<SecretServiceTokenStore> m_store;
};

namespace {

const QString service = QStringLiteral("app.tarvex.desktop.desktop-auth.test");
// Both tokens are 43 characters of letters, digits, minus and underscore, the form the store
// accepts. Tests derive malformed values from them, so a replacement has to keep that length and
// alphabet.
const QString tokenA = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString tokenB = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

FakeSecretBackend::Key refreshKey()
{
    return {service, SecretServiceTokenStore::currentDeviceRefreshAccount()};
}
FakeSecretBackend::Key pendingKey()
{
    return {service, SecretServiceTokenStore::pendingActivationAccount()};
}
FakeSecretBackend::Key installationKey()
{
    return {service, SecretServiceTokenStore::installationSecretAccount()};
}
FakeSecretBackend::Key logoutKey()
{
    return {service, SecretServiceTokenStore::pendingLogoutAccount()};
}

// Gives equal values at each call, which lets tests compare a reply read back from the store with
// a fresh one.
DesktopTokenResult pendingReply()
{
    return DesktopTokenResult{tokenA,
                              tokenB,
                              QStringLiteral("2030-01-01T00:15:00Z"),
                              QStringLiteral("2030-02-01T00:00:00Z"),
                              QStringLiteral("session_1"),
                              true,
                              QStringLiteral("2030-01-01T00:10:00Z")};
}

// Runs `operation` and gives the case it failed with, or none.
std::optional<DesktopAuthFailure::Case> failureOf(const std::function<void()> &operation)
{
    // Other exception types pass through and fail the test. An operation that succeeds gives no
    // case, which differs from every expected one, so a missing failure cannot go unnoticed.
    try {
        operation();
    } catch (const DesktopAuthFailure &failure) {
        return failure.value();
    }
    return std::nullopt;
}

// A secret store whose reads wait until the test lets them go, as a Secret Service does while its
// unlock prompt is open; it notes every call it gets. Its calls come from the token store's
// thread.
class PromptingBackend final : public FakeSecretBackend
{
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        // The lock is held from noting the call to the end of the base class's read, except while
        // waiting. Since the call is noted and m_prompting set under one lock, a test that sees
        // prompting() as true also finds the read in calls().
        std::unique_lock lock(m_mutex);
        m_calls << QStringLiteral("read");
        m_prompting = true;
        // Waiting releases the mutex, without which answer() could not get in to end the wait. The
        // predicate covers spurious wake-ups and an answer given before the read began.
        m_answered.wait(lock, [this] { return m_answer; });
        m_prompting = false;
        return FakeSecretBackend::read(service, account);
    }
    void write(const QString &service, const QString &account, const QByteArray &secret) override
    {
        const std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("write");
        FakeSecretBackend::write(service, account, secret);
    }
    void remove(const QString &service, const QString &account) override
    {
        const std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("remove");
        FakeSecretBackend::remove(service, account);
    }

    QStringList calls() const
    {
        // The list is copied under the lock, because the store's thread may be appending to it
        // while the test compares.
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool prompting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_prompting;
    }
    void answer()
    {
        const std::lock_guard lock(m_mutex);
        // Stays true from here on, so reads after the first answer do not wait.
        m_answer = true;
        m_answered.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    QStringList m_calls;
    bool m_prompting = false;
    bool m_answer = false;
};

} // namespace

// QTest calls this before each test function and again before each data row, so no item, flag or
// write count carries over.
void TokenStoreRulesTest::init()
{
    m_backend = std::make_shared<FakeSecretBackend>();
    // emplace destroys the previous row's store before it builds the new one. An executor is
    // passed here; callsWaitAwayFromTheCallerInTheOrderMade leaves it out to have the store work
    // on a thread of its own.
    m_store.emplace(service, SecretServiceTokenStore::currentDeviceRefreshAccount(), m_backend,
                    mainExecutor());
}

void TokenStoreRulesTest::readChecksTheStoredForm_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readable");

    QTest::newRow("secret value") << tokenA.toLatin1() << true;
    // This row and the next sit one character either side of the accepted 43.
    QTest::newRow("42 characters") << tokenA.left(42).toLatin1() << false;
    QTest::newRow("44 characters") << (tokenA + QLatin1Char('x')).toLatin1() << false;
    // 42 good characters and one bad one make 43, so the length is right and the alphabet alone
    // decides. Plus and padding belong to ordinary base64, not to its unpadded URL-safe form.
    QTest::newRow("plus") << (tokenA.left(42) + QLatin1Char('+')).toLatin1() << false;
    QTest::newRow("padding") << (tokenA.left(42) + QLatin1Char('=')).toLatin1() << false;
    // Would be readable if the store trimmed what it reads; the form is checked on the value
    // exactly as stored.
    QTest::newRow("trailing newline") << (tokenA + QLatin1Char('\n')).toLatin1() << false;
    QTest::newRow("not UTF-8") << tokenA.left(42).toLatin1() + char(0xff) << false;
    // The item exists with an empty value, which is a damaged item and not the same as having no
    // item.
    QTest::newRow("empty") << QByteArray() << false;
}

void TokenStoreRulesTest::readChecksTheStoredForm()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, readable);
    // No item at all gives no token and no failure. The row's value is planted after this,
    // directly in the backend, since write() would refuse the malformed ones.
    QCOMPARE(awaitTask(m_store->read()), std::nullopt);
    m_backend->items.insert(refreshKey(), stored);
    if (readable) {
        QVERIFY(awaitTask(m_store->read()) == tokenA);
    } else {
        // Never "no token": a damaged item must not look like a signed-out computer.
        QCOMPARE(failureOf([&] { awaitTask(m_store->read()); }), DesktopAuthFailure::keychainRead);
    }
}

void TokenStoreRulesTest::writeRefusesAValueOfTheWrongForm()
{
    awaitTask(m_store->write(tokenA));
    QCOMPARE(failureOf([&] { awaitTask(m_store->write(tokenB.left(42) + QLatin1Char('/'))); }),
             DesktopAuthFailure::keychainWrite);
    // Still 1 from the first write: the bad value, 43 characters ending in a slash, was refused
    // before it reached the backend, and the earlier token stays in place.
    QCOMPARE(m_backend->writeCount, 1);
    QVERIFY(awaitTask(m_store->read()) == tokenA);
    awaitTask(m_store->write(tokenB));
    // The second good write replaced the item under the same key instead of adding one.
    QCOMPARE(m_backend->items.size(), 1);
    QVERIFY(awaitTask(m_store->read()) == tokenB);
}

void TokenStoreRulesTest::itemsUseTheirOwnAccounts()
{
    // A second store over the same service and backend, differing from m_store in its account name
    // alone.
    SecretServiceTokenStore other(service, QStringLiteral("another-account"), m_backend,
                                  mainExecutor());
    awaitTask(other.write(tokenA));
    awaitTask(other.writePending(pendingReply()));
    const QString secret = awaitTask(other.installationSecret());
    QVERIFY(m_backend->items.contains({service, QStringLiteral("another-account")}));
    QVERIFY(m_backend->items.contains(pendingKey()));
    QVERIFY(m_backend->items.value(installationKey()) == secret.toLatin1());
    // The pending reply and the installation secret are shared whatever the store's account.
    QVERIFY(awaitTask(m_store->readPending()) == pendingReply());
    // The second store finds the secret the first one made; had it looked under its own account,
    // it would have made a different one.
    QVERIFY(awaitTask(m_store->installationSecret()) == secret);
    // The token written through the other store stays out of sight here, because tokens are kept
    // under the account each store was given.
    QCOMPARE(awaitTask(m_store->read()), std::nullopt);
}

void TokenStoreRulesTest::unusableStoreGivesEachOperationsFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<DesktopAuthFailure::Case>("expected");

    QTest::newRow("read") << QStringLiteral("read") << DesktopAuthFailure::keychainRead;
    QTest::newRow("write") << QStringLiteral("write") << DesktopAuthFailure::keychainWrite;
    QTest::newRow("delete") << QStringLiteral("delete") << DesktopAuthFailure::keychainDelete;
    QTest::newRow("readPending") << QStringLiteral("readPending")
                                 << DesktopAuthFailure::keychainRead;
    QTest::newRow("writePending") << QStringLiteral("writePending")
                                  << DesktopAuthFailure::keychainWrite;
    QTest::newRow("deletePending")
        << QStringLiteral("deletePending") << DesktopAuthFailure::keychainDelete;
    // The first step of making a secret is to look for one.
    QTest::newRow("installationSecret")
        << QStringLiteral("installationSecret") << DesktopAuthFailure::keychainRead;
    QTest::newRow("rememberedLogouts")
        << QStringLiteral("rememberedLogouts") << DesktopAuthFailure::keychainRead;
    // Forgetting one of the logouts owed begins by reading them.
    QTest::newRow("forgetLogout") << QStringLiteral("forgetLogout")
                                  << DesktopAuthFailure::keychainRead;
}

void TokenStoreRulesTest::unusableStoreGivesEachOperationsFailure()
{
    QFETCH(QString, operation);
    QFETCH(DesktopAuthFailure::Case, expected);
    const std::map<QString, std::function<void()>> operations{
        {QStringLiteral("read"), [&] { awaitTask(m_store->read()); }},
        {QStringLiteral("write"), [&] { awaitTask(m_store->write(tokenA)); }},
        {QStringLiteral("delete"), [&] { awaitTask(m_store->remove()); }},
        {QStringLiteral("readPending"), [&] { awaitTask(m_store->readPending()); }},
        {QStringLiteral("writePending"), [&] { awaitTask(m_store->writePending(pendingReply())); }},
        {QStringLiteral("deletePending"), [&] { awaitTask(m_store->deletePending()); }},
        {QStringLiteral("installationSecret"), [&] { awaitTask(m_store->installationSecret()); }},
        {QStringLiteral("rememberedLogouts"), [&] { awaitTask(m_store->rememberedLogouts()); }},
        {QStringLiteral("forgetLogout"), [&] { awaitTask(m_store->forgetLogout(tokenA)); }},
    };
    // With every kind of call failing, the reported case tells which step an operation tries
    // first: installationSecret may read and write, yet must report the read.
    m_backend->failReads = true;
    m_backend->failWrites = true;
    m_backend->failRemoves = true;
    QCOMPARE(failureOf(operations.at(operation)), expected);
    // A failed operation must leave nothing behind, not even a half-finished item.
    QVERIFY(m_backend->items.isEmpty());
}

void TokenStoreRulesTest::writesThatDoNotStickAreFailures()
{
    // The backend now loses writes without reporting an error, so the store can notice only by
    // reading back what it wrote.
    m_backend->dropWrites = true;
    QCOMPARE(failureOf([&] { awaitTask(m_store->writePending(pendingReply())); }),
             DesktopAuthFailure::keychainWrite);
    // The path here is a read that finds no secret, a write that is lost, and a read-back that
    // finds nothing, which counts as a failed write.
    QCOMPARE(failureOf([&] { awaitTask(m_store->installationSecret()); }),
             DesktopAuthFailure::keychainWrite);

    // A read-back that fails is reported as the read failure it is.
    m_backend->dropWrites = false;
    m_backend->failReads = true;
    QCOMPARE(failureOf([&] { awaitTask(m_store->writePending(pendingReply())); }),
             DesktopAuthFailure::keychainRead);

    // A read-back that finds another reply (another writer came in between) is a failed write.
    m_backend->failReads = false;
    DesktopTokenResult earlier = pendingReply();
    // The planted reply differs from the written one in this member alone, so a read-back that
    // checked merely for some valid reply would wrongly pass.
    earlier.accessToken = tokenB;
    m_backend->items.insert(pendingKey(), DesktopAuthDocument::write(earlier));
    m_backend->dropWrites = true;
    QCOMPARE(failureOf([&] { awaitTask(m_store->writePending(pendingReply())); }),
             DesktopAuthFailure::keychainWrite);
}

void TokenStoreRulesTest::installationSecretIsMadeOnce()
{
    const QString secret = awaitTask(m_store->installationSecret());
    QVERIFY(DesktopAuthValue::isSecret(secret));
    QCOMPARE(m_backend->writeCount, 1);
    QVERIFY(awaitTask(m_store->installationSecret()) == secret);
    // Ending a sign-in and dropping a pending reply must both leave the installation secret alone:
    // the next call returns the same value and the write count stays at 1.
    awaitTask(m_store->remove());
    awaitTask(m_store->deletePending());
    QVERIFY(awaitTask(m_store->installationSecret()) == secret);
    QCOMPARE(m_backend->writeCount, 1);

    // A damaged secret is not silently replaced: the service knows this installation by it.
    m_backend->items.insert(installationKey(), QByteArrayLiteral("short"));
    QCOMPARE(failureOf([&] { awaitTask(m_store->installationSecret()); }),
             DesktopAuthFailure::keychainRead);
    // The damaged item was planted in the map directly, which the counter does not see, so 1 here
    // means the store wrote no replacement.
    QCOMPARE(m_backend->writeCount, 1);
}

void TokenStoreRulesTest::storedPendingReplyOfTheWrongFormIsAReadFailure_data()
{
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("not JSON") << QByteArrayLiteral("{");
    QTest::newRow("a member missing") << QByteArrayLiteral(R"({"accessToken":"a"})");
    QTest::newRow("a flag as a number")
        << QByteArray(R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"x",)"
                      R"("refreshExpiresAt":"y","sessionId":"s","activationRequired":1})");
    QTest::newRow("empty") << QByteArray();
}

void TokenStoreRulesTest::storedPendingReplyOfTheWrongFormIsAReadFailure()
{
    QFETCH(QByteArray, stored);
    // Planted past writePending, which would store a well-formed document; an item that exists but
    // does not parse must fail instead of reading as no pending reply.
    m_backend->items.insert(pendingKey(), stored);
    QCOMPARE(failureOf([&] { awaitTask(m_store->readPending()); }),
             DesktopAuthFailure::keychainRead);
}

void TokenStoreRulesTest::callsWaitAwayFromTheCallerInTheOrderMade()
{
    const auto backend = std::make_shared<PromptingBackend>();
    std::optional<SecretServiceTokenStore> store(
        std::in_place, service, SecretServiceTokenStore::currentDeviceRefreshAccount(), backend);
    // Each call goes to the store when it is made, awaited or not: the read finds the write, and
    // the deletion that no one awaits still happens, after the read.
    Task<void> written = store->write(tokenA);
    Task<std::optional<QString>> read = store->read();
    [[maybe_unused]] const Task<void> removal = store->remove();
    // The caller's thread goes on while the read waits for its answer.
    QVERIFY(waitUntil([&] { return backend->prompting(); }));
    // The write has finished and the read is blocked. The removal was already requested, yet must
    // not show here: the store takes up a call only when the one before it is done.
    QCOMPARE(backend->calls(), QStringList({"write", "read"}));
    // Has to come before the store is reset, since ending the store waits for its queued calls and
    // the read would otherwise wait for good.
    backend->answer();
    QCOMPARE(awaitTask(std::move(read)), std::optional(tokenA));
    awaitTask(std::move(written));
    // Ending the store waits for what was called.
    store.reset();
    QCOMPARE(backend->calls(), QStringList({"write", "read", "remove"}));
    // Read without the backend's lock, which is fine once the store and its thread have ended.
    // Empty shows that the unawaited removal ran after the write.
    QVERIFY(backend->items.isEmpty());
}

void TokenStoreRulesTest::retirementEndsTheStoredSessionInOneOperation_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("deletionRefused");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QStringList>("owed");

    // Each time a logout from an earlier sign-out is still owed.
    const QString earlier = tokenB;
    // The order matters: the earlier sign-out's token stays first and the one retired now is
    // appended.
    QTest::newRow("a token") << tokenA.toUtf8() << false << false << QStringList{earlier, tokenA};
    QTest::newRow("no token") << QByteArray() << false << false << QStringList{earlier};
    // An unreadable token cannot be sent in a logout, so the list of owed logouts gains nothing,
    // though the damaged item itself still goes.
    QTest::newRow("a token of the wrong form")
        << QByteArrayLiteral("short") << false << true << QStringList{earlier};
    // The logout is remembered even though the stored items could not be deleted, so the session
    // can still be ended at the service.
    QTest::newRow("deletion refused")
        << tokenA.toUtf8() << true << false << QStringList{earlier, tokenA};
}

void TokenStoreRulesTest::retirementEndsTheStoredSessionInOneOperation()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, deletionRefused);
    QFETCH(bool, unreadable);
    QFETCH(QStringList, owed);
    m_backend->items.insert(logoutKey(), tokenB.toUtf8());
    // Here an empty value stands for no stored item, unlike in readChecksTheStoredForm, where it
    // is planted as an empty one.
    if (!stored.isEmpty())
        m_backend->items.insert(refreshKey(), stored);
    m_backend->items.insert(pendingKey(), DesktopAuthDocument::write(pendingReply()));
    m_backend->failRemoves = deletionRefused;

    const RetiredSession retired = awaitTask(m_store->retire());
    QCOMPARE(retired.refreshToken,
             stored == tokenA.toUtf8() ? std::optional(tokenA) : std::nullopt);
    QCOMPARE(retired.unreadable, unreadable);
    // A logout is remembered exactly when a readable token was found. In the refused row that
    // gives the token, remembered true and cleared false.
    QCOMPARE(retired.logoutRemembered, retired.refreshToken.has_value());
    QCOMPARE(retired.cleared, !deletionRefused);
    QCOMPARE(m_backend->items.contains(pendingKey()), deletionRefused);
    // After a refused deletion the refresh item is still there if one was planted; otherwise it is
    // gone, damaged or not.
    QCOMPARE(m_backend->items.contains(refreshKey()), deletionRefused && !stored.isEmpty());

    // What is owed is kept in the order of the sign-outs until each logout is confirmed; the
    // last one takes the item with it.
    m_backend->failRemoves = false;
    QCOMPARE(awaitTask(m_store->rememberedLogouts()), owed);
    awaitTask(m_store->forgetLogout(owed.first()));
    QCOMPARE(awaitTask(m_store->rememberedLogouts()), owed.mid(1));
    // For the list tokenB, tokenA the first call above left tokenA, and this loop forgets it. With
    // tokenB alone the loop has nothing to do and the item is already gone.
    for (const QString &token : owed.mid(1))
        awaitTask(m_store->forgetLogout(token));
    QVERIFY(!m_backend->items.contains(logoutKey()));
}

void TokenStoreRulesTest::owedListIsReadLineByLine_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("owed");
    // Whether the item is written back as the list that was read.
    QTest::addColumn<bool>("mended");

    const QByteArray a = tokenA.toUtf8();
    const QByteArray b = tokenB.toUtf8();
    // The store's own form: one newline between tokens and none at the end, so reading it causes
    // no write.
    QTest::newRow("as written") << a + '\n' + b << QStringList{tokenA, tokenB} << false;
    QTest::newRow("a stray CR LF line") << a + "\n\r\n" + b << QStringList{tokenA, tokenB} << true;
    // The leading, doubled and final newlines add no tokens, but the bytes differ from the store's
    // own form, so the item is rewritten.
    QTest::newRow("empty lines") << "\n" + a + "\n\n" + b + '\n'
                                 << QStringList{tokenA, tokenB} << true;
    QTest::newRow("bytes that are not UTF-8") << "\xff\xfe\n" + b << QStringList{tokenB} << true;
    // Read strictly: a token with anything beside it is no token.
    QTest::newRow("lines ending in CR LF") << a + "\r\n" + b + "\r\n" << QStringList() << true;
    // The first line has 42 characters and is dropped; the whole token after it is kept.
    QTest::newRow("a token cut short") << a.left(42) + '\n' + b << QStringList{tokenB} << true;

    // Two more than the limit, each padded to 43 characters so that length rules none out. With a
    // limit of sixteen the list runs from Family0 to Family17 and the store keeps Family2 to
    // Family17, the newest.
    QStringList many;
    for (int i = 0; i < SecretServiceTokenStore::maxRememberedLogouts + 2; ++i)
        many.append(QStringLiteral("Family%1").arg(i).leftJustified(43, u'x'));
    QTest::newRow("more than the store keeps") << many.join(u'\n').toUtf8() << many.mid(2) << true;
}

void TokenStoreRulesTest::owedListIsReadLineByLine()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, owed);
    QFETCH(bool, mended);
    m_backend->items.insert(logoutKey(), stored);

    QCOMPARE(awaitTask(m_store->rememberedLogouts()), owed);
    // A list with no usable line is removed as an item, not stored as an empty value.
    if (owed.isEmpty())
        QVERIFY(!m_backend->items.contains(logoutKey()));
    else
        QCOMPARE(m_backend->items.value(logoutKey()), owed.join(u'\n').toUtf8());
    // Removing the item is not a write, so the row with CR LF endings counts 0 although it is
    // mended; the other mended rows count 1.
    QCOMPARE(m_backend->writeCount, mended && !owed.isEmpty() ? 1 : 0);

    // Reading again finds the list as it was left: nothing more to mend.
    QCOMPARE(awaitTask(m_store->rememberedLogouts()), owed);
    QCOMPARE(m_backend->writeCount, mended && !owed.isEmpty() ? 1 : 0);
}

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TokenStoreRulesTest)
#include "tst_token_store_rules.moc"

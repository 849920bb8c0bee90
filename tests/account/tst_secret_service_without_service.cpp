/*
 * Runs four store operations against a session bus address that leads nowhere and checks which
 * failure case comes back. The environment is changed once, before any store exists; each data row
 * then picks an operation by name from a map of lambdas, runs it to its end with awaitTask and
 * compares the case of the DesktopAuthFailure it throws. An operation that returns normally fails
 * the test.
 */
#include "support/JobResult.h"

#include "account/DesktopAuthFailure.h"
#include "account/SecretServiceTokenStore.h"

#include <QTest>

#include <functional>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::DesktopAuthFailure::Case)

// A session without a Secret Service (here: a bus address that leads nowhere) gives each
// operation its keychain failure; nothing falls back to a less safe place.
class SecretServiceWithoutServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyOperationFails_data();
    void everyOperationFails();
};

void SecretServiceWithoutServiceTest::initTestCase()
{
    // Must be set before the first store is constructed; the change reaches this process's
    // environment and not the user's session.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvex-test-bus");
}

void SecretServiceWithoutServiceTest::everyOperationFails_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<DesktopAuthFailure::Case>("expected");
    QTest::newRow("read") << QStringLiteral("read") << DesktopAuthFailure::keychainRead;
    QTest::newRow("write") << QStringLiteral("write") << DesktopAuthFailure::keychainWrite;
    QTest::newRow("delete") << QStringLiteral("delete") << DesktopAuthFailure::keychainDelete;
    QTest::newRow("installationSecret")
        << QStringLiteral("installationSecret") << DesktopAuthFailure::keychainRead;
}

void SecretServiceWithoutServiceTest::everyOperationFails()
{
    QFETCH(QString, operation);
    QFETCH(DesktopAuthFailure::Case, expected);
    SecretServiceTokenStore store(QStringLiteral("app.tarvex.desktop.desktop-auth.nowhere"));
    const std::map<QString, std::function<void()>> operations{
        {QStringLiteral("read"), [&] { awaitTask(store.read()); }},
        {QStringLiteral("write"),
         [&] {
             // The value has to be well formed, 43 characters of the URL-safe alphabet: the store
             // refuses a malformed one with keychainWrite too, and the row would then pass without
             // the bus being tried.
             awaitTask(store.write(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")));
         }},
        {QStringLiteral("delete"), [&] { awaitTask(store.remove()); }},
        {QStringLiteral("installationSecret"), [&] { awaitTask(store.installationSecret()); }},
    };
    try {
        operations.at(operation)();
        QFAIL("the operation succeeded without a Secret Service");
    } catch (const DesktopAuthFailure &failure) {
        QCOMPARE(failure.value(), expected);
    }
}

QTEST_GUILESS_MAIN(SecretServiceWithoutServiceTest)
#include "tst_secret_service_without_service.moc"

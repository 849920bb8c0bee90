/*
 * Checks which texts DesktopAuthConfiguration takes as a service origin, as a login page address
 * and as a callback, and which it refuses. The tables set valid texts beside near misses, so a
 * failing row names the rule that broke. Configurations come from production() and forOrigin(),
 * which return an empty optional on refusal; callback() does the same, while authorizationURL()
 * throws DesktopAuthFailure. Callback texts are built from the configuration's own redirectURI()
 * and so follow its scheme. The tests share constants but no changing state, so their order does
 * not matter.
 */
#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopStartResult.h"

#include <QTest>

using namespace tarvex;

// QTest runs the private slots as tests and first calls the slot of the same name plus _data,
// which fills the table. Renaming one of a pair without the other leaves the test with no columns
// to fetch.
class DesktopAuthConfigurationTest : public QObject
{
    Q_OBJECT
private slots:
    void productionUsesTheCompiledOrigin();
    void productionOrigin_data();
    void productionOrigin();
    void testOriginsOnlyThroughTheAllowedList();
    void authorizationURL_data();
    void authorizationURL();
    void callback_data();
    void callback();
};

namespace {

// Lower case matters here: the same identifier in upper case is refused both in a page address and
// in a callback.
const QString requestID = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
// Has 43 characters; the "short code" row cuts it to 42 and expects a refusal.
const QString code = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// Starts with E, which the "percent-encoded value" row writes as %45. A new value with another
// first letter needs a new escape there.
const QString state = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

DesktopAuthConfiguration configuration()
{
    // The dereference relies on production() accepting this origin, which the "https origin" row
    // of productionOrigin checks on its own.
    return *DesktopAuthConfiguration::production(QStringLiteral("https://tarvex.example"));
}

// Appends the query exactly as given, without encoding it, so a row decides itself which
// characters arrive percent-encoded.
QString callbackText(const QString &query)
{
    return configuration().redirectURI() + QLatin1Char('?') + query;
}

} // namespace

void DesktopAuthConfigurationTest::productionUsesTheCompiledOrigin()
{
    const std::optional<DesktopAuthConfiguration> production =
        DesktopAuthConfiguration::production();
    QVERIFY(production);
    // Comparing the fully encoded text shows that the origin comes back unchanged, with no slash
    // or port added on the way.
    QCOMPARE(production->origin().toString(QUrl::FullyEncoded),
             DesktopAuthConfiguration::serviceOrigin());
    QCOMPARE(production->clientID(), QStringLiteral("tarvex-macos"));
    QVERIFY(production->redirectURI().endsWith(QStringLiteral("://auth/callback")));
    // Takes the text before the first "://", which is the scheme. The expected secret service name
    // is derived from it, so redirect address and secret storage must stay under one application
    // identifier.
    const QString applicationID = production->redirectURI().section(QStringLiteral("://"), 0, 0);
    QCOMPARE(production->secretService(),
             applicationID + QStringLiteral(".desktop-auth.production-v1"));
    // Without an allowed list, forOrigin() still admits the compiled origin, and the result equals
    // what production() gives.
    QCOMPARE(DesktopAuthConfiguration::forOrigin(DesktopAuthConfiguration::serviceOrigin()),
             production);
}

void DesktopAuthConfigurationTest::productionOrigin_data()
{
    // `listed`: admitted by a test that names the origin in its allowed list, where a port is
    // fine but nothing else is.
    QTest::addColumn<QString>("origin");
    // Expected outcome of production(), which takes a plain https host but no written port.
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("listed");

    QTest::newRow("https origin") << QStringLiteral("https://tarvex.example") << true << true;
    QTest::newRow("sub-domain") << QStringLiteral("https://api.tarvex.example") << true << true;
    QTest::newRow("port") << QStringLiteral("https://tarvex.example:8443") << false << true;
    // A written port counts as a port even when it is the default one for https, so this row has
    // the same outcome as 8443.
    QTest::newRow("default port written out")
        << QStringLiteral("https://tarvex.example:443") << false << true;
    QTest::newRow("http") << QStringLiteral("http://tarvex.example") << false << false;
    QTest::newRow("trailing slash") << QStringLiteral("https://tarvex.example/") << false << false;
    QTest::newRow("path") << QStringLiteral("https://tarvex.example/api") << false << false;
    QTest::newRow("query") << QStringLiteral("https://tarvex.example?a=1") << false << false;
    // A bare "?" leaves the query text empty but still present, so a check for empty query text
    // alone would let it through.
    QTest::newRow("empty query") << QStringLiteral("https://tarvex.example?") << false << false;
    QTest::newRow("fragment") << QStringLiteral("https://tarvex.example#top") << false << false;
    QTest::newRow("user") << QStringLiteral("https://me@tarvex.example") << false << false;
    // QUrl lowers the case of scheme and host while parsing. This row and the next therefore hold
    // only if the given text itself is compared, not just the parsed parts.
    QTest::newRow("upper-case host") << QStringLiteral("https://Tarvex.example") << false << false;
    QTest::newRow("upper-case scheme")
        << QStringLiteral("HTTPS://tarvex.example") << false << false;
    QTest::newRow("no host") << QStringLiteral("https://") << false << false;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("not a URL") << QStringLiteral("tarvex.example") << false << false;
}

void DesktopAuthConfigurationTest::productionOrigin()
{
    QFETCH(QString, origin);
    QFETCH(bool, production);
    QFETCH(bool, listed);
    QCOMPARE(DesktopAuthConfiguration::production(origin).has_value(), production);
    // The list contains the very origin under test, so membership is a given and the result
    // depends on the form of the origin alone. Even an empty text that is listed stays refused.
    QCOMPARE(DesktopAuthConfiguration::forOrigin(origin, {origin}).has_value(), listed);
}

void DesktopAuthConfigurationTest::testOriginsOnlyThroughTheAllowedList()
{
    const QString local = QStringLiteral("https://127.0.0.1:43211");
    QVERIFY(!DesktopAuthConfiguration::forOrigin(local));
    QVERIFY(!DesktopAuthConfiguration::production(local));
    // Differs from the wanted origin in the last digit of the port, 43212 against 43211: a listed
    // origin admits itself, not other ports on the same host.
    QVERIFY(
        !DesktopAuthConfiguration::forOrigin(local, {QStringLiteral("https://127.0.0.1:43212")}));
    const std::optional<DesktopAuthConfiguration> test =
        DesktopAuthConfiguration::forOrigin(local, {local});
    QVERIFY(test);
    QCOMPARE(test->origin().toString(QUrl::FullyEncoded), local);
    // An origin admitted through the list changes where requests go, not which client they name.
    QCOMPARE(test->clientID(), DesktopAuthConfiguration::production()->clientID());
}

void DesktopAuthConfigurationTest::authorizationURL_data()
{
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("accepted");

    const QString page =
        QStringLiteral("https://tarvex.example/zh/desktop-login?request=") + requestID;
    QTest::newRow("exact page") << requestID << page << QStringLiteral("zh") << true;
    QTest::newRow("English page") << requestID
                                  << QStringLiteral(
                                         "https://tarvex.example/en/desktop-login?request=") +
                                         requestID
                                  << QStringLiteral("en") << true;
    // The address is well formed but its path says zh while en was asked for, so the locale has to
    // match the argument and not merely be a known one.
    QTest::newRow("other locale than asked") << requestID << page << QStringLiteral("en") << false;
    QTest::newRow("trailing slash") << requestID
                                    << QStringLiteral("https://tarvex.example/zh/desktop-login/"
                                                      "?request=") +
                                           requestID
                                    << QStringLiteral("zh") << false;
    QTest::newRow("upper-case letter in path")
        << requestID
        << QStringLiteral("https://tarvex.example/zh/Desktop-login?request=") + requestID
        << QStringLiteral("zh") << false;
    QTest::newRow("upper-case host")
        << requestID
        << QStringLiteral("https://Tarvex.example/zh/desktop-login?request=") + requestID
        << QStringLiteral("zh") << false;
    QTest::newRow("default port") << requestID
                                  << QStringLiteral(
                                         "https://tarvex.example:443/zh/desktop-login?request=") +
                                         requestID
                                  << QStringLiteral("zh") << false;
    // The real host is a prefix of this one, so comparing only the start of the address would
    // accept it.
    QTest::newRow("other host") << requestID
                                << QStringLiteral(
                                       "https://tarvex.example.evil/zh/desktop-login?request=") +
                                       requestID
                                << QStringLiteral("zh") << false;
    QTest::newRow("extra query item")
        << requestID << page + QStringLiteral("&next=x") << QStringLiteral("zh") << false;
    // A well-formed identifier that differs from the one in the start result; the page must belong
    // to the request that was started.
    QTest::newRow("other request") << requestID
                                   << QStringLiteral("https://tarvex.example/zh/desktop-login?"
                                                     "request=00000000-0000-4000-8000-000000000000")
                                   << QStringLiteral("zh") << false;
    // Start result and address agree here, so the refusal comes from the upper-case form and not
    // from a mismatch.
    QTest::newRow("upper-case request identifier")
        << requestID.toUpper()
        << QStringLiteral("https://tarvex.example/zh/desktop-login?request=") + requestID.toUpper()
        << QStringLiteral("zh") << false;
    QTest::newRow("not a URL") << requestID << QStringLiteral("not a url") << QStringLiteral("zh")
                               << false;
}

void DesktopAuthConfigurationTest::authorizationURL()
{
    // The row's value; it differs from the constant requestID only in the case of its last letter,
    // so mind which one is meant.
    QFETCH(QString, requestId);
    QFETCH(QString, address);
    QFETCH(QString, locale);
    QFETCH(bool, accepted);

    const DesktopStartResult start{requestId, address, QStringLiteral("2030-01-01T00:00:00Z")};
    try {
        const QUrl url = configuration().authorizationURL(start, locale);
        // Reached when no exception was thrown, so a row that expects a refusal fails here instead
        // of passing unnoticed.
        QVERIFY(accepted);
        QCOMPARE(url.toString(QUrl::FullyEncoded), address);
    } catch (const DesktopAuthFailure &failure) {
        QVERIFY(!accepted);
        // All refused rows must give this one failure value, whatever part of the address was
        // wrong.
        QCOMPARE(failure.value(), DesktopAuthFailure::unsafeURL);
    }
}

void DesktopAuthConfigurationTest::callback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");

    const QString request = QStringLiteral("request=") + requestID;
    const QString codeItem = QStringLiteral("code=") + code;
    const QString stateItem = QStringLiteral("state=") + state;
    const QString items = request + QLatin1Char('&') + codeItem + QLatin1Char('&') + stateItem;
    const QString scheme = configuration().redirectURI().section(QStringLiteral("://"), 0, 0);

    QTest::newRow("exact") << callbackText(items) << true;
    QTest::newRow("order state, code, request")
        << callbackText(stateItem + QLatin1Char('&') + codeItem + QLatin1Char('&') + request)
        << true;
    // %45 decodes to E, the first letter of the state, and mid(1) adds the rest. The row is
    // accepted and callback() must return the decoded state.
    QTest::newRow("percent-encoded value")
        << callbackText(request + QLatin1Char('&') + codeItem + QStringLiteral("&state=%45") +
                        state.mid(1))
        << true;
    // Repeats the code with the same value: a duplicate is refused even where both copies agree.
    QTest::newRow("second code") << callbackText(items + QLatin1Char('&') + codeItem) << false;
    QTest::newRow("fourth item") << callbackText(items + QStringLiteral("&extra=1")) << false;
    QTest::newRow("empty fourth item") << callbackText(items + QLatin1Char('&')) << false;
    QTest::newRow("missing state") << callbackText(request + QLatin1Char('&') + codeItem) << false;
    // Three items, as many as a valid callback has, but state occurs twice and code is absent.
    // Counting items is not enough.
    QTest::newRow("state in place of code")
        << callbackText(request + QLatin1Char('&') + stateItem + QLatin1Char('&') + stateItem)
        << false;
    QTest::newRow("state without =")
        << callbackText(request + QLatin1Char('&') + codeItem + QStringLiteral("&state")) << false;
    QTest::newRow("empty state") << callbackText(request + QLatin1Char('&') + codeItem +
                                                 QStringLiteral("&state="))
                                 << false;
    QTest::newRow("no query") << configuration().redirectURI() << false;
    QTest::newRow("fragment") << callbackText(items) + QStringLiteral("#x") << false;
    QTest::newRow("empty fragment") << callbackText(items) + QLatin1Char('#') << false;
    QTest::newRow("port") << scheme + QStringLiteral("://auth:1/callback?") + items << false;
    QTest::newRow("user") << scheme + QStringLiteral("://me@auth/callback?") + items << false;
    QTest::newRow("path in other case")
        << scheme + QStringLiteral("://auth/Callback?") + items << false;
    QTest::newRow("path with trailing slash")
        << scheme + QStringLiteral("://auth/callback/?") + items << false;
    // %63 decodes to c, so the path equals the right one only after decoding. Values may be
    // encoded, the path may not.
    QTest::newRow("percent-encoded path")
        << scheme + QStringLiteral("://auth/%63allback?") + items << false;
    QTest::newRow("other host") << scheme + QStringLiteral("://login/callback?") + items << false;
    QTest::newRow("host in other case")
        << scheme + QStringLiteral("://AUTH/callback?") + items << false;
    QTest::newRow("other scheme") << QStringLiteral("https://auth/callback?") + items << false;
    QTest::newRow("request in upper case")
        << callbackText(QStringLiteral("request=") + requestID.toUpper() + QLatin1Char('&') +
                        codeItem + QLatin1Char('&') + stateItem)
        << false;
    QTest::newRow("short code") << callbackText(request + QStringLiteral("&code=") + code.left(42) +
                                                QLatin1Char('&') + stateItem)
                                << false;
    // Keeps 42 characters and adds %2B, which decodes to "+". The length is right at 43, but "+"
    // belongs to standard base64 and not to the URL-safe alphabet.
    QTest::newRow("state with standard base64")
        << callbackText(request + QLatin1Char('&') + codeItem + QStringLiteral("&state=") +
                        state.left(42) + QStringLiteral("%2B"))
        << false;
    QTest::newRow("not a URL") << QStringLiteral("auth callback") << false;
}

void DesktopAuthConfigurationTest::callback()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);

    const std::optional<DesktopAuthCallback> values = configuration().callback(url);
    QCOMPARE(values.has_value(), accepted);
    if (values) {
        QCOMPARE(values->requestID, requestID);
        // A failing QVERIFY reports the expression, whereas QCOMPARE would print the code and the
        // state.
        QVERIFY(values->code == code);
        QVERIFY(values->state == state);
    }
}

// Runs the tests without creating an application object. The generated moc file has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(DesktopAuthConfigurationTest)
#include "tst_desktop_auth_configuration.moc"

/*
 * Tests which endpoints the policy admits, both as text and as a parsed URL. The text form must
 * match a list entry exactly, whereas the URL form is compared after QUrl has parsed it, so one
 * table of near misses serves both tests with a column for the results that differ. The last test
 * replaces the built-in list with another one.
 */
#include "captions/SonioxPolicy.h"

#include <QTest>

using tarvex::SonioxPolicy;

class SonioxPolicyTest : public QObject
{
    Q_OBJECT
private slots:
    void allowedEndpointsHaveOneForm();
    void endpointText_data();
    void endpointText();
    void endpointUrl_data();
    void endpointUrl();
    void anotherListAdmitsOnlyItsOwnEndpoints();
};

// Every allowed endpoint is a wss URL with the real-time path and nothing else.
void SonioxPolicyTest::allowedEndpointsHaveOneForm()
{
    const QStringList endpoints = SonioxPolicy::allowedEndpoints();
    QCOMPARE(endpoints.size(), 4);
    QCOMPARE(endpoints.first(), QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket"));
    for (const QString &text : endpoints) {
        // Strict mode refuses a malformed text instead of repairing it, so an entry with a slip in
        // it cannot pass as valid.
        const QUrl url(text, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(text));
        QCOMPARE(url.scheme(), QStringLiteral("wss"));
        // QUrl gives -1 when the URL names no port.
        QCOMPARE(url.port(), -1);
        QCOMPARE(url.path(), QStringLiteral("/transcribe-websocket"));
        QVERIFY(!url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty());
        // The entry must survive parsing and writing unchanged; otherwise its text form and its
        // URL form would not stand for the same endpoint.
        QCOMPARE(url.toString(QUrl::FullyEncoded), text);

        const auto policy = SonioxPolicy::forEndpoint(text);
        QVERIFY(policy);
        QCOMPARE(policy->endpoint(), url);
        QCOMPARE(policy->model(), QStringLiteral("stt-rt-v5"));
    }
}

// Endpoint texts that are not allowed. QUrl itself lower-cases scheme and host, so as URLs those
// two rows name the allowed endpoint again and are admitted; every other difference refuses.
void SonioxPolicyTest::endpointText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("admittedAsUrl");

    const QString allowed = QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket");
    QTest::newRow("trailing slash") << allowed + "/" << false;
    QTest::newRow("query") << allowed + "?region=eu" << false;
    // QUrl tells an empty query from an absent one, so the bare question mark still makes a
    // different URL.
    QTest::newRow("empty query") << allowed + "?" << false;
    QTest::newRow("fragment") << allowed + "#a" << false;
    QTest::newRow("upper-case host") << "wss://STT-RT.soniox.com/transcribe-websocket" << true;
    QTest::newRow("upper-case scheme") << "WSS://stt-rt.soniox.com/transcribe-websocket" << true;
    QTest::newRow("other path") << "wss://stt-rt.soniox.com/transcribe" << false;
    // QUrl keeps a port that is written out, even the scheme's default, so this differs from the
    // entry without one.
    QTest::newRow("explicit default port")
        << "wss://stt-rt.soniox.com:443/transcribe-websocket" << false;
    QTest::newRow("plain ws") << "ws://stt-rt.soniox.com/transcribe-websocket" << false;
    QTest::newRow("user info") << "wss://a@stt-rt.soniox.com/transcribe-websocket" << false;
    QTest::newRow("other host") << "wss://stt-rt.soniox.com.example/transcribe-websocket" << false;
    QTest::newRow("leading space") << " " + allowed << false;
    QTest::newRow("empty") << "" << false;
}

void SonioxPolicyTest::endpointText()
{
    QFETCH(QString, text);
    // The flag in the second column is not fetched here, since as text all rows are refused, the
    // upper-case ones included.
    QCOMPARE(SonioxPolicy::forEndpoint(text), std::nullopt);
}

void SonioxPolicyTest::endpointUrl_data()
{
    endpointText_data();
}

void SonioxPolicyTest::endpointUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, admittedAsUrl);
    QCOMPARE(SonioxPolicy::forEndpoint(QUrl(text)).has_value(), admittedAsUrl);
}

void SonioxPolicyTest::anotherListAdmitsOnlyItsOwnEndpoints()
{
    const QStringList local{QStringLiteral("wss://127.0.0.1:4433/transcribe-websocket")};
    QVERIFY(SonioxPolicy::forEndpoint(QUrl(local.first()), local));
    QCOMPARE(SonioxPolicy::forEndpoint(QUrl(local.first())), std::nullopt);
    // A list passed in takes the place of the built-in one and does not extend it, so a normally
    // allowed endpoint is refused here.
    QCOMPARE(SonioxPolicy::forEndpoint(SonioxPolicy::allowedEndpoints().first(), local),
             std::nullopt);
}

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(SonioxPolicyTest)
#include "tst_soniox_policy.moc"

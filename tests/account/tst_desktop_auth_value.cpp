/*
 * Checks the string rules for login values: an opaque identifier, a 43-character secret and a
 * lower-case UUID, each through a table of texts and expected verdicts. The last two tests tie the
 * generator to these rules: what random() returns, and the challenge made from it, must both pass
 * isSecret(). The challenge is also held to a fixed example, since random input can only show that
 * its format is right.
 */
#include "account/DesktopAuthValue.h"

#include <QSet>
#include <QTest>

using tarvex::DesktopAuthValue;

class DesktopAuthValueTest : public QObject
{
    Q_OBJECT
private slots:
    void opaqueIdentifier_data();
    void opaqueIdentifier();
    void secret_data();
    void secret();
    void requestIdentifier_data();
    void requestIdentifier();
    void randomValuesAreFreshSecrets();
    void challengeIsTheS256ChallengeOfRfc7636();
};

void DesktopAuthValueTest::opaqueIdentifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one letter") << QStringLiteral("a") << true;
    QTest::newRow("whole alphabet") << QStringLiteral("ABCXYZabcxyz0189_-") << true;
    // The length may run from 1 to 128; this row and the next stand on either side of the upper
    // bound.
    QTest::newRow("128 bytes") << QString(128, QLatin1Char('x')) << true;
    QTest::newRow("129 bytes") << QString(129, QLatin1Char('x')) << false;
    QTest::newRow("space") << QStringLiteral("room 1") << false;
    QTest::newRow("dot") << QStringLiteral("room.1") << false;
    QTest::newRow("plus of standard base64") << QStringLiteral("a+b") << false;
    QTest::newRow("slash of standard base64") << QStringLiteral("a/b") << false;
    QTest::newRow("padding") << QStringLiteral("ab=") << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9") << false;
    // U+FF21 is a letter to Unicode, so a check built on QChar::isLetter() would let it through.
    // Only ASCII letters count.
    QTest::newRow("fullwidth letter") << QStringLiteral("\uff21bc") << false;
    // The bytes just before and after the two runs of letters.
    for (const char *neighbour : {"@", "`", "[", "{"})
        QTest::newRow(neighbour) << QStringLiteral("ab") + QLatin1String(neighbour) << false;
    // QString stores its length, so the NUL is a real third character. A check that treated the
    // text as a C string would stop after "ab" and accept it.
    QTest::newRow("NUL") << QStringLiteral("ab") + QChar(0) << false;
}

void DesktopAuthValueTest::opaqueIdentifier()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DesktopAuthValue::isOpaqueID(text), expected);
}

void DesktopAuthValueTest::secret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters without padding.
    const QString base = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    QTest::newRow("43 characters of URL-safe base64") << base << true;
    QTest::newRow("42 characters") << base.left(42) << false;
    QTest::newRow("44 characters") << base + QLatin1Char('a') << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plus") << base.left(42) + QLatin1Char('+') << false;
    QTest::newRow("slash") << QLatin1Char('/') + base.mid(1) << false;
    QTest::newRow("padded standard base64") << base.left(42) + QLatin1Char('=') << false;
    // 20 characters, the space and the 22 from index 21 on make 43 again. The other rows with a
    // bad character keep the length too, so the character alone causes the refusal.
    QTest::newRow("space") << base.left(20) + QLatin1Char(' ') + base.mid(21) << false;
    QTest::newRow("non-ASCII letter") << base.left(42) + QChar(0x00e9) << false;
}

void DesktopAuthValueTest::secret()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DesktopAuthValue::isSecret(text), expected);
}

void DesktopAuthValueTest::requestIdentifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    const QString lower = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    QTest::newRow("canonical lower case") << lower << true;
    QTest::newRow("upper case") << lower.toUpper() << false;
    QTest::newRow("one upper-case digit")
        << QStringLiteral("E621e1f8-c36c-495a-93fc-0c247a3e6e5f") << false;
    // QUuid can parse braces and upper-case digits, so a successful parse would not be enough to
    // refuse these forms.
    QTest::newRow("braces") << QLatin1Char('{') + lower + QLatin1Char('}') << false;
    QTest::newRow("no hyphens") << QString(lower).remove(QLatin1Char('-')) << false;
    QTest::newRow("trailing space") << lower + QLatin1Char(' ') << false;
    QTest::newRow("not hexadecimal")
        << QStringLiteral("g621e1f8-c36c-495a-93fc-0c247a3e6e5f") << false;
    QTest::newRow("empty") << QString() << false;
}

void DesktopAuthValueTest::requestIdentifier()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DesktopAuthValue::isUUID(text), expected);
}

void DesktopAuthValueTest::randomValuesAreFreshSecrets()
{
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString value = DesktopAuthValue::random();
        QVERIFY(DesktopAuthValue::isSecret(value));
        // A SHA-256 digest is 32 bytes long, so its unpadded encoding has the 43 characters
        // isSecret() asks for.
        QVERIFY(DesktopAuthValue::isSecret(DesktopAuthValue::challenge(value)));
        // A set drops duplicates silently, so membership is tested before the insert. A constant
        // generator would fail in the second round.
        QVERIFY(!seen.contains(value));
        seen.insert(value);
    }
}

void DesktopAuthValueTest::challengeIsTheS256ChallengeOfRfc7636()
{
    // The example of RFC 7636, appendix B.
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The digest is taken over the 43 ASCII characters of the verifier, not over the 32 bytes they
    // decode to.
    const QString expected = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    QCOMPARE(DesktopAuthValue::challenge(verifier), expected);
    QCOMPARE(DesktopAuthValue::challenge(verifier), DesktopAuthValue::challenge(verifier));
}

QTEST_APPLESS_MAIN(DesktopAuthValueTest)
#include "tst_desktop_auth_value.moc"

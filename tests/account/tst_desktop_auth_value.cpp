#include "account/DesktopAuthValue.h"

#include <QTest>

using tarvex::DesktopAuthValue;

class DesktopAuthValueTest : public QObject
{
    Q_OBJECT
private slots:
    void opaqueIdentifier_data();
    void opaqueIdentifier();
};

void DesktopAuthValueTest::opaqueIdentifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one letter") << QStringLiteral("a") << true;
    QTest::newRow("whole alphabet") << QStringLiteral("ABCXYZabcxyz0189_-") << true;
    QTest::newRow("128 bytes") << QString(128, QLatin1Char('x')) << true;
    QTest::newRow("129 bytes") << QString(129, QLatin1Char('x')) << false;
    QTest::newRow("space") << QStringLiteral("room 1") << false;
    QTest::newRow("dot") << QStringLiteral("room.1") << false;
    QTest::newRow("plus of standard base64") << QStringLiteral("a+b") << false;
    QTest::newRow("slash of standard base64") << QStringLiteral("a/b") << false;
    QTest::newRow("padding") << QStringLiteral("ab=") << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9") << false;
    QTest::newRow("fullwidth letter") << QStringLiteral("\uff21bc") << false;
    // The bytes just before and after the two runs of letters.
    for (const char *neighbour : {"@", "`", "[", "{"})
        QTest::newRow(neighbour) << QStringLiteral("ab") + QLatin1String(neighbour) << false;
    QTest::newRow("NUL") << QStringLiteral("ab") + QChar(0) << false;
}

void DesktopAuthValueTest::opaqueIdentifier()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DesktopAuthValue::isOpaqueID(text), expected);
}

QTEST_APPLESS_MAIN(DesktopAuthValueTest)
#include "tst_desktop_auth_value.moc"

/*
 * Checks which texts UpdateVersion::parse accepts and how the parsed versions order. Valid pairs
 * are compared in both directions, while text that is no version has to give an empty optional
 * instead of a partly read value.
 */
#include "updates/UpdateVersion.h"

#include <QTest>

using namespace tarvex;

class UpdateVersionTest : public QObject
{
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void rejectsWhatIsNoVersion_data();
    void rejectsWhatIsNoVersion();
};

void UpdateVersionTest::order_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // -1: left is older, 0: the same version, 1: left is newer.
    QTest::addColumn<int>("expected");

    QTest::newRow("components compare as numbers") << "1.2"
                                                   << "1.10" << -1;
    QTest::newRow("missing components count as 0") << "1.2"
                                                   << "1.2.0" << 0;
    QTest::newRow("several missing components") << "2"
                                                << "2.0.0.0" << 0;
    QTest::newRow("a later non-zero component") << "1.2"
                                                << "1.2.0.1" << -1;
    QTest::newRow("major wins over minor") << "2.0"
                                           << "1.99.99" << 1;
    QTest::newRow("leading zeros are the same number") << "1.02"
                                                       << "1.2" << 0;
    QTest::newRow("equal") << "3.4.5"
                           << "3.4.5" << 0;
    QTest::newRow("last component") << "3.4.6"
                                    << "3.4.5" << 1;
    // 4294967296 is 2^32; cut to 32 bits it would become 0 and wrongly count as the older one.
    QTest::newRow("beyond 32 bits") << "1.4294967296"
                                    << "1.4294967295" << 1;
    QTest::newRow("18 digits") << "999999999999999999"
                               << "1" << 1;
}

void UpdateVersionTest::order()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, expected);
    const std::optional<UpdateVersion> a = UpdateVersion::parse(left);
    const std::optional<UpdateVersion> b = UpdateVersion::parse(right);
    QVERIFY(a && b);

    // Maps the ordering, which is no int, to the -1, 0 and 1 of the rows.
    const auto sign = [](std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
    QCOMPARE(sign(*a <=> *b), expected);
    // Swapping the sides has to flip the sign: "1.2" against "1.10" gives -1, the reverse gives 1.
    QCOMPARE(sign(*b <=> *a), -expected);
    QCOMPARE(*a == *b, expected == 0);
}

void UpdateVersionTest::rejectsWhatIsNoVersion_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("a letter") << "1.2a";
    QTest::newRow("a pre-release tag") << "1.2-beta";
    QTest::newRow("a sign") << "+1.2";
    QTest::newRow("two dots") << "1..2";
    QTest::newRow("a trailing dot") << "1.";
    QTest::newRow("a leading dot") << ".1";
    QTest::newRow("white space") << " 1.2";
    QTest::newRow("a path") << "1/../2";
    // The smallest number with 19 digits. It would still fit a signed 64-bit integer, so together
    // with the accepted 18-digit row it pins the limit to the digit count.
    QTest::newRow("19 digits") << "1000000000000000000";
    // Unicode counts these as decimal digits, so a check with QChar::isDigit would let them
    // through.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661.\u0662");
}

void UpdateVersionTest::rejectsWhatIsNoVersion()
{
    QFETCH(QString, text);
    QCOMPARE(UpdateVersion::parse(text).has_value(), false);
}

QTEST_GUILESS_MAIN(UpdateVersionTest)
#include "tst_update_version.moc"

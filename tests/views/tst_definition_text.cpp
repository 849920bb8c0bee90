/*
 * Runs dictionary replies through DictionaryPopup::readableText with "light" as the looked-up word
 * and compares the outcome with the text the popup is expected to show.
 */
#include "views/captions/DictionaryPopup.h"

#include <QTest>

using namespace tarvex;

// A definition as the look-up popup shows it: one paragraph per sense, and WordNet's
// cross-reference braces taken off their words; other dictionaries' text as they send it.
class DefinitionTextTest : public QObject
{
    Q_OBJECT
private slots:
    void readable_data();
    void readable();
};

void DefinitionTextTest::readable_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The headword line goes and an indented continuation joins the line before it with one space,
    // while each sense still starts a line of its own.
    QTest::newRow("WordNet senses and blocks")
        << "wn"
        << "light\n    adv 1: with few burdens; \"travel light\"\n           [syn: {lightly}, "
           "{light}]\n    adj 1: of little weight [ant: {heavy}]"
        << "adv 1: with few burdens; \"travel light\" [syn: lightly, light]\n"
           "adj 1: of little weight [ant: heavy]";
    // The break falls inside the braces, so a reference has to be recognised across lines and not
    // line by line.
    QTest::newRow("WordNet reference across a line break")
        << "wn"
        << "light\n    n 1: see {light\n       source}"
        << "n 1: see light source";
    // Braces and tags stay as they are, because the database is not "wn".
    QTest::newRow("another dictionary") << "gcide"
                                        << "Light, n. See {Lamp}. <b>x</b>"
                                        << "Light, n. See {Lamp}. <b>x</b>";
}

void DefinitionTextTest::readable()
{
    QFETCH(QString, database);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(DictionaryPopup::readableText({database, QString(), text}, QStringLiteral("light")),
             shown);
}

QTEST_MAIN(DefinitionTextTest)
#include "tst_definition_text.moc"

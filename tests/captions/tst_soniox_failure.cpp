/*
 * Checks the value behaviour of three caption types: the text form and hashing of failures, and
 * the equality of completions and control waits. The failure loops take their cases from
 * `allCases`, so the hash test picks up a new case by itself, while the raw value test also needs
 * its name in the expected list. Each test builds its own values, so the order of the tests
 * doesn't matter.
 */
#include "captions/SonioxCompletion.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxFailure.h"

#include <QSet>
#include <QTest>

using tarvex::SonioxCompletion;
using tarvex::SonioxControlWait;
using tarvex::SonioxFailure;

class SonioxFailureTest : public QObject
{
    Q_OBJECT
private slots:
    void rawValuesFollowTheCases();
    void rawValueReading_data();
    void rawValueReading();
    void failuresHashByCase();
    void completionEquality();
    void controlWaitEquality();
};

// The raw values are the case names, in declaration order; diagnostics and stored notices rely
// on exactly these texts.
void SonioxFailureTest::rawValuesFollowTheCases()
{
    const QStringList expected{
        "invalidCredential", "expiredCredential", "unsupportedLanguage",
        "authentication",    "providerLimit",     "providerFailure",
        "malformedResponse", "messageLimit",      "transport",
        "earlyClose",        "timeout",           "sessionLimit",
        "cancelled",         "invalidPCM",        "slowConsumer",
        "contentLimit",      "controlWaiting",
    };
    QStringList actual;
    for (SonioxFailure::Case value : tarvex::allCases<SonioxFailure::Case>()) {
        const SonioxFailure failure(value);
        actual.append(failure.rawValue());
        QCOMPARE(QString::fromLatin1(failure.what()), failure.rawValue());
        QCOMPARE(SonioxFailure::fromRawValue(failure.rawValue()), std::optional(failure));
    }
    // Comparing whole lists checks count and order too, so adding, removing or moving a case fails
    // here.
    QCOMPARE(actual, expected);
}

// Qt Test runs `rawValueReading` once per row. Matching is exact: "timeout " isn't trimmed to
// "timeout".
void SonioxFailureTest::rawValueReading_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("capital first letter") << QStringLiteral("InvalidPCM");
    QTest::newRow("lower-case acronym") << QStringLiteral("invalidPcm");
    QTest::newRow("trailing space") << QStringLiteral("timeout ");
    QTest::newRow("empty") << QString();
    QTest::newRow("a case of another area") << QStringLiteral("networkUnavailable");
}

void SonioxFailureTest::rawValueReading()
{
    QFETCH(QString, text);
    QCOMPARE(SonioxFailure::fromRawValue(text), std::nullopt);
}

void SonioxFailureTest::failuresHashByCase()
{
    QSet<SonioxFailure> set;
    for (SonioxFailure::Case value : tarvex::allCases<SonioxFailure::Case>())
        set.insert(value);
    // A second insert of a case already in the set must leave its size at 17.
    set.insert(SonioxFailure::timeout);
    QCOMPARE(set.size(), tarvex::allCases<SonioxFailure::Case>().size());
}

void SonioxFailureTest::completionEquality()
{
    const auto timedOut = SonioxCompletion::unknown(SonioxFailure::timeout);
    QVERIFY(timedOut == SonioxCompletion::unknown(SonioxFailure::timeout));
    // Two unknown completions are equal only if their failures are too.
    QVERIFY(timedOut != SonioxCompletion::unknown(SonioxFailure::cancelled));
    QVERIFY(timedOut != SonioxCompletion::serverFinished());
    QVERIFY(SonioxCompletion::serverFinished() == SonioxCompletion::serverFinished());
    QCOMPARE(timedOut.failure(), std::optional<SonioxFailure>(SonioxFailure::timeout));
    QVERIFY(SonioxCompletion::serverFinished().isServerFinished());
}

void SonioxFailureTest::controlWaitEquality()
{
    // A wait built without a value must stay distinct from a wait of zero.
    QVERIFY(SonioxControlWait() != SonioxControlWait(0));
    QVERIFY(SonioxControlWait(0) == SonioxControlWait(0));
    QVERIFY(SonioxControlWait(5) != SonioxControlWait(6));
}

// No application object is created, so tests added here can't rely on an event loop.
QTEST_APPLESS_MAIN(SonioxFailureTest)
#include "tst_soniox_failure.moc"

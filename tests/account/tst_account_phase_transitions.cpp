/*
 * Checks which account phase changes are permitted by putting pairs of phases to
 * isAllowedAccountPhaseTransition, without building an account. transitions runs once for each row
 * of transitions_data and compares the answer with the row's verdict. The rows are a selection, so
 * a pair missing from them is untested unless it ends in signedOut. Those pairs come from the
 * enum's own meta data, which brings a newly added phase into the sign-out check without an edit
 * here.
 */
#include "account/AccountPhaseTransitions.h"

#include <QMetaEnum>
#include <QTest>

using namespace tarvex;

using Phase = AccountController::Phase;

// The one table of the account's phase changes.
class AccountPhaseTransitionsTest : public QObject
{
    Q_OBJECT
private slots:
    void transitions_data()
    {
        QTest::addColumn<Phase>("from");
        QTest::addColumn<Phase>("to");
        QTest::addColumn<bool>("allowed");
        // The browser sign-in, step by step.
        QTest::newRow("sign-in starts") << Phase::signedOut << Phase::openingBrowser << true;
        QTest::newRow("request registered") << Phase::openingBrowser << Phase::waiting << true;
        QTest::newRow("callback") << Phase::waiting << Phase::exchanging << true;
        QTest::newRow("tokens stored") << Phase::exchanging << Phase::activating << true;
        QTest::newRow("admitted") << Phase::activating << Phase::restoring << true;
        QTest::newRow("identity loaded") << Phase::restoring << Phase::signedIn << true;
        // A brief failure that kept the sign-in comes back.
        QTest::newRow("service back") << Phase::unavailable << Phase::signedIn << true;
        // Steps that cannot be skipped or taken backwards.
        QTest::newRow("no callback without a request")
            << Phase::signedOut << Phase::exchanging << false;
        QTest::newRow("no identity before admission") << Phase::waiting << Phase::signedIn << false;
        QTest::newRow("no second sign-in while signed in")
            << Phase::signedIn << Phase::openingBrowser << false;
        QTest::newRow("a restore is not cancelled as a sign-in")
            << Phase::restoring << Phase::cancelled << false;
        QTest::newRow("an admission does not go back to the browser")
            << Phase::activating << Phase::waiting << false;
    }

    void transitions()
    {
        QFETCH(Phase, from);
        QFETCH(Phase, to);
        // QTEST compares the result with the "allowed" column of the current row, so that column
        // needs no QFETCH.
        QTEST(isAllowedAccountPhaseTransition(from, to), "allowed");
    }

    // The user can always sign out, whatever runs.
    void everyOtherPhaseCanBeSignedOutOf()
    {
        // This compiles only while Phase stays registered with Qt's meta-object system, for
        // example through Q_ENUM.
        const QMetaEnum phases = QMetaEnum::fromType<Phase>();
        for (int i = 0; i < phases.keyCount(); ++i) {
            const auto from = Phase(phases.value(i));
            // Signing out when already signed out is skipped, so this test takes no position on
            // that pair.
            if (from != Phase::signedOut)
                QVERIFY2(isAllowedAccountPhaseTransition(from, Phase::signedOut), phases.key(i));
        }
    }
};

QTEST_GUILESS_MAIN(AccountPhaseTransitionsTest)
#include "tst_account_phase_transitions.moc"

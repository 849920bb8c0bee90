/*
 * Tests that an IssuedCredential gives its credential out a single time, and only to a request
 * with the matching lesson and generation ids.
 */
#include "support/JobResult.h"
#include "support/TestSonioxCredential.h"

#include "captions/SonioxFailure.h"
#include "classroom/IssuedCredential.h"

#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

class IssuedCredentialTest : public QObject
{
    Q_OBJECT
private slots:
    void handedOutOnceToItsOwnConnection();
};

void IssuedCredentialTest::handedOutOnceToItsOwnConnection()
{
    const QUuid lesson = QUuid::createUuid();
    const QUuid generation = QUuid::createUuid();
    IssuedCredential issued(testSonioxCredential(900), lesson, generation);
    // Each call starts a new job on the same issued object, so earlier requests can affect later
    // ones. The ids are copied because the parameters of ask end when it returns.
    const auto ask = [&issued](QUuid lessonID, QUuid requestID) {
        return spawn(mainExecutor(), [&issued, lessonID, requestID]() -> Task<SonioxCredential> {
            co_return co_await issued.credential(lessonID, requestID);
        });
    };
    // True only for invalidCredential; a job that yields a credential or fails with another
    // SonioxFailure gives false.
    const auto refused = [](const JobHandle<SonioxCredential> &job) {
        try {
            jobResult(job);
        } catch (const SonioxFailure &failure) {
            return failure == SonioxFailure::invalidCredential;
        }
        return false;
    };

    // Another lesson or another generation is refused and does not use the grant up.
    QVERIFY(refused(ask(QUuid::createUuid(), generation)));
    QVERIFY(refused(ask(lesson, QUuid::createUuid())));
    // Both ids are known but swapped, so each must match in its own place.
    QVERIFY(refused(ask(generation, lesson)));

    QCOMPARE(jobResult(ask(lesson, generation)).maxDuration(), 900);
    QVERIFY(refused(ask(lesson, generation)));
}

QTEST_GUILESS_MAIN(IssuedCredentialTest)
#include "tst_issued_credential.moc"

/*
 * Pins down the observable contract of the lesson start failures, caption notices, control waits
 * and the two unconnected placeholders. The enumeration tests compare the cases with literal
 * names, positions and counts, so a reordered or renamed case fails here. The placeholder tests
 * start a coroutine with spawn() on the main executor and hand the job to jobResult(), which gives
 * back its value or throws what the coroutine threw. The test slots share no state, so one can run
 * without the others.
 */
#include "LessonTestPrinting.h"
#include "lesson/CaptionNotice.h"
#include "lesson/ClassroomControlling.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonControlWait.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LessonStartFailure.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "lesson/UnconnectedCaptionStream.h"
#include "lesson/UnconnectedLessonStarter.h"
#include "support/JobResult.h"

#include <QSet>
#include <QTest>

using namespace tarvex;

class LessonContractsTest : public QObject
{
    Q_OBJECT
private slots:
    void failuresKeepTheirOrder();
    void failureIdentity();
    void noticesKeepTheirOrder();
    void waitsCompareByRetry();
    void unconnectedStarterRefuses();
    void unconnectedStreamEndsWithoutEvents();
};

void LessonContractsTest::failuresKeepTheirOrder()
{
    // The position in this list is the expected numeric value of the case, so a new case has to be
    // added at the same place here and in the enumeration.
    const QStringList names{
        "permissionDenied",    "deviceUnavailable",      "insufficientAllowance",
        "serviceUnavailable",  "audioPermissionDenied",  "audioDeviceUnavailable",
        "networkUnavailable",  "controlPlaneWaiting",    "realServiceUnavailable",
        "unsupportedLanguage", "authenticationRequired", "membershipRequired",
        "quotaExhausted",      "paymentConfirming",      "entitlementBlocked"};
    const QList<LessonStartFailure::Case> cases = allCases<LessonStartFailure::Case>();
    QCOMPARE(cases.size(), names.size());
    // A set drops repeats: if two of the 15 cases shared a message it would hold 14, and the size
    // check after the loop would fail.
    QSet<QString> messages;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QCOMPARE(static_cast<qsizetype>(cases[i]), i);
        QCOMPARE(storedString(cases[i]), names[i]);
        // Both directions are checked against the literal, so a misspelling made the same way in
        // storing and in reading is still caught.
        QCOMPARE(fromStoredString<LessonStartFailure::Case>(names[i]), cases[i]);
        messages.insert(LessonStartFailure(cases[i]).message());
    }
    // Each failure tells the user something different.
    QCOMPARE(messages.size(), names.size());
    QCOMPARE(LessonStartFailure(LessonStartFailure::authenticationRequired).message(),
             QStringLiteral("请先登录 Tarvex 账户，再开始课堂。"));
    // The Chinese message doubles as the lookup key for the English text, so rewording it means
    // changing the table's key as well.
    QCOMPARE(localized(InterfaceLanguage::english,
                       LessonStartFailure(LessonStartFailure::authenticationRequired).message()),
             QStringLiteral("Sign in to your Tarvex account before starting a lesson."));
    // Stored names match by exact case; a capital first letter gives no value, not a near match.
    QCOMPARE(fromStoredString<LessonStartFailure::Case>(u"AuthenticationRequired"), std::nullopt);
}

void LessonContractsTest::failureIdentity()
{
    // A thrown failure is caught by type and keeps its case.
    try {
        throw LessonStartFailure(LessonStartFailure::quotaExhausted);
    } catch (const std::exception &error) {
        // Catching the base class by reference keeps the dynamic type, so this cast can succeed; a
        // catch by value would slice the object and give null here.
        const auto *failure = dynamic_cast<const LessonStartFailure *>(&error);
        QVERIFY(failure);
        QCOMPARE(failure->value(), LessonStartFailure::quotaExhausted);
        QVERIFY(*failure == LessonStartFailure::quotaExhausted);
        QVERIFY(*failure != LessonStartFailure::membershipRequired);
        QCOMPARE(QByteArray(error.what()), QByteArray("quotaExhausted"));
    }
}

void LessonContractsTest::noticesKeepTheirOrder()
{
    const QList<CaptionNotice> notices = allCases<CaptionNotice>();
    // The count and three fixed positions catch a shift: a case inserted before index 7 would move
    // controlPlaneWaiting to index 8.
    QCOMPARE(notices.size(), 16);
    QCOMPARE(notices.first(), CaptionNotice::unconnected);
    QCOMPARE(notices[7], CaptionNotice::controlPlaneWaiting);
    QCOMPARE(notices.last(), CaptionNotice::accountInvalidated);
    QCOMPARE(message(CaptionNotice::unconnected), QStringLiteral("字幕服务尚未接入。"));
    // The notice and the start failure for an unsupported pair share one text.
    QCOMPARE(message(CaptionNotice::unsupportedLanguage),
             LessonStartFailure(LessonStartFailure::unsupportedLanguage).message());
    QSet<QString> messages;
    for (CaptionNotice notice : notices)
        messages.insert(message(notice));
    QCOMPARE(messages.size(), notices.size());
}

void LessonContractsTest::waitsCompareByRetry()
{
    QVERIFY(LessonControlWait() == LessonControlWait(std::nullopt));
    QVERIFY(LessonControlWait(5) == LessonControlWait(5));
    QVERIFY(LessonControlWait(5) != LessonControlWait(6));
    // Zero seconds is a known figure and must stay distinct from a wait without one, so an absent
    // value may not be compared as 0.
    QVERIFY(LessonControlWait(0) != LessonControlWait());
}

void LessonContractsTest::unconnectedStarterRefuses()
{
    UnconnectedLessonStarter starter;
    QVERIFY(!starter.isAvailable());
    QVERIFY(UnconnectedLessonStarter(true).isAvailable());

    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await starter.start(LessonConfiguration{}, QUuid::createUuid());
    });
    // The refusal comes out of jobResult() as an exception; a start that returned normally would
    // reach QFAIL.
    try {
        jobResult(job);
        QFAIL("the placeholder starter admitted a lesson");
    } catch (const LessonStartFailure &failure) {
        QCOMPARE(failure.value(), LessonStartFailure::serviceUnavailable);
    }
}

void LessonContractsTest::unconnectedStreamEndsWithoutEvents()
{
    UnconnectedCaptionStream captions;
    LessonConfiguration systemAudio;
    systemAudio.input = LessonInput::systemAudio;
    QCOMPARE(captions.notice(LessonConfiguration{}), CaptionNotice::unconnected);
    QCOMPARE(captions.notice(systemAudio), CaptionNotice::unconnected);
    // A source without explicit lifetime: the coordinator reads events(for:) instead of opening.
    QVERIFY(!dynamic_cast<ManagedCaptionStreaming *>(static_cast<CaptionStreaming *>(&captions)));

    CaptionStreamRequest request;
    request.sessionID = QUuid::createUuid();
    request.generation = QUuid::createUuid();
    AsyncStream<CaptionEvent> events = captions.events(request);
    // The loop ends when next() yields nothing, so the placeholder has to close its stream; one
    // left open would keep this job waiting and never give a count.
    auto job = spawn(mainExecutor(), [events]() -> Task<int> {
        int count = 0;
        while (co_await events.next())
            ++count;
        co_return count;
    });
    QCOMPARE(jobResult(job), 0);
}

QTEST_GUILESS_MAIN(LessonContractsTest)
#include "tst_lesson_contracts.moc"

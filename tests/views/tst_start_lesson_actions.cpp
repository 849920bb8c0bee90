// ctest-labels: tls
#include "LessonScenes.h"

#include "classroom/ClassroomFailure.h"

#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

using Secondary = StartLessonActions::Secondary;
using Probe = ClassroomServiceProbe;

namespace {

// A classroom of this account that another client runs.
ClassroomState::Classroom othersClassroom()
{
    // The classroom helper has already filled in the owner, so it can be dereferenced below.
    // Clearing isOwner and changing the owner's kind together make this a room run from elsewhere
    // rather than on this computer.
    ClassroomState::Classroom room = classroom(QStringLiteral("room-2"), QStringLiteral("LIVE"));
    room.isOwner = false;
    room.owner->kind = QStringLiteral("WEB");
    return room;
}

// The account is occupied by a connection the service still holds, for `seconds` more.
ClassroomState occupied(qint64 seconds)
{
    // The snapshot carries no classroom, only the wait. The occupancy is added separately, so the
    // account counts as taken although there is no room to show or resume.
    ClassroomState state = snapshot(std::nullopt, seconds);
    state.occupancy = ClassroomState::Occupancy{QStringLiteral("conn-1"),
                                                QStringLiteral("room-1"),
                                                QStringLiteral("ACTIVE"),
                                                true,
                                                std::nullopt,
                                                std::nullopt,
                                                QStringLiteral("7200000")};
    return state;
}

} // namespace

// Each test function builds its own LessonScene, so service state, draft choices and clock time
// set by one never reach another. Most tests act through StartLessonActions, then drain the main
// executor before reading the result, because the work started by a press is finished there.
class StartLessonActionsTest : public QObject
{
    Q_OBJECT
private slots:
    void startEnablement_data();
    void startEnablement();
    void startSendsTheDraftsConfiguration();
    void startingAndCancelling();
    void startWithAnInvalidCourseDoesNothing();
    void failures();
    void waitCountdown();
    void classroomNotices();
    void serviceButtons();
};

// Only two rows disable the start, each for a different reason: nobody is signed in, or the chosen
// course is missing from the directory. An empty course string means uncategorised, which does not
// block the start.
void StartLessonActionsTest::startEnablement_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("course");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("signed in") << true << QString() << true;
    QTest::newRow("signed out") << false << QString() << false;
    QTest::newRow("listed course") << true << physicsID << true;
    QTest::newRow("course the directory no longer lists") << true << historyID << false;
}

void StartLessonActionsTest::startEnablement()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, course);
    QFETCH(bool, enabled);

    CourseScene courses;
    // Physics is the only course listed, so the historyID row selects a course that is absent from
    // a loaded directory, which is a different case from having no directory at all.
    QVERIFY(courses.loadFresh(courseDirectory(2, {test::course(physicsID, "Physics")})));
    LessonScene scene;
    scene.draft->setCourses(&courses.courses);
    // Writing through the property takes the path QML uses, where an empty string becomes no
    // course. That lets one string column serve both the rows with a course and those without.
    scene.draft->setProperty("courseId", course);
    // The scene begins signed in, so only the signed-out row needs a step here. It comes after the
    // draft is set up, so the row shows the start being withdrawn from an otherwise usable draft.
    if (!signedIn)
        scene.signOut();
    const StartLessonActions &actions = *scene.actions;

    QCOMPARE(actions.startEnabled(), enabled);
    // The notice follows the account alone: in the row with the unlisted course the start is
    // disabled, yet no sign-in is asked for.
    QCOMPARE(actions.signInNotice(), !signedIn);
    QCOMPARE(actions.startLabel(), QStringLiteral("开始课堂"));
    QCOMPARE(actions.startHelp(), QStringLiteral("开始真实双语课堂"));
    // Signed out, the refresh is still offered.
    QCOMPARE(actions.secondary(), Secondary::refresh);
    QVERIFY(actions.serviceButtonsEnabled());
    QCOMPARE(actions.footer(), QStringLiteral("单次连接最长 2 小时 · 使用当前账户的会员额度。"));
}

void StartLessonActionsTest::startSendsTheDraftsConfiguration()
{
    CourseScene courses;
    QVERIFY(courses.loadFresh(courseDirectory(2, {test::course(physicsID, "Physics")})));
    LessonScene scene;
    // Holding the capabilities call keeps the session in its starting phase, so the configuration
    // handed over can be inspected before the lesson goes any further.
    scene.api->hold(QStringLiteral("capabilities"));
    scene.draft->setCourses(&courses.courses);
    scene.draft->setCourseId(physicsID);
    scene.draft->setSaveText(false);
    scene.preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("mic-2")));

    scene.actions->start();
    drainMainExecutor();

    QCOMPARE(scene.session->phase(), SessionPhase::starting);
    const std::optional<LessonConfiguration> sent = scene.session->configuration();
    QVERIFY(sent);
    // The whole configuration is compared with the draft first. The field checks after it pin
    // concrete values, since two configurations that both lost a choice would still be equal.
    QCOMPARE(*sent, scene.draft->configuration());
    QCOMPARE(sent->courseNameSnapshot, QStringLiteral("Physics"));
    QCOMPARE(sent->saveText, false);
    // The extra parentheses are needed because QCOMPARE is a macro: the comma inside the braces
    // would otherwise split the device into two arguments. The name Headset comes from resolving
    // mic-2, as the preference stores only the choice.
    QCOMPARE(sent->microphoneSnapshot,
             (AudioInputDevice{QStringLiteral("mic-2"), QStringLiteral("Headset")}));
}

void StartLessonActionsTest::startingAndCancelling()
{
    LessonScene scene;
    scene.api->hold(QStringLiteral("capabilities"));
    StartLessonActions &actions = *scene.actions;
    // The spy is attached before the press so that signals sent during start() itself are counted.
    // Only the presence of a signal is checked later, which leaves the number of notifications
    // free to change.
    QSignalSpy changes(&actions, &StartLessonActions::changed);

    actions.start();
    // A second press while the first start runs is refused by the coordinator.
    actions.start();
    drainMainExecutor();
    QVERIFY(changes.count() > 0);
    QVERIFY(actions.starting());
    QVERIFY(!actions.startEnabled());
    QCOMPARE(actions.startLabel(), QStringLiteral("正在连接…"));
    QCOMPARE(actions.secondary(), Secondary::cancel);
    // The form is locked through the same session phase that drives the buttons, so the choices
    // cannot be edited while a start is running.
    QVERIFY(!scene.form->enabled());
    QVERIFY(scene.form->showsPhase());

    // The held capabilities call is never released, so the cancel has to bring the buttons and the
    // form back without waiting for an answer from the service.
    actions.cancel();
    drainMainExecutor();
    QVERIFY(!actions.starting());
    QCOMPARE(actions.secondary(), Secondary::refresh);
    QVERIFY(scene.form->enabled());
}

void StartLessonActionsTest::startWithAnInvalidCourseDoesNothing()
{
    CourseScene courses;
    QVERIFY(courses.loadFresh(courseDirectory(2, {test::course(physicsID, "Physics")})));
    LessonScene scene;
    scene.draft->setCourses(&courses.courses);
    scene.draft->setCourseId(historyID);

    // The call bypasses the disabled button, so start() itself must refuse the unlisted course.
    // The refusal is silent: the phase stays ready, no failure is stored and the service receives
    // no capabilities call.
    scene.actions->start();
    drainMainExecutor();
    QCOMPARE(scene.session->phase(), SessionPhase::ready);
    QCOMPARE(scene.session->failure(), std::nullopt);
    QCOMPARE(scene.api->callsOf(QStringLiteral("capabilities")).size(), 0);
}

void StartLessonActionsTest::failures()
{
    // English is used so that the translated text differs from the key. In the language of the
    // keys themselves, a missing translation could go unnoticed.
    LessonScene scene(InterfaceLanguage::english);
    scene.api->script(QStringLiteral("capabilities"),
                      failure(ClassroomFailure(QStringLiteral("SERVICE_UNAVAILABLE"))));
    StartLessonActions &actions = *scene.actions;

    actions.start();
    drainMainExecutor();
    QCOMPARE(scene.session->phase(), SessionPhase::ready);
    QVERIFY(scene.session->failure());
    // The failure's message is a localisation key. The accessible name translates that key first
    // and then puts the result in place of %@ in the translated prefix.
    const QString key = scene.session->failure()->message();
    QCOMPARE(actions.failureMessage(), key);
    QVERIFY(!actions.failureIsWait());
    QCOMPARE(actions.failureAccessibleName(),
             text(InterfaceLanguage::english, QStringLiteral("启动失败：%@"),
                  {localized(InterfaceLanguage::english, key)}));
    QVERIFY(actions.failureAccessibleName() != key);
    QCOMPARE(actions.startLabel(), QStringLiteral("重试开始课堂"));
    QVERIFY(actions.startEnabled());
    // An ordinary failure brings no wait, so the retry is available at once and the countdown
    // stays empty, unlike the occupied account in waitCountdown.
    QCOMPARE(actions.countdown(), QString());
}

void StartLessonActionsTest::waitCountdown()
{
    LessonScene scene;
    // A binding left from an earlier lesson makes the start ask for the account's classroom,
    // which the service still holds for 30 seconds.
    Probe::setLocalSessionID(scene.service, QUuid::createUuid());
    // Nothing is scripted for the query in this test, so the fallback is what answers it, and it
    // keeps giving the same answer until it is replaced below.
    scene.api->fallback = occupied(30);
    StartLessonActions &actions = *scene.actions;

    actions.start();
    drainMainExecutor();
    QCOMPARE(scene.session->failure(), LessonStartFailure::controlPlaneWaiting);
    QVERIFY(actions.failureIsWait());
    QCOMPARE(actions.startLabel(), QStringLiteral("重试开始课堂"));
    QCOMPARE(actions.countdown(), QStringLiteral("30 秒后可再查询"));
    QVERIFY(!actions.startEnabled());

    // The manual clock makes the countdown exact: 30 seconds less the 12 advanced here leaves 18,
    // and the start stays disabled for as long as any wait remains.
    scene.clock->advance(12);
    drainMainExecutor();
    QCOMPARE(actions.countdown(), QStringLiteral("18 秒后可再查询"));
    QVERIFY(!actions.startEnabled());

    // The answer is replaced before the clock moves on, so a query made when the wait runs out
    // finds the account free. With 12 and 18 seconds advanced, the full 30 have passed.
    scene.api->fallback = snapshot();
    scene.clock->advance(18);
    drainMainExecutor();
    QCOMPARE(actions.countdown(), QString());
    QVERIFY(actions.startEnabled());
}

void StartLessonActionsTest::classroomNotices()
{
    LessonScene scene;
    StartLessonActions &actions = *scene.actions;
    QVERIFY(!actions.otherClassroomNotice());
    QVERIFY(!actions.previousClassroomNotice());
    QCOMPARE(actions.controlNotice(), QString());

    // A wait shows as the service's notice.
    scene.api->script(QStringLiteral("current"), occupied(20));
    jobResult(scene.restore());
    QCOMPARE(actions.controlNotice(), message(CaptionNotice::controlPlaneWaiting));

    // The state is placed in the service directly, without a query, so the notice has to follow
    // the state change itself.
    Probe::setState(scene.service, snapshot(othersClassroom()));
    QVERIFY(actions.otherClassroomNotice());
    // A classroom run by another client is only announced. It does not stop this computer from
    // starting its own lesson.
    QVERIFY(actions.startEnabled());

    // The service finds this computer's unfinished classroom.
    scene.api->script(QStringLiteral("current"), snapshot(classroom()));
    // This answer replaces both earlier situations, so the notice about the other classroom and
    // the waiting notice must both disappear when the unfinished classroom is found.
    jobResult(scene.restore());
    QVERIFY(!actions.otherClassroomNotice());
    QVERIFY(actions.previousClassroomNotice());
    QCOMPARE(actions.controlNotice(), QString());
}

void StartLessonActionsTest::serviceButtons()
{
    LessonScene scene;
    StartLessonActions &actions = *scene.actions;
    scene.api->script(QStringLiteral("current"), snapshot(classroom()));
    jobResult(scene.restore());
    QVERIFY(actions.previousClassroomNotice());

    // The busy flag is switched directly, which tests the buttons in both directions without
    // having to keep a real query in flight.
    Probe::setQueryBusy(scene.service, true);
    QVERIFY(!actions.serviceButtonsEnabled());
    Probe::setQueryBusy(scene.service, false);
    QVERIFY(actions.serviceButtonsEnabled());

    // Either operation counts as asking for the classroom, so the checks below do not depend on
    // which of the two the service picks.
    const QStringList queries{QStringLiteral("current"), QStringLiteral("get")};
    // Ending the earlier classroom tells the service, then asks for the account's classroom.
    const qsizetype before = scene.api->calls.size();
    scene.api->script(QStringLiteral("notify"), snapshot(classroom("room-1", "ENDED")));
    actions.endPrevious();
    drainMainExecutor();
    QStringList operations;
    for (qsizetype i = before; i < scene.api->calls.size(); ++i)
        operations.append(scene.api->calls[i].operation);
    QVERIFY2(operations.contains(QStringLiteral("notify")), qPrintable(operations.join(',')));
    // The first notify must come before the last call, and that last call must be a query. The
    // list notify, current passes because 0 is less than 1, while notify alone fails. The check
    // above is still needed, since indexOf gives -1 for a missing entry and would satisfy the
    // comparison.
    QVERIFY2(operations.indexOf(QStringLiteral("notify")) < operations.size() - 1 &&
                 queries.contains(operations.last()),
             qPrintable(operations.join(',')));

    // The refresh asks for the account's classroom.
    const qsizetype before2 = scene.api->calls.size();
    actions.refresh();
    drainMainExecutor();
    // The growth is checked first, because otherwise last() could return the query left over from
    // endPrevious() and the next check would pass without any refresh.
    QVERIFY(scene.api->calls.size() > before2);
    QVERIFY(queries.contains(scene.api->calls.last().operation));
}

QTEST_MAIN(StartLessonActionsTest)
#include "tst_start_lesson_actions.moc"

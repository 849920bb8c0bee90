#include "classroom/ClassroomBindings.h"

#include <QTest>

using namespace tarvex;

using Transition = ClassroomBindings::Transition;

namespace {

const QUuid session = QUuid::createUuid();

// The service's bindings as its operations would leave them.
ClassroomBindings bindings(const QString &setup)
{
    const ClassroomBindings idle;
    const ClassroomBindings admitted =
        idle.beginStart().admitLesson(session, LessonConfiguration(), 1).endStart();
    if (setup == u"starting")
        return idle.beginStart();
    if (setup == u"admitted")
        return admitted;
    if (setup == u"opening")
        return admitted.beginOpening();
    if (setup == u"cleaning up")
        return idle.beginCleanup();
    if (setup == u"querying")
        return idle.beginQuery();
    if (setup == u"querying for a lesson")
        return admitted.beginQuery();
    if (setup == u"switching")
        return admitted.beginSwitch();
    return idle;
}

} // namespace

// The one table of the classroom service's bindings and activity.
class ClassroomBindingsTest : public QObject
{
    Q_OBJECT
private slots:
    void transitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<Transition>("transition");
        QTest::addColumn<bool>("allowed");
        // A lesson's way: admitted by a start, opened, its classroom bound while it opens.
        QTest::newRow("start") << "idle" << Transition::startBegins << true;
        QTest::newRow("admission") << "starting" << Transition::lessonAdmitted << true;
        QTest::newRow("opening") << "admitted" << Transition::openingBegins << true;
        QTest::newRow("classroom bound") << "opening" << Transition::classroomBound << true;
        QTest::newRow("switch") << "admitted" << Transition::switchBegins << true;
        QTest::newRow("adoption") << "querying" << Transition::classroomAdopted << true;
        // A start, an opening and the clean-ups keep each other out.
        QTest::newRow("second start") << "starting" << Transition::startBegins << false;
        QTest::newRow("start during an opening") << "opening" << Transition::startBegins << false;
        QTest::newRow("start during a clean-up")
            << "cleaning up" << Transition::startBegins << false;
        QTest::newRow("opening during a clean-up")
            << "cleaning up" << Transition::openingBegins << false;
        // Nothing is bound or ended that was not begun.
        QTest::newRow("opening without admission") << "idle" << Transition::openingBegins << false;
        QTest::newRow("admission without a start")
            << "admitted" << Transition::lessonAdmitted << false;
        QTest::newRow("classroom bound outside an opening")
            << "admitted" << Transition::classroomBound << false;
        QTest::newRow("clean-up ended twice") << "idle" << Transition::cleanupEnds << false;
        QTest::newRow("second read") << "querying" << Transition::queryBegins << false;
        QTest::newRow("second switch") << "switching" << Transition::switchBegins << false;
        QTest::newRow("switch without a lesson") << "idle" << Transition::switchBegins << false;
        QTest::newRow("source without a lesson") << "idle" << Transition::audioSelected << false;
        // A read adopts a classroom only while no lesson holds one.
        QTest::newRow("adoption over a lesson")
            << "querying for a lesson" << Transition::classroomAdopted << false;
        // The account may go whatever runs.
        QTest::newRow("sign-out while opening")
            << "opening" << Transition::identityInvalidated << true;
    }

    void transitions()
    {
        QFETCH(QString, from);
        QFETCH(Transition, transition);
        QTEST(bindings(from).allows(transition), "allowed");
    }

    // A pause never replaces a finish; a finish replaces a pause.
    void aPauseNeverReplacesAFinish()
    {
        const ClassroomBindings opening = bindings(QStringLiteral("opening"));
        QCOMPARE(opening.requestPause().classroom().pendingIntent, ClassroomBindings::pauseIntent);
        QCOMPARE(opening.recordFinish().requestPause().classroom().pendingIntent,
                 ClassroomBindings::finishIntent);
        QCOMPARE(opening.requestPause().recordFinish().classroom().pendingIntent,
                 ClassroomBindings::finishIntent);
    }

    // The account's end lets go of everything it held, but what runs still runs and ends by its
    // own transitions.
    void theAccountsEndKeepsTheActivity()
    {
        const ClassroomBindings held = bindings(QStringLiteral("opening"))
                                           .bindClassroom(QStringLiteral("room-1"))
                                           .requestPause()
                                           .beginCleanup();
        const ClassroomBindings gone = held.invalidateIdentity();
        QCOMPARE(gone.classroom(), BoundClassroom());
        QCOMPARE(gone.lesson(), BoundLesson());
        QCOMPARE(gone.activity(), held.activity());
        QVERIFY(gone.allows(Transition::openingEnds));
        QVERIFY(gone.allows(Transition::cleanupEnds));
    }
};

QTEST_GUILESS_MAIN(ClassroomBindingsTest)
#include "tst_classroom_bindings.moc"

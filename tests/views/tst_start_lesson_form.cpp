/*
 * Checks the form shown before a lesson: its margins, the rows describing input and languages, and
 * the way it passes the session's reset revision to the draft. Preferences and session are changed
 * from outside the form, and the tests then read the form or the draft to see that the change
 * arrived. The margin is a plain calculation, while the other tests need a whole LessonScene,
 * where form, draft, actions and session are connected.
 */
#include "LessonScenes.h"

#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

class StartLessonFormTest : public QObject
{
    Q_OBJECT
private slots:
    void sideMargin_data();
    void sideMargin();
    void rowsFollowThePreferences();
    void followsTheCoordinatorsResetRevision();
};

// The margin steps from 24 to 48 at a width of 760, with 760 itself on the wide side. The row at
// 759.5 shows that widths are not rounded first, since rounding would give it the wide margin.
void StartLessonFormTest::sideMargin_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("margin");
    QTest::newRow("narrow") << 520.0 << 24.0;
    QTest::newRow("just under") << 759.5 << 24.0;
    QTest::newRow("exactly 760") << 760.0 << 48.0;
    QTest::newRow("wide") << 1200.0 << 48.0;
}

void StartLessonFormTest::sideMargin()
{
    QFETCH(double, width);
    QFETCH(double, margin);
    QCOMPARE(StartLessonForm::sideMargin(width), margin);
}

void StartLessonFormTest::rowsFollowThePreferences()
{
    LessonScene scene(InterfaceLanguage::english);
    StartLessonForm &form = *scene.form;
    QCOMPARE(form.inputSymbol(), QStringLiteral("mic"));
    QCOMPARE(form.inputDescription(), QStringLiteral("Desk microphone"));
    QVERIFY(!form.showsPhase());
    QVERIFY(form.enabled());
    QVERIFY(!form.hasCourses());

    // A change made in the settings shows without reopening the screen.
    QSignalSpy changes(&form, &StartLessonForm::changed);
    // The preference is changed directly and the form is not told, so the signal proves that it
    // listens to the preferences.
    scene.preferences.setInput(LessonInput::systemAudio);
    QVERIFY(changes.count() > 0);
    QCOMPARE(form.inputSymbol(), QStringLiteral("speaker.wave.2"));
    // The expected text is taken from the draft's configuration, which avoids fixing its wording
    // here. The next check makes sure that it really changed from the microphone's name.
    QCOMPARE(form.inputDescription(),
             scene.draft->configuration().inputDescription(InterfaceLanguage::english));
    QVERIFY(form.inputDescription() != QStringLiteral("Desk microphone"));

    const QString before = form.languageDescription();
    scene.preferences.setSourceLanguage(LessonLanguage::japanese);
    QVERIFY(form.languageDescription() != before);
    QVERIFY(form.languageDescription().startsWith(QStringLiteral("Japanese")));
}

void StartLessonFormTest::followsTheCoordinatorsResetRevision()
{
    LessonScene scene;
    StartLessonDraft &draft = *scene.draft;
    // The screen appears: the draft takes the coordinator's revision, keeping the choices of
    // the same revision.
    draft.setSaveText(false);
    scene.form->synchronize();
    QCOMPARE(scene.session->resetRevision(), 0);
    QCOMPARE(draft.saveText(), false);

    // A lesson starts and is ended before it connects: the coordinator clears it for the next
    // one, and the form starts the choices anew.
    draft.setSaveText(false);
    draft.setCourseId(physicsID);
    const qint64 revision = scene.session->resetRevision();
    // With this call held the lesson cannot connect, so the cancel ends it while it is still
    // starting.
    scene.api->hold(QStringLiteral("capabilities"));
    scene.actions->start();
    drainMainExecutor();
    scene.actions->cancel();
    drainMainExecutor();
    QVERIFY(scene.session->resetRevision() > revision);
    QCOMPARE(scene.session->phase(), SessionPhase::ended);
    QVERIFY(scene.form->showsPhase());
    // Nothing calls synchronize() after the cancel, so the form must have passed the new revision
    // to the draft by itself, and the draft's choices return to their defaults.
    QCOMPARE(draft.resetRevision(), scene.session->resetRevision());
    QCOMPARE(draft.saveText(), true);
    QCOMPARE(draft.courseId(), std::nullopt);
}

QTEST_MAIN(StartLessonFormTest)
#include "tst_start_lesson_form.moc"

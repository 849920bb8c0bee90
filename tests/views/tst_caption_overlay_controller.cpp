/*
 * Checks when the caption panel may appear, what it is told to do, and how the card's model
 * mirrors captions, preferences and lesson phase. A test brings the harness's lesson into a
 * situation, calls run() so that pending work takes effect, then acts on the controller or the
 * model. The fixture gives the controller a factory for recording panels, so what reaches a panel
 * ends up as text in one shared list and is compared in order. Because the controller is made on
 * first use, a test can set up the lesson before the controller sees it.
 */
#include "lesson/AppPreferences.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "support/OfferedWords.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionOverlayModel.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QAbstractItemModel>
#include <QTest>

using namespace tarvex;

namespace {

// The card's caption rows as its caption stack reads them: the row model's roles by name.
QList<QVariantMap> shownRows(CaptionOverlayModel &model)
{
    // rowModel() has to return a QAbstractItemModel, since the result of the cast is used straight
    // away.
    const auto *rows = qobject_cast<const QAbstractItemModel *>(model.rowModel());
    const QHash<int, QByteArray> roles = rows->roleNames();
    // The result is a snapshot of the values at the time of the call, so a test has to call this
    // again after a change to see it.
    QList<QVariantMap> shown;
    for (int row = 0; row < rows->rowCount(); ++row) {
        QVariantMap values;
        // Values are read by role number but stored under the role's name, so the tests do not
        // depend on how the roles are numbered.
        for (auto role = roles.cbegin(); role != roles.cend(); ++role)
            values.insert(QString::fromLatin1(role.value()),
                          rows->data(rows->index(row, 0), role.key()));
        shown.append(values);
    }
    return shown;
}

// Records what the controller and the card ask of the panel.
class RecordingPanel final : public CaptionPanelPresenting
{
public:
    // The list is held by reference and belongs to the fixture, so it has to outlive the panel.
    explicit RecordingPanel(QStringList &calls) : m_calls(calls) { }
    void show() override { m_calls.append(QStringLiteral("show")); }
    void dismiss() override { m_calls.append(QStringLiteral("dismiss")); }
    // QString::number drops trailing zeros, so 156.0 is recorded as "fit 156" and 174.5 as "fit
    // 174.5". The expected lists rely on this form.
    void fitContent(double height) override { m_calls.append("fit " + QString::number(height)); }
    void resize(double width, double height) override
    {
        m_calls.append("resize " + QString::number(width) + ' ' + QString::number(height));
    }
    void endResize() override { m_calls.append(QStringLiteral("endResize")); }

private:
    QStringList &m_calls;
};

// A controller over a harnessed lesson whose panels record into `calls`.
struct OverlayFixture
{
    explicit OverlayFixture(CoordinatorHarness::Source source = CoordinatorHarness::Source::managed)
        : harness(source)
    { }

    // Makes the controller on the first call and returns the same one afterwards. A test that
    // reaches a phase before calling this also checks that a new controller picks up the phase the
    // lesson is already in.
    CaptionOverlayController &controller()
    {
        if (!m_controller) {
            m_controller = std::make_unique<CaptionOverlayController>(
                *harness.coordinator, preferences, *harness.clock,
                [this](CaptionOverlayController &) {
                    // The count tells a reused panel from a new one. The factory captures this, so
                    // the fixture must stay in place while the controller lives.
                    ++panelsMade;
                    return std::make_unique<RecordingPanel>(calls);
                });
        }
        return *m_controller;
    }

    // Gives the first word the look-up offers, or nothing when it offers none. A caption has to be
    // fed and run() called beforehand.
    std::optional<WordSelection> firstWord()
    {
        const QList<WordSelection> words = offeredWords(*controller().lookup());
        if (words.isEmpty())
            return std::nullopt;
        return words.first();
    }

    // Members are built in this order and destroyed in reverse. The preferences need the store
    // first, and the controller comes last so that it goes while the coordinator, clock,
    // preferences and call list it was given still exist.
    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    QStringList calls;
    int panelsMade = 0;

private:
    std::unique_ptr<CaptionOverlayController> m_controller;
};

} // namespace

// The floating panel's controller and its card's model on a lesson run by the real session
// coordinator, driven by caption events.
class CaptionOverlayControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void showsOnlyWhileTheLessonAllows_data();
    void showsOnlyWhileTheLessonAllows();
    void showHideAndReuse();
    void endingTheLessonHidesThePanelAndEndsTheLookUp();
    void aNewLessonStartsHidden();
    void cardFollowsTheCaptions();
    void translationOnlyEndsTheLookUp();
    void cardControlsFollowThePhase_data();
    void cardControlsFollowThePhase();
    void cardReportsHeightsAndResizes();
};

void CaptionOverlayControllerTest::showsOnlyWhileTheLessonAllows_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("shows");
    QTest::newRow("ready") << "ready" << false;
    QTest::newRow("starting") << "starting" << false;
    QTest::newRow("live") << "live" << true;
    QTest::newRow("pausing") << "pausing" << true;
    QTest::newRow("paused") << "paused" << true;
    QTest::newRow("reconnecting") << "reconnecting" << true;
    QTest::newRow("error") << "error" << true;
    // The tag and the situation differ here: the tag names the row in the test's output, while the
    // string beside it is what reach() is given.
    QTest::newRow("resuming") << "paused-resuming" << true;
    QTest::newRow("ending") << "ending" << false;
    // A failed save still lets the panel show, unlike the ending and ended phases around it.
    QTest::newRow("saveFailed") << "saveFailed" << true;
    QTest::newRow("ended") << "ended" << false;
}

void CaptionOverlayControllerTest::showsOnlyWhileTheLessonAllows()
{
    QFETCH(QString, situation);
    QFETCH(bool, shows);
    OverlayFixture fixture;
    QVERIFY(fixture.harness.reach(situation));
    fixture.harness.run();
    CaptionOverlayController &controller = fixture.controller();
    QCOMPARE(controller.canShow(), shows);

    // The call is made even where canShow() is false, to check that show() itself refuses and does
    // not rely on its caller to ask first.
    controller.show();
    QCOMPARE(controller.isVisible(), shows);
    // Nothing is made for a show that is refused; the first show fits the panel to the height
    // the card starts with.
    QCOMPARE(fixture.panelsMade, shows ? 1 : 0);
    const QStringList expected = shows ? QStringList{"show", "fit 156"} : QStringList{};
    QCOMPARE(fixture.calls, expected);
}

void CaptionOverlayControllerTest::showHideAndReuse()
{
    OverlayFixture fixture;
    QVERIFY(fixture.harness.startLive());
    CaptionOverlayController &controller = fixture.controller();
    controller.show();
    // Setting the height on the controller only stores it: no fit is recorded although the panel
    // is visible. The 200 is used at the next show that follows a hide.
    controller.setContentHeight(200);
    // A second show neither moves nor refits.
    controller.show();
    QCOMPARE(fixture.calls, (QStringList{"show", "fit 156"}));

    // The recording panel never reports focus, so it is set by hand to check that hiding clears
    // it.
    controller.setHasKeyboardFocus(true);
    controller.hide();
    QVERIFY(!controller.isVisible());
    QVERIFY(!controller.hasKeyboardFocus());
    controller.show();
    // The same panel comes back, fitted to what the card last asked for.
    QCOMPARE(fixture.panelsMade, 1);
    QCOMPARE(fixture.calls, (QStringList{"show", "fit 156", "dismiss", "show", "fit 200"}));

    // Hiding a hidden panel still ends its look-up.
    controller.hide();
    QVERIFY(
        fixture.harness.feed()->text("c1", CaptionEvent::Side::source, "Cells divide.", 0, true));
    fixture.harness.run();
    const std::optional<WordSelection> word = fixture.firstWord();
    QVERIFY(word);
    // The look-up does not depend on the panel being visible: a word can be opened while it is
    // hidden.
    controller.lookup()->open(*word, false);
    QVERIFY(controller.lookup()->selection());
    controller.hide();
    QVERIFY(!controller.lookup()->selection());
    // Three hides have been asked for, but the last met a hidden panel, so it ended the look-up
    // without a third dismiss.
    QCOMPARE(fixture.calls.count("dismiss"), 2);
}

void CaptionOverlayControllerTest::endingTheLessonHidesThePanelAndEndsTheLookUp()
{
    OverlayFixture fixture;
    QVERIFY(fixture.harness.startLive());
    CaptionOverlayController &controller = fixture.controller();
    controller.show();
    QVERIFY(fixture.harness.feed()->text("c1", CaptionEvent::Side::source,
                                         "Mitochondria make energy.", 0, true));
    fixture.harness.run();
    const std::optional<WordSelection> word = fixture.firstWord();
    QVERIFY(word);
    controller.lookup()->open(*word, false);

    // Holding the finish operation keeps the lesson in its ending phase, so the checks below meet
    // that phase and not the one after it.
    fixture.harness.classroom->finishOperation.hold();
    QVERIFY(fixture.harness.coordinator->end());
    QCOMPARE(fixture.harness.coordinator->phase(), SessionPhase::ending);
    // The panel follows on a later turn of the main thread, not inside the change.
    QVERIFY(controller.isVisible());
    fixture.harness.run();
    QVERIFY(!controller.isVisible());
    QVERIFY(!controller.lookup()->selection());
    QCOMPARE(fixture.calls.last(), QStringLiteral("dismiss"));
    // And it cannot be shown again while the lesson ends.
    controller.show();
    QVERIFY(!controller.isVisible());
}

void CaptionOverlayControllerTest::aNewLessonStartsHidden()
{
    OverlayFixture fixture;
    QVERIFY(fixture.harness.reach("saveFailed"));
    fixture.harness.run();
    CaptionOverlayController &controller = fixture.controller();
    controller.show();
    QVERIFY(controller.isVisible());
    // The identity is read while the failed lesson is still the current one, to be compared with
    // that of the next lesson.
    const std::optional<QUuid> first = fixture.harness.coordinator->sessionID();

    // The failed save is given up when the lesson ends; a new lesson has a new identity.
    fixture.harness.coordinator->retryRecordSave();
    fixture.harness.run();
    QVERIFY(!controller.isVisible());
    QVERIFY(fixture.harness.startLive());
    fixture.harness.run();
    QVERIFY(fixture.harness.coordinator->sessionID() != first);
    // Being visible in the last lesson does not carry over: the new lesson allows the panel, yet
    // it stays hidden until show() is called, and then the first panel is used again.
    QVERIFY(controller.canShow());
    QVERIFY(!controller.isVisible());
    controller.show();
    QVERIFY(controller.isVisible());
    QCOMPARE(fixture.panelsMade, 1);
}

void CaptionOverlayControllerTest::cardFollowsTheCaptions()
{
    OverlayFixture plainFixture(CoordinatorHarness::Source::plain);
    QVERIFY(plainFixture.harness.startLive());
    CaptionOverlayModel plainModel(plainFixture.controller());
    // The waiting text depends on the lesson's source, which is why this test needs two fixtures.
    QCOMPARE(plainModel.placeholderKey(), QStringLiteral("等待模拟字幕…"));

    OverlayFixture fixture;
    QVERIFY(fixture.harness.startLive());
    CaptionOverlayModel model(fixture.controller());
    QCOMPARE(model.placeholderKey(), QStringLiteral("等待语音字幕…"));
    QVERIFY(shownRows(model).isEmpty());

    QVERIFY(
        fixture.harness.feed()->text("c1", CaptionEvent::Side::source, "Water boils.", 0, true));
    fixture.harness.run();
    QCOMPARE(model.placeholderKey(), QString());
    // value(0) gives an empty map when there is no row, so a missing caption fails the comparison
    // below instead of reading past the end of the list.
    QVariantMap row = shownRows(model).value(0);
    QCOMPARE(row.value("source").toString(), QStringLiteral("Water boils."));
    QVERIFY(row.value("showSource").toBool());
    // Until a translation arrives its line is not shown and the row carries a waiting text. The
    // first translated text, fed below, swaps the two.
    QVERIFY(!row.value("showTranslation").toBool());
    QCOMPARE(row.value("translationPlaceholder").toString(), QStringLiteral("翻译中…"));

    QVERIFY(fixture.harness.feed()->text("c1", CaptionEvent::Side::translation, "水沸腾了。", 0,
                                         false));
    fixture.harness.run();
    row = shownRows(model).value(0);
    QVERIFY(row.value("showTranslation").toBool());
    QVERIFY(!row.value("translationPrimary").toBool());
    QCOMPARE(row.value("translationPlaceholder").toString(), QString());

    // A change of preference shows in the rows at once, without run(), whereas a fed caption needs
    // it.
    fixture.preferences.setCaptionDisplay(CaptionDisplay::source);
    row = shownRows(model).value(0);
    QVERIFY(row.value("showSource").toBool());
    QVERIFY(!row.value("showTranslation").toBool());
    // Words are looked up in the source text, so the look-up is offered while that text is shown
    // and withdrawn when only the translation is.
    QVERIFY(model.offersLookUp());
    fixture.preferences.setCaptionDisplay(CaptionDisplay::translation);
    row = shownRows(model).value(0);
    QVERIFY(!row.value("showSource").toBool());
    QVERIFY(row.value("showTranslation").toBool());
    QVERIFY(!model.offersLookUp());
}

void CaptionOverlayControllerTest::translationOnlyEndsTheLookUp()
{
    OverlayFixture fixture;
    QVERIFY(fixture.harness.startLive());
    CaptionOverlayModel model(fixture.controller());
    QVERIFY(fixture.harness.feed()->text("c1", CaptionEvent::Side::source, "Ice melts.", 0, true));
    fixture.harness.run();
    // firstWord() has to hold a word here, so the caption is fed and run first.
    fixture.controller().lookup()->open(*fixture.firstWord(), false);
    QVERIFY(model.wordOpen());
    // Showing the source alone keeps the word open, because its text is still on the card. Only
    // the switch to translation below closes it, again without run().
    fixture.preferences.setCaptionDisplay(CaptionDisplay::source);
    QVERIFY(model.wordOpen());
    fixture.preferences.setCaptionDisplay(CaptionDisplay::translation);
    QVERIFY(!model.wordOpen());
}

void CaptionOverlayControllerTest::cardControlsFollowThePhase_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("canPauseOrResume");
    QTest::addColumn<bool>("canEnd");
    // Pausing or resuming and ending are allowed together in the settled phases and while
    // reconnecting. They are refused together while a pause or resume is under way and after a
    // failed save.
    QTest::newRow("live") << "live" << true << true;
    QTest::newRow("pausing") << "pausing" << false << false;
    QTest::newRow("paused") << "paused" << true << true;
    QTest::newRow("resuming") << "paused-resuming" << false << false;
    QTest::newRow("reconnecting") << "reconnecting" << true << true;
    QTest::newRow("saveFailed") << "saveFailed" << false << false;
}

void CaptionOverlayControllerTest::cardControlsFollowThePhase()
{
    QFETCH(QString, situation);
    QFETCH(bool, canPauseOrResume);
    QFETCH(bool, canEnd);
    OverlayFixture fixture;
    QVERIFY(fixture.harness.reach(situation));
    fixture.harness.run();
    CaptionOverlayModel model(fixture.controller());
    QCOMPARE(model.canPauseOrResume(), canPauseOrResume);
    QCOMPARE(model.canEnd(), canEnd);
    QCOMPARE(model.phaseTitle(), title(fixture.harness.coordinator->phase()));

    // Ending from the card hides the panel first.
    fixture.controller().show();
    model.endLesson();
    // Each situation in the table lets the panel show, so it is visible before endLesson(). Where
    // ending is allowed the panel is hidden without a run(), sooner than when the coordinator ends
    // the lesson by itself. Where it is refused the panel stays.
    QCOMPARE(fixture.controller().isVisible(), !canEnd);
    if (canEnd)
        QCOMPARE(fixture.harness.coordinator->phase(), SessionPhase::ending);
}

void CaptionOverlayControllerTest::cardReportsHeightsAndResizes()
{
    OverlayFixture fixture;
    QVERIFY(fixture.harness.startLive());
    CaptionOverlayController &controller = fixture.controller();
    CaptionOverlayModel model(controller);
    // Hidden, the height is only remembered, with the room around the captions.
    model.fit(60);
    // The model adds 74 to the height of the captions: 60 gives 134, and 100.5 below gives 174.5.
    QCOMPARE(controller.contentHeight(), 134.0);
    QVERIFY(fixture.calls.isEmpty());
    controller.show();
    model.fit(100.5);
    // Both sizes reach the panel as given: the second is not turned into a difference from the
    // first.
    model.resize(30, 40);
    model.resize(60, 80);
    model.endResize();
    // A step is a whole resize of its own, so it sends endResize too. A run of resize() calls
    // needs endResize() from the caller.
    model.resizeStep(-20, 0);
    QCOMPARE(fixture.calls,
             (QStringList{"show", "fit 134", "fit 174.5", "resize 30 40", "resize 60 80",
                          "endResize", "resize -20 0", "endResize"}));

    // The elapsed time and the resume countdown as the row shows them.
    fixture.harness.advance(65);
    // Moving the clock is followed by a refresh before the text is read; 65 seconds then read as
    // 01:05.
    fixture.harness.coordinator->refreshElapsed();
    QCOMPARE(model.elapsedText(), QStringLiteral("01:05"));
    QCOMPARE(model.resumeWaitSeconds(), 0);
}

// QTEST_MAIN creates the application object before the tests run. The moc include that follows is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(CaptionOverlayControllerTest)
#include "tst_caption_overlay_controller.moc"

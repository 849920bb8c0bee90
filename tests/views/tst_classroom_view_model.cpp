/*
 * Drives a lesson through its phases and checks what the classroom view model reports: which
 * controls are usable, which banner speaks, and how time, usage and audio sources are worded or
 * switched. All tests but the one for the inset build their own ClassroomFixture, act on its
 * harness, coordinator or model, and read the model's properties back. The order matters: run()
 * carries pending lesson work through, advance() moves the lesson clock, and drainMainExecutor()
 * completes a source switch, so a value read before the matching call still shows the earlier
 * state. The _data functions hold the tables for the tests of the same name.
 */
#include "ClassroomScenes.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Side = CaptionEvent::Side;

} // namespace

// The class has no fields: what a test needs lives in its own locals, so no test relies on another
// having run before it.
class ClassroomViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    // The situation column is the name handed to the harness, which can differ from the row's
    // title, as "paused-resuming" does for "resuming". In these rows pausing and ending are
    // allowed or refused together.
    void controlsByPhase_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("canPauseOrResume");
        QTest::addColumn<bool>("canEnd");
        QTest::addColumn<bool>("offersNoticeRetry");
        QTest::addColumn<bool>("showsServerBanner");
        QTest::addColumn<bool>("sourceEnabled");

        // The one row without a server banner; it also shares an enabled source picker with
        // "paused" alone.
        QTest::newRow("live") << "live" << true << true << true << false << false << true;
        QTest::newRow("pausing") << "pausing" << false << false << false << false << true << false;
        QTest::newRow("paused") << "paused" << false << true << true << false << true << true;
        QTest::newRow("resuming") << "paused-resuming" << false << false << false << false << true
                                  << false;
        // Reconnecting and error are the two rows that offer a retry in the notice. Both can still
        // be resumed or ended, but the source cannot be changed.
        QTest::newRow("reconnecting")
            << "reconnecting" << false << true << true << true << true << false;
        QTest::newRow("error") << "error" << false << true << true << true << true << false;
        // While the lesson is ending, and after a failed save, the controls in this table are all
        // off and the server banner is what remains.
        QTest::newRow("ending") << "ending" << false << false << false << false << true << false;
        QTest::newRow("save failed")
            << "saveFailed" << false << false << false << false << true << false;
    }

    void controlsByPhase()
    {
        QFETCH(QString, situation);
        QFETCH(bool, live);
        QFETCH(bool, canPauseOrResume);
        QFETCH(bool, canEnd);
        QFETCH(bool, offersNoticeRetry);
        QFETCH(bool, showsServerBanner);
        QFETCH(bool, sourceEnabled);

        ClassroomFixture f;
        QVERIFY(f.harness.reach(situation));
        ClassroomViewModel &model = *f.model;
        QCOMPARE(model.live(), live);
        QCOMPARE(model.canPauseOrResume(), canPauseOrResume);
        QCOMPARE(model.canEnd(), canEnd);
        QCOMPARE(model.offersNoticeRetry(), offersNoticeRetry);
        QCOMPARE(model.showsServerBanner(), showsServerBanner);
        QCOMPARE(model.sourceEnabled(), sourceEnabled);
        // Switching is the main window's to forbid (while an update installs).
        model.setAllowSourceSwitch(false);
        // This has effect in the live and paused rows, where the source was enabled until now. It
        // has to follow the comparison above, which would otherwise see false throughout.
        QVERIFY(!model.sourceEnabled());
        QCOMPARE(model.canShowOverlay(), f.overlay.canShow());
    }

    void buttonsCallTheCoordinator()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.model->pauseOrResume();
        // The pause passes through a phase in which canPauseOrResume() is false, so run() has to
        // finish it before the same call can be used to resume.
        f.harness.run();
        QCOMPARE(f.harness.coordinator->phase(), SessionPhase::paused);
        QVERIFY(!f.model->live());
        f.model->pauseOrResume();
        f.harness.run();
        QCOMPARE(f.harness.coordinator->phase(), SessionPhase::live);

        QVERIFY(f.model->canShowOverlay());
        f.model->toggleOverlay();
        QVERIFY(f.model->overlayVisible());
        f.model->toggleOverlay();
        QVERIFY(!f.model->overlayVisible());

        // Ending comes last, since the checks above need a running lesson.
        f.model->end();
        f.harness.run();
        QCOMPARE(f.harness.coordinator->phase(), SessionPhase::ended);
    }

    void headerLines()
    {
        ClassroomFixture f(false);
        // Before a lesson is started there is no configuration, so the dereference further down is
        // valid only after reach() and the check that follows it.
        QVERIFY(!f.model->hasConfiguration());
        QVERIFY(f.harness.reach(QStringLiteral("live-unsaved")));
        QVERIFY(f.model->hasConfiguration());
        // Without the classroom service there is no picker: language and input on one line.
        QVERIFY(!f.model->showsSourcePicker());
        // A copy, from which the expected lines are built for both languages.
        const LessonConfiguration configuration = *f.harness.coordinator->configuration();
        f.preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
        QCOMPARE(f.model->inputLine(),
                 configuration.languageDescription(InterfaceLanguage::simplifiedChinese) +
                     QStringLiteral(" · ") +
                     configuration.inputDescription(InterfaceLanguage::simplifiedChinese));
        // The model hands out the untranslated key, which is itself Chinese text, so this
        // comparison does not depend on the interface language.
        QCOMPARE(f.model->savingNoteKey(), QStringLiteral("本堂不保存文字 · 结束后清除当前文本。"));
        // The spy starts after the switch to Chinese, so what it counts comes from the switch to
        // English. That switch is a real change because the language was Chinese just before.
        QSignalSpy changes(f.model.get(), &ClassroomViewModel::changed);
        f.preferences.setInterfaceLanguage(InterfaceLanguage::english);
        QVERIFY(changes.count() > 0);
        QCOMPARE(f.model->languageLine(),
                 configuration.languageDescription(InterfaceLanguage::english));
    }

    void insetFollowsTheWidth()
    {
        // The wider inset starts at exactly 760: one less still gets 24, and 760 itself gets 48.
        QCOMPARE(ClassroomViewModel::inset(759), 24.0);
        QCOMPARE(ClassroomViewModel::inset(760), 48.0);
    }

    void thePickerNeedsTheServicesSource()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        // A live lesson is not enough for the picker; it appears once switching has been admitted.
        QVERIFY(!f.model->showsSourcePicker());
        f.admitSwitching();
        QVERIFY(f.model->showsSourcePicker());
        QCOMPARE(f.model->currentAudioRequest(), f.service.service.currentAudioRequest());
    }

    // The billable amount arrives as text in milliseconds. The expected text is the key, followed
    // by a bar and the argument where there is one.
    void usageLine_data()
    {
        QTest::addColumn<std::optional<QString>>("billable");
        QTest::addColumn<QString>("text");

        const QString pending = QStringLiteral("本堂用量待核对；运行时长仅供显示。");
        // 90500 milliseconds are 90.5 seconds; the half second is dropped, not rounded up, which
        // gives 01:30.
        QTest::newRow("90.5 seconds") << std::optional<QString>(QStringLiteral("90500"))
                                      << QStringLiteral("本堂已核对用量 %@|01:30");
        // Minutes do not roll over into hours: 3600000 milliseconds are 3600 seconds, shown as
        // 60:00.
        QTest::newRow("an hour") << std::optional<QString>(QStringLiteral("3600000"))
                                 << QStringLiteral("本堂已核对用量 %@|60:00");
        // From here on the amounts cannot be used, and the line falls back to the pending text
        // without an argument.
        QTest::newRow("negative") << std::optional<QString>(QStringLiteral("-1")) << pending;
        QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("soon")) << pending;
        QTest::newRow("infinite") << std::optional<QString>(QStringLiteral("inf")) << pending;
        // An empty text and no value at all are different inputs, the first being an optional that
        // holds something. Both have to end in the pending text.
        QTest::newRow("empty") << std::optional<QString>(QString()) << pending;
        QTest::newRow("none") << std::optional<QString>() << pending;
    }

    void usageLine()
    {
        QFETCH(std::optional<QString>, billable);
        QFETCH(QString, text);
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.harness.coordinator->synchronizeControl(std::nullopt, std::nullopt, billable);
        QCOMPARE(ClassroomFixture::text(f.model->usageKey(), f.model->usageArguments()), text);
    }

    void waitTexts_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<std::optional<qint64>>("retryAfter");
        QTest::addColumn<double>("waited");
        // The banner that says it: the notice's own, or the server control's where the lesson
        // already has a notice of its own (a broken connection).
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("text");

        QTest::newRow("paused, no countdown")
            << "paused" << std::optional<qint64>() << 0.0 << "notice"
            << QStringLiteral("课堂已暂停，连接暂未允许恢复。请稍后再试。");
        QTest::newRow("reconnecting, no countdown")
            << "reconnecting" << std::optional<qint64>() << 0.0 << "server"
            << QStringLiteral("连接已停止，暂未允许恢复。请稍后再试。");
        QTest::newRow("paused, 12 seconds left")
            << "paused" << std::optional<qint64>(12) << 0.0 << "notice"
            << QStringLiteral("本机已暂停，连接仍待确认。%d 秒后可再查询。|12");
        // 12 seconds less 4.5 leaves 7.5, shown as 8. Rounding up keeps the countdown from
        // reaching zero before the wait is really over.
        QTest::newRow("reconnecting, counting down")
            << "reconnecting" << std::optional<qint64>(12) << 4.5 << "server"
            << QStringLiteral("本机已停止，连接仍待确认。%d 秒后可再查询。|8");
        // The wait of 3 seconds has been used up exactly, so zero left already counts as over and
        // the text invites a retry.
        QTest::newRow("error, the wait is over")
            << "error" << std::optional<qint64>(3) << 3.0 << "server"
            << QStringLiteral("可以重新查询并尝试恢复课堂。");
    }

    void waitTexts()
    {
        QFETCH(QString, situation);
        QFETCH(std::optional<qint64>, retryAfter);
        QFETCH(double, waited);
        QFETCH(QString, banner);
        QFETCH(QString, text);

        ClassroomFixture f;
        QVERIFY(f.harness.reach(situation));
        // The situation is reached first, because a notice the lesson already has decides which of
        // the two banners carries this message. The countdown runs from this call, so the clock is
        // moved after it.
        f.harness.coordinator->synchronizeControl(CaptionNotice::controlPlaneWaiting, retryAfter,
                                                  std::nullopt);
        f.harness.advance(waited);
        // Holds in the "server" rows too: there the notice banner is taken by the lesson's own
        // notice, which is why the wait is told in the other one.
        QVERIFY(f.model->hasNotice());
        QCOMPARE(banner == u"notice" ? f.notice() : f.server(), text);
    }

    void serverBannerSaysWhatTheNoticeDoesNot()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.reach(QStringLiteral("reconnecting")));
        QCOMPARE(f.notice(), message(CaptionNotice::networkUnavailable));
        // Waiting, but the lesson is not held by the service: its own message.
        f.harness.coordinator->synchronizeControl(CaptionNotice::controlNotificationPending,
                                                  std::nullopt, std::nullopt);
        // Makes sure that the case is the intended one: were the lesson waiting to resume, the
        // server banner would carry one of the waiting texts instead.
        QVERIFY(!f.harness.coordinator->isWaitingToResume());
        QCOMPARE(f.server(), message(CaptionNotice::controlNotificationPending));
        // The same notice in both places is said once, in the notice banner.
        f.harness.coordinator->interrupt(CaptionNotice::controlNotificationPending);
        // The lesson may keep its earlier notice when interrupted again. The server's text has to
        // be empty only if both banners would now say the same.
        if (f.harness.coordinator->notice() == CaptionNotice::controlNotificationPending)
            QCOMPARE(f.model->serverKey(), QString());
        // Whether the banner is shown does not hang on its text: it stays even when the key above
        // is empty.
        QVERIFY(f.model->showsServerBanner());
    }

    void elapsedTimeOnTheLessonClock()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        QSignalSpy ticks(f.model.get(), &ClassroomViewModel::elapsedChanged);
        QCOMPARE(f.model->elapsedText(), QStringLiteral("00:00"));
        // The fraction is dropped, so 65.3 seconds read as 01:05. With the further 3600 seconds
        // the total is 3665.3, read as 61:05, again without hours.
        f.harness.advance(65.3);
        QVERIFY(ticks.count() > 0);
        QCOMPARE(f.model->elapsedText(), QStringLiteral("01:05"));
        f.harness.advance(3600);
        QCOMPARE(f.model->elapsedText(), QStringLiteral("61:05"));
    }

    void captionsKeepTheListAtTheEnd()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.model->appeared();
        QSignalSpy ends(f.model->follow(), &ReadingFollow::scrollToLatest);
        f.harness.feed()->text(QStringLiteral("c0"), Side::source, QStringLiteral("Hello all"), 0,
                               false);
        // The caption reaches the list, and the request to scroll is made, once the harness has
        // run.
        f.harness.run();
        QCOMPARE(ends.count(), 1);
        QCOMPARE(f.model->rows()->rowCount(), 1);

        // A word opened from the keyboard pins the list and centres its row.
        QSignalSpy rows(f.model->follow(), &ReadingFollow::scrollToRow);
        f.lookup.keyboardOpen();
        QCOMPARE(rows.count(), 1);
        QVERIFY(f.model->follow()->pinned());
        f.harness.feed()->text(QStringLiteral("c1"), Side::source, QStringLiteral("More"), 0,
                               false);
        f.harness.run();
        // The second caption came while the list was pinned, so the count stays at one and the row
        // being looked up is not scrolled away.
        QCOMPARE(ends.count(), 1);
        f.model->closeLookUpAndFollow();
        QVERIFY(!f.lookup.selection());
        // Closing the look-up has to ask for the end again. How many requests that takes is left
        // open, so this is a lower bound.
        QVERIFY(ends.count() >= 2);
        // Pinning holds back the scrolling and not the captions: the one that came meanwhile is in
        // the list.
        QCOMPARE(f.model->rows()->rowCount(), 2);

        // Leaving the screen closes a look-up.
        f.lookup.keyboardOpen();
        f.model->disappeared();
        QVERIFY(!f.lookup.selection());
    }

    void translationDisplayHasNoLookUp()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.harness.feed()->text(QStringLiteral("c0"), Side::source, QStringLiteral("Hello"), 0,
                               false);
        f.harness.run();
        QVERIFY(f.model->offersLookUp());
        f.lookup.keyboardOpen();
        // Shows that a look-up is really open, so that its absence after the change of display
        // means something. The caption was fed first to give the keyboard a word to open.
        QVERIFY(f.lookup.selection());
        f.preferences.setCaptionDisplay(CaptionDisplay::translation);
        QVERIFY(!f.model->offersLookUp());
        QVERIFY(!f.lookup.selection());
    }

    void oneSourceSwitchAtATime()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.admitSwitching();
        const AudioCaptureRequest headsetRequest{LessonInput::microphone, headset};
        const AudioCaptureRequest system{LessonInput::systemAudio, std::nullopt};
        // The picker hands its choice over as a variant.
        f.model->selectSource(QVariant::fromValue(headsetRequest));
        // Selecting starts the switch but does not finish it; it stays running until the main
        // executor is drained.
        QVERIFY(f.model->sourceSwitchRunning());
        // Made while the first switch is running, this choice is dropped and not queued: after the
        // drain the headset is still the current source.
        f.model->selectAudioSource(system);
        drainMainExecutor();
        QVERIFY(!f.model->sourceSwitchRunning());
        QCOMPARE(f.model->sourceFailureKey(), QString());
        QCOMPARE(f.service.service.currentAudioRequest(), headsetRequest);

        // A refused switch is recorded for the picker, and the next selection clears it.
        f.service.service.setCanSwitchAudio([] { return false; });
        f.model->selectAudioSource(system);
        drainMainExecutor();
        QCOMPARE(f.model->sourceFailure(), AudioInputFailure(AudioInputFailure::captureBusy));
        QVERIFY(!f.model->sourceFailureKey().isEmpty());
        f.service.service.setCanSwitchAudio([] { return true; });
        f.model->selectAudioSource(system);
        // Read before the executor is drained, because the old failure has to go as soon as a new
        // choice is made and not when that switch succeeds.
        QCOMPARE(f.model->sourceFailureKey(), QString());
        drainMainExecutor();
        QCOMPARE(f.service.service.currentAudioRequest(), system);

        // Shown again, the screen no longer shows an earlier switch's failure.
        f.service.service.setCanSwitchAudio([] { return false; });
        f.model->selectAudioSource(headsetRequest);
        drainMainExecutor();
        // Confirms that there is a failure for appeared() to clear.
        QVERIFY(f.model->sourceFailure());
        f.model->appeared();
        QVERIFY(!f.model->sourceFailure());
    }

    void endingCancelsASwitchWithoutAFailure()
    {
        ClassroomFixture f;
        QVERIFY(f.harness.startLive());
        f.admitSwitching();
        f.model->selectAudioSource({LessonInput::systemAudio, std::nullopt});
        // Holding the finish keeps the lesson in the ending phase. The executor has not been
        // drained since the selection, so the switch is still under way when end() is called.
        f.harness.classroom->finishOperation.hold();
        f.harness.coordinator->end();
        QCOMPARE(f.harness.coordinator->phase(), SessionPhase::ending);
        drainMainExecutor();
        QVERIFY(!f.model->sourceSwitchRunning());
        // A switch cut short by the end of the lesson is a cancellation, so the picker gets
        // nothing to report, unlike a refused switch.
        QVERIFY(!f.model->sourceFailure());
    }
};

QTEST_MAIN(ClassroomViewModelTest)
#include "tst_classroom_view_model.moc"

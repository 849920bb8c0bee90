/*
 * Drives a settings view model as the screen would and checks what comes out in the preferences,
 * the audio controller and the model's own texts. Slots ending in _data fill a table of inputs and
 * expected results, and Qt Test runs the slot of the same name once for each row. Tests that need
 * state build their own SettingsFixture and reach the preferences, session, device catalog, audio
 * controller and capture backend through it. Audio work runs as tasks on the main executor, so a
 * test must call drainMainExecutor() before it checks the outcome. Holding the backend's stop
 * keeps an input test in its stopping phase until releaseStop().
 */
#include "SettingsFixture.h"

#include "support/DefaultsValue.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tarvex;

// Qt Test keeps table cells by meta type, so each type used in addColumn and QFETCH below that Qt
// does not know itself has to be declared here.
Q_DECLARE_METATYPE(tarvex::SessionPhase)
Q_DECLARE_METATYPE(tarvex::CaptionDisplay)
Q_DECLARE_METATYPE(tarvex::AudioInputFailure::Case)
Q_DECLARE_METATYPE(tarvex::MicrophoneSelection)
Q_DECLARE_METATYPE(std::optional<QString>)
using Devices = std::vector<tarvex::AudioInputDevice>;
// The alias gives the vector one plain name, shared by the declaration, the column and QFETCH.
// Rows may still pass a std::vector<AudioInputDevice>, because it is the same type.
Q_DECLARE_METATYPE(Devices)

// The rules of the settings screen, checked with numbers: the layout for a width, what the
// sliders store and show, the previews' samples, the row labels, the lesson lock, the microphone
// rows and the input test's controls over a real audio input controller.
class SettingsViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void layoutForWidth_data();
    void layoutForWidth();
    void fontSlidersStoreWholeSizes_data();
    void fontSlidersStoreWholeSizes();
    void storedFractionalSizeReadsTruncated();
    void transparencyIsTheComplementOfTheOpacity_data();
    void transparencyIsTheComplementOfTheOpacity();
    void samplesFollowTheDisplayChoice_data();
    void samplesFollowTheDisplayChoice();
    void rowLabelsFollowTheLanguage();
    void lessonSectionLockedDuringALesson_data();
    void lessonSectionLockedDuringALesson();
    void stoppingTestDisablesWithoutLock();
    void microphoneRows_data();
    void microphoneRows();
    void testButtonNeedsAnInput();
    void meterLevel_data();
    void meterLevel();
    void peakIsAnnouncedTruncated();
    void newInputIsStoredOnceTheTestHasStopped();
    void systemSettingsOfferedForPermissionFailures_data();
    void systemSettingsOfferedForPermissionFailures();
    void recheckReadsDevicesAndPermissionWhileIdle();
    void leavingTheScreenStopsOnlyTheTest();
};

// The boundary is inclusive: 880 is already wide and takes a padding of 48, while 879 is narrow
// and takes 24. The 879.5 row guards against rounding the width first, which would turn it into
// 880 and make it wide.
void SettingsViewModelTest::layoutForWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<double>("padding");
    QTest::newRow("880 is wide") << 880.0 << true << 48.0;
    QTest::newRow("879 is narrow") << 879.0 << false << 24.0;
    QTest::newRow("879.5 is narrow") << 879.5 << false << 24.0;
    QTest::newRow("1400") << 1400.0 << true << 48.0;
}

void SettingsViewModelTest::layoutForWidth()
{
    QFETCH(double, width);
    QFETCH(bool, wide);
    QFETCH(double, padding);
    QCOMPARE(SettingsViewModel::isWide(width), wide);
    QCOMPARE(SettingsViewModel::sidePadding(width), padding);
}

// Cells must have exactly the column's type, hence 16.0 and not 16; a string literal is accepted
// for a QString column. The rows cover rounding to the nearest whole size and the limit at 40:
// 40.6 rounds to 41 and still has to end up as 40.
void SettingsViewModelTest::fontSlidersStoreWholeSizes_data()
{
    QTest::addColumn<double>("moved");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("half rounds up") << 22.5 << 23.0 << "23 pt";
    QTest::newRow("below half rounds down") << 22.4 << 22.0 << "22 pt";
    QTest::newRow("ends") << 16.0 << 16.0 << "16 pt";
    QTest::newRow("past the end is clamped") << 40.6 << 40.0 << "40 pt";
}

// Both sliders get the same movement, so one table checks that source and translation sizes follow
// the same rule. The language is set first because the shown text is compared with fixed wording.
void SettingsViewModelTest::fontSlidersStoreWholeSizes()
{
    QFETCH(double, moved);
    QFETCH(double, stored);
    QFETCH(QString, shown);
    SettingsFixture fixture;
    fixture.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    fixture.model->moveSourceFontSize(moved);
    fixture.model->moveTranslationFontSize(moved);
    QCOMPARE(fixture.preferences.sourceFontSize(), stored);
    QCOMPARE(fixture.preferences.translationFontSize(), stored);
    QCOMPARE(fixture.model->sourceFontText(), shown);
    QCOMPARE(fixture.model->translationFontText(), shown);
    // What was stored is in the defaults store at once.
    AppPreferences reread(fixture.store, {});
    // This second preferences object never saw the slider move, so it can know the size only from
    // the shared store.
    QCOMPARE(reread.sourceFontSize(), stored);
}

// Setting the preference directly bypasses the slider's rounding, so 22.7 stays as it is. The text
// must then cut the fraction and read 22 pt, where rounding would give 23 pt.
void SettingsViewModelTest::storedFractionalSizeReadsTruncated()
{
    SettingsFixture fixture;
    fixture.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    fixture.preferences.setSourceFontSize(22.7);
    QCOMPARE(fixture.model->sourceFontSize(), 22.7);
    QCOMPARE(fixture.model->sourceFontText(), QStringLiteral("22 pt"));
}

void SettingsViewModelTest::transparencyIsTheComplementOfTheOpacity_data()
{
    QTest::addColumn<double>("moved");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("percent");
    QTest::newRow("left end") << 0.0 << 1.0 << "0";
    QTest::newRow("right end") << 0.6 << 0.4 << "60";
    QTest::newRow("default") << 0.2 << 0.8 << "20";
    QTest::newRow("beyond the range") << 0.9 << 0.4 << "60";
}

void SettingsViewModelTest::transparencyIsTheComplementOfTheOpacity()
{
    QFETCH(double, moved);
    QFETCH(double, opacity);
    QFETCH(QString, percent);
    SettingsFixture fixture;
    fixture.model->moveTransparency(moved);
    // Subtractions such as 1 - 0.6 are not exact in binary, so the values are compared within a
    // small absolute tolerance, which also works when the expected transparency is zero.
    QVERIFY(std::abs(fixture.preferences.overlayBackgroundOpacity() - opacity) < 1e-9);
    QVERIFY(std::abs(fixture.model->transparency() - (1 - opacity)) < 1e-9);
    // A whole percentage in the system's locale, whatever that is here.
    const QString text = fixture.model->transparencyText();
    // Locales differ in where the percent sign goes and whether a space precedes it, so the parts
    // are looked for separately. Refusing a point catches a text with decimals, such as 20.0%.
    QVERIFY2(text.contains(percent) && text.contains(u'%') && !text.contains(u'.'),
             qPrintable(text));
}

void SettingsViewModelTest::samplesFollowTheDisplayChoice_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("translation");
    QTest::newRow("bilingual") << 0 << true << true;
    QTest::newRow("source") << 1 << true << false;
    QTest::newRow("translation") << 2 << false << true;
}

// The display number is a position in allCases<CaptionDisplay>(), so reordering that enumeration's
// cases would change what each number means here and in the model.
void SettingsViewModelTest::samplesFollowTheDisplayChoice()
{
    QFETCH(int, display);
    QFETCH(bool, source);
    QFETCH(bool, translation);
    SettingsFixture fixture;
    fixture.model->setCaptionDisplay(display);
    QCOMPARE(fixture.preferences.captionDisplay(), allCases<CaptionDisplay>().at(display));
    QCOMPARE(fixture.model->showsSourceSample(), source);
    QCOMPARE(fixture.model->showsTranslationSample(), translation);
    // A value outside the choices changes nothing.
    fixture.model->setCaptionDisplay(7);
    QCOMPARE(fixture.model->captionDisplay(), display);
}

// The first language is set before the spy exists, so the spy counts only signals from the switch
// to Chinese. The label column narrows from 136 to 112 with that switch, while the font size text
// keeps its pt unit.
void SettingsViewModelTest::rowLabelsFollowTheLanguage()
{
    SettingsFixture fixture;
    fixture.model->setInterfaceLanguage(0);
    QSignalSpy changed(fixture.model.get(), &SettingsViewModel::changed);
    QCOMPARE(fixture.model->rowLabelWidth(), 136.0);
    fixture.model->setInterfaceLanguage(1);
    QCOMPARE(fixture.preferences.interfaceLanguage(), InterfaceLanguage::simplifiedChinese);
    QCOMPARE(fixture.model->rowLabelWidth(), 112.0);
    QCOMPARE(fixture.model->sourceFontText(), QStringLiteral("22 pt"));
    QVERIFY(changed.count() > 0);
}

void SettingsViewModelTest::lessonSectionLockedDuringALesson_data()
{
    QTest::addColumn<SessionPhase>("phase");
    QTest::addColumn<bool>("locked");
    // A row is made for each phase, so a phase added later is tested without editing the table and
    // is expected to lock the section unless it is listed as open here.
    for (SessionPhase phase : allCases<SessionPhase>()) {
        const bool open = phase == SessionPhase::ready || phase == SessionPhase::ended;
        // The row name is looked up with the phase's numeric value, which requires the stored
        // names to be in the same order as the enumeration.
        QTest::newRow(StoredEnum<SessionPhase>::cases[int(phase)].second) << phase << !open;
    }
}

// Each phase change must reach the screen as exactly one changed signal; a second one for the same
// change would fail the last check. The controls are the plain opposite of the lock here because
// no input test is running.
void SettingsViewModelTest::lessonSectionLockedDuringALesson()
{
    QFETCH(SessionPhase, phase);
    QFETCH(bool, locked);
    SettingsFixture fixture;
    QSignalSpy changed(fixture.model.get(), &SettingsViewModel::changed);
    fixture.session.setPhase(phase);
    QCOMPARE(fixture.model->locked(), locked);
    QCOMPARE(fixture.model->lessonControlsEnabled(), !locked);
    QCOMPARE(changed.count(), 1);
}

// The lesson controls can be disabled for two separate reasons. A lesson locks them, whereas a
// stopping input test disables them and shows activity with locked() still false. The titles are
// expected in Chinese because this test leaves the fixture's language alone.
void SettingsViewModelTest::stoppingTestDisablesWithoutLock()
{
    SettingsFixture fixture;
    fixture.startTest();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::running);
    QCOMPARE(fixture.model->testButtonTitle(), QStringLiteral("停止测试"));
    QVERIFY(!fixture.model->recheckEnabled());
    // The hold has to come before the button press. Without it the drain would carry the stop
    // through to idle, and the stopping phase could not be observed.
    fixture.backend().stopping.hold();
    fixture.model->pressTestButton();
    drainMainExecutor();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::stopping);
    QVERIFY(!fixture.model->lessonControlsEnabled());
    QVERIFY(!fixture.model->locked());
    QVERIFY(fixture.model->showsActivity());
    fixture.releaseStop();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::idle);
    QVERIFY(fixture.model->lessonControlsEnabled());
    QCOMPARE(fixture.model->testButtonTitle(), QStringLiteral("测试输入"));
    QVERIFY(fixture.model->recheckEnabled());
}

// Row 0 stands for the system default, and the devices follow from row 1 in catalog order. A
// stored device that is not in the list gets an extra row at the end, so the selection still has
// somewhere to point.
void SettingsViewModelTest::microphoneRows_data()
{
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<std::optional<QString>>("defaultInput");
    QTest::addColumn<bool>("enumerationFailed");
    QTest::addColumn<MicrophoneSelection>("stored");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("note");

    const std::vector<AudioInputDevice> two{deskMicrophone, headsetMicrophone};
    // Both notes are expected in Chinese although the test switches the interface to English; only
    // the row titles are compared in English. They say that no microphone was found, and that the
    // input devices could not be read.
    const QString noDevices = QStringLiteral("未找到可用麦克风。请连接输入设备。");
    const QString unreadable = QStringLiteral("无法读取输入设备。请重新检查。");
    QTest::newRow("default and devices")
        << two << std::optional<QString>(deskMicrophone.uid) << false
        << MicrophoneSelection::systemDefault()
        << QStringList{"System default input: Desk microphone", "Desk microphone", "USB headset"}
        << 0 << QString();
    QTest::newRow("a chosen device")
        << two << std::optional<QString>(deskMicrophone.uid) << false
        << MicrophoneSelection::device(headsetMicrophone.uid)
        << QStringList{"System default input: Desk microphone", "Desk microphone", "USB headset"}
        << 2 << QString();
    // Only one device is listed, so the stored headset takes the extra row: row 0 is the default,
    // row 1 the desk microphone and row 2 the unavailable one. The note stays empty because a
    // usable device still exists.
    QTest::newRow("stored device gone")
        << std::vector<AudioInputDevice>{deskMicrophone}
        << std::optional<QString>(deskMicrophone.uid) << false
        << MicrophoneSelection::device(headsetMicrophone.uid)
        << QStringList{"System default input: Desk microphone", "Desk microphone",
                       "Selected device unavailable"}
        << 2 << QString();
    QTest::newRow("no devices") << std::vector<AudioInputDevice>{} << std::optional<QString>()
                                << false << MicrophoneSelection::systemDefault()
                                << QStringList{"System default input (unavailable)"} << 0
                                << noDevices;
    QTest::newRow("no devices, stored one gone")
        << std::vector<AudioInputDevice>{} << std::optional<QString>() << false
        << MicrophoneSelection::device(deskMicrophone.uid)
        << QStringList{"System default input (unavailable)", "Selected device unavailable"} << 1
        << noDevices;
    // A failed enumeration keeps the known devices in the list and reports the problem through the
    // note alone.
    QTest::newRow("enumeration failed")
        << two << std::optional<QString>(deskMicrophone.uid) << true
        << MicrophoneSelection::systemDefault()
        << QStringList{"System default input: Desk microphone", "Desk microphone", "USB headset"}
        << 0 << unreadable;
}

void SettingsViewModelTest::microphoneRows()
{
    QFETCH(Devices, devices);
    QFETCH(std::optional<QString>, defaultInput);
    QFETCH(bool, enumerationFailed);
    QFETCH(MicrophoneSelection, stored);
    QFETCH(QStringList, titles);
    QFETCH(int, index);
    QFETCH(QString, note);
    SettingsFixture fixture(devices, defaultInput);
    fixture.catalog.failed = enumerationFailed;
    // The failure flag is set before the change is announced, so whoever reads the catalog in
    // response already finds it.
    fixture.catalog.change();
    fixture.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    fixture.preferences.setMicrophone(stored);
    QCOMPARE(fixture.model->microphoneTitles(), titles);
    QCOMPARE(fixture.model->microphoneIndex(), index);
    QCOMPARE(fixture.model->deviceNote(), note);
    // Choosing a row stores what it stands for.
    fixture.model->chooseMicrophone(0);
    // The choice is stored by a task and not within the call, so the preference may be read only
    // after the drain.
    drainMainExecutor();
    QCOMPARE(fixture.preferences.microphone(), MicrophoneSelection::systemDefault());
}

void SettingsViewModelTest::testButtonNeedsAnInput()
{
    SettingsFixture fixture({}, std::nullopt);
    // No default input resolves: the test cannot start on the microphone.
    QVERIFY(!fixture.model->testButtonEnabled());
    // A stored device counts only while the catalog lists it, and the catalog is still empty here.
    fixture.preferences.setMicrophone(MicrophoneSelection::device(deskMicrophone.uid));
    QVERIFY(!fixture.model->testButtonEnabled());
    // System audio needs no device, whatever microphone is stored.
    fixture.preferences.setInput(LessonInput::systemAudio);
    QVERIFY(fixture.model->testButtonEnabled());
    // The device coming back makes the microphone testable again.
    fixture.preferences.setInput(LessonInput::microphone);
    fixture.catalog.list = {deskMicrophone};
    // Replacing the list has no announcement of its own, so change() follows it. The device stored
    // earlier is now found by its uid, and no default input has to be set for that.
    fixture.catalog.change();
    QVERIFY(fixture.model->testButtonEnabled());
}

// The meter is linear in decibels from -60 dB to 0 dB. An rms of 0.1 is 20 * log10(0.1) = -20 dB,
// which is 40 of the 60 dB and so 2/3. Values outside the range are held at 0 or 1; 2.0 is about
// +6 dB and reads 1. Zero, negative and not-a-number inputs have no usable logarithm and must read
// as silence.
void SettingsViewModelTest::meterLevel_data()
{
    QTest::addColumn<float>("rms");
    QTest::addColumn<double>("level");
    QTest::newRow("silence") << 0.0f << 0.0;
    QTest::newRow("-60 dB") << 0.001f << 0.0;
    QTest::newRow("below -60 dB") << 0.0001f << 0.0;
    QTest::newRow("-20 dB") << 0.1f << 2.0 / 3;
    QTest::newRow("full scale") << 1.0f << 1.0;
    QTest::newRow("over full scale") << 2.0f << 1.0;
    QTest::newRow("negative") << -0.5f << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0;
}

void SettingsViewModelTest::meterLevel()
{
    QFETCH(float, rms);
    QFETCH(double, level);
    // Inputs such as 0.1f are only near their decimal values, so the level is compared within a
    // tolerance. On failure the message prints the level that was computed.
    QVERIFY2(std::abs(SettingsViewModel::meterLevelFor(rms) - level) < 1e-6,
             qPrintable(QString::number(SettingsViewModel::meterLevelFor(rms))));
}

// The spoken peak is cut, not rounded: 0.999 is 99.9 percent and reads 99, so 100 is not announced
// before full scale. Level updates have their own signal, levelsChanged, which is the one watched
// here.
void SettingsViewModelTest::peakIsAnnouncedTruncated()
{
    SettingsFixture fixture;
    fixture.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    fixture.startTest();
    QSignalSpy levels(fixture.model.get(), &SettingsViewModel::levelsChanged);
    fixture.feed(0.5f);
    fixture.feed(0.5f);
    QCOMPARE(fixture.model->meterValueText(), QStringLiteral("Peak 50%"));
    QVERIFY(levels.count() > 0);
    fixture.feed(0.999f);
    QCOMPARE(fixture.model->meterValueText(), QStringLiteral("Peak 99%"));
    // The bar uses the decibel scale, not the percentage: 0.999 is about -0.009 dB, which fills
    // roughly 0.9999 of it.
    QVERIFY(fixture.model->meterLevel() > 0.99);
}

// Input choices made during a test first stop it and are stored afterwards. Two choices in a row
// must both survive that wait: input 1 is system audio, and microphone row 2 is the headset, after
// the default and the desk microphone.
void SettingsViewModelTest::newInputIsStoredOnceTheTestHasStopped()
{
    SettingsFixture fixture;
    fixture.startTest();
    fixture.backend().stopping.hold();
    fixture.model->chooseInput(1);
    fixture.model->chooseMicrophone(2);
    drainMainExecutor();
    // The test is stopping; nothing is stored until it has.
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::stopping);
    QCOMPARE(fixture.preferences.input(), LessonInput::microphone);
    QCOMPARE(fixture.preferences.microphone(), MicrophoneSelection::systemDefault());
    fixture.releaseStop();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::idle);
    QCOMPARE(fixture.preferences.input(), LessonInput::systemAudio);
    QCOMPARE(fixture.preferences.microphone(), MicrophoneSelection::device(headsetMicrophone.uid));
    // With nothing running a choice is stored at once; the languages need no stop at all.
    fixture.model->chooseInput(0);
    drainMainExecutor();
    QCOMPARE(fixture.preferences.input(), LessonInput::microphone);
    // There is no drain between setting the languages and reading them, so both must be stored
    // within the call itself.
    fixture.model->setSourceLanguage(2);
    fixture.model->setTargetLanguage(2);
    QCOMPARE(fixture.preferences.sourceLanguage(), LessonLanguage::french);
    QCOMPARE(fixture.preferences.targetLanguage(), LessonLanguage::french);
}

void SettingsViewModelTest::systemSettingsOfferedForPermissionFailures_data()
{
    QTest::addColumn<AudioInputFailure::Case>("failure");
    QTest::addColumn<bool>("offered");
    // Going through every failure case makes a new one appear here by itself, expected not to
    // offer the settings unless it is named as a permission matter. The temporary failure lives
    // until the end of the newRow statement, and Qt Test copies the row name.
    for (AudioInputFailure::Case failure : allCases<AudioInputFailure::Case>()) {
        const bool permission = failure == AudioInputFailure::microphonePermission ||
                                failure == AudioInputFailure::systemPermission ||
                                failure == AudioInputFailure::restartRequired;
        QTest::newRow(AudioInputFailure(failure).what()) << failure << permission;
    }
}

void SettingsViewModelTest::systemSettingsOfferedForPermissionFailures()
{
    QFETCH(AudioInputFailure::Case, failure);
    QFETCH(bool, offered);
    SettingsFixture fixture;
    QVERIFY(!fixture.model->offersSystemSettings());
    // The script has to be in place before the test starts, because it prepares the capture so
    // that its next permission request fails with this row's case. The test then falls back to
    // idle and keeps the failure for the status line.
    fixture.captures.script = [failure](FakeAudioCapture &capture, int) {
        capture.permission.failNext(AudioInputFailure(failure));
    };
    fixture.startTest();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::idle);
    QCOMPARE(fixture.audio->failure(), std::optional<AudioInputFailure>(failure));
    QVERIFY(fixture.model->statusIsFailure());
    QCOMPARE(fixture.model->statusMessage(), AudioInputFailure(failure).message());
    QCOMPARE(fixture.model->offersSystemSettings(), offered);

    // The link opens the desktop's sound settings without starting anything itself.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    fixture.model->openSystemSettings();
    qunsetenv("XDG_CURRENT_DESKTOP");
    const QStringList panel{"/usr/bin/gnome-control-center", "sound"};
    // Comparing the whole list also proves that exactly one command was requested: the program
    // followed by its argument.
    QCOMPARE(fixture.launched, QList<QStringList>{panel});
}

void SettingsViewModelTest::recheckReadsDevicesAndPermissionWhileIdle()
{
    SettingsFixture fixture;
    fixture.captures.script = [](FakeAudioCapture &capture, int) {
        capture.permission.failNext(AudioInputFailure(AudioInputFailure::microphonePermission));
    };
    fixture.startTest();
    QVERIFY(fixture.model->offersSystemSettings());
    // The count is taken after the failed test, so refreshes made on the way there cannot pass for
    // the recheck's own.
    const int refreshes = fixture.catalog.refreshes();
    // The user fixed the access: a recheck finds it granted and clears the failure.
    fixture.captures.script = {};
    fixture.model->recheck();
    drainMainExecutor();
    QVERIFY(fixture.catalog.refreshes() > refreshes);
    QCOMPARE(fixture.audio->failure(), std::nullopt);
    QVERIFY(!fixture.model->offersSystemSettings());
    QVERIFY(!fixture.model->statusIsFailure());
}

// Leaving the screen must end an input test but not a lesson, although the controller reports the
// same running phase for both. The first half covers the test, the second a lesson on the same
// controller.
void SettingsViewModelTest::leavingTheScreenStopsOnlyTheTest()
{
    SettingsFixture fixture;
    const int refreshes = fixture.catalog.refreshes();
    fixture.model->screenShown();
    // Showing the screen refreshes the catalog exactly once and within the call, since nothing is
    // drained before the count is read.
    QCOMPARE(fixture.catalog.refreshes(), refreshes + 1);
    fixture.startTest();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::running);
    fixture.model->screenHidden();
    drainMainExecutor();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::idle);
    QVERIFY(fixture.backend().isStopped());

    // A lesson's capture is left running, by leaving the screen and by the stop button alike.
    const AudioCaptureRequest request{LessonInput::microphone, deskMicrophone};
    // The lesson is prepared and then started with the same request, each as a task that the
    // following drain runs to its end. The lambdas capture locals by reference, so a task must not
    // outlive this function.
    auto prepare = spawn(mainExecutor(), [&] { return fixture.audio->prepareLesson(request); });
    drainMainExecutor();
    QVERIFY(prepare.isFinished());
    std::optional<AsyncStream<AudioPCMFrame>> stream;
    auto start = spawn(mainExecutor(), [&]() -> Task<void> {
        stream = co_await fixture.audio->startLesson(request);
    });
    drainMainExecutor();
    QVERIFY(stream);
    // The fixture's lesson flag and the session phase are set by hand, because starting the
    // capture on the controller alone does not make the session live.
    fixture.lessonActive = true;
    fixture.session.setPhase(SessionPhase::live);
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::running);
    QCOMPARE(fixture.model->testButtonTitle(), QStringLiteral("停止测试"));
    // The button still reads as stopping a test, so the press is a real attempt. Neither it nor
    // hiding the screen may stop the capture, and the drain gives any wrongly queued stop the
    // chance to show.
    fixture.model->pressTestButton();
    fixture.model->screenHidden();
    drainMainExecutor();
    QCOMPARE(fixture.audio->phase(), AudioTestPhase::running);
    QVERIFY(!fixture.backend().isStopped());
    // Only the lesson's own stop call ends its capture, and it is run to completion before the
    // fixture goes away.
    auto stop = spawn(mainExecutor(), [&] { return fixture.audio->stopLesson(); });
    drainMainExecutor();
    QVERIFY(stop.isFinished());
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SettingsViewModelTest)
#include "tst_settings_view_model.moc"

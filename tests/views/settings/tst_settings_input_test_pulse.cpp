// ctest-labels: pulse
#include "SettingsFixture.h"
#include "audio/PulseTestServer.h"
#include "audio/TonePipe.h"

#include "audio/NativeAudioCapture.h"
#include "audio/PulseDeviceCatalog.h"

#include <QTest>

#include <cmath>
#include <memory>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const AudioInputDevice pipeDevice{"tarvex_pipe", "Tarvex_Test_Pipe"};

} // namespace

// The settings screen's input test on the real sound server: a tone fed into the test server's
// pipe source moves the meter and counts as heard sound, and leaving the screen stops the test.
class SettingsInputTestPulseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_PULSE_SERVER(); }

    void meterFollowsTheToneUntilTheScreenIsLeft()
    {
        TonePipe pipe;
        QVERIFY2(pipe.isOpen(), "the test server's pipe (TARVEX_TEST_PULSE_PIPE) cannot be opened");
        MemoryDefaultsStore store;
        AppPreferences preferences(store, {});
        preferences.setInterfaceLanguage(InterfaceLanguage::english);
        SettableLesson session;
        auto access = std::make_shared<NativeAudioPermissions>(store);
        PulseDeviceCatalog catalog;
        ManualClock clock;
        AudioInputController audio(
            catalog, [access] { return std::make_shared<NativeAudioCapture>(access); },
            [] { return false; }, 60, clock);
        SettingsViewModel model(preferences, session, audio, *access);

        // The meter publishes levels on the product's clock; it moves here with the frames.
        auto pumped = [&](const std::function<bool()> &done) {
            return waitUntil([&] {
                pipe.pump();
                clock.advance(0.01);
                return done();
            });
        };

        model.screenShown();
        QVERIFY(waitUntil([&] {
            return audio.resolvedDevice(MicrophoneSelection::device(pipeDevice.uid)) !=
                   std::nullopt;
        }));
        model.chooseMicrophone(int(model.microphoneTitles().indexOf(pipeDevice.name)));
        QVERIFY(waitUntil([&] {
            return preferences.microphone() == MicrophoneSelection::device(pipeDevice.uid);
        }));
        QCOMPARE(model.meterLevel(), 0.0);
        QVERIFY(model.testButtonEnabled());

        model.pressTestButton();
        QCOMPARE(model.testButtonTitle(), QStringLiteral("停止测试"));
        QVERIFY(pumped([&] { return audio.phase() == AudioTestPhase::running; }));
        // A tone of amplitude 0.25 has an RMS level of about -15 dB: three quarters of the meter.
        QVERIFY(pumped([&] { return model.meterLevel() > 0.7 && audio.heardSound(); }));
        QVERIFY2(std::abs(model.meterLevel() - 0.749) < 0.03,
                 qPrintable(QString::number(model.meterLevel())));
        QCOMPARE(model.statusMessage(), QStringLiteral("已检测到声音。输入测试仅在本机处理音频。"));
        QVERIFY(!model.statusIsFailure());
        QVERIFY(model.meterValueText().startsWith(QStringLiteral("Peak 2")));

        // Another destination: the screen is left and the test ends, its meter back at rest.
        model.screenHidden();
        QVERIFY(waitUntil([&] { return audio.phase() == AudioTestPhase::idle; }));
        QCOMPARE(model.meterLevel(), 0.0);
        QCOMPARE(audio.failure(), std::nullopt);
        QCOMPARE(model.testButtonTitle(), QStringLiteral("测试输入"));

        auto shutdown = spawn(mainExecutor(), [&] { return audio.shutdown(); });
        QVERIFY(waitUntil([&] { return shutdown.isFinished(); }));
    }
};

QTEST_GUILESS_MAIN(SettingsInputTestPulseTest)
#include "tst_settings_input_test_pulse.moc"

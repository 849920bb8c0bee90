// ctest-labels: pulse
#include "audio/PulseTestServer.h"

#include "support/FakeCaptureFactory.h"

#include "audio/AudioInputController.h"
#include "audio/PulseDeviceCatalog.h"
#include "support/async/ManualClock.h"
#include "views/lesson/AudioSourceMenu.h"

#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The titles of the menu's microphone entries.
QStringList microphones(const AudioSourceMenu &menu)
{
    QStringList titles;
    for (const QVariant &entry : menu.entries()) {
        const QVariantMap map = entry.toMap();
        if (map.value("kind").toString() == u"route" && !map.value("titleIsKey").toBool())
            titles.append(map.value("title").toString());
    }
    return titles;
}

} // namespace

// The picker over the computer's real sound server: the test server's inputs, and sources that
// appear and go while the picker is open.
class AudioSourceMenuPulseTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { REQUIRE_PULSE_SERVER(); }

    void followsTheServersSources()
    {
        ManualClock clock;
        PulseDeviceCatalog catalog;
        FakeCaptureFactory captures;
        AudioInputController audio(
            catalog, captures.factory(), [] { return false; }, 60, clock);
        AudioSourceMenu menu;
        menu.setAudio(&audio);
        menu.setCurrent({LessonInput::systemAudio, std::nullopt});

        QVERIFY(waitUntil([&] { return microphones(menu).contains("Tarvex_Test_Microphone"); }));
        // What the speakers play is offered once, as system audio, never as a microphone.
        QVERIFY(!microphones(menu).join(',').contains(QStringLiteral("Monitor")));
        const QVariantMap first = menu.entries().first().toMap();
        QCOMPARE(first.value("title").toString(), QStringLiteral("系统音频"));
        QVERIFY(first.value("checked").toBool());

        auto module = addMicrophone("tarvex_picker_added", "Picker_Added_Microphone");
        QVERIFY(module->loaded());
        QVERIFY(waitUntil([&] { return microphones(menu).contains("Picker_Added_Microphone"); }));

        module->unload();
        QVERIFY(waitUntil([&] { return !microphones(menu).contains("Picker_Added_Microphone"); }));
        QVERIFY(microphones(menu).contains("Tarvex_Test_Microphone"));
        drainMainExecutor();
    }
};

QTEST_MAIN(AudioSourceMenuPulseTest)
#include "tst_audio_source_menu_pulse.moc"

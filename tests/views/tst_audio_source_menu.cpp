/*
 * Checks the audio source menu on top of a real AudioInputController that is fed by a fake device
 * catalog. Most tests build a MenuFixture, set the current request and the flags on the menu, and
 * compare what it then offers, with lines() flattening its entries into short strings. Device
 * changes travel from the catalog through the controller to the menu, so a test that changes the
 * list later must announce it and drain the main executor before it looks. A pick is only reported
 * by signal; the current source changes when the caller sets it.
 */
#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"

#include "audio/AudioInputController.h"
#include "support/async/ManualClock.h"
#include "views/lesson/AudioSourceMenu.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

// Lets a request travel inside a QVariant, as test columns, signal arguments and properties need.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AudioCaptureRequest)

namespace {

// The fixture's default input, so it normally shows up twice in the menu: as the system default
// and under its own name.
const AudioInputDevice desk{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")};
const AudioInputDevice headset{QStringLiteral("mic-2"), QStringLiteral("Headset")};
const AudioCaptureRequest systemAudio{LessonInput::systemAudio, std::nullopt};

// Passing std::nullopt gives a microphone request that names no device, which differs from a
// request for the default device.
AudioCaptureRequest microphone(std::optional<AudioInputDevice> device)
{
    return {LessonInput::microphone, std::move(device)};
}

// Each line of the menu in short: "route <title>[ · <detail>] <symbol>", then "checked" and
// "off" where they apply; "section <title>"; "empty <title>".
QStringList lines(const AudioSourceMenu &menu)
{
    QStringList lines;
    for (const QVariant &entry : menu.entries()) {
        const QVariantMap map = entry.toMap();
        const QString kind = map.value("kind").toString();
        QString line = kind + u' ' + map.value("title").toString();
        if (kind == u"route") {
            // The detail is the device behind the system default entry, as in "route 系统默认 · Desk
            // microphone mic".
            if (!map.value("detail").toString().isEmpty())
                line += QStringLiteral(" · ") + map.value("detail").toString();
            line += u' ' + map.value("symbol").toString();
            if (map.value("checked").toBool())
                line += QStringLiteral(" checked");
            // An absent key converts to false, so a route that lost its "enabled" value would read
            // as off and fail the comparison.
            if (!map.value("enabled").toBool())
                line += QStringLiteral(" off");
        }
        lines.append(line);
    }
    return lines;
}

struct MenuFixture
{
    explicit MenuFixture(std::vector<AudioInputDevice> devices = {desk, headset},
                         std::optional<QString> defaultInput = desk.uid)
    {
        // The catalog is filled and announced before the menu is given the controller, so a test
        // starts with its devices in place. A defaultInput of std::nullopt means that the computer
        // has no default microphone.
        catalog.list = std::move(devices);
        catalog.defaultInput = std::move(defaultInput);
        catalog.change();
        menu.setAudio(&audio);
    }

    // audio is built from the three members above it, and menu is given a pointer to audio. Keep
    // this order, so that menu is destroyed first and the fakes last.
    ManualClock clock;
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    AudioInputController audio{catalog, captures.factory(), [] { return false; }, 60, clock};
    AudioSourceMenu menu;
};

} // namespace

class AudioSourceMenuTest : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void titleAndExplanation_data();
    void titleAndExplanation();
    void selectReportsTheRequest();
    void followsTheDevices();
    void failureReplacesTheExplanation();
    void setFromQml();
    void meter_data();
    void meter();
};

void AudioSourceMenuTest::entries_data()
{
    QTest::addColumn<std::vector<AudioInputDevice>>("devices");
    QTest::addColumn<std::optional<QString>>("defaultInput");
    QTest::addColumn<AudioCaptureRequest>("current");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("changing");
    QTest::addColumn<QStringList>("lines");

    const std::vector<AudioInputDevice> both{desk, headset};
    const QString system = QStringLiteral("route 系统音频 speaker.wave.2");
    const QString section = QStringLiteral("section 麦克风");
    // The current source is checked and also off, because picking it again would change nothing.
    QTest::newRow("system audio current")
        << both << std::optional(desk.uid) << systemAudio << true << false
        << QStringList{system + " checked off", section, "route 系统默认 · Desk microphone mic",
                       "route Desk microphone mic", "route Headset mic"};
    // The system default entry stands for the device it resolves to, so it equals a request for
    // desk just as desk's own entry does.
    QTest::newRow("the default device current: both its entries checked")
        << both << std::optional(desk.uid) << microphone(desk) << true << false
        << QStringList{system, section, "route 系统默认 · Desk microphone mic checked off",
                       "route Desk microphone mic checked off", "route Headset mic"};
    // Each microphone entry carries a device, so a request without one matches none of them.
    QTest::newRow("microphone without a device: nothing checked")
        << both << std::optional(desk.uid) << microphone(std::nullopt) << true << false
        << QStringList{system, section, "route 系统默认 · Desk microphone mic",
                       "route Desk microphone mic", "route Headset mic"};
    // Requests are compared by name as well as uid: "mic-2" called "Old headset" is not "mic-2"
    // called "Headset", so the headset stays unchecked and can be picked.
    QTest::newRow("renamed device is another source")
        << both << std::optional(desk.uid)
        << microphone(AudioInputDevice{headset.uid, QStringLiteral("Old headset")}) << true << false
        << QStringList{system, section, "route 系统默认 · Desk microphone mic",
                       "route Desk microphone mic", "route Headset mic"};
    // Without a default uid the system default entry is left out altogether.
    QTest::newRow("no default input")
        << both << std::optional<QString>() << microphone(headset) << true << false
        << QStringList{system, section, "route Desk microphone mic",
                       "route Headset mic checked off"};
    // The default uid is still set here but matches no listed device, so the default entry goes
    // too and the "empty" line takes its place.
    QTest::newRow("no microphones")
        << std::vector<AudioInputDevice>{} << std::optional(desk.uid) << systemAudio << true
        << false << QStringList{system + " checked off", section, "empty 没有可用麦克风"};
    // Disabling turns each route off but leaves the check mark on the current source.
    QTest::newRow("switching not allowed")
        << both << std::optional(desk.uid) << microphone(headset) << false << false
        << QStringList{system + " off", section, "route 系统默认 · Desk microphone mic off",
                       "route Desk microphone mic off", "route Headset mic checked off"};
    // A running switch has the same effect on the routes as disabling, even though enabled is
    // still true.
    QTest::newRow("a switch running")
        << std::vector<AudioInputDevice>{desk} << std::optional(desk.uid) << systemAudio << true
        << true
        << QStringList{system + " checked off", section, "route 系统默认 · Desk microphone mic off",
                       "route Desk microphone mic off"};
}

void AudioSourceMenuTest::entries()
{
    QFETCH(std::vector<AudioInputDevice>, devices);
    QFETCH(std::optional<QString>, defaultInput);
    QFETCH(AudioCaptureRequest, current);
    QFETCH(bool, enabled);
    QFETCH(bool, changing);
    QFETCH(QStringList, lines);

    MenuFixture fixture(devices, defaultInput);
    AudioSourceMenu &menu = fixture.menu;
    menu.setCurrent(current);
    menu.setEnabled(enabled);
    menu.setChanging(changing);
    // The :: is needed because the fetched local variable hides the function of the same name.
    QCOMPARE(::lines(menu), lines);
    // Both flags count: in the row "a switch running", true && !true gives false.
    QCOMPARE(menu.menuEnabled(), enabled && !changing);
}

void AudioSourceMenuTest::titleAndExplanation_data()
{
    QTest::addColumn<AudioCaptureRequest>("current");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("isKey");
    QTest::addColumn<QString>("explanation");

    // The fixed titles are translation keys, so isKey is true for them. A device name is shown as
    // it is and must not be looked up.
    QTest::newRow("system audio") << systemAudio << "系统音频" << true << "采集电脑播放的声音";
    QTest::newRow("a device") << microphone(headset) << "Headset" << false << "收听对麦克风说的话";
    QTest::newRow("microphone without a device")
        << microphone(std::nullopt) << "麦克风" << true << "收听对麦克风说的话";
}

void AudioSourceMenuTest::titleAndExplanation()
{
    QFETCH(AudioCaptureRequest, current);
    QFETCH(QString, title);
    QFETCH(bool, isKey);
    QFETCH(QString, explanation);

    MenuFixture fixture;
    fixture.menu.setCurrent(current);
    QCOMPARE(fixture.menu.sourceTitle(), title);
    QCOMPARE(fixture.menu.sourceTitleIsKey(), isKey);
    QCOMPARE(fixture.menu.explanation(), explanation);
    QCOMPARE(fixture.menu.failureMessage(), QString());
}

void AudioSourceMenuTest::selectReportsTheRequest()
{
    MenuFixture fixture;
    AudioSourceMenu &menu = fixture.menu;
    // select() counts routes only and skips the section line: 0 is system audio, 1 the system
    // default, 2 desk, 3 the headset. With desk current, 1 and 2 both mean the current source.
    menu.setCurrent(microphone(desk));
    QSignalSpy selected(&menu, &AudioSourceMenu::selected);

    // The current source and indexes out of range report nothing.
    menu.select(1);
    menu.select(2);
    menu.select(-1);
    menu.select(9);
    QCOMPARE(selected.count(), 0);

    // Each signal carries the whole request, so the caller can apply it without asking the menu
    // which entry was meant.
    menu.select(0);
    menu.select(3);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(0).at(0).value<AudioCaptureRequest>(), systemAudio);
    QCOMPARE(selected.at(1).at(0).value<AudioCaptureRequest>(), microphone(headset));
    // The picker keeps no state: the current source is still the caller's.
    QCOMPARE(menu.current(), microphone(desk));

    // Index 0 was reported above, so silence now comes from the flags. Changing is cleared before
    // enabled is, which tests each flag alone.
    menu.setChanging(true);
    menu.select(0);
    menu.setChanging(false);
    menu.setEnabled(false);
    menu.select(0);
    QCOMPARE(selected.count(), 2);
}

void AudioSourceMenuTest::followsTheDevices()
{
    MenuFixture fixture({desk}, desk.uid);
    QSignalSpy changes(&fixture.menu, &AudioSourceMenu::changed);
    // Editing the list tells nobody; change() announces it, and draining runs the queued work that
    // brings it to the menu.
    fixture.catalog.list = {desk, headset};
    fixture.catalog.change();
    drainMainExecutor();
    // Only asks for at least one signal, so the menu may report a single device change more than
    // once.
    QVERIFY(changes.count() > 0);
    QVERIFY(lines(fixture.menu).contains("route Headset mic"));

    fixture.catalog.list = {headset};
    // The default moves along with the list, so the system default entry must now name the
    // headset. No current source was set in this test, hence no check mark below.
    fixture.catalog.defaultInput = headset.uid;
    fixture.catalog.change();
    drainMainExecutor();
    QCOMPARE(lines(fixture.menu),
             (QStringList{"route 系统音频 speaker.wave.2", "section 麦克风",
                          "route 系统默认 · Headset mic", "route Headset mic"}));
}

void AudioSourceMenuTest::failureReplacesTheExplanation()
{
    MenuFixture fixture;
    AudioSourceMenu &menu = fixture.menu;
    const AudioInputFailure failure(AudioInputFailure::deviceUnavailable);
    menu.setFailure(failure);
    QCOMPARE(menu.failureMessage(), failure.message());
    // Keeps the comparison above from passing on two empty strings.
    QVERIFY(!menu.failureMessage().isEmpty());
    menu.setFailure(std::nullopt);
    QCOMPARE(menu.failureMessage(), QString());
}

void AudioSourceMenuTest::setFromQml()
{
    // The classroom service hands its sources and failures over as optionals.
    MenuFixture fixture;
    AudioSourceMenu &menu = fixture.menu;
    // setProperty() does not stop the test when a value cannot be converted, so each write is read
    // back. The property has to accept both an optional and, below, a bare request.
    menu.setProperty("current", QVariant::fromValue(std::optional(microphone(headset))));
    QCOMPARE(menu.current(), microphone(headset));
    menu.setProperty("current", QVariant::fromValue(systemAudio));
    QCOMPARE(menu.current(), systemAudio);
    menu.setProperty("failure", QVariant::fromValue(std::optional<AudioInputFailure>(
                                    AudioInputFailure::microphonePermission)));
    QCOMPARE(menu.failure(), AudioInputFailure(AudioInputFailure::microphonePermission));
    // An invalid QVariant means no failure and clears the one set before.
    menu.setProperty("failure", QVariant());
    QCOMPARE(menu.failure(), std::nullopt);
}

void AudioSourceMenuTest::meter_data()
{
    QTest::addColumn<bool>("hasFrames");
    QTest::addColumn<double>("peak");
    QTest::addColumn<int>("lit");

    QTest::newRow("silence") << true << 0.0 << 0;
    // A bar lights only above its step, not at it: a peak of exactly 0.025 lights none, while 0.06
    // lights two.
    QTest::newRow("exactly the first step") << true << 0.025 << 0;
    QTest::newRow("two bars") << true << 0.06 << 2;
    QTest::newRow("loud") << true << 0.9 << 4;
    // Without frames the peak is ignored: the same 0.9 that lights four bars above lights none
    // here.
    QTest::newRow("no frames") << false << 0.9 << 0;
}

void AudioSourceMenuTest::meter()
{
    QFETCH(bool, hasFrames);
    QFETCH(double, peak);
    QFETCH(int, lit);
    QCOMPARE(AudioSourceMenu::litBars(hasFrames, peak), lit);
}

QTEST_MAIN(AudioSourceMenuTest)
#include "tst_audio_source_menu.moc"

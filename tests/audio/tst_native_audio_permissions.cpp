/*
 * Tests how access to the microphone and to system audio is judged, requested and repaired through
 * the sound settings, with a scripted server instead of a real one. Microphone access follows the
 * server's acceptance and leaves nothing in the store. System audio is requested once, and a
 * stored mark keeps later requests from asking again. requestOutcome runs a request to its end and
 * turns a thrown failure into a value, which the tests compare along with the number of questions
 * the server got. The settings tests replace program lookup and launching with lambdas, so no real
 * program is opened.
 */
#include "audio/NativeAudioPermissions.h"
#include "support/DrainMainExecutor.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QTest>

#include <deque>

using namespace tarvex;

// Needed so that the data tables below can hold these optional types as columns.
Q_DECLARE_METATYPE(std::optional<AudioInputFailure>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// A sound server whose answers the test scripts; the last answer repeats.
struct ScriptedAccess final : SoundServerAccess
{
    bool accepts = true;
    // Must hold at least one answer, because a question reads the front without checking.
    std::deque<bool> outputAnswers{true};
    int outputQuestions = 0;

    bool acceptsClient() override { return accepts; }
    bool canRecordDefaultOutput() override
    {
        ++outputQuestions;
        // The last answer is left in place: {false, true} gives false, then true for the second
        // and later questions.
        const bool answer = outputAnswers.front();
        if (outputAnswers.size() > 1)
            outputAnswers.pop_front();
        return answer;
    }
};

// Returns the failure a request threw, or nothing when it succeeded. The job uses local variables
// by reference, so returning while it still ran would leave it with dangling references; an
// unfinished request therefore aborts the whole test program. Another kind of exception skips the
// finished mark and so does not pass as success.
std::optional<AudioInputFailure> requestOutcome(NativeAudioPermissions &permissions,
                                                LessonInput input)
{
    std::optional<AudioInputFailure> failure;
    bool finished = false;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        try {
            co_await permissions.request(input);
        } catch (const AudioInputFailure &error) {
            failure = error;
        }
        finished = true;
    });
    drainMainExecutor();
    if (!finished)
        qFatal("the permission request did not finish");
    return failure;
}

} // namespace

class NativeAudioPermissionsTest : public QObject
{
    Q_OBJECT

private slots:
    void microphoneAccessIsTheServerAcceptingUs()
    {
        MemoryDefaultsStore store;
        auto server = std::make_shared<ScriptedAccess>();
        // No settings are opened in this test, so the launcher and the program finder can be
        // empty.
        NativeAudioPermissions permissions(store, server, {}, {});
        QCOMPARE(requestOutcome(permissions, LessonInput::microphone), std::nullopt);
        QCOMPARE(permissions.failure(LessonInput::microphone), std::nullopt);

        // The server object is shared with permissions, so the change shows at the next question.
        // The earlier success must not be remembered.
        server->accepts = false;
        QCOMPARE(requestOutcome(permissions, LessonInput::microphone),
                 AudioInputFailure(AudioInputFailure::microphonePermission));
        QCOMPARE(permissions.failure(LessonInput::microphone),
                 AudioInputFailure(AudioInputFailure::microphonePermission));
        // Neither the granted nor the refused microphone request may leave a mark behind.
        QVERIFY(store.values().isEmpty());
    }

    void systemAudioIsRequestedOnceEver_data()
    {
        QTest::addColumn<bool>("requestedBefore");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<std::optional<AudioInputFailure>>("outcome");
        QTest::addColumn<int>("questions");
        // A table row needs values of exactly the column's type, so the outcomes are built as
        // optionals and not passed as plain failures.
        const std::optional<AudioInputFailure> granted;
        const std::optional<AudioInputFailure> denied = AudioInputFailure::systemPermission;
        // The question counts show how far a request goes. A first yes ends it after one. A first
        // no leads to a second question, and a second no means denied after two. A second yes
        // leads to a third question, whose answer decides between access and restartRequired.
        QTest::newRow("access already there") << false << QList{true} << granted << 1;
        QTest::newRow("first request, no access") << false << QList{false} << denied << 2;
        QTest::newRow("granted by the request") << false << QList{false, true} << granted << 3;
        QTest::newRow("granted, but not yet in force")
            << false << QList{false, true, false}
            << std::optional(AudioInputFailure(AudioInputFailure::restartRequired)) << 3;
        // With the mark from an earlier run, one no is final: the second question of a first
        // request is not asked.
        QTest::newRow("requested in an earlier run") << true << QList{false} << denied << 1;
        QTest::newRow("granted in the settings since") << true << QList{true} << granted << 1;
    }

    void systemAudioIsRequestedOnceEver()
    {
        QFETCH(bool, requestedBefore);
        QFETCH(QList<bool>, answers);
        QFETCH(std::optional<AudioInputFailure>, outcome);
        QFETCH(int, questions);
        MemoryDefaultsStore store;
        // Plants the mark before the permissions object exists, as an earlier run would have left
        // it.
        if (requestedBefore)
            store.setValue(NativeAudioPermissions::systemPermissionRequestedKey, true);
        auto server = std::make_shared<ScriptedAccess>();
        server->outputAnswers = std::deque<bool>(answers.begin(), answers.end());
        NativeAudioPermissions permissions(store, server, {}, {});

        QCOMPARE(requestOutcome(permissions, LessonInput::systemAudio), outcome);
        QCOMPARE(server->outputQuestions, questions);
        // A request is marked when the first answer was no, or was marked already. With {true} and
        // no earlier request nothing is asked, and the key must then be absent, not stored as
        // false.
        const bool asked = requestedBefore || !answers.first();
        QCOMPARE(permissions.systemPromptAttempted(), asked);
        QCOMPARE(store.boolValue(NativeAudioPermissions::systemPermissionRequestedKey),
                 asked ? std::optional(true) : std::nullopt);
    }

    void aRefusedSystemRequestIsNotRepeated()
    {
        MemoryDefaultsStore store;
        auto server = std::make_shared<ScriptedAccess>();
        server->outputAnswers = {false};
        NativeAudioPermissions permissions(store, server, {}, {});
        QCOMPARE(requestOutcome(permissions, LessonInput::systemAudio),
                 AudioInputFailure(AudioInputFailure::systemPermission));
        // Counts the second request alone. The first one took two questions; this one may take
        // just one, yet must report the same failure.
        server->outputQuestions = 0;
        QCOMPARE(requestOutcome(permissions, LessonInput::systemAudio),
                 AudioInputFailure(AudioInputFailure::systemPermission));
        QCOMPARE(server->outputQuestions, 1);

        // Testing without a request never counts as one.
        MemoryDefaultsStore untouched;
        // The server still says no, as its last answer repeats. failure() reports that but must
        // leave both the flag and the store untouched, or a mere check would use up the single
        // request.
        NativeAudioPermissions probe(untouched, server, {}, {});
        QCOMPARE(probe.failure(LessonInput::systemAudio),
                 AudioInputFailure(AudioInputFailure::systemPermission));
        QVERIFY(!probe.systemPromptAttempted());
        QVERIFY(untouched.values().isEmpty());
    }

    void findsTheDesktopsSoundSettings_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<std::optional<QStringList>>("command");
        // With all three programs installed, the choice depends on the desktop alone.
        const QStringList everything{"gnome-control-center", "systemsettings", "pavucontrol"};
        QTest::newRow("GNOME") << "GNOME" << everything
                               << std::optional(
                                      QStringList{"/usr/bin/gnome-control-center", "sound"});
        // The desktop value can be a colon-separated list, so GNOME must be found as one of its
        // entries and not as the whole text.
        QTest::newRow("GNOME flavour")
            << "ubuntu:GNOME" << everything
            << std::optional(QStringList{"/usr/bin/gnome-control-center", "sound"});
        QTest::newRow("Plasma") << "KDE" << everything
                                << std::optional(
                                       QStringList{"/usr/bin/systemsettings", "kcm_pulseaudio"});
        QTest::newRow("another desktop with the mixer")
            << "XFCE" << everything << std::optional(QStringList{"/usr/bin/pavucontrol"});
        // When the desktop's own program is missing, the mixer is the fallback, and it takes no
        // argument.
        QTest::newRow("GNOME without its panel")
            << "GNOME" << QStringList{"pavucontrol"}
            << std::optional(QStringList{"/usr/bin/pavucontrol"});
        // The GNOME program is installed but not used, because the desktop is another one and
        // there is no mixer to fall back on.
        QTest::newRow("nothing known installed")
            << "XFCE" << QStringList{"gnome-control-center"} << std::optional<QStringList>();
        QTest::newRow("no desktop, nothing installed")
            << "" << QStringList{} << std::optional<QStringList>();
    }

    void findsTheDesktopsSoundSettings()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(std::optional<QStringList>, command);
        // Stands in for the program search: a full path when installed, an empty string when not.
        const auto find = [&](const QString &program) {
            return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        QCOMPARE(NativeAudioPermissions::soundSettingsCommand(desktop, find), command);
    }

    void opensTheSoundSettingsForEitherInput()
    {
        MemoryDefaultsStore store;
        QList<QStringList> launched;
        const auto launcher = [&](const QString &program, const QStringList &arguments) {
            launched << (QStringList{program} + arguments);
            return true;
        };
        // Set before the permissions objects are built, and it stays set for the rest of the
        // process. It makes the result independent of the desktop the test runs on.
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        NativeAudioPermissions permissions(
            store, std::make_shared<ScriptedAccess>(), launcher,
            [](const QString &program) { return "/bin/" + program; });
        permissions.openSettings(LessonInput::microphone);
        permissions.openSettings(LessonInput::systemAudio);
        // Both inputs lead to the same settings page, so the same command must be recorded twice.
        const QStringList expected{"/bin/gnome-control-center", "sound"};
        QCOMPARE(launched, (QList<QStringList>{expected, expected}));

        // When no program is found the launcher must not be called, so the list keeps its two
        // earlier entries.
        NativeAudioPermissions nothingInstalled(store, std::make_shared<ScriptedAccess>(), launcher,
                                                [](const QString &) { return QString(); });
        nothingInstalled.openSettings(LessonInput::microphone);
        QCOMPARE(launched.size(), 2);
    }
};

QTEST_GUILESS_MAIN(NativeAudioPermissionsTest)
#include "tst_native_audio_permissions.moc"

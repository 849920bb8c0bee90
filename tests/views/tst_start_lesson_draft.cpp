// ctest-labels: tls
#include "LessonScenes.h"

#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"

#include "audio/AudioInputController.h"

#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

// QtTest stores column values by meta-type, so the types used in addColumn and QFETCH below are
// declared here, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(LessonInput)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<AudioInputDevice>)
Q_DECLARE_METATYPE(std::optional<MicrophoneSelection>)

namespace {

const AudioInputDevice desk{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")};
const AudioInputDevice headset{QStringLiteral("mic-2"), QStringLiteral("Headset")};

// The draft as the application wires it: the preferences' microphone resolved against the
// devices the audio controller lists.
struct DraftFixture
{
    // The audio controller already exists when this body runs, so the devices are filled in first
    // and change() then tells it to read them. Without that call it would not learn of the two
    // microphones.
    DraftFixture() : preferences(defaults, {})
    {
        catalog.list = {desk, headset};
        catalog.defaultInput = desk.uid;
        catalog.change();
    }

    // The order of the members matters. They are constructed from top to bottom, so the defaults
    // exist before the preferences, the catalogue, captures and clock before the audio controller,
    // and everything before the draft. Destruction runs the other way, so the draft goes before
    // the objects it refers to.
    MemoryDefaultsStore defaults;
    AppPreferences preferences;
    ManualClock clock;
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    AudioInputController audio{catalog, captures.factory(), [] { return false; }, 60, clock};
    // The resolver is built from the same preferences and audio controller that the tests change
    // later, so a new choice or device list shows in the next configuration().
    StartLessonDraft draft{preferences, StartLessonDraft::resolvedMicrophone(preferences, audio)};
};

} // namespace

class StartLessonDraftTest : public QObject
{
    Q_OBJECT
private slots:
    void configurationFromThePreferences_data();
    void configurationFromThePreferences();
    void courseNameSnapshot_data();
    void courseNameSnapshot();
    void resetRevision();
    void choicesNotifyOnlyOnChange();
};

// Each row separates what the user chose from what it resolves to. The microphone column is the
// choice the configuration carries, and the snapshot column is the actual device found for it,
// which may be missing while the choice remains.
void StartLessonDraftTest::configurationFromThePreferences_data()
{
    QTest::addColumn<LessonInput>("input");
    QTest::addColumn<MicrophoneSelection>("choice");
    // The devices listed when the configuration is built, and the system's default input.
    QTest::addColumn<std::vector<AudioInputDevice>>("listed");
    QTest::addColumn<std::optional<QString>>("defaultInput");
    QTest::addColumn<std::optional<MicrophoneSelection>>("microphone");
    QTest::addColumn<std::optional<AudioInputDevice>>("snapshot");

    const auto headsetChoice = MicrophoneSelection::device(headset.uid);
    const auto systemDefault = MicrophoneSelection::systemDefault();
    const std::vector<AudioInputDevice> both{desk, headset};
    QTest::newRow("chosen device")
        << LessonInput::microphone << headsetChoice << both << std::optional<QString>(desk.uid)
        << std::optional(headsetChoice) << std::optional(headset);
    // The choice stays the system default rather than turning into a device. Only the snapshot
    // names one: the default input is mic-1, so it becomes the desk microphone.
    QTest::newRow("system default")
        << LessonInput::microphone << systemDefault << both << std::optional<QString>(desk.uid)
        << std::optional(systemDefault) << std::optional(desk);
    // A missing device is not replaced by the default. The headset remains the choice, but the
    // snapshot is empty even though the desk microphone is listed and is the default input.
    QTest::newRow("chosen device unplugged")
        << LessonInput::microphone << headsetChoice << std::vector<AudioInputDevice>{desk}
        << std::optional<QString>(desk.uid) << std::optional(headsetChoice)
        << std::optional<AudioInputDevice>();
    // Two devices are listed here, yet none is picked in place of the missing default, so the
    // snapshot stays empty.
    QTest::newRow("no default input")
        << LessonInput::microphone << systemDefault << both << std::optional<QString>()
        << std::optional(systemDefault) << std::optional<AudioInputDevice>();
    // The stored microphone choice is still the headset. It is left out of the configuration
    // because the input is system audio, so both microphone columns are empty.
    QTest::newRow("system audio drops the microphone")
        << LessonInput::systemAudio << headsetChoice << both << std::optional<QString>(desk.uid)
        << std::optional<MicrophoneSelection>() << std::optional<AudioInputDevice>();
}

void StartLessonDraftTest::configurationFromThePreferences()
{
    QFETCH(LessonInput, input);
    QFETCH(MicrophoneSelection, choice);
    QFETCH(std::vector<AudioInputDevice>, listed);
    QFETCH(std::optional<QString>, defaultInput);
    QFETCH(std::optional<MicrophoneSelection>, microphone);
    QFETCH(std::optional<AudioInputDevice>, snapshot);

    DraftFixture fixture;
    fixture.preferences.setInput(input);
    fixture.preferences.setMicrophone(choice);
    fixture.preferences.setSourceLanguage(LessonLanguage::japanese);
    fixture.preferences.setTargetLanguage(LessonLanguage::english);
    fixture.draft.setSaveText(false);
    // The devices change after the choice was made, as when a device is unplugged.
    fixture.catalog.list = listed;
    fixture.catalog.defaultInput = defaultInput;
    fixture.catalog.change();

    const LessonConfiguration configuration = fixture.draft.configuration();
    QCOMPARE(configuration.input, input);
    QCOMPARE(configuration.microphone, microphone);
    QCOMPARE(configuration.microphoneSnapshot, snapshot);
    // A configuration built from the draft describes its input through the fields above, so the
    // legacy description stays empty in every row.
    QCOMPARE(configuration.legacyInputDescription, std::nullopt);
    QCOMPARE(configuration.sourceLanguage, LessonLanguage::japanese);
    QCOMPARE(configuration.targetLanguage, LessonLanguage::english);
    // A reset draft saves text, so false here shows that the value set on the draft was carried
    // over.
    QCOMPARE(configuration.saveText, false);
    QCOMPARE(configuration.courseId, std::nullopt);
    QCOMPARE(configuration.courseNameSnapshot, std::nullopt);
}

// The identifier is passed on in every row, but the name is filled in only when a loaded directory
// lists exactly that identifier. A lesson can therefore carry a course without a name.
void StartLessonDraftTest::courseNameSnapshot_data()
{
    QTest::addColumn<bool>("withDirectory");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<std::optional<QString>>("courseId");
    QTest::addColumn<std::optional<QString>>("name");

    const auto none = std::optional<QString>();
    QTest::newRow("listed course")
        << true << true << std::optional(chemistryID) << std::optional<QString>("Chemistry");
    QTest::newRow("course not listed") << true << true << std::optional(historyID) << none;
    // Identifiers are compared letter by letter, so the lower-case form of a listed identifier
    // finds no name.
    QTest::newRow("identifier in other letter case")
        << true << true << std::optional(chemistryID.toLower()) << none;
    QTest::newRow("directory not loaded") << true << false << std::optional(chemistryID) << none;
    QTest::newRow("no directory") << false << false << std::optional(chemistryID) << none;
    QTest::newRow("uncategorised") << true << true << none << none;
}

void StartLessonDraftTest::courseNameSnapshot()
{
    QFETCH(bool, withDirectory);
    QFETCH(bool, loaded);
    QFETCH(std::optional<QString>, courseId);
    QFETCH(std::optional<QString>, name);

    CourseScene courses;
    // Without this step the directory object exists but holds no courses, which is a separate case
    // from a draft that was never given a directory.
    if (loaded) {
        const AccountCourseDirectory directory =
            courseDirectory(1, {course(physicsID, QStringLiteral("Physics")),
                                course(chemistryID, QStringLiteral("Chemistry"))});
        // The directory is loaded from the cache after a failed fetch, so the listed-course row
        // also shows that cached courses are good enough to supply a name.
        QVERIFY(courses.loadCachedAfterFailure(directory));
    }
    DraftFixture fixture;
    if (withDirectory)
        fixture.draft.setCourses(&courses.courses);
    fixture.draft.setCourseId(courseId);

    const LessonConfiguration configuration = fixture.draft.configuration();
    QCOMPARE(configuration.courseId, courseId);
    QCOMPARE(configuration.courseNameSnapshot, name);
}

// A reset is tied to a change of revision and not to the call itself. The form may therefore
// synchronise as often as it likes without losing what the user has chosen.
void StartLessonDraftTest::resetRevision()
{
    DraftFixture fixture;
    StartLessonDraft &draft = fixture.draft;
    QSignalSpy saveChanges(&draft, &StartLessonDraft::saveTextChanged);
    QSignalSpy courseChanges(&draft, &StartLessonDraft::courseIdChanged);

    // The revision the draft starts with keeps the user's choices, however often it is told.
    draft.setSaveText(false);
    draft.setCourseId(physicsID);
    draft.synchronizeReset(0);
    draft.synchronizeReset(0);
    QCOMPARE(draft.saveText(), false);
    QCOMPARE(draft.courseId(), physicsID);

    // A fresh lesson starts the choices anew.
    draft.synchronizeReset(1);
    QCOMPARE(draft.saveText(), true);
    QCOMPARE(draft.courseId(), std::nullopt);
    QCOMPARE(draft.resetRevision(), 1);
    // Each count is made up of the user's own change and the reset that undid it. The two calls
    // with revision 0 added nothing.
    QCOMPARE(saveChanges.count(), 2);
    QCOMPARE(courseChanges.count(), 2);

    // Choices made since are kept until the next revision.
    draft.setSaveText(false);
    // Revision 1 has already been taken, so repeating it leaves the new choice alone.
    draft.synchronizeReset(1);
    QCOMPARE(draft.saveText(), false);
}

void StartLessonDraftTest::choicesNotifyOnlyOnChange()
{
    DraftFixture fixture;
    StartLessonDraft &draft = fixture.draft;
    QSignalSpy courseChanges(&draft, &StartLessonDraft::courseIdChanged);
    QSignalSpy courseLists(&draft, &StartLessonDraft::coursesChanged);

    // What the account's sign-out and restored sign-in do: a cleared course is no change.
    draft.setCourseId(std::nullopt);
    QCOMPARE(courseChanges.count(), 0);
    draft.setCourseId(physicsID);
    // A separate string with the same text is no change either, because the comparison is by
    // value. The count therefore stays at 1 after both calls.
    draft.setCourseId(QString(physicsID));
    QCOMPARE(courseChanges.count(), 1);
    draft.setSaveText(false);
    draft.setCourseId(std::nullopt);
    QCOMPARE(courseChanges.count(), 2);
    // Clearing the course touches nothing else: the choice about saving text survives it.
    QCOMPARE(draft.saveText(), false);

    // QML writes an empty identifier for uncategorised.
    draft.setProperty("courseId", physicsID);
    QCOMPARE(draft.courseId(), physicsID);
    // The property setter turns the empty string into no course at all, so the rest of the code
    // needs to test only for a missing value and never for an empty identifier.
    draft.setProperty("courseId", QString());
    QCOMPARE(draft.courseId(), std::nullopt);

    // Setting the directory is announced on each call, even when the pointer is the same, so two
    // calls with null give two signals. This differs from the course identifier above.
    draft.setCourses(nullptr);
    draft.setCourses(nullptr);
    QCOMPARE(courseLists.count(), 2);
}

// The test class is declared in this source file and not in a header, so the moc output has to be
// included after it.
QTEST_MAIN(StartLessonDraftTest)
#include "tst_start_lesson_draft.moc"

/*
 * Checks the labels, stored names and equality of a lesson configuration. The label tests fill in
 * a LessonConfiguration field by field and compare the text it gives for its input, without a
 * language and in both interface languages, and for its language pair. The stored-name tests take
 * each listed enum value to text and back and refuse near misses. The last two tests fix what
 * counts as the same configuration, microphone choice or device, including inside a QSet.
 */
#include "LessonTestPrinting.h"
#include "lesson/LessonConfiguration.h"

#include <QSet>
#include <QTest>

using namespace tarvex;

// Qt Test stores column values by metatype, so the optionals used as data columns are declared
// here.
Q_DECLARE_METATYPE(std::optional<tarvex::MicrophoneSelection>)
Q_DECLARE_METATYPE(std::optional<tarvex::AudioInputDevice>)
Q_DECLARE_METATYPE(std::optional<QString>)

class LessonConfigurationTest : public QObject
{
    Q_OBJECT
private slots:
    void inputLabels_data();
    void inputLabels();
    void languageLabels_data();
    void languageLabels();
    void storedStrings();
    void storedStringsAreExact_data();
    void storedStringsAreExact();
    void equality();
    void selectionsAndDevicesAsSetMembers();
};

namespace {
const AudioInputDevice usbMic{QStringLiteral("usb-1"), QStringLiteral("USB Audio")};
}

// The expected order of choice for a microphone is a legacy label, then the name in the device
// snapshot, then a fixed text saying the choice is unavailable. The three expected columns are
// kept apart because the label without a language and the Chinese one can differ, as the row with
// the simulated microphone shows.
void LessonConfigurationTest::inputLabels_data()
{
    QTest::addColumn<LessonInput>("input");
    QTest::addColumn<std::optional<MicrophoneSelection>>("microphone");
    QTest::addColumn<std::optional<AudioInputDevice>>("snapshot");
    QTest::addColumn<std::optional<QString>>("legacy");
    QTest::addColumn<QString>("unlocalized");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    const std::optional<MicrophoneSelection> none;
    const std::optional<AudioInputDevice> noSnapshot;
    const std::optional<QString> noLegacy;
    const auto defaultInput = std::optional(MicrophoneSelection::systemDefault());
    const auto chosenDevice = std::optional(MicrophoneSelection::device(QStringLiteral("usb-1")));

    QTest::newRow("system audio") << LessonInput::systemAudio << none << noSnapshot << noLegacy
                                  << "系统声音"
                                  << "System Audio"
                                  << "系统声音";
    QTest::newRow("default input unresolved") << LessonInput::microphone << defaultInput
                                              << noSnapshot << noLegacy << "系统默认输入（不可用）"
                                              << "System default input (unavailable)"
                                              << "系统默认输入（不可用）";
    // Without a microphone choice the label is that of the system default, not an empty text.
    QTest::newRow("no microphone choice")
        << LessonInput::microphone << none << noSnapshot << noLegacy << "系统默认输入（不可用）"
        << "System default input (unavailable)"
        << "系统默认输入（不可用）";
    // The choice is made from an identifier alone, so with no snapshot there is no device name to
    // show and a general text stands in. The identifier usb-1 itself is not shown.
    QTest::newRow("chosen device gone")
        << LessonInput::microphone << chosenDevice << noSnapshot << noLegacy << "所选设备不可用"
        << "Selected device unavailable"
        << "所选设备不可用";
    QTest::newRow("resolved device") << LessonInput::microphone << chosenDevice
                                     << std::optional(usbMic) << noLegacy << "USB Audio"
                                     << "USB Audio"
                                     << "USB Audio";
    // Unusual stored data: the snapshot names the device in the localised label only.
    QTest::newRow("system audio with snapshot")
        << LessonInput::systemAudio << none << std::optional(usbMic) << noLegacy << "系统声音"
        << "USB Audio"
        << "USB Audio";
    // Device names are never translated, even when one happens to match a key.
    QTest::newRow("device named like a key")
        << LessonInput::microphone << defaultInput
        << std::optional(AudioInputDevice{QStringLiteral("x"), QStringLiteral("系统声音")})
        << noLegacy << "系统声音"
        << "系统声音"
        << "系统声音";
    // The snapshot would give USB Audio, but the legacy label comes first. Asking for a language
    // also rewrites it, so even the Chinese label changes, from MacBook 麦克风（模拟） to 内置麦克风（模拟）.
    QTest::newRow("legacy label wins over snapshot")
        << LessonInput::microphone << none << std::optional(usbMic)
        << std::optional(QStringLiteral("MacBook 麦克风（模拟）")) << "MacBook 麦克风（模拟）"
        << "Built-in microphone (simulated)"
        << "内置麦克风（模拟）";
    // A legacy label with no translation is shown as stored in both languages, and its %d stays
    // because no formatting is done on it.
    QTest::newRow("unknown legacy label")
        << LessonInput::microphone << none << noSnapshot
        << std::optional(QStringLiteral("旧式输入 %d")) << "旧式输入 %d"
        << "旧式输入 %d"
        << "旧式输入 %d";
}

void LessonConfigurationTest::inputLabels()
{
    QFETCH(LessonInput, input);
    QFETCH(std::optional<MicrophoneSelection>, microphone);
    QFETCH(std::optional<AudioInputDevice>, snapshot);
    QFETCH(std::optional<QString>, legacy);
    QFETCH(QString, unlocalized);
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    LessonConfiguration configuration;
    configuration.input = input;
    configuration.microphone = microphone;
    configuration.microphoneSnapshot = snapshot;
    configuration.legacyInputDescription = legacy;
    QCOMPARE(configuration.inputDescription(), unlocalized);
    QCOMPARE(configuration.inputDescription(InterfaceLanguage::english), english);
    QCOMPARE(configuration.inputDescription(InterfaceLanguage::simplifiedChinese), chinese);
}

void LessonConfigurationTest::languageLabels_data()
{
    QTest::addColumn<LessonLanguage>("source");
    QTest::addColumn<LessonLanguage>("target");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("expected");
    // The arrow is U+2192, written as an escape in the first two rows and as the character itself
    // in the others; both give the same text.
    QTest::newRow("chinese interface")
        << LessonLanguage::english << LessonLanguage::simplifiedChinese
        << InterfaceLanguage::simplifiedChinese << QString::fromUtf8("英语 \u2192 简体中文");
    QTest::newRow("english interface")
        << LessonLanguage::english << LessonLanguage::simplifiedChinese
        << InterfaceLanguage::english << QString::fromUtf8("English \u2192 Simplified Chinese");
    QTest::newRow("other pair") << LessonLanguage::french << LessonLanguage::japanese
                                << InterfaceLanguage::english << "French → Japanese";
    QTest::newRow("spanish") << LessonLanguage::spanish << LessonLanguage::spanish
                             << InterfaceLanguage::simplifiedChinese << "西班牙语 → 西班牙语";
}

void LessonConfigurationTest::languageLabels()
{
    QFETCH(LessonLanguage, source);
    QFETCH(LessonLanguage, target);
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, expected);
    LessonConfiguration configuration;
    configuration.sourceLanguage = source;
    configuration.targetLanguage = target;
    QCOMPARE(configuration.languageDescription(language), expected);
}

// The expected lists are written out so that a reordered, renamed or added case fails here.
// Reading back is exact, so a renamed case would leave names stored earlier unreadable.
void LessonConfigurationTest::storedStrings()
{
    const QList<LessonInput> inputs{LessonInput::microphone, LessonInput::systemAudio};
    QCOMPARE(allCases<LessonInput>(), inputs);
    const QList<LessonLanguage> languages{LessonLanguage::english,
                                          LessonLanguage::simplifiedChinese, LessonLanguage::french,
                                          LessonLanguage::japanese, LessonLanguage::spanish};
    QCOMPARE(allCases<LessonLanguage>(), languages);

    const QStringList inputNames{"microphone", "systemAudio"};
    // Values and names are paired by index, so both lists have to keep the same order and length.
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        QCOMPARE(storedString(inputs[i]), inputNames[i]);
        QCOMPARE(fromStoredString<LessonInput>(inputNames[i]), inputs[i]);
    }
    const QStringList languageNames{"english", "simplifiedChinese", "french", "japanese",
                                    "spanish"};
    for (qsizetype i = 0; i < languages.size(); ++i) {
        QCOMPARE(storedString(languages[i]), languageNames[i]);
        QCOMPARE(fromStoredString<LessonLanguage>(languageNames[i]), languages[i]);
    }
}

// Each row is tried against both enums, so a name that either of them accepts cannot be listed
// here: microphone would fail.
void LessonConfigurationTest::storedStringsAreExact_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("letter case") << "English";
    QTest::newRow("all capitals") << "ENGLISH";
    QTest::newRow("trailing space") << "english ";
    // The code en belongs to InterfaceLanguage; LessonLanguage stores english, which
    // InterfaceLanguage refuses in turn.
    QTest::newRow("locale code") << "en";
    QTest::newRow("label") << "英语";
    QTest::newRow("input lower case") << "systemaudio";
    QTest::newRow("empty") << "";
}

void LessonConfigurationTest::storedStringsAreExact()
{
    QFETCH(QString, stored);
    QCOMPARE(fromStoredString<LessonLanguage>(stored), std::nullopt);
    QCOMPARE(fromStoredString<LessonInput>(stored), std::nullopt);
}

void LessonConfigurationTest::equality()
{
    LessonConfiguration base;
    base.microphone = MicrophoneSelection::device(QStringLiteral("usb-1"));
    base.microphoneSnapshot = usbMic;
    base.courseId = QStringLiteral("course-7");
    base.courseNameSnapshot = QStringLiteral("Physics");
    QCOMPARE(base, base);

    LessonConfiguration renamedCourse = base;
    renamedCourse.courseNameSnapshot = QStringLiteral("Physics II");
    QVERIFY(renamedCourse != base);

    LessonConfiguration noCourseName = base;
    noCourseName.courseNameSnapshot.reset();
    QVERIFY(noCourseName != base);

    // An empty name that is present is not the same as no name. The comparison is with
    // noCourseName because base has a name and would differ from both.
    LessonConfiguration emptyCourseName = base;
    emptyCourseName.courseNameSnapshot = QString();
    QVERIFY(emptyCourseName != noCourseName);

    // The uid stays the same and only the name changes, so equality looks at the whole snapshot
    // and not just the identifier.
    LessonConfiguration renamedDevice = base;
    renamedDevice.microphoneSnapshot = AudioInputDevice{usbMic.uid, QStringLiteral("USB Audio 2")};
    QVERIFY(renamedDevice != base);

    // base does not set saveText, so this inequality also shows that its default is true.
    LessonConfiguration notSaving = base;
    notSaving.saveText = false;
    QVERIFY(notSaving != base);
}

void LessonConfigurationTest::selectionsAndDevicesAsSetMembers()
{
    // An empty identifier is still a device choice, distinct from the system default.
    const QSet<MicrophoneSelection> selections{
        MicrophoneSelection::systemDefault(), MicrophoneSelection::systemDefault(),
        MicrophoneSelection::device(QStringLiteral("a")),
        MicrophoneSelection::device(QStringLiteral("a")), MicrophoneSelection::device(QString())};
    // Five entries shrink to three: the two system defaults merge, the two "a" devices merge, and
    // the empty identifier stays apart. Merging in a QSet needs equal values to have equal hashes.
    QCOMPARE(selections.size(), 3);
    QVERIFY(MicrophoneSelection::device(QString()) != MicrophoneSelection::systemDefault());

    // Same identifier, another name: two different snapshots.
    const QSet<AudioInputDevice> devices{usbMic, usbMic,
                                         AudioInputDevice{usbMic.uid, QStringLiteral("Renamed")}};
    // usbMic given twice counts once and the renamed copy is kept, so 3 entries become 2.
    QCOMPARE(devices.size(), 2);
}

QTEST_GUILESS_MAIN(LessonConfigurationTest)
#include "tst_lesson_configuration.moc"

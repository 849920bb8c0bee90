/*
 * Runs AppPreferences against an in-memory store and checks both what it reads and what it leaves
 * behind in that store. The data-driven tests put one value under one key, build the preferences
 * on top and compare the getter with the expected choice, so unreadable values must end in a
 * default and not in an error. The setter tests go the other way, from a call to the stored form
 * and the change signal. Building the preferences already touches the store, because the
 * microphone choice is rewritten then, so tests that compare the store's contents have to allow
 * for that key.
 */
#include "LessonTestPrinting.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace tarvex;

// QTest columns need a registered metatype, and the macro has to stand at global scope. The
// optional lets a row tell "nothing stored" from a stored value.
Q_DECLARE_METATYPE(std::optional<tarvex::DefaultsValue>)

class AppPreferencesTest : public QObject
{
    Q_OBJECT
private slots:
    void freshStoreGivesDefaults();
    void interfaceLanguage_data();
    void interfaceLanguage();
    void microphone_data();
    void microphone();
    void ranges_data();
    void ranges();
    void choices_data();
    void choices();
    void settersWriteAndNotifyOnlyOnChange();
    void settersKeepValuesInRange_data();
    void settersKeepValuesInRange();
    void writtenForms();
};

namespace {

// The keys are spelled out here and not taken from AppPreferences, so renaming one there makes
// these tests fail instead of silently losing settings already stored under the old name.
const QString inputKey = QStringLiteral("tarvex.preferences.lesson.input");
const QString microphoneKey = QStringLiteral("tarvex.preferences.lesson.microphoneUID");
// Differs from microphoneKey by the missing UID suffix. It is expected to be removed, not read.
const QString earlierMicrophoneKey = QStringLiteral("tarvex.preferences.lesson.microphone");
const QString sourceLanguageKey = QStringLiteral("tarvex.preferences.lesson.sourceLanguage");
const QString targetLanguageKey = QStringLiteral("tarvex.preferences.lesson.targetLanguage");
const QString interfaceLanguageKey = QStringLiteral("tarvex.preferences.interface.language");
const QString captionDisplayKey = QStringLiteral("tarvex.preferences.caption.display");
const QString appearanceKey = QStringLiteral("tarvex.preferences.appearance");
const QString sourceFontSizeKey = QStringLiteral("tarvex.preferences.caption.sourceFontSize");
const QString translationFontSizeKey =
    QStringLiteral("tarvex.preferences.caption.translationFontSize");
const QString opacityKey = QStringLiteral("tarvex.preferences.overlay.backgroundOpacity");

const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// An empty optional leaves the key out of the store, which is how the rows for a missing value are
// made.
MemoryDefaultsStore storeWith(const QString &key, const std::optional<DefaultsValue> &value)
{
    MemoryDefaultsStore store;
    if (value)
        store.setValue(key, *value);
    return store;
}

} // namespace

void AppPreferencesTest::freshStoreGivesDefaults()
{
    // Declared before the preferences, so it is destroyed after them. The preferences work on this
    // very object, as the check of its contents below shows.
    MemoryDefaultsStore store;
    const AppPreferences preferences(store, {QStringLiteral("en-US")});
    QCOMPARE(preferences.input(), LessonInput::microphone);
    QCOMPARE(preferences.microphone(), MicrophoneSelection::systemDefault());
    QCOMPARE(preferences.sourceLanguage(), LessonLanguage::english);
    QCOMPARE(preferences.targetLanguage(), LessonLanguage::simplifiedChinese);
    QCOMPARE(preferences.interfaceLanguage(), InterfaceLanguage::english);
    QCOMPARE(preferences.captionDisplay(), CaptionDisplay::bilingual);
    QCOMPARE(preferences.appearance(), AppAppearance::system);
    QCOMPARE(preferences.sourceFontSize(), 22.0);
    QCOMPARE(preferences.translationFontSize(), 24.0);
    QCOMPARE(preferences.overlayBackgroundOpacity(), 0.8);
    // Creation writes nothing but the microphone choice in its current form.
    QCOMPARE(store.values(),
             (DefaultsValue::Dictionary{{microphoneKey, DefaultsValue("default")}}));
}

// A stored language counts only in the exact forms "en" and "zh-Hans"; otherwise the preferred
// languages decide, with English as the last resort. The fallback rows pair the stored text with a
// preference for the other language, so the result shows which of the two was used.
void AppPreferencesTest::interfaceLanguage_data()
{
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<InterfaceLanguage>("expected");
    const std::optional<DefaultsValue> none;
    const auto en = InterfaceLanguage::english;
    const auto zh = InterfaceLanguage::simplifiedChinese;

    // In the rows with two preferred languages the first one decides. Region and script do not
    // matter: zh-Hant-TW also gives simplified Chinese.
    QTest::newRow("traditional chinese first") << none << QStringList{"zh-Hant-TW", "en"} << zh;
    QTest::newRow("british english first") << none << QStringList{"en-GB", "zh-Hans"} << en;
    // Letter case is ignored and an underscore is accepted as separator in preferred languages,
    // unlike in the stored form.
    QTest::newRow("chinese in capitals") << none << QStringList{"ZH_cn"} << zh;
    QTest::newRow("no preferred languages") << none << QStringList{} << en;
    QTest::newRow("other language") << none << QStringList{"fr-FR"} << en;
    QTest::newRow("stored english wins")
        << std::optional<DefaultsValue>("en") << QStringList{"zh-Hans-CN"} << en;
    QTest::newRow("stored chinese wins")
        << std::optional<DefaultsValue>("zh-Hans") << QStringList{"en-US"} << zh;
    // If "zh" were accepted as stored Chinese, this row would give Chinese. English shows that it
    // was passed over for the preferred en-US.
    QTest::newRow("bare zh is unreadable")
        << std::optional<DefaultsValue>("zh") << QStringList{"en-US"} << en;
    QTest::newRow("en-US is unreadable")
        << std::optional<DefaultsValue>("en-US") << QStringList{"zh-Hant"} << zh;
    QTest::newRow("not a text") << std::optional<DefaultsValue>(1) << QStringList{"zh"} << zh;
}

void AppPreferencesTest::interfaceLanguage()
{
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(QStringList, preferred);
    QFETCH(InterfaceLanguage, expected);
    MemoryDefaultsStore store = storeWith(interfaceLanguageKey, stored);
    QCOMPARE(AppPreferences(store, preferred).interfaceLanguage(), expected);
    // Reading never writes the language.
    QCOMPARE(store.value(interfaceLanguageKey), stored);
}

// The last column is the text found in the store afterwards: an unreadable choice is not just
// ignored but replaced by "default", while a device is written back unchanged.
void AppPreferencesTest::microphone_data()
{
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<MicrophoneSelection>("expected");
    QTest::addColumn<QString>("rewritten");
    const auto systemDefault = MicrophoneSelection::systemDefault();

    QTest::newRow("nothing stored") << std::optional<DefaultsValue>() << systemDefault << "default";
    QTest::newRow("default") << std::optional<DefaultsValue>("default") << systemDefault
                             << "default";
    QTest::newRow("device") << std::optional<DefaultsValue>("uid:usb-1")
                            << MicrophoneSelection::device("usb-1") << "uid:usb-1";
    // Only the first "uid:" is the prefix. The rest, again "uid:", is the identifier, so writing
    // it back gives "uid:uid:".
    QTest::newRow("prefix inside identifier") << std::optional<DefaultsValue>("uid:uid:")
                                              << MicrophoneSelection::device("uid:") << "uid:uid:";
    // Nothing follows the prefix, and an empty identifier names no device, so this falls back to
    // the system default.
    QTest::newRow("bare prefix") << std::optional<DefaultsValue>("uid:") << systemDefault
                                 << "default";
    QTest::newRow("prefix in capitals")
        << std::optional<DefaultsValue>("UID:usb-1") << systemDefault << "default";
    QTest::newRow("other text") << std::optional<DefaultsValue>("usb-1") << systemDefault
                                << "default";
    // The bytes spell a valid device choice, but a byte array is not read as text.
    QTest::newRow("not a text") << std::optional<DefaultsValue>(QByteArray("uid:usb-1"))
                                << systemDefault << "default";
}

void AppPreferencesTest::microphone()
{
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(MicrophoneSelection, expected);
    QFETCH(QString, rewritten);
    MemoryDefaultsStore store = storeWith(microphoneKey, stored);
    // The setting of an earlier version never counts and is dropped.
    store.setValue(earlierMicrophoneKey, QStringLiteral("external"));
    // The temporary preferences are gone after this line, so the checks below see what creating
    // and reading them left in the store.
    QCOMPARE(AppPreferences(store, {}).microphone(), expected);
    QCOMPARE(store.stringValue(microphoneKey), rewritten);
    QCOMPARE(store.value(earlierMicrophoneKey), std::nullopt);
}

// Finite numbers outside the range move to its nearest end, 16 to 40 for the font sizes and 0.4 to
// 1.0 for the opacity. Values that are not finite numbers give the default instead: 22, 24 or 0.8.
void AppPreferencesTest::ranges_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<double>("expected");
    using V = std::optional<DefaultsValue>;

    QTest::newRow("size below range") << sourceFontSizeKey << V(12.0) << 16.0;
    QTest::newRow("size above range") << sourceFontSizeKey << V(50.0) << 40.0;
    QTest::newRow("size in range") << sourceFontSizeKey << V(18.5) << 18.5;
    QTest::newRow("size as integer") << sourceFontSizeKey << V(30) << 30.0;
    QTest::newRow("size as digits text") << sourceFontSizeKey << V("30") << 22.0;
    // If true were read as the number 1 it would be raised to 16; the default 22 shows that
    // booleans are not numbers here.
    QTest::newRow("size as boolean") << sourceFontSizeKey << V(true) << 22.0;
    QTest::newRow("size not a number") << sourceFontSizeKey << V(notANumber) << 22.0;
    // Minus infinity gives the default 22, not the lower end 16: the check for finite values has
    // to come before the range is applied.
    QTest::newRow("size infinite") << sourceFontSizeKey << V(-infinity) << 22.0;
    QTest::newRow("translation size missing") << translationFontSizeKey << V() << 24.0;
    // The cast comes before the shift because an int is too narrow to be shifted by 40. The
    // result, 1099511627776, checks that large 64-bit integers are cut to 40 and do not wrap.
    QTest::newRow("translation size too large")
        << translationFontSizeKey << V(qint64(1) << 40) << 40.0;
    QTest::newRow("translation size infinite") << translationFontSizeKey << V(infinity) << 24.0;
    QTest::newRow("opacity too low") << opacityKey << V(0.2) << 0.4;
    // The integer 1 is the upper end itself and is read as 1.0.
    QTest::newRow("opacity too high") << opacityKey << V(1) << 1.0;
    QTest::newRow("opacity as text") << opacityKey << V("0.5") << 0.8;
    QTest::newRow("opacity infinite") << opacityKey << V(infinity) << 0.8;
}

void AppPreferencesTest::ranges()
{
    QFETCH(QString, key);
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(double, expected);
    MemoryDefaultsStore store = storeWith(key, stored);
    const AppPreferences preferences(store, {});
    // A key that matches neither font size is taken to be the opacity, so rows for a further key
    // need a branch of their own here.
    const double read = key == sourceFontSizeKey        ? preferences.sourceFontSize()
                        : key == translationFontSizeKey ? preferences.translationFontSize()
                                                        : preferences.overlayBackgroundOpacity();
    QCOMPARE(read, expected);
}

// Stored choices must match exactly. Other letter case, padding, display labels and values that
// are not text all give the default of that setting.
void AppPreferencesTest::choices_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<QString>("expected");
    using V = std::optional<DefaultsValue>;

    QTest::newRow("system audio") << inputKey << V("systemAudio") << "systemAudio";
    QTest::newRow("input in other case") << inputKey << V("SystemAudio") << "microphone";
    QTest::newRow("input not a text") << inputKey << V(1) << "microphone";
    QTest::newRow("source french") << sourceLanguageKey << V("french") << "french";
    QTest::newRow("source in other case") << sourceLanguageKey << V("French") << "english";
    QTest::newRow("target spanish") << targetLanguageKey << V("spanish") << "spanish";
    // A label shown to users is not a stored form. It reads "English", yet the target stays at its
    // default, simplified Chinese.
    QTest::newRow("target label") << targetLanguageKey << V("英语") << "simplifiedChinese";
    QTest::newRow("display source") << captionDisplayKey << V("source") << "source";
    QTest::newRow("display unknown") << captionDisplayKey << V("both") << "bilingual";
    QTest::newRow("appearance dark") << appearanceKey << V("dark") << "dark";
    QTest::newRow("appearance padded") << appearanceKey << V(" dark") << "system";
    QTest::newRow("appearance not a text") << appearanceKey << V(false) << "system";
}

void AppPreferencesTest::choices()
{
    QFETCH(QString, key);
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(QString, expected);
    MemoryDefaultsStore store = storeWith(key, stored);
    const AppPreferences preferences(store, {});
    // The five settings have different enum types, so each is turned into its stored text to fit
    // the one QString column. The appearance is the last resort, as the opacity is in ranges().
    const QString read = key == inputKey            ? storedString(preferences.input())
                         : key == sourceLanguageKey ? storedString(preferences.sourceLanguage())
                         : key == targetLanguageKey ? storedString(preferences.targetLanguage())
                         : key == captionDisplayKey ? storedString(preferences.captionDisplay())
                                                    : storedString(preferences.appearance());
    QCOMPARE(read, expected);
}

void AppPreferencesTest::settersWriteAndNotifyOnlyOnChange()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    // The spies are attached after creation, so they count just the signals sent by the setters
    // below.
    QSignalSpy appearanceSpy(&preferences, &AppPreferences::appearanceChanged);
    QSignalSpy microphoneSpy(&preferences, &AppPreferences::microphoneChanged);

    // The current value is written again but wakes no observer.
    preferences.setAppearance(AppAppearance::system);
    QCOMPARE(appearanceSpy.count(), 0);
    QCOMPARE(store.stringValue(appearanceKey), QStringLiteral("system"));

    preferences.setAppearance(AppAppearance::dark);
    QCOMPARE(appearanceSpy.count(), 1);
    QCOMPARE(preferences.appearance(), AppAppearance::dark);
    QCOMPARE(store.stringValue(appearanceKey), QStringLiteral("dark"));

    // Creation had already written this key. Without removing it, the check below could not tell
    // whether the setter wrote anything.
    store.remove(microphoneKey);
    preferences.setMicrophone(MicrophoneSelection::systemDefault());
    QCOMPARE(microphoneSpy.count(), 0);
    QCOMPARE(store.stringValue(microphoneKey), QStringLiteral("default"));
    preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("usb-1")));
    // The repeated device is equal to the current one, so the two calls together send one signal.
    preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("usb-1")));
    QCOMPARE(microphoneSpy.count(), 1);
}

// The starting opacity is 0.8. The rows with 0 notifications are the ones where the value is
// refused and the current 0.8 stays, while 0.2 moves to 0.4 and so counts as a change.
void AppPreferencesTest::settersKeepValuesInRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("kept");
    QTest::addColumn<int>("notifications");
    QTest::newRow("too low") << 0.2 << 0.4 << 1;
    QTest::newRow("too high") << 1.2 << 1.0 << 1;
    QTest::newRow("in range") << 0.55 << 0.55 << 1;
    QTest::newRow("infinite") << infinity << 0.8 << 0;
    QTest::newRow("not a number") << notANumber << 0.8 << 0;
}

void AppPreferencesTest::settersKeepValuesInRange()
{
    QFETCH(double, value);
    QFETCH(double, kept);
    QFETCH(int, notifications);
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    QSignalSpy spy(&preferences, &AppPreferences::overlayBackgroundOpacityChanged);
    preferences.setOverlayBackgroundOpacity(value);
    QCOMPARE(preferences.overlayBackgroundOpacity(), kept);
    // The store gets the value that was kept, not the one passed in, and it gets it even when no
    // signal was sent.
    QCOMPARE(store.value(opacityKey), std::optional(DefaultsValue(kept)));
    QCOMPARE(spy.count(), notifications);

    // Reuses the rows for the font size: 0.2, 1.2 and 0.55 become 20, 120 and 55, while infinity
    // and NaN stay as they are. A NaN that slipped through would fail the next check, since its
    // comparisons are false.
    preferences.setSourceFontSize(value * 100);
    QVERIFY(preferences.sourceFontSize() >= 16 && preferences.sourceFontSize() <= 40);
    QCOMPARE(store.doubleValue(sourceFontSizeKey), preferences.sourceFontSize());
}

void AppPreferencesTest::writtenForms()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setInput(LessonInput::systemAudio);
    // The identifier contains a colon and a space and is stored as it stands after the prefix,
    // with no escaping.
    preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("alsa:usb 1")));
    preferences.setSourceLanguage(LessonLanguage::japanese);
    preferences.setTargetLanguage(LessonLanguage::french);
    preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    preferences.setCaptionDisplay(CaptionDisplay::translation);
    preferences.setAppearance(AppAppearance::light);
    preferences.setSourceFontSize(30);
    // The lower end of the font size range; the opacity below is at its upper end. Both limits are
    // included and must be stored unchanged.
    preferences.setTranslationFontSize(16);
    preferences.setOverlayBackgroundOpacity(1);

    // The whole store is compared, so a renamed key, a changed spelling or an additional key all
    // fail here. Changing one of these forms would make settings already stored unreadable.
    const DefaultsValue::Dictionary expected{
        {inputKey, DefaultsValue("systemAudio")},
        {microphoneKey, DefaultsValue("uid:alsa:usb 1")},
        {sourceLanguageKey, DefaultsValue("japanese")},
        {targetLanguageKey, DefaultsValue("french")},
        {interfaceLanguageKey, DefaultsValue("zh-Hans")},
        {captionDisplayKey, DefaultsValue("translation")},
        {appearanceKey, DefaultsValue("light")},
        {sourceFontSizeKey, DefaultsValue(30.0)},
        {translationFontSizeKey, DefaultsValue(16.0)},
        {opacityKey, DefaultsValue(1.0)},
    };
    QCOMPARE(store.values(), expected);

    // A second start reads back every choice.
    const AppPreferences reread(store, {QStringLiteral("en")});
    QCOMPARE(reread.input(), LessonInput::systemAudio);
    QCOMPARE(reread.microphone(), MicrophoneSelection::device(QStringLiteral("alsa:usb 1")));
    QCOMPARE(reread.sourceLanguage(), LessonLanguage::japanese);
    QCOMPARE(reread.targetLanguage(), LessonLanguage::french);
    QCOMPARE(reread.interfaceLanguage(), InterfaceLanguage::simplifiedChinese);
    QCOMPARE(reread.captionDisplay(), CaptionDisplay::translation);
    QCOMPARE(reread.appearance(), AppAppearance::light);
    QCOMPARE(reread.sourceFontSize(), 30.0);
    QCOMPARE(reread.translationFontSize(), 16.0);
    QCOMPARE(reread.overlayBackgroundOpacity(), 1.0);
    // Creating the second instance writes the microphone choice again, which must give the same
    // text.
    QCOMPARE(store.values(), expected);
}

QTEST_GUILESS_MAIN(AppPreferencesTest)
#include "tst_app_preferences.moc"

/*
 * Keeps the choices in memory and mirrors them in the defaults store. The constructor reads each
 * key through a helper that replaces missing or unreadable data with a fallback, so every field
 * holds a usable value from the start. Getters answer from memory alone. All setters go through
 * one template, which updates the field, then the store, then the observers; the numeric ones
 * first pass the same range check as the reading side.
 */
#include "lesson/AppPreferences.h"

#include "support/DefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

const QString inputKey = QStringLiteral("tarvex.preferences.lesson.input");
const QString microphoneKey = QStringLiteral("tarvex.preferences.lesson.microphoneUID");
// The microphone setting of an earlier version; never read, removed at every start.
const QString earlierMicrophoneKey = QStringLiteral("tarvex.preferences.lesson.microphone");
const QString sourceLanguageKey = QStringLiteral("tarvex.preferences.lesson.sourceLanguage");
const QString targetLanguageKey = QStringLiteral("tarvex.preferences.lesson.targetLanguage");
const QString interfaceLanguageKey = QStringLiteral("tarvex.preferences.interface.language");
const QString captionDisplayKey = QStringLiteral("tarvex.preferences.caption.display");
const QString appearanceKey = QStringLiteral("tarvex.preferences.appearance");
const QString sourceFontSizeKey = QStringLiteral("tarvex.preferences.caption.sourceFontSize");
const QString translationFontSizeKey =
    QStringLiteral("tarvex.preferences.caption.translationFontSize");
const QString overlayBackgroundOpacityKey =
    QStringLiteral("tarvex.preferences.overlay.backgroundOpacity");

// The prefix keeps the two forms apart: a device whose identifier is itself "default" is stored as
// "uid:default" and so is not taken for the system default.
const QString defaultMicrophoneText = QStringLiteral("default");
const QString deviceMicrophonePrefix = QStringLiteral("uid:");

QString microphoneText(const MicrophoneSelection &selection)
{
    return selection.uid() ? deviceMicrophonePrefix + *selection.uid() : defaultMicrophoneText;
}

// Reverses microphoneText: "uid:abc" gives the device abc. A missing text, one without the prefix
// or a bare "uid:" gives the system default, so no device with an empty identifier comes from the
// store.
MicrophoneSelection readMicrophone(const DefaultsStore &storage)
{
    const std::optional<QString> text = storage.stringValue(microphoneKey);
    if (text && text->startsWith(deviceMicrophonePrefix) &&
        text->size() > deviceMicrophonePrefix.size())
        return MicrophoneSelection::device(text->mid(deviceMicrophonePrefix.size()));
    return MicrophoneSelection::systemDefault();
}

// The fallback covers two cases: the key is absent, or its text names no case of the enumeration.
template <StoredEnumeration E>
E readStored(const DefaultsStore &storage, const QString &key, E fallback)
{
    const std::optional<QString> text = storage.stringValue(key);
    return text ? fromStoredString<E>(*text).value_or(fallback) : fallback;
}

// A readable stored choice wins over the user's languages. Of those only the first counts: "zh-TW"
// first gives Chinese, but "en-US" followed by "zh-CN" gives English.
InterfaceLanguage readInterfaceLanguage(const DefaultsStore &storage,
                                        const QStringList &preferredLanguages)
{
    if (const std::optional<QString> text = storage.stringValue(interfaceLanguageKey)) {
        if (const auto stored = fromStoredString<InterfaceLanguage>(*text))
            return *stored;
    }
    // Any Chinese variant, simplified or traditional, gets the Chinese interface.
    if (!preferredLanguages.isEmpty() &&
        preferredLanguages.first().toLower().startsWith(QLatin1String("zh")))
        return InterfaceLanguage::simplifiedChinese;
    return InterfaceLanguage::english;
}

// The finite test must come first, since clamp would let NaN through. For the source font size 50
// becomes 40 and 10 becomes 16, but infinity becomes the default 22, not the maximum.
double keptInRange(double value, double fallback, double lowest, double highest)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, lowest, highest);
}

double readRanged(const DefaultsStore &storage, const QString &key, double fallback, double lowest,
                  double highest)
{
    return keptInRange(storage.numberValue(key).value_or(fallback), fallback, lowest, highest);
}

} // namespace

// Members are initialised in the order the header declares them. For the input, any text but
// "systemAudio", or none, means the microphone.
AppPreferences::AppPreferences(DefaultsStore &storage, const QStringList &preferredLanguages,
                               QObject *parent)
    : QObject(parent), m_storage(storage),
      m_input(storage.stringValue(inputKey) == QStringLiteral("systemAudio")
                  ? LessonInput::systemAudio
                  : LessonInput::microphone),
      m_microphone(readMicrophone(storage)),
      m_sourceLanguage(readStored(storage, sourceLanguageKey, LessonLanguage::english)),
      m_targetLanguage(readStored(storage, targetLanguageKey, LessonLanguage::simplifiedChinese)),
      m_interfaceLanguage(readInterfaceLanguage(storage, preferredLanguages)),
      m_captionDisplay(readStored(storage, captionDisplayKey, CaptionDisplay::bilingual)),
      m_appearance(readStored(storage, appearanceKey, AppAppearance::system)),
      m_sourceFontSize(readRanged(storage, sourceFontSizeKey, defaultSourceFontSize,
                                  minimumFontSize, maximumFontSize)),
      m_translationFontSize(readRanged(storage, translationFontSizeKey, defaultTranslationFontSize,
                                       minimumFontSize, maximumFontSize)),
      m_overlayBackgroundOpacity(
          readRanged(storage, overlayBackgroundOpacityKey, defaultOverlayBackgroundOpacity,
                     minimumOverlayBackgroundOpacity, maximumOverlayBackgroundOpacity))
{
    // Rewritten in its current form, so an unreadable choice is stored as the default it became.
    m_storage.setValue(microphoneKey, microphoneText(m_microphone));
    m_storage.remove(earlierMicrophoneKey);
}

// The field and the value must have the same type T, while the stored form is passed separately
// because enumerations and the microphone are saved as text.
template <typename T>
void AppPreferences::assign(T &field, const T &value, const QString &key,
                            const DefaultsValue &stored, void (AppPreferences::*changed)())
{
    // Compared before the assignment, which would otherwise hide the difference.
    const bool differs = !(field == value);
    field = value;
    // Written even without a difference because memory may hold a fallback for unreadable data: if
    // the stored appearance was unknown and reads as system, choosing system replaces the bad text
    // without a signal. It also comes before the signal, so an observer that looks in the store
    // finds the new value.
    m_storage.setValue(key, stored);
    if (differs)
        emit(this->*changed)();
}

void AppPreferences::setInput(LessonInput value)
{
    // The constructor compares against the literal "systemAudio", so the stored name of that case
    // has to stay in step with it.
    assign(m_input, value, inputKey, storedString(value), &AppPreferences::inputChanged);
}

void AppPreferences::setMicrophone(const MicrophoneSelection &value)
{
    // Uses the same text form that readMicrophone parses; change both together.
    assign(m_microphone, value, microphoneKey, microphoneText(value),
           &AppPreferences::microphoneChanged);
}

void AppPreferences::setSourceLanguage(LessonLanguage value)
{
    assign(m_sourceLanguage, value, sourceLanguageKey, storedString(value),
           &AppPreferences::sourceLanguageChanged);
}

void AppPreferences::setTargetLanguage(LessonLanguage value)
{
    assign(m_targetLanguage, value, targetLanguageKey, storedString(value),
           &AppPreferences::targetLanguageChanged);
}

void AppPreferences::setInterfaceLanguage(InterfaceLanguage value)
{
    assign(m_interfaceLanguage, value, interfaceLanguageKey, storedString(value),
           &AppPreferences::interfaceLanguageChanged);
}

void AppPreferences::setCaptionDisplay(CaptionDisplay value)
{
    assign(m_captionDisplay, value, captionDisplayKey, storedString(value),
           &AppPreferences::captionDisplayChanged);
}

void AppPreferences::setAppearance(AppAppearance value)
{
    assign(m_appearance, value, appearanceKey, storedString(value),
           &AppPreferences::appearanceChanged);
}

void AppPreferences::setSourceFontSize(double value)
{
    // Limited before the comparison in assign, so a request for 50 while the size is already 40
    // stores 40 again and signals nothing.
    const double kept = keptInRange(value, defaultSourceFontSize, minimumFontSize, maximumFontSize);
    assign(m_sourceFontSize, kept, sourceFontSizeKey, kept, &AppPreferences::sourceFontSizeChanged);
}

void AppPreferences::setTranslationFontSize(double value)
{
    // Falls back to its own default, 24, but shares the limits of the source size.
    const double kept =
        keptInRange(value, defaultTranslationFontSize, minimumFontSize, maximumFontSize);
    assign(m_translationFontSize, kept, translationFontSizeKey, kept,
           &AppPreferences::translationFontSizeChanged);
}

void AppPreferences::setOverlayBackgroundOpacity(double value)
{
    // The lower limit keeps the background from vanishing: 0.2 is stored as 0.4.
    const double kept =
        keptInRange(value, defaultOverlayBackgroundOpacity, minimumOverlayBackgroundOpacity,
                    maximumOverlayBackgroundOpacity);
    assign(m_overlayBackgroundOpacity, kept, overlayBackgroundOpacityKey, kept,
           &AppPreferences::overlayBackgroundOpacityChanged);
}

} // namespace tarvex

/*
 * Builds the labels for a lesson's audio input and languages. The input label is either a device
 * name or a Chinese wording that doubles as the lookup key for localized().
 */
#include "lesson/LessonConfiguration.h"

namespace tarvex {

QString LessonConfiguration::inputDescription() const
{
    if (legacyInputDescription)
        return *legacyInputDescription;
    if (input == LessonInput::systemAudio)
        return QStringLiteral("系统声音");
    if (microphoneSnapshot)
        return microphoneSnapshot->name;
    // A specific device was chosen, but without a snapshot there is no name to show.
    if (microphone && !microphone->isSystemDefault())
        return QStringLiteral("所选设备不可用");
    return QStringLiteral("系统默认输入（不可用）");
}

QString LessonConfiguration::inputDescription(InterfaceLanguage language) const
{
    // A device snapshot names the device even when unusual stored data says system audio.
    if (!legacyInputDescription && microphoneSnapshot)
        return microphoneSnapshot->name;
    // A legacy label is looked up too, and comes back unchanged when the table lacks it.
    return localized(language, inputDescription());
}

QString LessonConfiguration::languageDescription(InterfaceLanguage language) const
{
    return localized(language, labelKey(sourceLanguage)) + QStringLiteral(" → ") +
           localized(language, labelKey(targetLanguage));
}

} // namespace tarvex

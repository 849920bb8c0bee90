#pragma once

#include "lesson/AudioInputDevice.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonInput.h"
#include "lesson/LessonLanguage.h"
#include "lesson/MicrophoneSelection.h"

#include <QString>

#include <optional>

namespace tarvex {

// How one lesson runs. It is fixed when the lesson is configured and travels unchanged with the
// lesson into every caption stream request, the speech service's start message and the record.
struct LessonConfiguration
{
    LessonInput input = LessonInput::microphone;
    // Present only for microphone input.
    std::optional<MicrophoneSelection> microphone;
    // The device the choice resolved to when the lesson was configured; absent for system audio
    // and when no present device matched.
    std::optional<AudioInputDevice> microphoneSnapshot;
    // The fixed input label of records stored before device choices existed; only the record
    // store fills it.
    std::optional<QString> legacyInputDescription;
    LessonLanguage sourceLanguage = LessonLanguage::english;
    LessonLanguage targetLanguage = LessonLanguage::simplifiedChinese;
    bool saveText = true;
    std::optional<QString> courseId;
    // The course's name when the lesson was configured, so a record keeps showing it after the
    // course is renamed or removed.
    std::optional<QString> courseNameSnapshot;

    bool operator==(const LessonConfiguration &) const = default;

    // The input label before localisation.
    QString inputDescription() const;
    // The input label the lesson screen shows. Device names are shown as the system gives them,
    // never translated.
    QString inputDescription(InterfaceLanguage language) const;
    // "source → target", each language's name looked up in the interface language.
    QString languageDescription(InterfaceLanguage language) const;
};

} // namespace tarvex

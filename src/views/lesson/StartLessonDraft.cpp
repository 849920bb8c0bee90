/*
 * Keeps the saving and course choices for the next lesson and combines them with the preferences
 * into a configuration. Nothing of that configuration is cached: preferences, device and course
 * name are read on each call. The setters store through `assignAndNotify`, and a new reset
 * revision runs through those same setters, so observers learn of a reset as of any other change.
 */
#include "views/lesson/StartLessonDraft.h"

#include "audio/AudioInputController.h"
#include "lesson/AppPreferences.h"
#include "library/CourseDirectoryController.h"
#include "support/AssignAndNotify.h"

namespace tarvex {

StartLessonDraft::DeviceSnapshot
StartLessonDraft::resolvedMicrophone(const AppPreferences &preferences,
                                     const AudioInputController &audio)
{
    // Captures references and resolves at call time, so a later change of preference or device
    // list is seen.
    return [&preferences, &audio] { return audio.resolvedDevice(preferences.microphone()); };
}

StartLessonDraft::StartLessonDraft(AppPreferences &preferences, DeviceSnapshot deviceSnapshot,
                                   QObject *parent)
    : QObject(parent), m_preferences(preferences), m_deviceSnapshot(std::move(deviceSnapshot))
{ }

void StartLessonDraft::setSaveText(bool value)
{
    assignAndNotify(this, m_saveText, value, &StartLessonDraft::saveTextChanged);
}

void StartLessonDraft::setCourseId(std::optional<QString> value)
{
    assignAndNotify(this, m_courseId, std::move(value), &StartLessonDraft::courseIdChanged);
}

void StartLessonDraft::setCourseIdText(const QString &value)
{
    // The property is a plain string, so empty text becomes no value; the draft thus has one form
    // for uncategorised coming from the screen.
    setCourseId(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

void StartLessonDraft::setCourses(CourseDirectoryController *courses)
{
    // Stored before the signal, because listeners fetch the new directory through `courses()`.
    m_courses = courses;
    emit coursesChanged();
}

LessonConfiguration StartLessonDraft::configuration() const
{
    const LessonInput input = m_preferences.input();
    const MicrophoneSelection microphone = m_preferences.microphone();
    // Asked whatever the input is, so that the device list is read the same way every time.
    std::optional<AudioInputDevice> snapshot = m_deviceSnapshot ? m_deviceSnapshot() : std::nullopt;

    LessonConfiguration configuration;
    configuration.input = input;
    // For other inputs both microphone fields keep their defaults and the snapshot is dropped.
    if (input == LessonInput::microphone) {
        configuration.microphone = microphone;
        configuration.microphoneSnapshot = std::move(snapshot);
    }
    configuration.sourceLanguage = m_preferences.sourceLanguage();
    configuration.targetLanguage = m_preferences.targetLanguage();
    configuration.saveText = m_saveText;
    configuration.courseId = m_courseId;
    configuration.courseNameSnapshot = courseNameSnapshot();
    return configuration;
}

std::optional<QString> StartLessonDraft::courseNameSnapshot() const
{
    if (!m_courseId || !m_courses || !m_courses->directory())
        return std::nullopt;
    for (const AccountCourse &course : m_courses->directory()->courses) {
        if (course.id == *m_courseId)
            return course.name;
    }
    // The chosen identifier is not in the directory; the configuration then carries the identifier
    // without a name.
    return std::nullopt;
}

void StartLessonDraft::synchronizeReset(qint64 revision)
{
    // The revision starts at 0, so a first call with 0 keeps the choices, 1 resets them and a
    // second 1 keeps them again. The test is for difference, not order: a lower number resets too.
    if (!assignAndNotify(this, m_resetRevision, revision, &StartLessonDraft::resetRevisionChanged))
        return;
    setSaveText(true);
    setCourseId(std::nullopt);
}

} // namespace tarvex

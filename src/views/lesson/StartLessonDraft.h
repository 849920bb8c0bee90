#pragma once

#include "lesson/AudioInputDevice.h"
#include "lesson/LessonConfiguration.h"
#include "library/CourseDirectoryController.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex {

class AppPreferences;
class AudioInputController;

// The choices for the next lesson that are not lasting preferences: whether its text is saved
// and which course it belongs to. At the moment of starting it turns them, with the preferences
// (input, microphone, languages) and the device the microphone choice resolves to, into the
// configuration the session coordinator starts with. Every fresh lesson of the coordinator (a
// new reset revision) starts again with saving on and no course. Main thread only.
class StartLessonDraft : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    Q_PROPERTY(bool saveText READ saveText WRITE setSaveText NOTIFY saveTextChanged)
    // The chosen course's identifier; empty for uncategorised.
    Q_PROPERTY(QString courseId READ courseIdText WRITE setCourseIdText NOTIFY courseIdChanged)
    Q_PROPERTY(tarvex::CourseDirectoryController *courses READ courses NOTIFY coursesChanged)

public:
    // The device that the current microphone choice stands for now, or none.
    using DeviceSnapshot = std::function<std::optional<AudioInputDevice>()>;

    // The snapshot the application uses: the preferences' microphone resolved against the
    // devices the audio controller lists now. Both must outlive the callback.
    static DeviceSnapshot resolvedMicrophone(const AppPreferences &preferences,
                                             const AudioInputController &audio);

    // `preferences` must outlive the draft.
    StartLessonDraft(AppPreferences &preferences, DeviceSnapshot deviceSnapshot,
                     QObject *parent = nullptr);

    AppPreferences &preferences() const { return m_preferences; }

    bool saveText() const { return m_saveText; }
    void setSaveText(bool value);

    // None stands for uncategorised. Observers hear only of a real change.
    const std::optional<QString> &courseId() const { return m_courseId; }
    void setCourseId(std::optional<QString> value);

    CourseDirectoryController *courses() const { return m_courses; }
    // Always notifies, even when the same directory is set again.
    void setCourses(CourseDirectoryController *courses);

    qint64 resetRevision() const { return m_resetRevision; }

    // The configuration for starting a lesson now; computed afresh on every call.
    LessonConfiguration configuration() const;

    // Called with the session coordinator's reset revision: a revision other than the last one
    // seen starts the choices afresh (saving on, no course); the same one keeps them.
    Q_INVOKABLE void synchronizeReset(qint64 revision);

signals:
    void saveTextChanged();
    void courseIdChanged();
    void coursesChanged();
    void resetRevisionChanged();

private:
    QString courseIdText() const { return m_courseId.value_or(QString()); }
    void setCourseIdText(const QString &value);
    // The name the directory gives the chosen course now, for the lesson's record.
    std::optional<QString> courseNameSnapshot() const;

    AppPreferences &m_preferences;
    const DeviceSnapshot m_deviceSnapshot;
    bool m_saveText = true;
    std::optional<QString> m_courseId;
    QPointer<CourseDirectoryController> m_courses;
    qint64 m_resetRevision = 0;
};

} // namespace tarvex

#pragma once

#include "audio/AudioCaptureRequest.h"
#include "classroom/BoundClassroom.h"
#include "classroom/BoundLesson.h"
#include "classroom/ClassroomActivity.h"
#include "lesson/LessonConfiguration.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace tarvex {

// What the classroom service holds on to and is busy with: the classroom on the service this
// computer works on (with the pause or finish still to be told of it), the lesson it admitted,
// and the operations under way. It changes only through the transitions below, each checked
// against one table of when it may happen; a transition the table does not allow is a fault of
// the service, not a state to recover from.
class ClassroomBindings
{
public:
    enum class Transition {
        startBegins,
        lessonAdmitted,
        lessonReleased,
        startEnds,
        openingBegins,
        classroomBound,
        openingEnds,
        cleanupBegins,
        cleanupEnds,
        queryBegins,
        classroomAdopted,
        queryEnds,
        switchBegins,
        audioSelected,
        switchEnds,
        classroomForgotten,
        classroomClosed,
        finishHandedOver,
        finishRecorded,
        pauseRequested,
        intentSettled,
        identityInvalidated,
    };

    // The intents the service is told of.
    static inline const QString pauseIntent = QStringLiteral("pause");
    static inline const QString finishIntent = QStringLiteral("finish");

    const BoundClassroom &classroom() const { return m_classroom; }
    const BoundLesson &lesson() const { return m_lesson; }
    const ClassroomActivity &activity() const { return m_activity; }

    // A start passed its gates, and ended.
    [[nodiscard]] ClassroomBindings beginStart() const;
    [[nodiscard]] ClassroomBindings endStart() const;
    // A start admitted the lesson `sessionID` under `accountGeneration`.
    [[nodiscard]] ClassroomBindings admitLesson(QUuid sessionID, LessonConfiguration configuration,
                                                quint64 accountGeneration) const;
    // A start found the previous lesson settled: its classroom, configuration and source go.
    [[nodiscard]] ClassroomBindings releaseLesson() const;
    // An opening of the admitted lesson passed its gates, and ended.
    [[nodiscard]] ClassroomBindings beginOpening() const;
    [[nodiscard]] ClassroomBindings endOpening() const;
    // The opening got or created its classroom.
    [[nodiscard]] ClassroomBindings bindClassroom(const QString &id) const;
    // finish(), cancel() or the clean-up after an identity invalidation began, and ended.
    [[nodiscard]] ClassroomBindings beginCleanup() const;
    [[nodiscard]] ClassroomBindings endCleanup() const;
    // A read of the account's classroom began, and ended.
    [[nodiscard]] ClassroomBindings beginQuery() const;
    [[nodiscard]] ClassroomBindings endQuery() const;
    // The read found a classroom the service says this computer owns, with no lesson admitted.
    [[nodiscard]] ClassroomBindings adoptClassroom(const QString &id,
                                                   quint64 accountGeneration) const;
    // A switch of the lesson's audio source began, and ended.
    [[nodiscard]] ClassroomBindings beginSwitch() const;
    [[nodiscard]] ClassroomBindings endSwitch() const;
    // The source the admitted lesson's later openings take.
    [[nodiscard]] ClassroomBindings selectAudio(AudioCaptureRequest request) const;
    // The classroom is dropped with the intent still to be told of it (and its restoration).
    [[nodiscard]] ClassroomBindings forgetClassroom() const;
    // A classroom handed over to be finished turned out not to be there to close.
    [[nodiscard]] ClassroomBindings closeClassroom() const;
    // A classroom this computer made or took over under `accountGeneration` is to be finished.
    [[nodiscard]] ClassroomBindings handOverForFinish(const QString &id,
                                                      quint64 accountGeneration) const;
    // The user, or the service, asked for the classroom to be finished.
    [[nodiscard]] ClassroomBindings recordFinish() const;
    // A pause, unless a finish is already waiting: a pause never replaces a finish.
    [[nodiscard]] ClassroomBindings requestPause() const;
    // The intent was told, or has nothing to be told to.
    [[nodiscard]] ClassroomBindings settleIntent() const;
    // The account went: nothing of it is held any more. What runs still runs.
    [[nodiscard]] ClassroomBindings invalidateIdentity() const;

    // Whether `transition` may happen now: the one table of the value's transitions.
    bool allows(Transition transition) const;

    bool operator==(const ClassroomBindings &) const = default;

private:
    friend class ClassroomServiceProbe; // tests only

    // A copy changed by `change`, once the table allowed `transition`.
    template <class Change>
    ClassroomBindings with(Transition transition, Change change) const;

    BoundClassroom m_classroom;
    BoundLesson m_lesson;
    ClassroomActivity m_activity;
};

} // namespace tarvex

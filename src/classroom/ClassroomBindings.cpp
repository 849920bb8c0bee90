#include "classroom/ClassroomBindings.h"

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvex {

namespace {

using T = ClassroomBindings::Transition;
using Guard = bool (*)(const ClassroomBindings &);

struct Rule
{
    T transition;
    // When the transition may happen.
    Guard allows;
};

constexpr Guard always = [](const ClassroomBindings &) { return true; };

// Every transition, with when it may happen. A start and an opening each keep the other out and
// wait for the clean-ups; what a start or an opening binds it binds while it runs; a read and a
// switch never overlap themselves. Clean-ups, intents and the account's end may come at any time.
constexpr Rule rules[] = {
    {T::startBegins, [](const ClassroomBindings &b) { return b.activity().admitsLesson(); }},
    {T::lessonAdmitted, [](const ClassroomBindings &b) { return b.activity().starting; }},
    {T::lessonReleased, [](const ClassroomBindings &b) { return b.activity().starting; }},
    {T::startEnds, [](const ClassroomBindings &b) { return b.activity().starting; }},
    {T::openingBegins,
     [](const ClassroomBindings &b) {
         return b.activity().admitsLesson() && b.lesson().sessionID &&
                b.classroom().accountGeneration;
     }},
    {T::classroomBound, [](const ClassroomBindings &b) { return b.activity().opening; }},
    {T::openingEnds, [](const ClassroomBindings &b) { return b.activity().opening; }},
    {T::cleanupBegins, always},
    {T::cleanupEnds, [](const ClassroomBindings &b) { return b.activity().cleanups > 0; }},
    {T::queryBegins, [](const ClassroomBindings &b) { return !b.activity().querying; }},
    {T::classroomAdopted,
     [](const ClassroomBindings &b) { return b.activity().querying && !b.lesson().sessionID; }},
    {T::queryEnds, [](const ClassroomBindings &b) { return b.activity().querying; }},
    {T::switchBegins,
     [](const ClassroomBindings &b) {
         return !b.activity().switchingSource && b.lesson().sessionID && b.lesson().configuration &&
                b.classroom().accountGeneration;
     }},
    {T::audioSelected, [](const ClassroomBindings &b) { return b.lesson().sessionID.has_value(); }},
    {T::switchEnds, [](const ClassroomBindings &b) { return b.activity().switchingSource; }},
    {T::classroomForgotten, always},
    {T::classroomClosed, always},
    {T::finishHandedOver, always},
    {T::finishRecorded, always},
    {T::pauseRequested, always},
    {T::intentSettled, always},
    {T::identityInvalidated, always},
};

} // namespace

bool ClassroomBindings::allows(Transition transition) const
{
    const auto rule = std::find_if(std::begin(rules), std::end(rules), [transition](const Rule &r) {
        return r.transition == transition;
    });
    return rule != std::end(rules) && rule->allows(*this);
}

ClassroomBindings ClassroomBindings::next(Transition transition) const
{
    // A transition the table does not allow is a fault in the service, not a state to recover
    // from.
    Q_ASSERT_X(allows(transition), "ClassroomBindings",
               QByteArray("transition ").append(QByteArray::number(int(transition))).constData());
    return *this;
}

ClassroomBindings ClassroomBindings::beginStart() const
{
    ClassroomBindings b = next(T::startBegins);
    b.m_activity.starting = true;
    return b;
}

ClassroomBindings ClassroomBindings::endStart() const
{
    ClassroomBindings b = next(T::startEnds);
    b.m_activity.starting = false;
    return b;
}

ClassroomBindings ClassroomBindings::admitLesson(QUuid sessionID, LessonConfiguration configuration,
                                                 quint64 accountGeneration) const
{
    ClassroomBindings b = next(T::lessonAdmitted);
    b.m_lesson.sessionID = sessionID;
    b.m_lesson.configuration = std::move(configuration);
    b.m_classroom.accountGeneration = accountGeneration;
    return b;
}

ClassroomBindings ClassroomBindings::releaseLesson() const
{
    ClassroomBindings b = next(T::lessonReleased);
    b.m_classroom.id.reset();
    b.m_lesson = BoundLesson();
    return b;
}

ClassroomBindings ClassroomBindings::beginOpening() const
{
    ClassroomBindings b = next(T::openingBegins);
    b.m_activity.opening = true;
    return b;
}

ClassroomBindings ClassroomBindings::endOpening() const
{
    ClassroomBindings b = next(T::openingEnds);
    b.m_activity.opening = false;
    return b;
}

ClassroomBindings ClassroomBindings::bindClassroom(const QString &id) const
{
    ClassroomBindings b = next(T::classroomBound);
    b.m_classroom.id = id;
    b.m_classroom.restoredID.reset();
    return b;
}

ClassroomBindings ClassroomBindings::beginCleanup() const
{
    ClassroomBindings b = next(T::cleanupBegins);
    ++b.m_activity.cleanups;
    return b;
}

ClassroomBindings ClassroomBindings::endCleanup() const
{
    ClassroomBindings b = next(T::cleanupEnds);
    --b.m_activity.cleanups;
    return b;
}

ClassroomBindings ClassroomBindings::beginQuery() const
{
    ClassroomBindings b = next(T::queryBegins);
    b.m_activity.querying = true;
    return b;
}

ClassroomBindings ClassroomBindings::endQuery() const
{
    ClassroomBindings b = next(T::queryEnds);
    b.m_activity.querying = false;
    return b;
}

ClassroomBindings ClassroomBindings::adoptClassroom(const QString &id,
                                                    quint64 accountGeneration) const
{
    ClassroomBindings b = next(T::classroomAdopted);
    b.m_classroom.id = id;
    b.m_classroom.restoredID = id;
    b.m_classroom.accountGeneration = accountGeneration;
    return b;
}

ClassroomBindings ClassroomBindings::beginSwitch() const
{
    ClassroomBindings b = next(T::switchBegins);
    b.m_activity.switchingSource = true;
    return b;
}

ClassroomBindings ClassroomBindings::endSwitch() const
{
    ClassroomBindings b = next(T::switchEnds);
    b.m_activity.switchingSource = false;
    return b;
}

ClassroomBindings ClassroomBindings::selectAudio(AudioCaptureRequest request) const
{
    ClassroomBindings b = next(T::audioSelected);
    b.m_lesson.selectedAudio = std::move(request);
    return b;
}

ClassroomBindings ClassroomBindings::forgetClassroom() const
{
    ClassroomBindings b = next(T::classroomForgotten);
    b.m_classroom.id.reset();
    b.m_classroom.restoredID.reset();
    b.m_classroom.pendingIntent.reset();
    return b;
}

ClassroomBindings ClassroomBindings::closeClassroom() const
{
    ClassroomBindings b = next(T::classroomClosed);
    b.m_classroom.pendingIntent.reset();
    b.m_classroom.id.reset();
    return b;
}

ClassroomBindings ClassroomBindings::handOverForFinish(const QString &id,
                                                       quint64 accountGeneration) const
{
    ClassroomBindings b = next(T::finishHandedOver);
    b.m_classroom.id = id;
    b.m_classroom.accountGeneration = accountGeneration;
    b.m_classroom.pendingIntent = finishIntent;
    return b;
}

ClassroomBindings ClassroomBindings::recordFinish() const
{
    ClassroomBindings b = next(T::finishRecorded);
    b.m_classroom.pendingIntent = finishIntent;
    return b;
}

ClassroomBindings ClassroomBindings::requestPause() const
{
    ClassroomBindings b = next(T::pauseRequested);
    if (b.m_classroom.pendingIntent != finishIntent)
        b.m_classroom.pendingIntent = pauseIntent;
    return b;
}

ClassroomBindings ClassroomBindings::settleIntent() const
{
    ClassroomBindings b = next(T::intentSettled);
    b.m_classroom.pendingIntent.reset();
    return b;
}

ClassroomBindings ClassroomBindings::invalidateIdentity() const
{
    ClassroomBindings b = next(T::identityInvalidated);
    b.m_classroom = BoundClassroom();
    b.m_lesson = BoundLesson();
    return b;
}

} // namespace tarvex

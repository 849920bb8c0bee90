/*
 * Computes the next value of the service's bindings for each transition and leaves the value it is
 * called on as it was. A transition method hands its name and a small change to with(), which
 * checks the name against the rules table, changes a copy and returns it; the step counts only
 * once the caller stores that copy. Begin and end steps pair up through the activity: what a begin
 * sets is what the guard of its end looks for, as do steps in between such as admitLesson() and
 * bindClassroom().
 */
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

// A lambda without captures converts to a plain function pointer, so the table can be constexpr; a
// guard can judge only by the bindings it is given.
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
         // adoptClassroom() sets the account generation but no session, so an adopted classroom
         // alone does not let an opening begin; admitLesson() sets both.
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
    // A transition without a row is refused, so a new enumerator needs its row before its method
    // can pass the check in with().
    return rule != std::end(rules) && rule->allows(*this);
}

template <class Change>
ClassroomBindings ClassroomBindings::with(Transition transition, Change change) const
{
    // A transition the table does not allow is a fault in the service, not a state to recover
    // from.
    Q_ASSERT_X(allows(transition), "ClassroomBindings",
               QByteArray("transition ").append(QByteArray::number(int(transition))).constData());
    // Copied whole, so whatever a change does not name carries over to the next value.
    ClassroomBindings next = *this;
    change(next);
    return next;
}

ClassroomBindings ClassroomBindings::beginStart() const
{
    return with(T::startBegins, [&](ClassroomBindings &b) { b.m_activity.starting = true; });
}

ClassroomBindings ClassroomBindings::endStart() const
{
    return with(T::startEnds, [&](ClassroomBindings &b) { b.m_activity.starting = false; });
}

ClassroomBindings ClassroomBindings::admitLesson(QUuid sessionID, LessonConfiguration configuration,
                                                 quint64 accountGeneration) const
{
    return with(T::lessonAdmitted, [&](ClassroomBindings &b) {
        // The start is still under way after this: openings stay out until endStart() clears the
        // flag. The classroom's id and pending intent are left as they stand.
        b.m_lesson.sessionID = sessionID;
        b.m_lesson.configuration = std::move(configuration);
        b.m_classroom.accountGeneration = accountGeneration;
    });
}

ClassroomBindings ClassroomBindings::releaseLesson() const
{
    // Of the classroom only the id goes; a pending intent, the restored id and the account
    // generation stay.
    return with(T::lessonReleased, [&](ClassroomBindings &b) {
        b.m_classroom.id.reset();
        b.m_lesson = BoundLesson();
    });
}

ClassroomBindings ClassroomBindings::beginOpening() const
{
    return with(T::openingBegins, [&](ClassroomBindings &b) { b.m_activity.opening = true; });
}

ClassroomBindings ClassroomBindings::endOpening() const
{
    return with(T::openingEnds, [&](ClassroomBindings &b) { b.m_activity.opening = false; });
}

ClassroomBindings ClassroomBindings::bindClassroom(const QString &id) const
{
    return with(T::classroomBound, [&](ClassroomBindings &b) {
        b.m_classroom.id = id;
        // Only adoptClassroom() sets the restored id, so clearing it here marks the id as coming
        // from an opening and no longer from a restoration.
        b.m_classroom.restoredID.reset();
    });
}

ClassroomBindings ClassroomBindings::beginCleanup() const
{
    // A count and not a flag, because clean-ups may overlap: two begun make 2, the first to end
    // leaves 1, and starts and openings stay out until the second brings it to 0.
    return with(T::cleanupBegins, [&](ClassroomBindings &b) { ++b.m_activity.cleanups; });
}

ClassroomBindings ClassroomBindings::endCleanup() const
{
    return with(T::cleanupEnds, [&](ClassroomBindings &b) { --b.m_activity.cleanups; });
}

ClassroomBindings ClassroomBindings::beginQuery() const
{
    return with(T::queryBegins, [&](ClassroomBindings &b) { b.m_activity.querying = true; });
}

ClassroomBindings ClassroomBindings::endQuery() const
{
    return with(T::queryEnds, [&](ClassroomBindings &b) { b.m_activity.querying = false; });
}

ClassroomBindings ClassroomBindings::adoptClassroom(const QString &id,
                                                    quint64 accountGeneration) const
{
    return with(T::classroomAdopted, [&](ClassroomBindings &b) {
        b.m_classroom.id = id;
        b.m_classroom.restoredID = id;
        b.m_classroom.accountGeneration = accountGeneration;
    });
}

ClassroomBindings ClassroomBindings::beginSwitch() const
{
    return with(T::switchBegins,
                [&](ClassroomBindings &b) { b.m_activity.switchingSource = true; });
}

ClassroomBindings ClassroomBindings::endSwitch() const
{
    return with(T::switchEnds, [&](ClassroomBindings &b) { b.m_activity.switchingSource = false; });
}

ClassroomBindings ClassroomBindings::selectAudio(AudioCaptureRequest request) const
{
    // Needs an admitted lesson but no switch under way. The choice outlives endSwitch() and goes
    // when the lesson is reset.
    return with(T::audioSelected,
                [&](ClassroomBindings &b) { b.m_lesson.selectedAudio = std::move(request); });
}

ClassroomBindings ClassroomBindings::forgetClassroom() const
{
    // The account generation stays, so a lesson already admitted can still begin an opening and
    // bind another classroom.
    return with(T::classroomForgotten, [&](ClassroomBindings &b) {
        b.m_classroom.id.reset();
        b.m_classroom.restoredID.reset();
        b.m_classroom.pendingIntent.reset();
    });
}

ClassroomBindings ClassroomBindings::closeClassroom() const
{
    // Unlike forgetClassroom(), this keeps the restored id.
    return with(T::classroomClosed, [&](ClassroomBindings &b) {
        b.m_classroom.pendingIntent.reset();
        b.m_classroom.id.reset();
    });
}

ClassroomBindings ClassroomBindings::handOverForFinish(const QString &id,
                                                       quint64 accountGeneration) const
{
    // Allowed even after invalidateIdentity() has emptied the classroom, so the id and its
    // generation are set along with the intent. A waiting pause is replaced.
    return with(T::finishHandedOver, [&](ClassroomBindings &b) {
        b.m_classroom.id = id;
        b.m_classroom.accountGeneration = accountGeneration;
        b.m_classroom.pendingIntent = finishIntent;
    });
}

ClassroomBindings ClassroomBindings::recordFinish() const
{
    return with(T::finishRecorded,
                [&](ClassroomBindings &b) { b.m_classroom.pendingIntent = finishIntent; });
}

ClassroomBindings ClassroomBindings::requestPause() const
{
    return with(T::pauseRequested, [&](ClassroomBindings &b) {
        // With no intent waiting the comparison also holds, so the pause is recorded; a waiting
        // pause is simply set again.
        if (b.m_classroom.pendingIntent != finishIntent)
            b.m_classroom.pendingIntent = pauseIntent;
    });
}

ClassroomBindings ClassroomBindings::settleIntent() const
{
    // Clears a pause and a finish alike, so a caller that has told a pause must first be sure that
    // no finish has taken its place meanwhile.
    return with(T::intentSettled,
                [&](ClassroomBindings &b) { b.m_classroom.pendingIntent.reset(); });
}

ClassroomBindings ClassroomBindings::invalidateIdentity() const
{
    // The activity is left alone because running operations still have to end: with cleanups put
    // back to 0, a later endCleanup() would no longer be allowed by the table.
    return with(T::identityInvalidated, [&](ClassroomBindings &b) {
        b.m_classroom = BoundClassroom();
        b.m_lesson = BoundLesson();
    });
}

} // namespace tarvex

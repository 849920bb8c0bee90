/*
 * Holds the classroom's values and turns their changes into signals. Single values are set through
 * assignAndNotify(), while everything in the bindings passes through apply(), which swaps in the
 * new value and compares it with the old one to choose the signals. busyWith() and
 * forgetClassroom() are built on apply(). The current audio request and the billable time are
 * computed on demand and not stored, so code that changes what they are derived from must also
 * emit their signals.
 */
#include "classroom/ClassroomLedger.h"

#include "account/AccountController.h"
#include "support/AssignAndNotify.h"
#include "support/async/MainExecutor.h"

namespace tarvex {

// `identity` is kept by reference and must outlive the ledger.
ClassroomLedger::ClassroomLedger(AccountController &identity, QObject *parent)
    : QObject(parent), m_identity(identity), m_runs(mainExecutor()), m_jobs(mainExecutor())
{ }

void ClassroomLedger::setState(std::optional<ClassroomState> state)
{
    // Stored before the signals go out, so a slot that reads state() sees the new snapshot.
    m_state = std::move(state);
    emit stateChanged();
    // The billable time is read out of the snapshot, so a new snapshot may change it.
    emit verifiedBillableMsChanged();
}

void ClassroomLedger::setLastFailure(std::optional<ClassroomFailure> failure)
{
    assignAndNotify(this, m_lastFailure, std::move(failure), &ClassroomLedger::lastFailureChanged);
}

void ClassroomLedger::setControlNotice(std::optional<CaptionNotice> notice)
{
    assignAndNotify(this, m_controlNotice, notice, &ClassroomLedger::controlNoticeChanged);
}

void ClassroomLedger::setLastNotice(std::optional<CaptionNotice> notice)
{
    assignAndNotify(this, m_lastNotice, notice, &ClassroomLedger::lastNoticeChanged);
}

void ClassroomLedger::setLocalStopped(bool stopped)
{
    assignAndNotify(this, m_localStopped, stopped, &ClassroomLedger::localStoppedChanged);
}

void ClassroomLedger::setConnectionLimits(std::optional<QString> serverConnectionID,
                                          std::optional<qint64> maximumDurationSeconds)
{
    assignAndNotify(this, m_serverConnectionID, std::move(serverConnectionID),
                    &ClassroomLedger::serverConnectionIDChanged);
    assignAndNotify(this, m_maximumDurationSeconds, maximumDurationSeconds,
                    &ClassroomLedger::maximumDurationSecondsChanged);
}

AsyncScope::Guard ClassroomLedger::busyWith(Transition begin, Transition end)
{
    apply((m_bindings.*begin)());
    // `end` is applied to the bindings as they are when the guard runs, not to a copy from the
    // start, so changes made during the operation are kept.
    return m_jobs.lowerOnExit([this, end] { apply((m_bindings.*end)()); });
}

void ClassroomLedger::apply(ClassroomBindings next)
{
    // The new value is in place before the first signal, and the old one lives on in `before` for
    // the comparisons below.
    const ClassroomBindings before = std::exchange(m_bindings, std::move(next));
    const BoundClassroom &was = before.classroom();
    const BoundClassroom &is = m_bindings.classroom();
    const BoundLesson &lessonWas = before.lesson();
    const BoundLesson &lessonIs = m_bindings.lesson();
    const ClassroomActivity &busyWas = before.activity();
    const ClassroomActivity &busyIs = m_bindings.activity();
    // verifiedBillableMs() compares the snapshot's classroom with this identifier, so a change of
    // it can show or hide the time without a new snapshot.
    if (was.id != is.id)
        emit verifiedBillableMsChanged();
    if (was.restoredID != is.restoredID)
        emit restoredClassroomIDChanged();
    if (was.pendingIntent != is.pendingIntent)
        emit pendingIntentChanged();
    if (busyWas.querying != busyIs.querying)
        emit queryBusyChanged();
    if (busyWas.switchingSource != busyIs.switchingSource)
        emit sourceSwitchingChanged();
    if (lessonWas.selectedAudio != lessonIs.selectedAudio)
        emit selectedAudioRequestChanged();
    // Covers both inputs of currentAudioRequest(), the chosen source and the configuration it
    // falls back on.
    if (lessonWas.selectedAudio != lessonIs.selectedAudio ||
        lessonWas.configuration != lessonIs.configuration)
        emit currentAudioRequestChanged();
    // Any change of activity counts here, not only the two flags with signals of their own.
    if (busyWas != busyIs || was.pendingIntent != is.pendingIntent)
        emit isQuiescentForUpdateChanged();
}

void ClassroomLedger::forgetClassroom(bool keepRestoration)
{
    apply(keepRestoration ? m_bindings.closeClassroom() : m_bindings.forgetClassroom());
    // Clears only the notice about the pending intent, which has just gone with the classroom;
    // another control notice stays. An empty notice compares unequal and is left alone.
    if (m_controlNotice == CaptionNotice::controlNotificationPending)
        setControlNotice(std::nullopt);
}

std::optional<AudioCaptureRequest> ClassroomLedger::currentAudioRequest() const
{
    const BoundLesson &lesson = m_bindings.lesson();
    // The chosen source comes first: with a microphone lesson and system audio chosen later, the
    // result is system audio. With neither a choice nor a configuration there is no request.
    if (lesson.selectedAudio)
        return lesson.selectedAudio;
    if (!lesson.configuration)
        return std::nullopt;
    return AudioCaptureRequest{lesson.configuration->input,
                               lesson.configuration->microphoneSnapshot};
}

std::optional<QString> ClassroomLedger::verifiedBillableMs() const
{
    const std::optional<QString> &id = m_bindings.classroom().id;
    if (!m_state || !m_state->classroom || !id)
        return std::nullopt;
    const ClassroomState::Classroom &classroom = *m_state->classroom;
    // A snapshot may describe another classroom than the bound one: if it holds A while the
    // bindings hold B, the answer is nullopt, meaning unknown rather than zero.
    if (classroom.id != *id || !classroom.isOwner)
        return std::nullopt;
    return classroom.billableMs;
}

ClassroomStamp ClassroomLedger::stamp(quint64 accountGeneration) const
{
    // Takes the present epochs of both scopes, so a later advanceRun() outdates the run's part and
    // leaves the part from m_jobs as it was.
    return ClassroomStamp(m_jobs.stamp(), m_runs.stamp(), m_identity, accountGeneration);
}

} // namespace tarvex

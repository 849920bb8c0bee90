#pragma once

#include "audio/AudioCaptureRequest.h"
#include "classroom/ClassroomBindings.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomStamp.h"
#include "classroom/ClassroomState.h"
#include "lesson/CaptionNotice.h"
#include "support/async/AsyncScope.h"

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace tarvex {

class AccountController;

// What the classroom service knows of the account's classroom and of its own work: the last
// snapshot, the last failure and notices, what it holds and is busy with (one value with its own
// transitions), and the limits of the lesson's connection. Every change is told by a signal, only
// when something changed (a snapshot has no cheap equality, so every store of one is told).
//
// It also keeps the epochs the service's work is checked against: the run (advanced by every
// start, opening, cancel and identity invalidation) and the service's own lifetime, whose scope
// runs the jobs that must outlive a run.
class ClassroomLedger : public QObject
{
    Q_OBJECT

public:
    explicit ClassroomLedger(AccountController &identity, QObject *parent = nullptr);

    AccountController &identity() const { return m_identity; }

    const std::optional<ClassroomState> &state() const { return m_state; }
    void setState(std::optional<ClassroomState> state);
    const std::optional<ClassroomFailure> &lastFailure() const { return m_lastFailure; }
    void setLastFailure(std::optional<ClassroomFailure> failure);
    const std::optional<CaptionNotice> &controlNotice() const { return m_controlNotice; }
    void setControlNotice(std::optional<CaptionNotice> notice);
    const std::optional<CaptionNotice> &lastNotice() const { return m_lastNotice; }
    void setLastNotice(std::optional<CaptionNotice> notice);
    bool localStopped() const { return m_localStopped; }
    void setLocalStopped(bool stopped);
    const std::optional<QString> &serverConnectionID() const { return m_serverConnectionID; }
    std::optional<qint64> maximumDurationSeconds() const { return m_maximumDurationSeconds; }
    void setConnectionLimits(std::optional<QString> serverConnectionID,
                             std::optional<qint64> maximumDurationSeconds);

    const ClassroomBindings &bindings() const { return m_bindings; }
    const BoundClassroom &classroom() const { return m_bindings.classroom(); }
    const BoundLesson &lesson() const { return m_bindings.lesson(); }
    const ClassroomActivity &activity() const { return m_bindings.activity(); }
    // Takes `next`, a transition of the current value, and tells what it changed.
    void apply(ClassroomBindings next);
    // An operation the service is busy with (a start, an opening, a clean-up, a read, a switch)
    // begins: applies `begin` now and returns the guard that applies `end` however the
    // operation ends, its caller giving up included.
    using Transition = ClassroomBindings (ClassroomBindings::*)() const;
    [[nodiscard]] AsyncScope::Guard busyWith(Transition begin, Transition end);
    // The classroom goes with its intent; a notice that the intent is pending goes with it.
    // `keepRestoration` leaves the record of its restoration in place.
    void forgetClassroom(bool keepRestoration = false);

    // The audio source the next opening uses: the one chosen during the lesson, else the one the
    // locked configuration implies.
    std::optional<AudioCaptureRequest> currentAudioRequest() const;
    // The lesson's billable milliseconds, only from a snapshot of the classroom this computer
    // works on and owns. The one place that decides which time the service bills.
    std::optional<QString> verifiedBillableMs() const;

    // A new run: whatever was under way for the former one drops its result.
    void advanceRun() { m_runs.advance(); }
    quint64 run() const { return m_runs.epoch(); }
    // The stamp of work that begins now, for the account `accountGeneration`.
    ClassroomStamp stamp(quint64 accountGeneration) const;
    // Never advanced: its jobs end with the service, and its stamps tell whether it still exists.
    AsyncScope &jobs() { return m_jobs; }
    AsyncScope::Stamp alive() const { return m_jobs.stamp(); }

    // An operation stored a new state, changed the control notice or intent, or ended a
    // connection: whoever mirrors the classroom's control reads it again.
    void tellControlChanged() { emit controlChanged(); }

signals:
    void stateChanged();
    void lastFailureChanged();
    void lastNoticeChanged();
    void pendingIntentChanged();
    void localStoppedChanged();
    void restoredClassroomIDChanged();
    void serverConnectionIDChanged();
    void maximumDurationSecondsChanged();
    void queryBusyChanged();
    void controlNoticeChanged();
    void selectedAudioRequestChanged();
    void sourceSwitchingChanged();
    void isQuiescentForUpdateChanged();
    void currentAudioRequestChanged();
    void verifiedBillableMsChanged();
    void controlChanged();

private:
    friend class ClassroomServiceProbe; // tests only

    AccountController &m_identity;
    std::optional<ClassroomState> m_state;
    std::optional<ClassroomFailure> m_lastFailure;
    std::optional<CaptionNotice> m_controlNotice;
    std::optional<CaptionNotice> m_lastNotice;
    ClassroomBindings m_bindings;
    bool m_localStopped = true;
    std::optional<QString> m_serverConnectionID;
    std::optional<qint64> m_maximumDurationSeconds;
    AsyncScope m_runs;
    AsyncScope m_jobs;
};

} // namespace tarvex

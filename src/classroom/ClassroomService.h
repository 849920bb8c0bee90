#pragma once

#include "audio/AudioCaptureRequest.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomBinding.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomHeartbeat.h"
#include "classroom/ClassroomLedger.h"
#include "classroom/ClassroomState.h"
#include "classroom/ControlWaitPolling.h"
#include "classroom/IntentDelivery.h"
#include "classroom/LessonAdmission.h"
#include "classroom/LessonOpening.h"
#include "lesson/CaptionNotice.h"
#include "lesson/CaptionStreamRequest.h"
#include "lesson/ClassroomControlling.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/LessonStarting.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class Clock;
class AccountController;
class DesktopAuthConfiguration;

// The service side of a lesson: everything this computer knows of the account's classroom on the
// online service (the last validated snapshot, the pause or finish still to be delivered, the
// classroom and speech connection it works on, the lesson it is bound to) and the work that keeps
// it in line with the service: restoring the classroom after a sign-in, forgetting it when the
// account goes, delivering pending intents, polling while the service asks the client to wait,
// and the heartbeat of an open connection. It admits lessons, opens their caption stream (the
// classroom got or created and connected, the speech connection built around the issued
// credential, its events relayed), ends that stream by draining or dropping it, tells the service
// of pauses and ends, and moves the lesson's audio to another source.
//
// The service composes its parts and holds only what it alone decides (the gate of audio
// switches, the lesson's audio source while it moves): its ledger holds what it knows of the
// classroom and what it is busy with, and tells every change; the classroom binding reads and
// restores the account's classroom; intent delivery tells the service of pauses and finishes
// and polls while the service asks the client to wait; the heartbeat keeps the connection in
// use; the lesson admission and opening start lessons; the caption relay holds the connection
// and passes its events on.
//
// Main thread only. Its asynchronous work follows AsyncScope's rule: jobs run in the service's
// scopes, and after every wait they ask a ClassroomStamp whether the service, its run (advanced
// by every start, open, cancel and identity invalidation) and the account they began with are
// still there, and drop what they got when not. Polling and the heartbeat sleep on the injected
// boot-time clock, so a suspended laptop does not stretch their intervals.
class ClassroomService : public QObject,
                         public LessonStarting,
                         public ManagedCaptionStreaming,
                         public ClassroomControlling
{
    Q_OBJECT
    Q_PROPERTY(std::optional<tarvex::ClassroomState> state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> pendingIntent READ pendingIntent NOTIFY pendingIntentChanged)
    Q_PROPERTY(bool localStopped READ localStopped NOTIFY localStoppedChanged)
    Q_PROPERTY(std::optional<QString> restoredClassroomID READ restoredClassroomID NOTIFY
                   restoredClassroomIDChanged)
    Q_PROPERTY(std::optional<QString> serverConnectionID READ serverConnectionID NOTIFY
                   serverConnectionIDChanged)
    Q_PROPERTY(std::optional<qint64> maximumDurationSeconds READ maximumDurationSeconds NOTIFY
                   maximumDurationSecondsChanged)
    Q_PROPERTY(bool queryBusy READ queryBusy NOTIFY queryBusyChanged)
    Q_PROPERTY(std::optional<tarvex::CaptionNotice> controlNotice READ controlNotice NOTIFY
                   controlNoticeChanged)
    Q_PROPERTY(std::optional<tarvex::AudioCaptureRequest> selectedAudioRequest READ
                   selectedAudioRequest NOTIFY selectedAudioRequestChanged)
    Q_PROPERTY(bool sourceSwitching READ sourceSwitching NOTIFY sourceSwitchingChanged)
    Q_PROPERTY(bool canSwitchAudio READ canSwitchAudio NOTIFY canSwitchAudioChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(
        bool isQuiescentForUpdate READ isQuiescentForUpdate NOTIFY isQuiescentForUpdateChanged)
    Q_PROPERTY(std::optional<tarvex::AudioCaptureRequest> currentAudioRequest READ
                   currentAudioRequest NOTIFY currentAudioRequestChanged)
    Q_PROPERTY(std::optional<QString> verifiedBillableMs READ verifiedBillableMs NOTIFY
                   verifiedBillableMsChanged)

public:
    using SocketFactory = LessonOpening::SocketFactory;
    using ConnectionContext = LessonOpening::ConnectionContext;

    // The intents the service is told of.
    static inline const QString pauseIntent = ClassroomBindings::pauseIntent;
    static inline const QString finishIntent = ClassroomBindings::finishIntent;
    static inline const QString heartbeatIntent = ClassroomHeartbeat::intent;
    // The failure of an operation that found another account, or none, signed in.
    static inline const QString identityChanged = ClassroomFailure::identityChanged;

    // Seconds between heartbeats, and the most heartbeats one connection sends (two hours).
    static constexpr double heartbeatPeriod = ClassroomHeartbeat::period;
    static constexpr int heartbeatLimit = ClassroomHeartbeat::limit;
    // Consecutive failed heartbeats that end the connection.
    static constexpr int heartbeatFailureLimit = ClassroomHeartbeat::failureLimit;
    // The control-wait polling: its lifetime, its most reads, and the bounds of its steps.
    static constexpr double pollingLifetime = ControlWaitPolling::lifetime;
    static constexpr int pollingReads = ControlWaitPolling::maximumReads;
    static constexpr double pollingMinimumStep = ControlWaitPolling::minimumStep;
    static constexpr double pollingMaximumStep = ControlWaitPolling::maximumStep;
    // Undelivered events of the stream handed to the coordinator beyond this many end the lesson's
    // connection: a reader that falls behind must not make memory grow.
    static constexpr std::size_t eventBuffer = CaptionRelay::eventBuffer;

    // `identity` is the signed-in account every operation checks after each wait; `api` the
    // service's classroom endpoints; `makeSocket` makes a new socket for every speech connection;
    // `clock` is the boot-time clock the polling and the heartbeat sleep on; `connections` says
    // where the speech connections run. The account and audio controllers and the connections'
    // executor must outlive the service.
    ClassroomService(AccountController &identity, AudioInputController &audio,
                     std::shared_ptr<ClassroomControlServing> api, SocketFactory makeSocket,
                     std::shared_ptr<Clock> clock, ConnectionContext connections,
                     QObject *parent = nullptr);
    ~ClassroomService() override;

    // The classroom endpoints over the account's authenticated requests at the configuration's
    // origin; `clock` is the monotonic clock that dates issued credentials. `speechEndpoints`
    // admits a test's local speech peer in the credentials.
    static std::shared_ptr<ClassroomControlServing>
    controlAPI(AccountController &account, const DesktopAuthConfiguration &configuration,
               std::shared_ptr<Clock> clock, QStringList speechEndpoints = {});

    const std::optional<ClassroomState> &state() const { return m_ledger.state(); }
    const std::optional<ClassroomFailure> &lastFailure() const { return m_ledger.lastFailure(); }
    // The last notice about the lesson's connection, before notice() falls back to the control
    // notice.
    const std::optional<CaptionNotice> &lastNotice() const { return m_ledger.lastNotice(); }
    const std::optional<QString> &pendingIntent() const
    {
        return m_ledger.classroom().pendingIntent;
    }
    bool localStopped() const { return m_ledger.localStopped(); }
    const std::optional<QString> &restoredClassroomID() const
    {
        return m_ledger.classroom().restoredID;
    }
    const std::optional<QString> &serverConnectionID() const
    {
        return m_ledger.serverConnectionID();
    }
    std::optional<qint64> maximumDurationSeconds() const
    {
        return m_ledger.maximumDurationSeconds();
    }
    bool queryBusy() const { return m_ledger.activity().querying; }
    std::optional<CaptionNotice> controlNotice() const override { return m_ledger.controlNotice(); }
    const std::optional<AudioCaptureRequest> &selectedAudioRequest() const
    {
        return m_ledger.lesson().selectedAudio;
    }
    bool sourceSwitching() const { return m_ledger.activity().switchingSource; }

    // Whether the lesson's audio source may be switched now; false until the composition root
    // installs its gate. Every installation notifies, as a new gate may answer differently.
    bool canSwitchAudio() const { return m_canSwitchAudio(); }
    void setCanSwitchAudio(std::function<bool()> gate);

    // Whether a lesson may be started at all: signed in. The busy flags are not consulted; a
    // start that finds the service busy fails by itself.
    bool isAvailable() const override;
    // Nothing runs or waits for delivery, so an update may be installed.
    bool isQuiescentForUpdate() const;
    // The audio source the next opening uses: the one chosen during the lesson, else the one the
    // locked configuration implies.
    std::optional<AudioCaptureRequest> currentAudioRequest() const
    {
        return m_ledger.currentAudioRequest();
    }
    // The lesson's billable milliseconds as the service counts them, only from a snapshot of
    // the classroom this computer works on and owns.
    std::optional<QString> verifiedBillableMs() const { return m_ledger.verifiedBillableMs(); }

    // The last notice about the lesson's connection, else the control notice; the same for every
    // configuration.
    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const override;
    // Captions come only through an opening: this stream ends at once without an event.
    AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) override;

    // Admits a lesson without creating anything on the service: signed in and not busy, what a
    // previous lesson left settled, the configuration the one locked for the lesson, and its
    // languages offered. Throws LessonStartFailure, LessonControlWait while the account's
    // classroom is still occupied, ClassroomFailure "CLASSROOM_CONFIGURATION_LOCKED", or a
    // cancellation error.
    Task<void> start(LessonConfiguration configuration, QUuid sessionID) override;
    // Opens the admitted lesson's caption stream: delivers an undelivered intent, reads the
    // account's classroom, prepares the lesson audio, gets or creates the classroom, connects,
    // resumes or reconnects it for a speech credential, and returns the stream of the speech
    // connection built around it once the connection is ready. Throws ClassroomFailure
    // "CLASSROOM_STATE_CONFLICT" when the request is not the admitted lesson's, LessonControlWait,
    // LessonStartFailure, or a cancellation error.
    Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request) override;
    // Stops the lesson audio, drains the connection, waits for the relay and ends the stream.
    // Does nothing while another clean-up runs.
    Task<void> finish() override;
    // Drops the connection at once; whatever was under way for the former run drops its result.
    Task<void> cancel() override;

    // Sends the pending pause or finish once for the classroom this computer works on. A refusal
    // keeps it pending, shows controlNotificationPending and starts the polling. Throws only
    // CancellationError, when its caller gives up.
    Task<void> retryPendingControl() override;
    // Reads the account's classroom and adopts it when the service says this computer owns it
    // and it is still going; then sets the control notice from what remains to be done. Does
    // nothing while signed out, while a lesson starts, opens or runs, or while a read is under
    // way. Throws only CancellationError, when its caller gives up.
    Task<void> restoreState() override;
    // Asks the service to pause the classroom (a finish already asked for stays).
    Task<void> pauseLesson() override;
    // Asks the service to finish the classroom.
    Task<void> endLesson() override;
    // Moves a live lesson's audio to `request`, or checks it for a paused one, and remembers it
    // for the next opening. Throws AudioInputFailure (captureBusy when a switch is not allowed
    // now), ClassroomFailure "IDENTITY_CHANGED" or a cancellation error.
    Task<void> selectAudioSource(AudioCaptureRequest request);
    // Forgets everything of the former account at once: stops the loops and the stream, clears
    // the classroom binding and the intent, and shows `interrupted`. Ending the connection and
    // stopping the audio happen afterwards in a clean-up job; until it ends a new lesson cannot
    // start.
    void invalidateIdentity();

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
    void canSwitchAudioChanged();
    void isAvailableChanged();
    void isQuiescentForUpdateChanged();
    void currentAudioRequestChanged();
    void verifiedBillableMsChanged();
    // An operation stored a new state, changed the control notice or intent, or ended a
    // connection: whoever mirrors the classroom's control reads it again.
    void controlChanged();

private:
    friend class ClassroomServiceProbe; // tests only

    // Gives up a lesson still starting or opening, then records `intent` (a pause never
    // replaces a finish) and delivers it.
    Task<void> requestIntent(QString intent);
    // The steps of an audio source switch after its gates.
    Task<void> moveAudio(AudioCaptureRequest request, QUuid sessionID, ClassroomStamp stamp);
    // The relay's connection ended other than by a drain.
    void connectionLost(const std::exception_ptr &error);
    // The coordinator was told so: the classroom is paused on the service unless it is to be
    // finished; whoever next delivers intents tells it.
    void disconnectionTold();

    std::function<bool()> m_canSwitchAudio = [] { return false; };
    const QPointer<AudioInputController> m_audio;

    ClassroomBinding m_binding;
    IntentDelivery m_intents;
    ClassroomHeartbeat m_heartbeat;
    LessonAdmission m_admission;
    LessonOpening m_lessonOpening;
    CaptionRelay m_relay;
    // Declared last, so that it goes first: its scopes end the jobs still running, and their
    // stamps stop being current, before the parts go.
    ClassroomLedger m_ledger;
};

} // namespace tarvex

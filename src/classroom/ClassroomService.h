#pragma once

#include "audio/AudioCaptureRequest.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomState.h"
#include "lesson/CaptionNotice.h"
#include "lesson/CaptionStreamRequest.h"
#include "lesson/ClassroomControlling.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/LessonStarting.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class Clock;
class AccountController;
class DesktopAuthConfiguration;
class Executor;
class SonioxCaptionConnection;
class SonioxWebSocket;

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
// Main thread only. Its asynchronous work runs as jobs that hold it weakly and carry the run
// (`run`, advanced by every start, open, cancel and identity invalidation) and account generation
// they began with; after every wait they check both and drop what they got when either moved.
// Polling and the heartbeat sleep on the injected boot-time clock, so a suspended laptop does
// not stretch their intervals.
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
    using SocketFactory = std::function<std::shared_ptr<SonioxWebSocket>()>;

    // Where and on what time the lesson's speech connections run.
    struct ConnectionContext
    {
        // Confines each connection's state (a serial executor of its own in the application).
        Executor &executor;
        // The connections' deadlines; the same monotonic clock that dates issued credentials.
        std::shared_ptr<Clock> clock;
        // Dates the captions.
        WallClock wallClock = WallClock();
    };

    // The intents the service is told of.
    static inline const QString pauseIntent = QStringLiteral("pause");
    static inline const QString finishIntent = QStringLiteral("finish");
    static inline const QString heartbeatIntent = QStringLiteral("heartbeat");
    // The failure of an operation that found another account, or none, signed in.
    static inline const QString identityChanged = QStringLiteral("IDENTITY_CHANGED");

    // Seconds between heartbeats, and the most heartbeats one connection sends (two hours).
    static constexpr double heartbeatPeriod = 30;
    static constexpr int heartbeatLimit = 240;
    // Consecutive failed heartbeats that end the connection.
    static constexpr int heartbeatFailureLimit = 3;
    // The control-wait polling: its lifetime, its most reads, and the bounds of its steps.
    static constexpr double pollingLifetime = 180;
    static constexpr int pollingReads = 4;
    static constexpr double pollingMinimumStep = 5;
    static constexpr double pollingMaximumStep = 60;
    // Undelivered events of the stream handed to the coordinator beyond this many end the lesson's
    // connection: a reader that falls behind must not make memory grow.
    static constexpr std::size_t eventBuffer = 16;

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

    const std::optional<ClassroomState> &state() const { return m_state; }
    const std::optional<ClassroomFailure> &lastFailure() const { return m_lastFailure; }
    const std::optional<QString> &pendingIntent() const { return m_pendingIntent; }
    bool localStopped() const { return m_localStopped; }
    const std::optional<QString> &restoredClassroomID() const { return m_restoredClassroomID; }
    const std::optional<QString> &serverConnectionID() const { return m_serverConnectionID; }
    std::optional<qint64> maximumDurationSeconds() const { return m_maximumDurationSeconds; }
    bool queryBusy() const { return m_queryBusy; }
    std::optional<CaptionNotice> controlNotice() const override { return m_controlNotice; }
    const std::optional<AudioCaptureRequest> &selectedAudioRequest() const
    {
        return m_selectedAudioRequest;
    }
    bool sourceSwitching() const { return m_sourceSwitching; }

    // Installed once by the composition root after construction; until then it is absent.
    // Called without arguments after an operation stored a new state, changed the control
    // notice or intent, or ended a connection.
    std::function<void()> onStateChanged;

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
    std::optional<AudioCaptureRequest> currentAudioRequest() const;
    // The lesson's billable milliseconds as the service counts them, only from a snapshot of
    // the classroom this computer works on and owns. The one place that decides which time the
    // service bills.
    std::optional<QString> verifiedBillableMs() const;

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
    // keeps it pending, shows controlNotificationPending and starts the polling. Never throws.
    Task<void> retryPendingControl() override;
    // Reads the account's classroom and adopts it when the service says this computer owns it
    // and it is still going; then sets the control notice from what remains to be done. Does
    // nothing while signed out, while a lesson starts, opens or runs, or while a read is under
    // way. Never throws.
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

private:
    friend class ClassroomServiceProbe; // tests only

    using Signal = void (ClassroomService::*)();
    using Connection = std::shared_ptr<SonioxCaptionConnection>;

    // Stores `value` and, only when it differs, emits each of `changed`.
    template <class T, class Value, class... Signals>
    void assign(T &field, Value &&value, Signals... changed)
    {
        if (field == value)
            return;
        field = std::forward<Value>(value);
        (emit(this->*changed)(), ...);
    }
    // A snapshot has no cheap equality for observers: every store notifies.
    void setState(std::optional<ClassroomState> state);
    void setPendingIntent(std::optional<QString> intent);
    void setControlNotice(std::optional<CaptionNotice> notice);
    void setLastFailure(std::optional<ClassroomFailure> failure);
    void setLastNotice(std::optional<CaptionNotice> notice);
    void setServerClassroomID(std::optional<QString> id);
    void setCleanupOperations(qint64 count);
    void finishOutput();
    void setQueryBusy(bool busy);
    void setStarting(bool starting);
    void setOpening(bool opening);
    void setLocalStopped(bool stopped);
    void setSourceSwitching(bool switching);
    void setSelectedAudioRequest(std::optional<AudioCaptureRequest> request);
    void stateChangedCallback() const;

    // What one opening has done so far, for its clean-up.
    struct Opening
    {
        CaptionStreamRequest request;
        quint64 run = 0;
        quint64 generation = 0;
        std::optional<QString> adoptedClassroomID;
        std::optional<QString> createdClassroomID;
        bool issueAttempted = false;
    };

    // The admission's steps after its gates; throws what start() throws.
    Task<void> admit(LessonConfiguration configuration, QUuid sessionID, quint64 run,
                     quint64 generation);
    // The opening's steps from the delivery of an undelivered intent to the ready connection.
    Task<AsyncStream<CaptionEvent>> openStream(Opening &opening);
    // The opening's check after every wait: still the same account, signed in, and the same run.
    Task<void> afterWait(const Opening &opening) const;
    // Undoes a failed opening as far as it is still this opening's to undo, and returns the error
    // the caller receives.
    Task<std::exception_ptr> cleanUpOpening(Opening opening, std::exception_ptr error);
    // Binds a classroom this computer made or took over under `generation` and tells the service
    // to finish it, once. A classroom the service says is not ours, or no longer has, is
    // forgotten: there is nothing left to close, and an intent it can never take would hold back
    // every later lesson.
    Task<void> finishClassroom(QString classroomID, quint64 generation);
    // finishClassroom() in a job of its own, awaited.
    Task<void> finishDetached(QString classroomID, quint64 generation);
    // Copies the connection's events into `output` and decides what the end of the connection
    // means for the lesson.
    static Task<void> relay(QPointer<ClassroomService> self, Connection connection, quint64 run,
                            quint64 generation, CaptionStreamRequest request,
                            AsyncStream<CaptionEvent> output);
    // Whether the relay may still act: the service exists, its run and account are the relay's.
    static bool relayCurrent(const QPointer<ClassroomService> &self, quint64 run,
                             quint64 generation);

    // Succeeds while the current job is not cancelled and `generation` is still the signed-in
    // account's; throws CancellationError or ClassroomFailure "IDENTITY_CHANGED" otherwise.
    Task<void> checkAccount(quint64 generation) const;
    // The account's current classroom, or the one this computer works on when the service names
    // none. Changes nothing, except that a classroom the service says does not exist is
    // forgotten and the account's state without it returned.
    Task<ClassroomState> queryState();
    // Drops the classroom this computer works on, with the intent still to be delivered to it.
    // The lesson's own binding (session, configuration) stays for its next opening.
    void forgetClassroom();
    // Starts the control-wait polling for `accountGeneration` unless it already runs.
    void scheduleQueries(quint64 accountGeneration);
    // Replaces a running heartbeat with a new one for `run` and `accountGeneration`.
    void startHeartbeat(quint64 run, quint64 accountGeneration);
    // Cancels the heartbeat, so that nothing it still has under way can act.
    void stopHeartbeat();
    void advanceRun() { ++m_run; }

    static Task<void> pollingLoop(QPointer<ClassroomService> self, quint64 generation,
                                  std::shared_ptr<Clock> clock);
    static Task<void> heartbeatLoop(QPointer<ClassroomService> self, quint64 run,
                                    quint64 generation, quint64 serial,
                                    std::shared_ptr<Clock> clock);
    // Whether a heartbeat may still act after a wait: its job was not cancelled, the service
    // exists, and it is still the service's heartbeat of the same run.
    static bool heartbeatCurrent(const QPointer<ClassroomService> &self, bool cancelled,
                                 quint64 run, quint64 serial);
    static Task<void> cleanUpAfterInvalidation(QPointer<ClassroomService> self,
                                               Connection connection,
                                               QPointer<AudioInputController> audio,
                                               JobHandle<void> bridge);
    // The step of the polling before its next read: the wait the service asked for, else the
    // retry delay of the last failure, else the shortest step.
    double pollingDelay() const;
    // The failure an error counts as: itself when it is a ClassroomFailure, otherwise
    // "CONTROL_UNAVAILABLE" without a delay.
    static ClassroomFailure controlFailure(const std::exception_ptr &error);

    std::optional<ClassroomState> m_state;
    std::optional<ClassroomFailure> m_lastFailure;
    std::optional<QString> m_pendingIntent;
    bool m_localStopped = true;
    std::optional<QString> m_restoredClassroomID;
    std::optional<QString> m_serverConnectionID;
    std::optional<qint64> m_maximumDurationSeconds;
    bool m_queryBusy = false;
    std::optional<CaptionNotice> m_controlNotice;
    std::optional<AudioCaptureRequest> m_selectedAudioRequest;
    bool m_sourceSwitching = false;
    std::function<bool()> m_canSwitchAudio = [] { return false; };
    AccountController &m_identity;
    const std::shared_ptr<ClassroomControlServing> m_api;
    const QPointer<AudioInputController> m_audio;
    const SocketFactory m_makeSocket;
    const std::shared_ptr<Clock> m_clock;
    const ConnectionContext m_connections;
    std::optional<QString> m_serverClassroomID;
    std::optional<quint64> m_ownedAccountGeneration;
    std::optional<QUuid> m_localSessionID;
    std::optional<LessonConfiguration> m_lockedConfiguration;
    quint64 m_run = 0;
    bool m_starting = false;
    bool m_opening = false;
    qint64 m_cleanupOperations = 0;
    std::optional<QUuid> m_queryID;
    std::optional<CaptionNotice> m_lastNotice;
    Connection m_connection;
    JobHandle<void> m_bridge;
    JobHandle<void> m_heartbeat;
    // Tells heartbeats apart: a heartbeat acts only while this is still the number it began with.
    quint64 m_heartbeatSerial = 0;
    JobHandle<void> m_queries;
    std::optional<AsyncStream<CaptionEvent>> m_output;
};

} // namespace tarvex

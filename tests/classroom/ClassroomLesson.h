/*
 * Assembles the lesson stack in its constructor, lets a test drive it through the coordinator and
 * the fakes, and takes it apart in a fixed order at the end. Requests run from the coordinator
 * through the service to desk, while sound runs from captures to peer. Changes in the service
 * return to the coordinator through a signal connected here. The helpers wait on phases, frame
 * counts and asked actions instead of sleeping, and time moves only when the clock is advanced.
 */
#pragma once

#include "ClassroomDesk.h"
#include "account/SignInHarness.h"
#include "support/EventWait.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeSonioxPeer.h"
#include "support/TestSonioxCredential.h"

#include "audio/AudioInputController.h"
#include "captions/QtSonioxWebSocket.h"
#include "classroom/ClassroomService.h"
#include "lesson/SessionCoordinator.h"
#include "records/PersistentLessonRecordStore.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tarvex::test {

// A whole lesson as the application runs it: the session coordinator over the classroom
// service, whose requests travel through the signed-in account's request broker to the fake
// Tarvex service over TLS; the speech connection over the real WebSocket transport to the fake
// speech peer; the audio controller on fake capture back ends; the record store in SQLite in a
// temporary folder. One manual clock drives every deadline.
struct ClassroomLesson
{
    // Listed by the catalog as the default input and chosen by configuration(), so an unchanged
    // configuration names a device that is present.
    static inline const AudioInputDevice deskMicrophone{QStringLiteral("mic-1"),
                                                        QStringLiteral("Desk microphone")};
    static inline const AudioInputDevice headset{QStringLiteral("mic-2"),
                                                 QStringLiteral("Headset")};

    FakeTarvexService http;
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    // Declared after http and backend, which it is built from, and before clock, which points into
    // it. Members are destroyed in reverse, so that order matters at both ends.
    SignInHarness harness{http, backend};
    // The harness's clock, shared without owning it.
    std::shared_ptr<ManualClock> clock{std::shared_ptr<void>(), &harness.clock};
    FakeSonioxPeer peer;
    ClassroomDesk desk;
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    // Declared before store, so the store member is released before the folder and its files are
    // removed.
    QTemporaryDir folder;
    std::shared_ptr<PersistentLessonRecordStore> store;
    std::unique_ptr<AudioInputController> audio;
    std::shared_ptr<ClassroomService> service;
    std::shared_ptr<SessionCoordinator> coordinator;
    // Construction carries on when sign-in fails, so a test should check this first.
    bool signedIn = false;

    ClassroomLesson()
    {
        desk.speechEndpoint = peer.endpointText();
        // The handler reaches desk through this, so the object must stay where it was built.
        http.serve(
            [this](const FakeTarvexService::Request &request) { return desk.answer(request); });
        signedIn = signIn();
        catalog.list = {deskMicrophone, headset};
        catalog.defaultInput = deskMicrophone.uid;
        store = std::make_shared<PersistentLessonRecordStore>(
            folder.filePath(PersistentLessonRecordStore::fileName()));
        // Built before the coordinator, which is why the callback tests the pointer. It reads the
        // member at each call, so it starts to follow the lesson once the coordinator is assigned.
        audio = std::make_unique<AudioInputController>(
            catalog, captures.factory(),
            [this] {
                // Every phase but ready and ended counts as a running lesson, saveFailed included.
                return coordinator && coordinator->phase() != SessionPhase::ready &&
                       coordinator->phase() != SessionPhase::ended;
            },
            60, *clock);
        AccountController &account = harness.account();
        // The same text the desk puts in its grants, passed both to the control API and to each
        // socket.
        const QStringList endpoints{peer.endpointText()};
        ManualClock &socketClock = *clock;
        service = std::make_shared<ClassroomService>(
            account, *audio,
            ClassroomService::controlAPI(account, harness.configuration, clock, endpoints),
            [&socketClock, endpoints] {
                // A fresh socket for each call, so a reconnect doesn't reuse the previous one.
                return std::make_shared<QtSonioxWebSocket>(
                    mainExecutor(), socketClock, endpoints,
                    TestCertificateAuthority::shared().clientConfiguration());
            },
            clock, ClassroomService::ConnectionContext{mainExecutor(), clock});
        // The service is passed twice because it fills two of the coordinator's roles. The date is
        // constant, so it is the same on every run.
        coordinator = SessionCoordinator::create(
            service, service, clock, store, [] { return Date{900'000'000}; },
            [&account]() -> std::optional<QString> {
                if (!account.identity())
                    return std::nullopt;
                return account.identity()->user.id;
            });
        // What the composition root installs.
        const std::weak_ptr<SessionCoordinator> weakCoordinator = coordinator;
        // The handlers below hold weak pointers because the service stores them itself: a strong
        // reference to it there would keep it alive after the destructor's reset.
        const std::weak_ptr<ClassroomService> weakService = service;
        QObject::connect(
            service.get(), &ClassroomService::controlChanged, [weakCoordinator, weakService] {
                const auto coordinator = weakCoordinator.lock();
                const auto service = weakService.lock();
                if (!coordinator || !service)
                    return;
                // A reference into the service, valid here because the locked pointer keeps the
                // service alive. No state, or a state without a wait, passes nullopt as the retry
                // time.
                const std::optional<ClassroomState> &state = service->state();
                coordinator->synchronizeControl(service->controlNotice(),
                                                state && state->wait
                                                    ? std::optional(state->wait->retryAfterSeconds)
                                                    : std::nullopt,
                                                service->verifiedBillableMs());
            });
        // Narrower than the audio controller's callback above: a lesson that is still starting
        // counts as running there but can't switch audio here.
        service->setCanSwitchAudio([weakCoordinator] {
            const auto coordinator = weakCoordinator.lock();
            return coordinator && (coordinator->phase() == SessionPhase::live ||
                                   coordinator->phase() == SessionPhase::paused);
        });
        // The account outlives both objects, so this handler may still fire after they are gone
        // and then does nothing. The coordinator is told before the service.
        QObject::connect(&account, &AccountController::identityInvalidated,
                         [weakCoordinator, weakService] {
                             if (const auto coordinator = weakCoordinator.lock())
                                 coordinator->invalidateAccount();
                             if (const auto service = weakService.lock())
                                 service->invalidateIdentity();
                         });
    }

    ~ClassroomLesson()
    {
        // A lesson still running is ended properly first. A failed save also stops the wait, and
        // the result is ignored so that teardown goes on after a timeout.
        if (coordinator->phase() != SessionPhase::ready &&
            coordinator->phase() != SessionPhase::ended) {
            coordinator->end();
            eventually([this] {
                return coordinator->phase() == SessionPhase::ended ||
                       coordinator->phase() == SessionPhase::saveFailed;
            });
        }
        // Nothing timed can expire by itself on a manual clock, so it is moved before the wait for
        // the peer's connection to close.
        clock->advance(10);
        // The count is tested first, so latest() isn't called when no connection was ever made.
        eventually([this] { return !peer.connectionCount() || peer.latest().disconnected; });
        // The service was given the audio controller by reference, so it is released first. Each
        // drain runs the work still queued on the main executor before the next object goes, the
        // second one while the harness and its clock still exist.
        coordinator.reset();
        service.reset();
        drainMainExecutor();
        audio.reset();
        drainMainExecutor();
    }

    // Signs the account in through the fake service; false when it did not end signed in.
    bool signIn()
    {
        using Reply = FakeTarvexService::Reply;
        using namespace signInDocuments;
        // Only the start is scripted before login(); the exchange, activation, profile and device
        // replies must be in place before handleCallback() sets off the rest.
        http.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        harness.login();
        http.script("POST", path("exchange"), Reply::json(200, tokens()));
        http.script("POST", path("activate"), Reply::json(200, activation("active")));
        http.script("GET", path("me"), Reply::json(200, me()));
        http.script("GET", devicesPath, Reply::json(200, devices));
        // Evaluated left to right: a refused callback returns false at once, without waiting for
        // the harness to settle.
        return harness.account().handleCallback(
                   http.signInCallback(harness.configuration.redirectURI())) &&
               harness.settled() && harness.account().phase() == AccountController::Phase::signedIn;
    }

    // Returned by value, so a test can change its copy without affecting others.
    static LessonConfiguration configuration()
    {
        LessonConfiguration configuration;
        configuration.input = LessonInput::microphone;
        configuration.microphone = MicrophoneSelection::device(deskMicrophone.uid);
        configuration.microphoneSnapshot = deskMicrophone;
        configuration.saveText = true;
        return configuration;
    }

    // Network and main-thread work take real time; product deadlines pass only when the clock is
    // moved.
    static bool eventually(const std::function<bool()> &condition) { return waitUntil(condition); }

    // Looks at the current phase only, so it suits phases the lesson stays in; one that passes
    // quickly may be missed.
    bool reach(SessionPhase phase)
    {
        return eventually([&] { return coordinator->phase() == phase; });
    }

    // Pushes frames from the capture and waits until the peer has received them all.
    bool speak(int frames)
    {
        // Taken before the push, since frames may arrive at once. With 12 received and 5 pushed it
        // waits for exactly 17. It needs an open capture and connection, and a reconnect in
        // between would change which conversation latest() means.
        const qint64 before = peer.latest().frames;
        captures.last().pushFrames(frames);
        return eventually([&] { return peer.latest().frames == before + frames; });
    }

    // The service has been asked for `what`, and everything that follows it has settled.
    bool asked(const QString &what)
    {
        // Searches the whole history, so a second pause is already satisfied by the first; count
        // the entries in desk.asked to tell repeats apart.
        return eventually([&] { return desk.asked.contains(what); });
    }

    // Keeps just the two texts, so a test can compare captions with a literal such as {{"Hello",
    // "你好"}}.
    static QList<QStringList> pairs(const QList<CaptionSegment> &segments)
    {
        QList<QStringList> list;
        for (const CaptionSegment &segment : segments)
            list << QStringList{segment.source, segment.translation};
        return list;
    }
    QList<QStringList> shown() const { return pairs(coordinator->visibleSegments()); }

    // The read runs as a job on the main executor and is waited for here. The job holds its own
    // pointer to the store.
    QList<LessonRecord> records() const
    {
        const auto job =
            spawn(mainExecutor(), [store = store] { return store->records(QString()); });
        return jobResult(finished(job));
    }

    // Every connection carried the key in its upgrade request as well as in its start message.
    bool keysInTheUpgrade() const
    {
        // Checks every conversation, not just the latest, so reconnects are covered. With no
        // connections it returns true, so a test should also check the count.
        for (qsizetype i = 0; i < peer.connectionCount(); ++i) {
            const FakeSonioxPeer::Conversation &conversation = peer.conversation(i);
            // A protocol error noted by the peer fails the check as well, even when the key is
            // right.
            if (conversation.authorization != "Bearer " + testSonioxKey.toUtf8() ||
                !conversation.protocolErrors.isEmpty())
                return false;
        }
        return true;
    }
};

} // namespace tarvex::test

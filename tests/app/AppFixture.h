#pragma once

#include "account/SignInHarness.h"
#include "captions/CaptionReplies.h"
#include "classroom/ClassroomDesk.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeSonioxPeer.h"
#include "support/InMemoryLessonRecordStore.h"
#include "support/JobResult.h"
#include "support/OpenedLinks.h"
#include "support/TestCertificateAuthority.h"
#include "updates/ScriptedUpdater.h"

#include "app/AppState.h"
#include "audio/NativeAudioCapture.h"
#include "audio/NativeAudioPermissions.h"
#include "audio/PulseDeviceCatalog.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"
#include "views/QmlWarnings.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace tarvex::test {

inline const AudioInputDevice deskMicrophone{QStringLiteral("mic-1"),
                                             QStringLiteral("Desk microphone")};

// A caption panel that only counts how it is shown.
struct CountingPanel final : CaptionPanelPresenting
{
    void show() override { }
    void dismiss() override { }
    void fitContent(double) override { }
    void resize(double, double) override { }
    void endResize() override { }
};

// A final caption pair from the speech peer.
inline QByteArray finalPair(const QString &source, const QString &translation, double startMs,
                            bool finished = false)
{
    return reply({Tok(source).at(startMs, startMs + 400), Tok(translation).translated()}, finished);
}

// What a test changes of the application's platform.
struct AppOptions
{
    bool withUpdates = false;
    bool inMemoryRecords = false;
    QString dataFolder;
    // Makes the floating caption panel; none makes one that only counts its shows.
    CaptionOverlayController::MakePanel makePanel;
    // The secret store, whose calls then run on a thread of their own as in the application;
    // none keeps the secrets in `keychain`, in memory, with its calls on the main thread.
    std::shared_ptr<SecretBackend> secrets;
    // The store under the account's view of the records, handed to the root, which alone holds
    // it; none makes the SQLite store in the data folder, or the in-memory one.
    std::shared_ptr<LessonRecordStoring> recordStore;
    // The device catalog and the captures of the test sound server (PULSE_SERVER), as the
    // application has them, in place of the desk microphone on fake back ends.
    bool soundServer = false;
};

// The whole application as the composition root builds it, on the platform a test gives it: the
// fake Tarvex service over TLS and the fake speech peer (both on 127.0.0.1, reached through the
// test authority), a keychain in memory, a desk microphone on fake capture back ends, and one
// manual clock for every product deadline. The lesson's records go to a SQLite file in a
// temporary folder, or to an in-memory store when the test asks for one. An update controller
// whose updater the test plays is there when `withUpdates` is set.
struct AppFixture
{
    FakeTarvexService http;
    FakeSonioxPeer peer;
    ClassroomDesk desk;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeSecretBackend> keychain = std::make_shared<FakeSecretBackend>();
    std::shared_ptr<FakeDeviceCatalog> catalog = std::make_shared<FakeDeviceCatalog>();
    FakeCaptureFactory captures;
    QTemporaryDir folder;
    std::shared_ptr<InMemoryLessonRecordStore> memoryStore;
    MemoryDefaultsStore defaults;
    AppPreferences preferences{defaults, {QStringLiteral("en")}};
    QList<QUrl> opened;
    // Moves the wall clock alone, as when the computer sleeps through a timer.
    double skew = 0;
    ScriptedUpdater *updater = nullptr;
    std::unique_ptr<AppState> state;

    explicit AppFixture(AppOptions options = {})
    {
        desk.speechEndpoint = peer.endpointText();
        http.serve(
            [this](const FakeTarvexService::Request &request) { return desk.answer(request); });
        catalog->list = {deskMicrophone};
        catalog->defaultInput = deskMicrophone.uid;
        if (options.inMemoryRecords)
            memoryStore = std::make_shared<InMemoryLessonRecordStore>();
        // Tests open the application's windows only over an application that a fixture makes:
        // from here on, a warning of their QML engines fails the test.
        failOnQmlWarnings();
        state = std::make_unique<AppState>(preferences, platform(options));
        drainMainExecutor();
    }

    ~AppFixture()
    {
        if (!state)
            return;
        if (AppState::lessonActive(session().phase())) {
            session().end();
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [this] {
                    return !AppState::lessonActive(session().phase()) ||
                           session().phase() == SessionPhase::saveFailed;
                },
                20000);
        }
        // As the application does before it ends.
        const JobHandle<void> shutdown =
            spawn(mainExecutor(), [audio = state->audio()] { return audio->shutdown(); });
        [[maybe_unused]] const bool stopped =
            QTest::qWaitFor([&] { return shutdown.isFinished(); }, 20000);
        state.reset();
        drainMainExecutor();
    }

    // Ends the root as the application does once its event loop has returned (after its quit
    // road has shut the audio down): with no more turn of the event loop, the root goes, then
    // the main executor runs what is left.
    void endAsTheApplicationDoes()
    {
        state.reset();
        drainMainExecutor();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PlatformServices platform(const AppOptions &options)
    {
        PlatformServices platform;
        platform.secrets = options.secrets ? options.secrets : keychain;
        platform.sharedSecretThread = !options.secrets;
        platform.deviceCatalog = catalog;
        platform.makePermissions = [](DefaultsStore &storage) {
            return std::make_shared<NativeAudioPermissions>(storage);
        };
        platform.makeCapture = [factory = captures.factory()](auto) { return factory(); };
        if (options.soundServer) {
            platform.deviceCatalog = std::make_shared<PulseDeviceCatalog>();
            platform.makeCapture = [](std::shared_ptr<NativeAudioPermissions> permissions) {
                return std::make_shared<NativeAudioCapture>(std::move(permissions));
            };
        }
        platform.serviceOrigin = http.origin();
        platform.testEndpoints = {http.origin()};
        platform.speechEndpoints = {peer.endpointText()};
        platform.tls = TestCertificateAuthority::shared().clientConfiguration();
        platform.clock = clock;
        platform.bootClock = clock;
        platform.wallClock = WallClock([this] {
            return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate)
                .addMSecs(qint64((clock->now() + skew) * 1000));
        });
        platform.sharedThread = true;
        platform.recordStore = options.recordStore
                                   ? options.recordStore
                                   : std::shared_ptr<LessonRecordStoring>(memoryStore);
        platform.dataFolder = options.dataFolder.isEmpty() ? folder.path() : options.dataFolder;
        platform.cacheFolder = folder.filePath(QStringLiteral("cache"));
        platform.openBrowser = [this](QUrl url) {
            opened << url;
            return OpenedLinks::answer(true);
        };
        // No desktop: no login manager and no portal.
        platform.systemBus = QDBusConnection(QStringLiteral("tarvex-no-bus"));
        platform.sessionBus = QDBusConnection(QStringLiteral("tarvex-no-bus"));
        if (options.withUpdates) {
            platform.build.updatesEnabled = true;
            platform.build.feedURL = QUrl(QStringLiteral("https://updates.invalid/feed"));
            platform.build.publicKey = QString::fromLatin1(QByteArray(32, '\1').toBase64());
            platform.build.displayVersion = QStringLiteral("1.0");
            platform.build.version = QStringLiteral("1.0.0");
            platform.makeUpdater = [this](UpdateUserDriver &driver, UpdaterDelegate &delegate) {
                auto scripted = std::make_unique<ScriptedUpdater>(driver, delegate);
                updater = scripted.get();
                return scripted;
            };
        }
        platform.makePanel = options.makePanel;
        if (!platform.makePanel) {
            platform.makePanel = [](CaptionOverlayController &) {
                return std::make_unique<CountingPanel>();
            };
        }
        return platform;
    }

    SessionCoordinator &session() const { return *state->session(); }
    AccountController &account() const { return *state->desktopAccount(); }

    // Begins a browser sign-in as user-1 and readies the service for the rest of it (the account
    // and its login clients as `me` and `clients` describe them); the address the service's
    // sign-in page then sends the browser to, or none when the sign-in did not begin.
    std::optional<QString> beginSignIn(const QByteArray &me = signInDocuments::me(),
                                       const QByteArray &clients = signInDocuments::devices)
    {
        using namespace signInDocuments;
        using Reply = FakeTarvexService::Reply;
        http.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        const JobHandle<void> login =
            spawn(mainExecutor(), [this] { return account().login(InterfaceLanguage::english); });
        if (!QTest::qWaitFor([&] { return login.isFinished(); }, 20000))
            return std::nullopt;
        http.script("POST", path("exchange"), Reply::json(200, tokens()));
        http.script("POST", path("activate"), Reply::json(200, activation("active")));
        http.script("GET", path("me"), Reply::json(200, me));
        http.script("GET", devicesPath, Reply::json(200, clients));
        return http.signInCallback(
            DesktopAuthConfiguration::forOrigin(http.origin(), {http.origin()})->redirectURI());
    }

    // Signed in, with the account's summary and login clients loaded.
    bool signedIn() const
    {
        return account().phase() == AccountController::Phase::signedIn && account().identity() &&
               !account().summaryBusy() && !account().devicesBusy();
    }

    // Signs in through the browser as user-1.
    bool signIn(const QByteArray &me = signInDocuments::me(),
                const QByteArray &clients = signInDocuments::devices)
    {
        const std::optional<QString> callback = beginSignIn(me, clients);
        if (!callback || !account().handleCallback(*callback))
            return false;
        return eventually([this] { return signedIn(); });
    }

    static LessonConfiguration configuration(bool saveText = true)
    {
        LessonConfiguration configuration;
        configuration.input = LessonInput::microphone;
        configuration.microphone = MicrophoneSelection::device(deskMicrophone.uid);
        configuration.microphoneSnapshot = deskMicrophone;
        configuration.saveText = saveText;
        return configuration;
    }

    // Starts a lesson whose speech peer answers `script`, and waits until it is live.
    bool startLesson(FakeSonioxPeer::Script script, bool saveText = true)
    {
        peer.expect(std::move(script));
        return session().start(configuration(saveText)) && reach(SessionPhase::live);
    }

    bool reach(SessionPhase phase)
    {
        return eventually([&] { return session().phase() == phase; });
    }

    // Pushes frames from the capture and waits until the peer has received them all.
    bool speak(int frames)
    {
        const qint64 before = peer.latest().frames;
        captures.last().pushFrames(frames);
        return eventually([&] { return peer.latest().frames == before + frames; });
    }

    // Signed in as user-1, with a lesson under way whose speech peer has confirmed one pair,
    // "Good morning." / "早上好。", and finishes when the audio ends.
    bool liveWithText(bool saveText = true)
    {
        using Action = FakeSonioxPeer::Action;
        return signIn() &&
               startLesson(
                   FakeSonioxPeer::Script()
                       .afterFrames(2, {Action::text(finalPair(QStringLiteral("Good morning."),
                                                               QStringLiteral("早上好。"), 0))})
                       .atEndOfAudio(
                           {Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}),
                   saveText) &&
               speak(2) && eventually([this] { return session().visibleSegments().size() == 1; });
    }

    // The lesson records kept on this computer, as the application's store reads them.
    QList<LessonRecord> records() const
    {
        const auto read = spawn(
            mainExecutor(), [store = state->recordStore()] { return store->records(QString()); });
        return jobResult(finished(read));
    }

    // The account's course directory as the service lists it: one course, `name`, under `id`.
    void publishCourse(const QString &id, const QString &name)
    {
        const QByteArray course =
            QJsonDocument(QJsonObject{{"id", id},
                                      {"name", name},
                                      {"color", "rose"},
                                      {"revision", 2},
                                      {"createdAt", "2024-05-01T08:30:00.000Z"},
                                      {"updatedAt", "2024-05-02T08:30:00.000Z"}})
                .toJson(QJsonDocument::Compact);
        http.publish(
            FakeTarvexService::coursesPath(),
            R"({"status":"ready","data":{"courses":[)" + course +
                R"(],"version":7,"limits":{"activeCourses":20,"metadataCourses":50,"nameCodePoints":200},"palette":["slate","violet","rose","amber","green","blue"],"activeCount":1,"metadataCount":1}})",
            R"("v1")");
    }

    // Network and main-thread work take real time; product deadlines pass only when a test
    // moves the manual clock.
    static bool eventually(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 20000);
    }
};

} // namespace tarvex::test

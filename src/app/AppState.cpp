/*
 * Builds the application's long-lived objects from the platform's services, connects them and
 * holds the rules that span several of them. The constructor goes from executors and transport
 * through account, records and audio to the lesson and its windows, because later objects take
 * references to earlier ones; installCallbacks() comes last and needs them all. Afterwards control
 * arrives by signals: account changes fan out to everything that holds account data, and classroom
 * changes are passed on to the lesson. Gates keep lessons, account work, audio switches and update
 * installs from overlapping, and the install gate is cached so that its change can be signalled.
 */
#include "app/AppState.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/SecretServiceTokenStore.h"
#include "app/LogoutInhibitor.h"
#include "app/QtTranslations.h"
#include "audio/AudioDeviceCatalog.h"
#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioLifecycleBridge.h"
#include "audio/NativeAudioPermissions.h"
#include "captions/QtSonioxWebSocket.h"
#include "classroom/ClassroomService.h"
#include "lesson/AppPreferences.h"
#include "lesson/CaptionNotice.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/SessionPhase.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "records/AccountScopedLessonRecordStore.h"
#include "records/PersistentLessonRecordStore.h"
#include "support/HttpsTransport.h"
#include "support/async/MainExecutor.h"
#include "support/async/SerialExecutor.h"
#include "updates/Updater.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/lesson/StartLessonDraft.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace tarvex {

namespace {

// The sign-in configuration for the platform's origin: the compiled-in one in the application;
// a test names its own service among the endpoints it admits.
DesktopAuthConfiguration configurationFor(const PlatformServices &platform)
{
    const std::optional<DesktopAuthConfiguration> configuration =
        platform.testEndpoints.isEmpty()
            ? DesktopAuthConfiguration::production(platform.serviceOrigin)
            : DesktopAuthConfiguration::forOrigin(platform.serviceOrigin, platform.testEndpoints);
    // Without a checked origin nothing could sign in or reach the service.
    if (!configuration)
        throw std::runtime_error("the service origin is not an https origin");
    return *configuration;
}

// The identifier of the user signed in to `account`, none while no identity is loaded.
std::optional<QString> userOf(const QPointer<AccountController> &account)
{
    // The controller may be gone when this is asked, since the callbacks that use it are kept by
    // other objects; the guarded pointer then reads as null and the answer is no user.
    if (!account || !account->identity())
        return std::nullopt;
    return account->identity()->user.id;
}

} // namespace

AppState::AppState(AppPreferences &preferences, PlatformServices platform, QObject *parent)
    : QObject(parent), m_platform(std::move(platform)), m_preferences(preferences),
      m_jobs(mainExecutor())
{
    // With a shared thread both references below name the main executor and no thread is made;
    // otherwise files and speech each get their own. The references are captured by the updater
    // factory and the socket factories, so the executors must outlive whatever those make.
    Executor *work = nullptr;
    if (m_platform.sharedThread) {
        work = &mainExecutor();
    } else {
        m_fileExecutor = std::make_unique<SerialExecutor>(QStringLiteral("files"));
        m_connectionExecutor = std::make_unique<SerialExecutor>(QStringLiteral("speech"));
    }
    Executor &fileExecutor = work ? *work : *m_fileExecutor;
    Executor &connectionExecutor = work ? *work : *m_connectionExecutor;
    Clock &clock = *m_platform.clock;
    DefaultsStore &storage = preferences.storage();
    const DesktopAuthConfiguration configuration = configurationFor(m_platform);
    // Made before the account and the updater, which both send their requests through it by
    // reference.
    m_transport = std::make_unique<HttpsTransport>(clock, m_platform.testEndpoints, m_platform.tls);

    // The update controller. Its updater, made when it starts, installs by asking the
    // application to quit through the quit flow.
    UpdateController::UpdaterFactory makeUpdater = m_platform.makeUpdater;
    // A factory supplied by the platform is used as it is; the one built here reads the services
    // only when the updater is made.
    if (!makeUpdater) {
        const QPointer<AppState> self(this);
        makeUpdater = [self,
                       &fileExecutor](UpdateUserDriver &driver,
                                      UpdaterDelegate &delegate) -> std::unique_ptr<UpdateEngine> {
            const PlatformServices &platform = self->m_platform;
            const QString program = QCoreApplication::applicationFilePath();
            // The helper is looked up beside the running program, whatever the working directory:
            // for /opt/x/tarvex it is /opt/x/tarvex-update-helper.
            auto updater = std::make_unique<Updater>(
                platform.build, driver, delegate,
                Updater::Services{
                    *self->m_transport, self->m_preferences.storage(), *platform.clock,
                    platform.wallClock, fileExecutor, platform.cacheFolder, program,
                    QFileInfo(program).dir().filePath(QStringLiteral("tarvex-update-helper")),
                    QCoreApplication::applicationPid()});
            // The updater only asks for the quit. The request is dropped if this object has
            // already gone.
            updater->setTerminationRequest([self] {
                if (self)
                    emit self->installQuitRequested();
            });
            return updater;
        };
    }
    m_qtTranslations = std::make_unique<QtTranslations>(preferences);
    m_updates = std::make_unique<UpdateController>(m_platform.build, std::move(makeUpdater),
                                                   storage, m_platform.wallClock);

    // Links, the sign-in page among them, open through the desktop's portal or xdg-open.
    if (!m_platform.openBrowser) {
        // The callback shares ownership of the opener, so the opener lives as long as any copy of
        // the callback. It must be in place before the account controller is made below, because
        // that receives openBrowser as an argument.
        auto opener = std::make_shared<LinkOpener>(m_platform.sessionBus);
        m_platform.openBrowser = [opener](QUrl url) { return opener->open(std::move(url)); };
    }

    // Sign-in and the account, with the refresh token in the Secret Service.
    const QString secretService = configuration.secretService();
    const QString refreshAccount = SecretServiceTokenStore::currentDeviceRefreshAccount();
    // The choice is only about where the secret calls run: on the main executor, where a slow
    // backend would hold up the interface, or on a thread of the token store's own.
    m_desktopAccount = std::make_unique<AccountController>(
        configuration, std::make_shared<DesktopAuthAPI>(configuration, *m_transport),
        m_platform.sharedSecretThread
            ? std::make_shared<SecretServiceTokenStore>(secretService, refreshAccount,
                                                        m_platform.secrets, mainExecutor())
            : std::make_shared<SecretServiceTokenStore>(secretService, refreshAccount,
                                                        m_platform.secrets),
        std::nullopt, m_platform.openBrowser, m_platform.wallClock, clock);
    const QPointer<AccountController> account(m_desktopAccount.get());
    // Asks for the user anew at each call instead of capturing one, so the record store and the
    // lesson follow a change of account without being rebuilt.
    const auto owner = [account] { return userOf(account); };

    m_courses =
        std::make_unique<CourseDirectoryController>(*m_desktopAccount, storage, configuration);

    // The records of the signed-in account only.
    std::shared_ptr<LessonRecordStoring> base = m_platform.recordStore;
    // A store supplied by the platform takes precedence. An empty data folder is passed on as no
    // path, because joining it with the file name would give a path relative to the working
    // directory.
    if (!base)
        base = std::make_shared<PersistentLessonRecordStore>(
            m_platform.dataFolder.isEmpty()
                ? std::nullopt
                : std::optional(QDir(m_platform.dataFolder)
                                    .filePath(PersistentLessonRecordStore::fileName())));
    // The coordinator and the records controller both get this wrapper, not the store beneath it,
    // so their reads and writes go through the same owner.
    m_recordStore = std::make_shared<AccountScopedLessonRecordStore>(std::move(base), owner);

    // Audio. The lesson-activity test reads a coordinator made after the controller: until
    // then, and once it is gone, no lesson is active.
    auto weakSession = std::make_shared<std::weak_ptr<SessionCoordinator>>();
    m_audioPermissions = m_platform.makePermissions(storage);
    m_deviceCatalog = m_platform.deviceCatalog;
    // The capture factory takes the permissions by value as a shared pointer, so each capture it
    // makes works with the same permissions object.
    m_audio = std::make_unique<AudioInputController>(
        *m_deviceCatalog,
        [makeCapture = m_platform.makeCapture, permissions = m_audioPermissions] {
            return makeCapture(permissions);
        },
        [weakSession] {
            const auto session = weakSession->lock();
            return session && lessonActive(session->phase());
        },
        60, clock);

    // The classroom service and the lesson, which it serves as starter and caption stream.
    const QStringList speechEndpoints = m_platform.speechEndpoints;
    // Copied into locals so that the socket factories capture shared or plain values and do not
    // depend on this object.
    const std::shared_ptr<Clock> monotonic = m_platform.clock;
    const std::optional<QSslConfiguration> tls = m_platform.tls;
    ClassroomService::SocketFactory makeSocket;
    // Without speech endpoints the socket is built from executor and clock alone. With them it
    // also gets the endpoint list and a TLS configuration, which is Qt's default one when the
    // platform names none.
    if (speechEndpoints.isEmpty())
        makeSocket = [&connectionExecutor, monotonic] {
            return std::make_shared<QtSonioxWebSocket>(connectionExecutor, *monotonic);
        };
    else
        makeSocket = [&connectionExecutor, monotonic, speechEndpoints, tls] {
            return std::make_shared<QtSonioxWebSocket>(
                connectionExecutor, *monotonic, speechEndpoints,
                tls ? *tls : QSslConfiguration::defaultConfiguration());
        };
    // Takes account and audio by reference, so both must exist before it and outlast it. The
    // control calls and the sockets receive the same endpoint list.
    m_productionClassroom = std::make_shared<ClassroomService>(
        *m_desktopAccount, *m_audio,
        ClassroomService::controlAPI(*m_desktopAccount, configuration, monotonic, speechEndpoints),
        std::move(makeSocket), m_platform.bootClock,
        ClassroomService::ConnectionContext{connectionExecutor, monotonic, m_platform.wallClock});
    const WallClock wallClock = m_platform.wallClock;
    // The clock callback gives a default date when the wall clock's reading cannot be converted,
    // so the lesson does not have to handle a missing time.
    m_session = SessionCoordinator::create(
        m_productionClassroom, m_productionClassroom, monotonic, m_recordStore,
        [wallClock] { return Date::fromDateTime(wallClock.now()).value_or(Date{}); }, owner);
    *weakSession = m_session;

    // The box read by the audio controller's activity test has just been filled, so from here on a
    // running lesson is visible to it.
    m_audioLifecycle = std::make_unique<AudioLifecycleBridge>(*m_audio, m_platform.systemBus);
    m_logoutInhibitor = std::make_unique<LogoutInhibitor>(*m_session, m_platform.sessionBus,
                                                          preferences.interfaceLanguage());

    // The microphone is resolved against the audio controller's devices, which is why the draft is
    // made after it.
    m_startLessonDraft = std::make_shared<StartLessonDraft>(
        preferences, StartLessonDraft::resolvedMicrophone(preferences, *m_audio));
    m_startLessonDraft->setCourses(m_courses.get());

    m_records = std::make_unique<RecordsController>(m_recordStore, *m_session, clock);

    m_lookup = std::make_unique<WordLookupController>(*m_session, false, std::nullopt, clock);

    CaptionOverlayController::MakePanel makePanel = m_platform.makePanel;
    m_overlay = std::make_unique<CaptionOverlayController>(*m_session, preferences, clock,
                                                           std::move(makePanel));

    // The links to the courses, the account and the cloud are set after construction but before
    // the callbacks are installed, so the first account signal finds the controller complete.
    m_records->setCourses(m_courses.get());
    m_records->setAccount(m_desktopAccount.get());
    m_records->setCloudAPI(std::make_shared<CloudRecordAPI>(*m_desktopAccount, configuration));

    // Must stay last: the install check it runs reads the session, the account, the records and
    // the audio without testing them for null.
    installCallbacks();
}

AppState::~AppState()
{
    // The callbacks hold their targets weakly, but the account controller may still report an
    // identity change while the objects below it go.
    disconnect(m_desktopAccount.get(), nullptr, this, nullptr);
    disconnect(m_productionClassroom.get(), &ClassroomService::controlChanged, this, nullptr);
    // The records' jobs hold the account-scoped store until they end, and a job waiting for the
    // store's thread as the application ends resumes only once that thread answers: the store
    // below it ends here, with the root, finishing what was handed to it, so that its thread is
    // gone before `main` returns and the jobs' ends are already queued for the last drain.
    m_recordStore->close();
    // The platform services hold a reference of their own to a store that was passed in; without
    // this it would live on until they are destroyed.
    m_platform.recordStore.reset();
}

void AppState::installCallbacks()
{
    // The coordinator is held weakly so that a queued or late audio failure does not keep a lesson
    // alive after its owner has let it go.
    const std::weak_ptr<SessionCoordinator> session = m_session;
    const std::weak_ptr<ClassroomService> service = m_productionClassroom;
    const QPointer<AppState> self(this);

    connect(m_audio.get(), &AudioInputController::lessonInterrupted, this,
            [session](AudioInputFailure failure) {
                if (const auto coordinator = session.lock())
                    coordinator->interrupt(noticeFor(failure));
            });
    connect(m_productionClassroom.get(), &ClassroomService::controlChanged, this,
            &AppState::forwardClassroomState);
    connect(m_desktopAccount.get(), &AccountController::identityInvalidated, this,
            &AppState::identityInvalidated);
    connect(m_desktopAccount.get(), &AccountController::identityRestored, this,
            &AppState::identityRestored);
    // Once this object is gone the start gates answer yes, since no update or switch is left to
    // wait for, while the audio switch and the install below answer no. The lesson has the
    // stricter gate: it also waits for a source switch, where account and record work wait only
    // for an install.
    m_session->setCanStartOperation([self] { return !self || self->lessonGate(); });
    m_desktopAccount->canStartOperation = [self] { return !self || self->updateGate(); };
    m_records->setCanStartOperation([self] { return !self || self->updateGate(); });
    // The records controller's gate depends on the installing flag, which it does not watch
    // itself, so it has to be told when to ask again.
    connect(m_updates.get(), &UpdateController::installingChanged, m_records.get(),
            &RecordsController::operationGateChanged);
    m_productionClassroom->setCanSwitchAudio([self] { return self && self->audioSwitchGate(); });
    m_updates->setCanInstall([self] { return self && self->canInstallUpdate(); });
    // An update offers itself under the same condition as its install, so it does not appear
    // during a lesson.
    m_updates->setMayPresentAutomatically([self] { return self && self->canInstallUpdate(); });

    // A lesson takes the audio input: an input test running on the settings screen gives way.
    connect(m_session.get(), &LiveCaptionSource::phaseChanged, this, [this] {
        if (lessonActive(m_session->phase()))
            m_audio->stopTest();
    });

    // Runs after the gates are set and takes the first reading of the install condition.
    watchInstallInputs();
}

void AppState::watchInstallInputs()
{
    // The answer is cached, so each condition in evaluateCanInstallUpdate() needs a signal
    // connected here. One added there without its signal would leave the cached value out of date
    // until something else changes.
    const auto reevaluate = [this] { reevaluateCanInstallUpdate(); };
    connect(m_session.get(), &LiveCaptionSource::phaseChanged, this, reevaluate);
    connect(m_session.get(), &SessionCoordinator::recordSaveFailedChanged, this, reevaluate);
    connect(m_desktopAccount.get(), &AccountController::changed, this, reevaluate);
    connect(m_records.get(), &RecordsController::changed, this, reevaluate);
    connect(m_audio.get(), &AudioInputController::switchingLessonSourceChanged, this, reevaluate);
    connect(m_productionClassroom.get(), &ClassroomService::isQuiescentForUpdateChanged, this,
            reevaluate);
    connect(m_productionClassroom.get(), &ClassroomService::sourceSwitchingChanged, this,
            reevaluate);
    // Stored directly, without a signal: this is the starting value, not a change.
    m_canInstallUpdate = evaluateCanInstallUpdate();
}

void AppState::reevaluateCanInstallUpdate()
{
    const bool value = evaluateCanInstallUpdate();
    // Many of the connected signals leave the answer as it was. Going from live to paused gives
    // false both times and stays silent; reaching ended with everything else idle turns it to true
    // and signals once.
    if (value == m_canInstallUpdate)
        return;
    m_canInstallUpdate = value;
    emit canInstallUpdateChanged();
}

bool AppState::evaluateCanInstallUpdate() const
{
    // Installing quits the application, so whatever a quit would cut short must be at rest: the
    // lesson, a record that failed to save, account work, cloud or local record changes, and an
    // audio switch.
    const SessionPhase phase = m_session->phase();
    if (phase != SessionPhase::ready && phase != SessionPhase::ended)
        return false;
    if (m_session->recordSaveFailed())
        return false;
    if (!m_desktopAccount->isQuiescentForUpdate())
        return false;
    if (m_records->cloudBusy() || m_records->mutating())
        return false;
    if (m_audio->switchingLessonSource())
        return false;
    // A missing classroom service has nothing to finish and does not hold the update back.
    return !m_productionClassroom || m_productionClassroom->isQuiescentForUpdate();
}

bool AppState::updateGate() const
{
    // Open while there is no update controller, so account and record work is not refused for want
    // of one.
    return !m_updates || !m_updates->installing();
}

bool AppState::lessonGate() const
{
    if (m_updates && m_updates->installing())
        return false;
    // A switch is tracked in two places, by the audio controller and by the classroom service.
    // Either one still busy keeps a new lesson from starting in the middle of it.
    if (m_audio && m_audio->switchingLessonSource())
        return false;
    return !m_productionClassroom || !m_productionClassroom->sourceSwitching();
}

bool AppState::audioSwitchGate() const
{
    if (m_updates && m_updates->installing())
        return false;
    // Unlike the other gates this one is closed without its object, because there is a source to
    // switch only within a lesson. Live and paused pass; ready, ended and the phases in between do
    // not.
    if (!m_session)
        return false;
    return m_session->phase() == SessionPhase::live || m_session->phase() == SessionPhase::paused;
}

void AppState::forwardClassroomState()
{
    if (!m_productionClassroom || !m_session)
        return;
    const std::optional<ClassroomState> &state = m_productionClassroom->state();
    // Stays empty unless the service's state carries a wait, so an earlier countdown is replaced
    // by none at the next change. Notice, delay and billed time go over in one call, which gives
    // the lesson a matching set.
    std::optional<qint64> retryAfterSeconds;
    if (state && state->wait)
        retryAfterSeconds = state->wait->retryAfterSeconds;
    m_session->synchronizeControl(m_productionClassroom->controlNotice(), retryAfterSeconds,
                                  m_productionClassroom->verifiedBillableMs());
}

void AppState::clearDraftCourse()
{
    // A course belongs to the account it was chosen under, so the choice must not carry over to
    // another user.
    if (m_startLessonDraft)
        m_startLessonDraft->setCourseId(std::nullopt);
}

void AppState::identityInvalidated()
{
    // Each step drops something tied to the identity that has gone. The null tests let the handler
    // run while some of the objects are absent.
    if (m_courses)
        m_courses->invalidate();
    clearDraftCourse();
    if (m_lookup)
        m_lookup->close();
    // The caption overlay has a lookup of its own besides the main one; closing only one would
    // leave a word of the old account's lesson open.
    if (m_overlay && m_overlay->lookup())
        m_overlay->lookup()->close();
    if (m_session)
        m_session->invalidateAccount();
    if (m_productionClassroom)
        m_productionClassroom->invalidateIdentity();
    if (m_records)
        m_records->accountChanged();
}

void AppState::identityRestored()
{
    if (m_courses)
        m_courses->accountChanged();
    // Cleared here as well, because the identity that comes back need not be the one the draft was
    // filled in for.
    clearDraftCourse();
    if (m_records)
        m_records->accountChanged();
    // The service checks by itself, after every wait, whether it is still there.
    m_jobs.spawn([this]() -> Task<void> {
        if (m_productionClassroom)
            co_await m_productionClassroom->restoreState();
    });
}

void AppState::retryAccount()
{
    m_jobs.spawn([this]() -> Task<void> {
        co_await m_desktopAccount->retry();
        // Asked after the wait, so a user who has left the records meanwhile causes no cloud
        // request. If the retry throws, the refresh is skipped.
        if (destination() == Destination::records)
            m_records->refreshCloud();
    });
}

void AppState::setDestination(std::optional<Destination> destination)
{
    // Compared before the assignment but signalled after it, so listeners read the new
    // destination. The input test is stopped even when the value stays the same, and choosing no
    // destination stops it too.
    const bool changed = destination != m_destination;
    m_destination = destination;
    // The input test lives on the settings screen; any other choice ends it.
    if (destination != Destination::settings && m_audio)
        m_audio->stopTest();
    if (changed)
        emit destinationChanged();
}

QString AppState::destinationName() const
{
    return m_destination ? storedString(*m_destination) : QString();
}

void AppState::setDestinationName(const QString &name)
{
    // Goes through setDestination(), so a choice made by name also ends the input test and signals
    // its change.
    setDestination(fromStoredString<Destination>(name));
}

void AppState::setQuitRequested(bool requested)
{
    // A repeated request is silent, so the quit flow is not started twice by the signal.
    if (requested == m_quitRequested)
        return;
    m_quitRequested = requested;
    emit quitRequestedChanged();
}

StartLessonDraft *AppState::startLessonDraft() const
{
    return m_startLessonDraft.get();
}

std::optional<QString> AppState::recordOwner() const
{
    // Finds the user in the same way as the callback given to the record store, so both name the
    // same owner.
    return userOf(QPointer<AccountController>(m_desktopAccount.get()));
}

CaptionNotice AppState::noticeFor(const AudioInputFailure &failure)
{
    // There is no default case, so a compiler that checks enum switches reports a failure added
    // later. A required restart counts as a permission matter and sleep as an interruption; the
    // rest fall through to the device notice.
    switch (failure.value()) {
    case AudioInputFailure::microphonePermission:
    case AudioInputFailure::systemPermission:
    case AudioInputFailure::restartRequired:
        return CaptionNotice::audioPermissionDenied;
    case AudioInputFailure::sleep:
        return CaptionNotice::interrupted;
    case AudioInputFailure::captureBusy:
    case AudioInputFailure::deviceUnavailable:
    case AudioInputFailure::deviceChanged:
    case AudioInputFailure::formatChanged:
    case AudioInputFailure::startFailed:
    case AudioInputFailure::conversionFailed:
        break;
    }
    return CaptionNotice::audioDeviceUnavailable;
}

bool AppState::lessonActive(SessionPhase phase)
{
    // Stated by exclusion, so phases such as paused count as active and a phase added later does
    // too. evaluateCanInstallUpdate() tests the same two phases and must agree with this.
    return phase != SessionPhase::ready && phase != SessionPhase::ended;
}

} // namespace tarvex

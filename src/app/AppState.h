#pragma once

#include "account/AccountController.h"
#include "app/Destination.h"
#include "app/PlatformServices.h"
#include "audio/AudioInputController.h"
#include "classroom/ClassroomService.h"
#include "lesson/AppPreferences.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/WordLookupController.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "records/AccountScopedLessonRecordStore.h"
#include "support/async/AsyncScope.h"
#include "updates/UpdateController.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/lesson/StartLessonDraft.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarvex {

class AudioDeviceCatalog;
class AudioInputFailure;
class AudioLifecycleBridge;
class Executor;
class HttpsTransport;
class LessonRecordStoring;
class LiveCaptionSource;
class LogoutInhibitor;
class NativeAudioPermissions;
class QtTranslations;
class SerialExecutor;
enum class CaptionNotice;
enum class SessionPhase;

// The composition root: builds every long-lived object of the application once, in a fixed
// order, hands each its collaborators, then installs the callbacks and gates that tie them
// together (audio interruptions and classroom state reach the lesson, identity changes fan out
// to everything that holds account data, and updates, lessons, sign-in, record changes and
// audio-source switches hold each other back). It also keeps the shell's own state: the sidebar
// destination and whether the end-lesson-and-quit alert is up. Views, the tray menu and the quit
// flow reach every controller through it.
//
// Main thread only. Exactly one exists per run. The callbacks and gates it installs hold their
// targets weakly and answer as if a missing target were idle.
class AppState : public QObject
{
    Q_OBJECT

public:
    // Builds everything over `platform` (PlatformServices::system() in the application). The
    // preferences, made by the entry from the defaults store, must outlive the root.
    explicit AppState(AppPreferences &preferences,
                      PlatformServices platform = PlatformServices::system(),
                      QObject *parent = nullptr);
    ~AppState() override;

    std::optional<Destination> destination() const { return m_destination; }
    // Every assignment stops a running input test unless it chooses the settings, where the test
    // lives; only a real change notifies.
    void setDestination(std::optional<Destination> destination);
    // The destination's stored name, empty for none; an unknown name means none.
    QString destinationName() const;
    void setDestinationName(const QString &name);

    bool quitRequested() const { return m_quitRequested; }
    void setQuitRequested(bool requested);

    // Whether an update may be installed now: no lesson running or failing to save, the account,
    // the records and the classroom service idle, and no audio-source switch under way.
    // Re-evaluated on every change of any of these; notifies only when the answer changes.
    bool canInstallUpdate() const { return m_canInstallUpdate; }

    // Retries the account's pending work; the records screen, when it is shown, then reads the
    // cloud again. Runs to its end whichever window asked for it, and ends with the state.
    void retryAccount();

    UpdateController *updates() const { return m_updates.get(); }
    AccountController *desktopAccount() const { return m_desktopAccount.get(); }
    ClassroomService *productionClassroom() const { return m_productionClassroom.get(); }
    SessionCoordinator *session() const { return m_session.get(); }
    AppPreferences &preferences() const { return m_preferences; }
    StartLessonDraft *startLessonDraft() const;
    AudioInputController *audio() const { return m_audio.get(); }
    NativeAudioPermissions *audioPermissions() const { return m_audioPermissions.get(); }
    AudioLifecycleBridge *audioLifecycle() const { return m_audioLifecycle.get(); }
    LogoutInhibitor *logoutInhibitor() const { return m_logoutInhibitor.get(); }
    CaptionOverlayController *overlay() const { return m_overlay.get(); }
    WordLookupController *lookup() const { return m_lookup.get(); }
    CourseDirectoryController *courses() const { return m_courses.get(); }
    RecordsController *records() const { return m_records.get(); }
    // The account-scoped record store that the lesson saves to and the records screen reads.
    std::shared_ptr<LessonRecordStoring> recordStore() const { return m_recordStore; }
    // The signed-in user's identifier, the owner of the records shown and saved; none while
    // no identity is loaded.
    std::optional<QString> recordOwner() const;
    // The main thread's monotonic clock that the application's own waits sleep on.
    Clock &clock() const { return *m_platform.clock; }
    // The desktop session's bus (its portal, its login manager), disconnected where there is none.
    const QDBusConnection &sessionBus() const { return m_platform.sessionBus; }
    // Opens a web page in the browser and says whether it could.
    const OpenLink &openLink() const { return m_platform.openBrowser; }
    // The service's origin, checked when the root was built; also the service's web site.
    QUrl serviceOrigin() const { return QUrl(m_platform.serviceOrigin); }

    // The caption notice an interruption of the lesson's audio is shown with.
    static CaptionNotice noticeFor(const AudioInputFailure &failure);
    // Whether `phase` is a lesson in progress (anything but ready and ended).
    static bool lessonActive(SessionPhase phase);

signals:
    void destinationChanged();
    void quitRequestedChanged();
    void canInstallUpdateChanged();
    // The updater is installing and asks the application to quit through its quit flow.
    void installQuitRequested();

private:
    void installCallbacks();
    void identityInvalidated();
    void identityRestored();
    void forwardClassroomState();
    bool lessonGate() const;
    bool updateGate() const;
    bool audioSwitchGate() const;
    bool evaluateCanInstallUpdate() const;
    void reevaluateCanInstallUpdate();
    void watchInstallInputs();
    void clearDraftCourse();

    std::optional<Destination> m_destination = Destination::classroom;
    bool m_quitRequested = false;
    bool m_canInstallUpdate = false;
    PlatformServices m_platform;
    AppPreferences &m_preferences;
    std::unique_ptr<SerialExecutor> m_fileExecutor;
    std::unique_ptr<SerialExecutor> m_connectionExecutor;
    std::unique_ptr<HttpsTransport> m_transport;
    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<AccountController> m_desktopAccount;
    std::unique_ptr<CourseDirectoryController> m_courses;
    std::shared_ptr<AccountScopedLessonRecordStore> m_recordStore;
    std::shared_ptr<NativeAudioPermissions> m_audioPermissions;
    std::shared_ptr<AudioDeviceCatalog> m_deviceCatalog;
    std::unique_ptr<AudioInputController> m_audio;
    std::shared_ptr<ClassroomService> m_productionClassroom;
    std::shared_ptr<SessionCoordinator> m_session;
    std::unique_ptr<AudioLifecycleBridge> m_audioLifecycle;
    std::unique_ptr<LogoutInhibitor> m_logoutInhibitor;
    std::shared_ptr<StartLessonDraft> m_startLessonDraft;
    std::unique_ptr<RecordsController> m_records;
    std::unique_ptr<WordLookupController> m_lookup;
    std::unique_ptr<CaptionOverlayController> m_overlay;
    // Last, so that its jobs end before what they use: the classroom's restoration after a
    // sign-in, the account's retries.
    AsyncScope m_jobs;
};

} // namespace tarvex

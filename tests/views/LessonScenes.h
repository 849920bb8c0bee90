#pragma once

#include "classroom/ClassroomServiceFixture.h"

#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeTarvexService.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "lesson/AppPreferences.h"
#include "lesson/SessionCoordinator.h"
#include "library/CourseDirectoryController.h"
#include "support/HttpsTransport.h"
#include "support/MemoryDefaultsStore.h"
#include "support/StrictJson.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "views/lesson/StartLessonActions.h"
#include "views/lesson/StartLessonDraft.h"
#include "views/lesson/StartLessonForm.h"

#include <QTest>

#include <memory>

namespace tarvex::test {

inline const QString physicsID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
inline const QString chemistryID = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
inline const QString historyID = QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA");

inline AccountCourse course(const QString &id, const QString &name)
{
    AccountCourse course;
    course.id = id;
    course.name = name;
    course.color = QStringLiteral("green");
    course.revision = 1;
    course.createdAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    course.updatedAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    return course;
}

inline AccountCourseDirectory courseDirectory(qint64 version, QList<AccountCourse> courses)
{
    AccountCourseDirectory directory;
    directory.courses = courses;
    directory.version = version;
    directory.limits = {20, 50, 40};
    directory.palette = AccountCourseDirectory::paletteNames();
    directory.activeCount = courses.size();
    directory.metadataCount = courses.size();
    return directory;
}

// The signed-in account's course directory over the fake service, brought into the states the
// course picker tells apart: none loaded, the cached one, a fresh one, or a failed refresh.
struct CourseScene
{
    using Reply = FakeTarvexService::Reply;

    CourseScene()
        : transport(clock, {service.origin()},
                    TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(service.origin(), {service.origin()})),
          account(configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
                  std::make_shared<SecretServiceTokenStore>(
                      configuration.secretService(),
                      SecretServiceTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>(), mainExecutor()),
                  std::nullopt, {}, WallClock([] {
                      return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"),
                                                   Qt::ISODate);
                  })),
          courses(account, storage, configuration)
    {
        DesktopMeResult identity;
        identity.user.id = QStringLiteral("user-1");
        AccountControllerProbe::setIdentity(account, identity);
        AccountControllerProbe::setPhase(account, AccountController::Phase::signedIn);
        AccountControllerProbe::setAccess(
            account, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            *Date::fromDateTime(
                QDateTime::fromString(QStringLiteral("2030-01-01T12:10:00Z"), Qt::ISODate)));
    }
    ~CourseScene() { drainMainExecutor(); }

    static QByteArray envelope(const AccountCourseDirectory &directory)
    {
        return StrictJson::write(QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                             {QStringLiteral("data"), directory.toJson()}});
    }

    // Waits for the refresh under way to end (real sockets, not product timers).
    bool settled()
    {
        return QTest::qWaitFor([&] { return !courses.busy() && courses.task().isFinished(); },
                               20000);
    }

    // The service lists `directory`, and the account's directory is loaded from it.
    bool loadFresh(const AccountCourseDirectory &directory)
    {
        service.publish(FakeTarvexService::coursesPath(), envelope(directory), R"("v1")");
        courses.accountChanged();
        return settled() && courses.directory() == directory && !courses.offline();
    }

    // `directory` is cached on this computer and the service fails: the cached copy shows with
    // the failure notice.
    bool loadCachedAfterFailure(const AccountCourseDirectory &directory)
    {
        storage.setValue(
            CourseDirectoryController::cacheKey(QStringLiteral("user-1")),
            StrictJson::write(CourseDirectoryController::Cache{directory, {}}.toJson()));
        service.script("GET", FakeTarvexService::coursesPath(), Reply::json(503, "{}"));
        courses.accountChanged();
        return settled() && courses.directory() == directory && courses.offline();
    }

    // The account has no directory: the service fails and nothing is cached.
    bool loadNothing()
    {
        service.script("GET", FakeTarvexService::coursesPath(), Reply::json(503, "{}"));
        courses.accountChanged();
        return settled() && !courses.directory();
    }

    FakeTarvexService service;
    MemoryDefaultsStore storage;
    ManualClock clock;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    AccountController account;
    CourseDirectoryController courses;
};

// The start-lesson screen's objects over the real classroom service (scripted endpoints, fake
// audio back ends, all on a manual clock) and a session coordinator that starts lessons with it.
struct LessonScene : ServiceFixture
{
    explicit LessonScene(InterfaceLanguage language = InterfaceLanguage::simplifiedChinese)
        : preferences(defaults, {})
    {
        preferences.setInterfaceLanguage(language);
        catalog.list = {{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")},
                        {QStringLiteral("mic-2"), QStringLiteral("Headset")}};
        catalog.defaultInput = QStringLiteral("mic-1");
        catalog.change();
        // Not owned: the fixture's service outlives the coordinator.
        const std::shared_ptr<ClassroomService> shared(std::shared_ptr<void>(), &service);
        session = SessionCoordinator::create(shared, shared, clock, nullptr, {},
                                             [] { return QStringLiteral("user-1"); });
        draft = std::make_unique<StartLessonDraft>(
            preferences, StartLessonDraft::resolvedMicrophone(preferences, audio));
        form = std::make_unique<StartLessonForm>(*draft, *session);
        actions = std::make_unique<StartLessonActions>(*draft, *session, audio, &service);
        drainMainExecutor();
    }
    ~LessonScene()
    {
        actions.reset();
        form.reset();
        draft.reset();
        if (session->phase() == SessionPhase::starting)
            session->end();
        while (api->releaseHeld()) { }
        drainMainExecutor();
        session.reset();
        drainMainExecutor();
        // A wait the coordinator was counting down sleeps on the clock until it finds the
        // coordinator gone.
        clock->advance(3600);
        drainMainExecutor();
    }

    void signOut()
    {
        AccountControllerProbe::setPhase(account, AccountController::Phase::signedOut);
    }

    MemoryDefaultsStore defaults;
    AppPreferences preferences;
    std::shared_ptr<SessionCoordinator> session;
    std::unique_ptr<StartLessonDraft> draft;
    std::unique_ptr<StartLessonForm> form;
    std::unique_ptr<StartLessonActions> actions;
};

} // namespace tarvex::test

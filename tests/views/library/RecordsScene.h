#pragma once

#include "library/RecordsControllerProbe.h"
#include "records/RecordTestSupport.h"
#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeRecordService.h"
#include "support/FakeSecretBackend.h"
#include "support/InMemoryLessonRecordStore.h"

#include "account/AccountController.h"
#include "account/SecretServiceTokenStore.h"
#include "lesson/AppPreferences.h"
#include "lesson/LiveCaptionSource.h"
#include "library/CloudRecordAPI.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "support/Iso8601.h"
#include "support/MemoryDefaultsStore.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "views/library/RecordsViewModel.h"

#include <memory>

namespace tarvex {

// The lesson that may be running while the records screen shows: only its identifier matters.
class SettableLesson final : public LiveCaptionSource
{
    Q_OBJECT
public:
    SessionPhase phase() const override { return m_id ? SessionPhase::live : SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return m_id; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }

    void setSessionID(std::optional<QUuid> id)
    {
        m_id = id;
        emit sessionIDChanged();
    }

private:
    std::optional<QUuid> m_id;
};

// The records screen's model over a real records controller: an in-memory store, a signed-in
// account whose record requests the in-process record service answers, and the main executor
// for the export work, so everything runs when the test drains the queue.
struct RecordsScene
{
    static inline const QString user = QStringLiteral("u1");

    RecordsScene()
        : account(auth, nullptr, tokens(auth)),
          directoryAccount(auth, nullptr, tokens(auth), AccountSummary{{}, {}, {}, true})
    {
        DesktopMeResult identity;
        identity.user.id = user;
        AccountControllerProbe::setIdentity(account, identity);
        FakeRecordService *records = &service;
        controller = std::make_unique<RecordsController>(store, lesson, clock);
        controller->setAccount(&account);
        controller->setCloudAPI(std::make_shared<CloudRecordAPI>(
            account, auth, std::nullopt,
            [records](HttpsRequest request) { return answer(records, std::move(request)); }));
        drainMainExecutor();
        model = std::make_unique<RecordsViewModel>(*controller, preferences, lesson, nullptr,
                                                   mainExecutor());
    }

    ~RecordsScene()
    {
        model.reset();
        controller.reset();
        courses.reset();
        drainMainExecutor();
    }

    static std::shared_ptr<SecretServiceTokenStore> tokens(const DesktopAuthConfiguration &auth)
    {
        return std::make_shared<SecretServiceTokenStore>(
            auth.secretService(), SecretServiceTokenStore::currentDeviceRefreshAccount(),
            std::make_shared<FakeSecretBackend>(), mainExecutor());
    }

    static Task<HttpsReply> answer(FakeRecordService *service, HttpsRequest request)
    {
        co_return service->reply(request);
    }

    // A record of the signed-in user that started at `iso` (UTC), lasting `minutes`.
    static LessonRecord record(const QString &title, const QString &iso, double minutes = 45,
                               QList<CaptionSegment> segments = {})
    {
        LessonRecord value =
            lessonRecord(title, user, Iso8601::parseWithFractionalSeconds(iso)->secondsSince2001);
        value.status = LessonRecordStatus::completed;
        value.duration = minutes * 60;
        value.endedAt = value.startedAt.addingSeconds(value.duration);
        value.configuration.saveText = true;
        value.segments = std::move(segments);
        return value;
    }

    static QList<CaptionSegment> bilingual()
    {
        return {confirmedSegment(QStringLiteral("a"), 0,
                                 QStringLiteral("Today we look at how forces change motion."),
                                 QStringLiteral("今天我们来看力如何改变运动。")),
                confirmedSegment(QStringLiteral("b"), 1,
                                 QStringLiteral("Newton's second law links force and mass."),
                                 QStringLiteral("牛顿第二定律把力和质量联系起来。")),
                confirmedSegment(QStringLiteral("c"), 2,
                                 QStringLiteral("Push a cart twice as hard and it speeds up "
                                                "twice as fast."),
                                 QStringLiteral("用两倍的力推小车，它的加速度也加倍。"))};
    }

    void insert(const LessonRecord &value) { store->insertStored(value); }

    // A course directory given to the controller and to a model made anew, so that the records
    // screen shows the course picker where a record may be given a course. Its account is
    // simulated: it never asks the service, and no directory is loaded.
    void useCourses()
    {
        courses = std::make_unique<CourseDirectoryController>(directoryAccount, defaults, auth);
        controller->setCourses(courses.get());
        model = std::make_unique<RecordsViewModel>(*controller, preferences, lesson, courses.get(),
                                                   mainExecutor());
    }

    // Reloads the list and the cloud state and lets everything settle.
    void load()
    {
        model->refreshAll();
        drainMainExecutor();
    }

    void select(const QUuid &id)
    {
        model->select(UuidText::upper(id));
        drainMainExecutor();
    }

    // One lesson with bilingual captions, the only one listed, shown in detail.
    LessonRecord showOne()
    {
        LessonRecord value = record("Forces", "2024-05-01T08:00:00.000Z", 45, bilingual());
        insert(value);
        load();
        select(value.id);
        return value;
    }

    MemoryDefaultsStore defaults;
    AppPreferences preferences{defaults, {}};
    std::shared_ptr<InMemoryLessonRecordStore> store =
        std::make_shared<InMemoryLessonRecordStore>();
    SettableLesson lesson;
    ManualClock clock;
    FakeRecordService service;
    DesktopAuthConfiguration auth =
        *DesktopAuthConfiguration::forOrigin(DesktopAuthConfiguration::serviceOrigin());
    AccountController account;
    AccountController directoryAccount;
    std::unique_ptr<CourseDirectoryController> courses;
    std::unique_ptr<RecordsController> controller;
    std::unique_ptr<RecordsViewModel> model;
};

} // namespace tarvex

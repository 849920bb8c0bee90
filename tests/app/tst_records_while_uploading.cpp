// ctest-labels: x11 tls
#include "LessonWindowFixture.h"
#include "records/RecordTestSupport.h"
#include "support/FakeRecordService.h"

#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "support/UuidText.h"
#include "views/QmlWarnings.h"
#include "views/library/RecordsViewModel.h"

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The service, and the X server, are other processes; on a loaded machine they can take seconds
// to answer.
constexpr int peerWait = 20000;
// How long the service holds an upload before it answers.
constexpr int uploadHold = 3000;

const QString courseID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// The records service answers the next upload at once, and sends its answer `uploadHold` later.
FakeTarvexService::Reply heldUpload(FakeRecordService &records)
{
    return FakeTarvexService::Reply::computed([&records](
                                                  const FakeTarvexService::Request &request) {
        FakeRecordService::Request forwarded;
        forwarded.method = request.method;
        forwarded.ifMatch = request.header("If-Match");
        forwarded.idempotencyKey = request.header("Idempotency-Key");
        forwarded.body = request.body;
        const FakeRecordService::Response answer = records.handle(forwarded);
        FakeTarvexService::Reply reply = FakeTarvexService::Reply::json(answer.status, answer.body);
        reply.delay = uploadHold;
        return reply;
    });
}

} // namespace

// A rename, a deletion and a course choice asked for while an upload runs, through the
// assembled application and its main window, with the service holding the upload for three
// seconds: none is dropped. Each question stays open, its acting control off and the reason
// shown, and the same answer given once the upload has ended makes the change.
class RecordsWhileUploadingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answersWaitForTheUpload_data();
    void answersWaitForTheUpload();
};

void RecordsWhileUploadingTest::initTestCase()
{
    failOnQmlWarnings();
}

void RecordsWhileUploadingTest::answersWaitForTheUpload_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("rename") << QStringLiteral("rename");
    QTest::newRow("delete") << QStringLiteral("delete");
    QTest::newRow("course") << QStringLiteral("course");
}

void RecordsWhileUploadingTest::answersWaitForTheUpload()
{
    QFETCH(QString, question);
    const QString waitNote =
        QStringLiteral("A cloud operation is in progress. You can continue once it has finished.");
    const QString typedTitle = QStringLiteral("Momentum and energy");

    LessonWindowFixture fixture(QStringLiteral("localhost:2628"));
    AppFixture &app = fixture.app;
    FakeRecordService records;
    app.http.serveRecords(&records);
    app.publishCourse(courseID, QStringLiteral("Physics"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(app.signIn());
    AppState &state = *app.state;
    const std::shared_ptr<LessonRecordStoring> store = state.recordStore();
    const LessonRecord uploaded =
        finishedRecord(QStringLiteral("Forces"), QStringLiteral("user-1"), 700000000);
    const LessonRecord asked =
        finishedRecord(QStringLiteral("Waves"), QStringLiteral("user-1"), 700100000);
    for (const LessonRecord &record : {uploaded, asked}) {
        const JobHandle<void> saved =
            spawn(mainExecutor(), [store, record] { return store->save(record); });
        QVERIFY(AppFixture::eventually([&] { return saved.isFinished(); }));
    }
    const auto stored = [&](const QUuid &id) {
        std::optional<LessonRecord> found;
        const JobHandle<void> read = spawn(mainExecutor(), [&]() -> Task<void> {
            Task<std::optional<LessonRecord>> reading = store->record(id);
            found = co_await std::move(reading);
        });
        [[maybe_unused]] const bool ended =
            AppFixture::eventually([&] { return read.isFinished(); });
        return found;
    };

    // The records screen, its list and cloud state loaded, and the account's courses.
    QQuickWindow &window = *fixture.window;
    state.setDestination(Destination::records);
    auto *model =
        qobject_cast<RecordsViewModel *>(window.property("recordsModel").value<QObject *>());
    QVERIFY(model);
    RecordsController &controller = *state.records();
    QTRY_VERIFY_WITH_TIMEOUT(controller.capabilities() && !controller.cloudBusy() &&
                                 controller.records().size() == 2 &&
                                 state.courses()->hasDirectory() && !state.courses()->busy(),
                             peerWait);
    const auto select = [&](const LessonRecord &record) {
        model->select(UuidText::upper(record.id));
        return QTest::qWaitFor(
            [&] { return model->hasDetail() && model->selectedId() == UuidText::upper(record.id); },
            peerWait);
    };
    app.http.script("POST", FakeRecordService::recordsPath(), heldUpload(records));
    QQuickItem *root = window.contentItem();

    // Asked while the upload runs.
    if (question == u"rename") {
        QVERIFY(select(asked));
        model->upload(false);
        QVERIFY(controller.cloudBusy());
        QVERIFY(model->renameEnabled());
        model->requestRename();
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = shown(root, QStringLiteral("alertField"))) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), peerWait);
        QTest::keySequence(&window, QKeySequence::SelectAll);
        for (const QChar character : typedTitle)
            QTest::keyClick(&window, character.toLatin1());
        QTRY_COMPARE(field->property("text").toString(), typedTitle);
    } else if (question == u"delete") {
        QVERIFY(select(asked));
        model->requestDelete();
        QTRY_VERIFY(shown(root, QStringLiteral("alertConfirm")));
        // A cloud run that begins while the question is open, as the upload of this record.
        model->upload(false);
    } else {
        QVERIFY(select(uploaded));
        model->upload(false);
        QVERIFY(select(asked));
        QTRY_VERIFY(shown(root, QStringLiteral("courseMenu")));
    }
    QVERIFY(controller.cloudBusy());

    // Answered during the upload: not taken. The question stays, its control off, and says why.
    const auto answer = [&] {
        if (question == u"course")
            model->chooseCourse(courseID);
        else if (question == u"rename")
            QTest::keyClick(&window, Qt::Key_Return);
        else
            QMetaObject::invokeMethod(shown(root, QStringLiteral("alertConfirm")), "clicked");
    };
    const QString control =
        question == u"course" ? QStringLiteral("courseMenu") : QStringLiteral("alertConfirm");
    const QString note =
        question == u"course" ? QStringLiteral("courseNote") : QStringLiteral("alertNote");
    QTRY_COMPARE(textOf(root, note), waitNote);
    QVERIFY(!shown(root, control)->isEnabled());
    answer();
    QVERIFY(controller.cloudBusy());
    QVERIFY(shown(root, control));
    QCOMPARE(textOf(root, note), waitNote);
    const std::optional<LessonRecord> unchanged = stored(asked.id);
    QVERIFY(unchanged);
    QCOMPARE(unchanged->title, asked.title);
    QCOMPARE(unchanged->courseId, asked.courseId);
    QTest::qWait(100);
    QVERIFY(window.grabWindow().save(screenshotDir() + "/records-while-uploading-" + question +
                                     ".png"));
    QVERIFY(everyControlReachable(window));

    // The upload ends: the same answer is taken and makes the change.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.cloudBusy() && shown(root, control) &&
                                 shown(root, control)->isEnabled(),
                             uploadHold + peerWait);
    QVERIFY(!shown(root, note));
    answer();
    if (question == u"rename") {
        QTRY_COMPARE_WITH_TIMEOUT(model->detailTitle(), typedTitle, peerWait);
        QVERIFY(!shown(root, QStringLiteral("alertConfirm")));
        const std::optional<QString> cid = controller.cloudID(asked);
        QVERIFY(cid);
        QCOMPARE(records.metadata(*cid)->title, typedTitle);
    } else if (question == u"delete") {
        QTRY_VERIFY_WITH_TIMEOUT(!stored(asked.id), peerWait);
        QVERIFY(!shown(root, QStringLiteral("alertConfirm")));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(model->courseId(), courseID, peerWait);
        QCOMPARE(stored(asked.id)->courseId, std::optional(courseID));
        QCOMPARE(stored(asked.id)->courseNameSnapshot, std::optional(QStringLiteral("Physics")));
    }
}

QTEST_MAIN(RecordsWhileUploadingTest)
#include "tst_records_while_uploading.moc"

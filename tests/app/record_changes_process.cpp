// The application in a process of its own, over the fake services, for the test of the changes
// a user confirms right before the application quits. Its first argument is a folder, its second
// the road out: "quit" as Ctrl+Q does (answering the lesson's question with "end and quit"),
// "signal" with SIGTERM, "session-end" as the end of the desktop session does. Each later
// argument is a row, "<change>:<turns>": the root is launched over a data folder of the row's
// own (the row's name under the folder), signed in, and readied for the change; the change is
// confirmed, the main thread runs `turns` more turns, and the application quits by the road.
//
// The changes: "rename", "delete", "course" (the course of the account's directory) and
// "upload" of the one finished record of user-1, selected on the records screen; "save" ends a
// running lesson with one confirmed caption pair.
//
// Once the event loop has returned, the root ends as it does in the application: with no more
// turn of the event loop, then the last drain of the main executor. For each row the process
// says "row <row> exit <status> changing <0|1> notices <none|...> executors <N>": the event
// loop's status, whether a change was still being carried out when the loop returned, what the
// records and the lesson showed of a failure, and how many threads of its own were left after
// the root had gone. It ends with status 0 once every row has been run.
#include "app/AppFixture.h"
#include "app/ApplicationQuitRoad.h"
#include "records/RecordTestSupport.h"
#include "support/FakeRecordService.h"

#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "support/async/SerialExecutor.h"

#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const QString courseID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs `then` once the main thread has run `turns` more turns: each turn is a pass of the main
// executor, which runs what earlier turns queued.
void afterTurns(int turns, std::function<void()> then)
{
    if (turns == 0) {
        then();
        return;
    }
    mainExecutor().post(
        [turns, then = std::move(then)]() mutable { afterTurns(turns - 1, std::move(then)); });
}

// The one finished record of user-1, stored, listed on the records screen with the cloud's
// capabilities and the account's courses loaded, and selected with its captions.
bool selectFinishedRecord(AppFixture &app)
{
    AppState &state = *app.state;
    const LessonRecord record = finishedRecord(QStringLiteral("Forces"), QStringLiteral("user-1"));
    const JobHandle<void> saved = spawn(
        mainExecutor(), [store = state.recordStore(), record] { return store->save(record); });
    if (!AppFixture::eventually([&] { return saved.isFinished(); }))
        return false;
    RecordsController &records = *state.records();
    state.setDestination(Destination::records);
    records.refreshCloud();
    if (!AppFixture::eventually([&] {
            return records.capabilities() && !records.cloudBusy() && !records.loading() &&
                   records.records().size() == 1 && state.courses()->hasDirectory() &&
                   !state.courses()->busy();
        }))
        return false;
    records.select(records.records().first());
    return AppFixture::eventually(
        [&] { return records.selected() && !records.selected()->segments.isEmpty(); });
}

// What the records and the lesson show of a failure: none, or the names of what shows one.
QByteArray notices(const AppState &state)
{
    QByteArrayList shown;
    if (state.records()->failure())
        shown << "records-failure";
    if (state.records()->cloudNotice())
        shown << "cloud-notice";
    if (state.session()->recordSaveFailed())
        shown << "save-failed";
    return shown.isEmpty() ? QByteArray("none") : shown.join(',');
}

// Runs one row; false when the application could not be readied for it.
bool runRow(const QString &folder, const QByteArray &road, const QByteArray &row)
{
    const QByteArray change = row.left(row.indexOf(':'));
    const int turns = row.mid(row.indexOf(':') + 1).toInt();
    const QString dataFolder = QDir(folder).filePath(QString::fromLatin1(row).replace(u':', u'-'));
    if (!QDir().mkpath(dataFolder))
        return false;

    FakeRecordService cloud;
    AppFixture app(
        AppOptions{.dataFolder = dataFolder, .secrets = std::make_shared<FakeSecretBackend>()});
    app.http.serveRecords(&cloud);
    app.publishCourse(courseID, QStringLiteral("Physics"));
    int status = -1;
    bool changing = false;
    QByteArray shown;
    {
        ApplicationQuitRoad shell(*app.state);
        TarvexAppDelegate &delegate = shell.delegate;
        QuitCoordinator &coordinator = shell.coordinator;

        const bool ready =
            change == "save" ? app.liveWithText() : app.signIn() && selectFinishedRecord(app);
        if (!ready)
            return false;
        RecordsController &records = *app.state->records();
        const auto quit = [&] {
            if (road == "quit") {
                coordinator.requestQuit();
                // The lesson's question, answered as the user who ended the lesson would.
                if (app.state->quitRequested())
                    delegate.endAndQuit();
            } else if (road == "signal") {
                ::kill(::getpid(), SIGTERM);
            } else {
                coordinator.terminateUnattended();
            }
        };
        // From inside the event loop, as a click and a key press or the session manager would.
        QMetaObject::invokeMethod(
            &coordinator,
            [&] {
                if (change == "rename")
                    records.renameSelected(QStringLiteral("Renamed before the quit"));
                else if (change == "delete")
                    records.deleteSelected();
                else if (change == "course")
                    records.chooseCourse(courseID);
                else if (change == "upload")
                    records.uploadSelected(false);
                else
                    app.session().end();
                afterTurns(turns, quit);
            },
            Qt::QueuedConnection);
        status = QApplication::exec();
        changing = records.changing();
        shown = notices(*app.state);
    }
    app.endAsTheApplicationDoes();
    say("row " + row + " exit " + QByteArray::number(status) + " changing " +
        QByteArray::number(changing) + " notices " + shown + " executors " +
        QByteArray::number(SerialExecutor::alive()));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 4)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray road(argv[2]);
    for (int index = 3; index < argc; ++index) {
        if (!runRow(folder, road, QByteArray(argv[index]))) {
            say("row " + QByteArray(argv[index]) + " not readied");
            return 4;
        }
    }
    return 0;
}

// ctest-labels: tls
#include "AppFixture.h"
#include "ShellFixture.h"

#include "app/MainWindowController.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

// The main window's rules without a window: its layers and the hooks that follow the root.
class MainWindowControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void initial_data();
    void initial();
    void destinationsCoverTheLessonLayer();
    void activationWithoutStoredSessionOnlyRefreshesCourses();
    void activationWithAStoredSignIn_data();
    void activationWithAStoredSignIn();
};

// Each row pairs a name with what initial() must cut from it: the first character as a reader sees
// it, which may span several UTF-16 units.
void MainWindowControllerTest::initial_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Latin") << "Ada Lovelace"
                           << "A";
    QTest::newRow("Chinese") << "张三"
                             << "张";
    // A woman, a skin tone, a zero-width joiner and a school: seven UTF-16 units that must come
    // back whole, without the space and the word after them.
    QTest::newRow("emoji with modifier") << "👩🏽‍🏫 Teacher"
                                         << "👩🏽‍🏫";
    // An e and its accent are two code points; taking only the first would lose the accent.
    QTest::newRow("combining mark") << "e\u0301mile"
                                    << "e\u0301";
    // There is no first character to take here, and the result is empty as well.
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowControllerTest::initial()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(MainWindowController::initial(name), expected);
}

// The lesson layer shows in two states, the classroom destination that the controller starts with
// here and no destination at all; the three other names hide it.
void MainWindowControllerTest::destinationsCoverTheLessonLayer()
{
    ShellFixture shell;
    MainWindowController controller(*shell.state);
    QSignalSpy changes(&controller, &MainWindowController::destinationChanged);
    QCOMPARE(controller.destination(), QStringLiteral("classroom"));
    QVERIFY(controller.lessonLayerShown());
    QVERIFY(!controller.showsLessonScreen());

    for (const QString name : {"records", "settings", "account"}) {
        controller.choose(name);
        QCOMPARE(shell.state->destinationName(), name);
        QVERIFY(!controller.lessonLayerShown());
    }
    // A null name clears the destination, so the state holds no value afterwards.
    controller.choose(QString());
    QCOMPARE(shell.state->destination(), std::nullopt);
    QVERIFY(controller.lessonLayerShown());
    // Three names and the clearing: one signal for each call of choose().
    QCOMPARE(changes.size(), 4);
}

void MainWindowControllerTest::activationWithoutStoredSessionOnlyRefreshesCourses()
{
    ShellFixture shell;
    MainWindowController controller(*shell.state);
    QVERIFY(!shell.state->desktopAccount()->hasStoredSession());
    QSignalSpy account(shell.state->desktopAccount(), &AccountController::changed);
    controller.sceneActivated();
    // Work queued by the activation gets its turn before the count; without this, zero signals
    // would prove little.
    drainMainExecutor();
    QCOMPARE(account.size(), 0);
}

void MainWindowControllerTest::activationWithAStoredSignIn_data()
{
    QTest::addColumn<bool>("onRecords");
    QTest::newRow("records screen shown") << true;
    QTest::newRow("start screen shown") << false;
}

// The window comes back to the front with a stored sign-in: the courses refresh, the account is
// tried again (its identity read anew), and only then, when the records screen is shown, the
// cloud records are synchronised.
void MainWindowControllerTest::activationWithAStoredSignIn()
{
    using namespace signInDocuments;
    using Reply = FakeTarvexService::Reply;
    QFETCH(bool, onRecords);
    test::AppFixture app;
    QVERIFY(app.signIn());
    QVERIFY(app.account().hasStoredSession());
    // Signing in can leave course and record work running. It must end before the counts below are
    // taken, or its late requests would pass for the activation's.
    QVERIFY(test::AppFixture::eventually(
        [&] { return !app.state->courses()->busy() && !app.state->records()->cloudBusy(); }));
    app.state->setDestination(onRecords ? std::optional(Destination::records) : std::nullopt);
    app.http.script("GET", path("me"), Reply::json(200, me()));
    app.http.script("GET", devicesPath, Reply::json(200, devices));
    // Counts by the start of the path, so requests for anything below a prefix are included.
    const auto count = [&](const QByteArray &method, const QString &prefix) {
        qsizetype found = 0;
        for (const FakeTarvexService::Request &request : app.http.requests())
            found += request.method == method && request.path.startsWith(prefix);
        return found;
    };
    const QString records = QStringLiteral("/api/v1/records");
    // The sign-in may already have asked for these paths, so the checks below look at growth from
    // here and not at totals.
    const qsizetype coursesBefore = count("GET", FakeTarvexService::coursesPath());
    const qsizetype identityBefore = count("GET", path("me"));
    const qsizetype recordsBefore = count("GET", records);

    MainWindowController controller(*app.state);
    controller.sceneActivated();

    QVERIFY(test::AppFixture::eventually(
        [&] { return count("GET", FakeTarvexService::coursesPath()) > coursesBefore; }));
    // Exactly one more identity request is accepted, while the courses and records need only grow.
    QVERIFY(test::AppFixture::eventually(
        [&] { return count("GET", path("me")) == identityBefore + 1 && app.signedIn(); }));
    if (onRecords) {
        QVERIFY(
            test::AppFixture::eventually([&] { return count("GET", records) > recordsBefore; }));
        // The synchronisation follows the account's retry: the new identity request comes first.
        const QList<FakeTarvexService::Request> requests = app.http.requests();
        // Index of the match numbered n from zero, or -1. The short-circuit lets n fall only on a
        // match: with two earlier identity requests, n = 2 finds the third, the first new one.
        const auto nth = [&](const QString &prefix, qsizetype n) {
            for (qsizetype i = 0; i < requests.size(); ++i) {
                if (requests.at(i).method == "GET" && requests.at(i).path.startsWith(prefix) &&
                    n-- == 0)
                    return i;
            }
            return qsizetype(-1);
        };
        // Both requests are known to exist from the waits above, so a -1 cannot satisfy the
        // comparison.
        QVERIFY(nth(path("me"), identityBefore) < nth(records, recordsBefore));
    } else {
        // An absence can only be checked once things are quiet: the account's retry is over, the
        // records are idle and the queue is drained before the count is compared.
        QVERIFY(test::AppFixture::eventually([&] { return !app.state->records()->cloudBusy(); }));
        drainMainExecutor();
        QCOMPARE(count("GET", records), recordsBefore);
    }
}

QTEST_MAIN(MainWindowControllerTest)
#include "tst_main_window_controller.moc"

// ctest-labels: tls
#include "records/RecordTestSupport.h"

#include "cloud/CloudRecordState.h"
#include "records/PersistentLessonRecordStore.h"
#include "support/UuidText.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace tarvex;

namespace {

const QString courseID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QStringList changes = {QStringLiteral("rename"), QStringLiteral("delete"),
                             QStringLiteral("course"), QStringLiteral("upload"),
                             QStringLiteral("save")};
const QList<int> turnCounts = {0, 1, 2};

struct Road
{
    const char *name;
    QString argument;
};
const QList<Road> roads = {{"Ctrl+Q", QStringLiteral("quit")},
                           {"SIGTERM", QStringLiteral("signal")},
                           {"end of the desktop session", QStringLiteral("session-end")}};

QString rowName(const QString &change, int turns)
{
    return change + u':' + QString::number(turns);
}

// The next launch reads the files a row left in `folder`: the change is done.
void checkFiles(const QString &folder, const QString &change)
{
    PersistentLessonRecordStore store(
        QDir(folder).filePath(PersistentLessonRecordStore::fileName()));
    const QList<LessonRecord> records = awaitTask(store.records(QString()));
    const CloudRecordState cloud = awaitTask(store.cloudState(QStringLiteral("user-1")));
    if (change == u"delete") {
        QVERIFY(records.isEmpty());
        return;
    }
    QCOMPARE(records.size(), 1);
    const LessonRecord &record = records.first();
    QCOMPARE(record.status, LessonRecordStatus::completed);
    QCOMPARE(record.ownerUserID, std::optional(QStringLiteral("user-1")));
    QCOMPARE(record.segments.size(), 1);
    if (change == u"save") {
        QCOMPARE(record.segments.first().source, QStringLiteral("Good morning."));
        QCOMPARE(record.segments.first().translation, QStringLiteral("早上好。"));
        return;
    }
    QCOMPARE(record.segments.first().source, QStringLiteral("Force"));
    QCOMPARE(record.segments.first().translation, QStringLiteral("力"));
    QCOMPARE(record.title, change == u"rename" ? QStringLiteral("Renamed before the quit")
                                               : QStringLiteral("Forces"));
    const bool filed = change == u"course";
    QCOMPARE(record.courseId, filed ? std::optional(courseID) : std::optional<QString>());
    QCOMPARE(record.courseNameSnapshot,
             filed ? std::optional(QStringLiteral("Physics")) : std::optional<QString>());
    // An upload the service took is bound to its cloud copy, and no longer pending.
    const QString localKey = UuidText::upper(record.id);
    QVERIFY(!cloud.uploads || cloud.uploads->isEmpty());
    QCOMPARE(cloud.bindings.contains(localKey), change == u"upload");
    if (change == u"upload")
        QVERIFY(cloud.metadata.contains(cloud.bindings.value(localKey)));
}

} // namespace

// A change the user confirms on the records screen (a rename, a deletion, a course, an upload),
// or the end of a lesson, right before the application quits, 0, 1 or 2 turns of the main thread
// before it, whichever the road out: Ctrl+Q, SIGTERM or the end of the desktop session. The
// application runs in processes of its own, one per road, each launching the real root over the
// fake services for every change and number of turns in turn and quitting through the real quit
// road; each launch exits with status 0 with the change carried out and nothing shown as failed,
// and no thread of its own is left once the root has gone. Then the files it left show the
// change done, as the next launch reads them.
class RecordChangesAcrossQuitTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::map<QString, std::unique_ptr<QProcess>> m_processes;
    std::map<QString, QByteArray> m_output;

private slots:
    void initTestCase();
    void confirmedChangeIsDoneAfterTheQuit_data();
    void confirmedChangeIsDoneAfterTheQuit();
};

// The three processes run side by side: each launches the application fifteen times.
void RecordChangesAcrossQuitTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QStringList rows;
    for (const QString &change : changes) {
        for (const int turns : turnCounts)
            rows << rowName(change, turns);
    }
    for (const Road &road : roads) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TARVEX_RECORD_CHANGES_PROCESS),
                       QStringList{m_folder.filePath(road.argument), road.argument} + rows);
        QVERIFY(process->waitForStarted());
        m_processes[road.argument] = std::move(process);
    }
    for (auto &[road, process] : m_processes) {
        QVERIFY2(process->waitForFinished(280000), qPrintable(road));
        m_output[road] = process->readAllStandardOutput();
    }
}

void RecordChangesAcrossQuitTest::confirmedChangeIsDoneAfterTheQuit_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("turns");
    for (const Road &road : roads) {
        for (const QString &change : changes) {
            for (const int turns : turnCounts)
                QTest::addRow("%s, %s %d turn%s before", road.name, qPrintable(change), turns,
                              turns == 1 ? "" : "s")
                    << road.argument << change << turns;
        }
    }
}

void RecordChangesAcrossQuitTest::confirmedChangeIsDoneAfterTheQuit()
{
    QFETCH(QString, road);
    QFETCH(QString, change);
    QFETCH(int, turns);
    const QProcess &process = *m_processes.at(road);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    checkFiles(QDir(m_folder.filePath(road)).filePath(change + u'-' + QString::number(turns)),
               change);
    if (QTest::currentTestFailed())
        return;
    // The launch exited with status 0 once the change was carried out, with nothing shown as
    // failed, and no thread of its own was left once the root had gone.
    const QByteArray row = "row " + rowName(change, turns).toLatin1() + ' ';
    QByteArray said;
    for (const QByteArray &line : m_output.at(road).split('\n')) {
        if (line.startsWith(row))
            said = line;
    }
    QCOMPARE(said, row + "exit 0 changing 0 notices none executors 0");
}

QTEST_GUILESS_MAIN(RecordChangesAcrossQuitTest)
#include "tst_record_changes_across_quit.moc"

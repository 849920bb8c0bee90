// ctest-labels: x11 tls
#include "records/PersistentLessonRecordStore.h"
#include "support/JobResult.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace tarvex;

// The desktop ends the application (SIGTERM, as at shutdown) in the middle of a lesson: the
// application asks nobody, ends the lesson, saves its record and exits with status 0.
class TerminateDuringLessonTest : public QObject
{
    Q_OBJECT
private slots:
    void terminationEndsAndSavesTheLesson_data();
    void terminationEndsAndSavesTheLesson();
};

void TerminateDuringLessonTest::terminationEndsAndSavesTheLesson_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("SIGTERM") << false;
    QTest::newRow("SIGINT") << true;
}

void TerminateDuringLessonTest::terminationEndsAndSavesTheLesson()
{
    QFETCH(bool, interrupt);
    QTemporaryDir folder;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TARVEX_LESSON_PROCESS), {folder.path()});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    while (!output.contains("live\n") && process.state() == QProcess::Running) {
        process.waitForReadyRead(60000);
        output += process.readAllStandardOutput();
    }
    QVERIFY2(output.contains("live\n"), output.constData());

    if (interrupt)
        ::kill(pid_t(process.processId()), SIGINT);
    else
        process.terminate();
    QVERIFY(process.waitForFinished(60000));
    output += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(output.contains("phase ended\n"), output.constData());

    PersistentLessonRecordStore store(folder.filePath(PersistentLessonRecordStore::fileName()));
    const auto job = spawn(mainExecutor(), [&store] { return store.records(QString()); });
    const QList<LessonRecord> records = jobResult(finished(job));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(records.first().segments.size(), 1);
    QCOMPARE(records.first().segments.first().source, QStringLiteral("Good morning."));
    QCOMPARE(records.first().segments.first().translation, QStringLiteral("早上好。"));
}

QTEST_MAIN(TerminateDuringLessonTest)
#include "tst_terminate_during_lesson.moc"

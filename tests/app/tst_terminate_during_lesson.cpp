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

namespace {

// Reads the process's output until it has said `line` or has ended.
QByteArray readUntil(QProcess &process, QByteArray output, const QByteArray &line)
{
    while (!output.contains(line + '\n') && process.state() == QProcess::Running) {
        process.waitForReadyRead(60000);
        output += process.readAllStandardOutput();
    }
    return output;
}

// Starts the lesson process with `arguments`; what it said until it was live.
QByteArray startLive(QProcess &process, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TARVEX_LESSON_PROCESS), arguments);
    if (!process.waitForStarted())
        return {};
    return readUntil(process, {}, "live");
}

// The process ends by itself with status 0, its lesson ended, and no thread of its own left when
// `main` returned; `output` gets the rest of what it said.
void verifyEndsCleanly(QProcess &process, QByteArray &output)
{
    QVERIFY(process.waitForFinished(60000));
    output += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(output.contains("phase ended\n"), output.constData());
    QVERIFY2(output.contains("executors 0\n"), output.constData());
}

// The records the process left in `folder`.
QList<LessonRecord> recordsIn(const QTemporaryDir &folder)
{
    PersistentLessonRecordStore store(folder.filePath(PersistentLessonRecordStore::fileName()));
    const auto job = spawn(mainExecutor(), [&store] { return store.records(QString()); });
    return jobResult(finished(job));
}

} // namespace

// The desktop ends the application (SIGTERM, as at shutdown) in the middle of a lesson: the
// application asks nobody, ends the lesson, saves its record and exits with status 0. Every way
// of quitting right after a lesson, while the records list is still being read, ends every thread
// the application started before it returns.
class TerminateDuringLessonTest : public QObject
{
    Q_OBJECT
private slots:
    void terminationEndsAndSavesTheLesson_data();
    void terminationEndsAndSavesTheLesson();
    void quitWhileTheRecordsListIsReadEndsEveryThread_data();
    void quitWhileTheRecordsListIsReadEndsEveryThread();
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
    QByteArray output = startLive(process, {folder.path()});
    QVERIFY2(output.contains("live\n"), output.constData());

    if (interrupt)
        ::kill(pid_t(process.processId()), SIGINT);
    else
        process.terminate();
    verifyEndsCleanly(process, output);
    if (QTest::currentTestFailed())
        return;

    const QList<LessonRecord> records = recordsIn(folder);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(records.first().segments.size(), 1);
    QCOMPARE(records.first().segments.first().source, QStringLiteral("Good morning."));
    QCOMPARE(records.first().segments.first().translation, QStringLiteral("早上好。"));
}

// The lesson ends and its record opens on the records screen; the application quits while the
// store's thread is still in the middle of the list's rows (the harness holds it there until the
// store ends). Whatever the road out, the process exits with status 0, its record saved, and no
// thread of its own is left when `main` returns.
void TerminateDuringLessonTest::quitWhileTheRecordsListIsReadEndsEveryThread_data()
{
    QTest::addColumn<QString>("quit");
    QTest::addColumn<bool>("terminate");
    QTest::newRow("Ctrl+Q after the lesson") << QStringLiteral("quit") << false;
    QTest::newRow("end and quit during the lesson") << QStringLiteral("end-and-quit") << false;
    QTest::newRow("SIGTERM after the lesson") << QStringLiteral("signal") << true;
    QTest::newRow("end of the desktop session") << QStringLiteral("session-end") << false;
}

void TerminateDuringLessonTest::quitWhileTheRecordsListIsReadEndsEveryThread()
{
    QFETCH(QString, quit);
    QFETCH(bool, terminate);
    QTemporaryDir folder;
    QProcess process;
    QByteArray output = startLive(process, {folder.path(), quit});
    QVERIFY2(output.contains("live\n"), output.constData());
    if (terminate) {
        output = readUntil(process, output, "reading");
        QVERIFY2(output.contains("reading\n"), output.constData());
        process.terminate();
    }

    verifyEndsCleanly(process, output);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(output.contains("listing held\n"), output.constData());

    const QList<LessonRecord> records = recordsIn(folder);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
}

QTEST_MAIN(TerminateDuringLessonTest)
#include "tst_terminate_during_lesson.moc"

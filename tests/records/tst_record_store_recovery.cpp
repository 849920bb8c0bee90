#include "RecordTestSupport.h"

#include "records/PersistentLessonRecordStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace tarvex;

class RecordStoreRecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    // A lesson's process dies (SIGKILL) in the middle of its saves: the next run opens the store,
    // shows the record as interrupted and finds every caption of the last save that completed.
    void aKilledWriterLeavesAnInterruptedRecordWithItsLastSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("ClassroomRecords.store"));
        const QUuid id = QUuid::createUuid();

        QProcess writer;
        writer.start(QStringLiteral(TARVEX_RECORDS_WRITER),
                     {file, id.toString(QUuid::WithoutBraces)});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        qint64 reported = 0;
        while (reported < 40) {
            if (!writer.canReadLine())
                QVERIFY2(writer.waitForReadyRead(30000), "the writer stopped saving");
            while (writer.canReadLine())
                reported = writer.readLine().trimmed().toLongLong();
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        while (writer.canReadLine())
            reported = writer.readLine().trimmed().toLongLong();

        PersistentLessonRecordStore store(file);
        const std::optional<LessonRecord> record = awaitTask(store.record(id));
        QVERIFY(record);
        QCOMPARE(record->status, LessonRecordStatus::interrupted);
        QCOMPARE(record->endedAt, std::nullopt);
        // The save after the last one reported may have completed before the kill; none after it.
        const qsizetype saved = record->segments.size();
        QVERIFY2(
            saved == reported || saved == reported + 1,
            qPrintable(
                QStringLiteral("%1 captions after %2 reported saves").arg(saved).arg(reported)));
        for (qsizetype i = 0; i < saved; ++i) {
            const CaptionSegment &segment = record->segments[i];
            QCOMPARE(segment.id, QStringLiteral("s%1").arg(i + 1));
            QCOMPARE(segment.source,
                     QStringLiteral("Caption %1 of a lesson that never ends").arg(i + 1));
            QCOMPARE(segment.translation, QStringLiteral("第%1句").arg(i + 1));
        }
        QCOMPARE(record->duration, double(saved));
    }
};

QTEST_GUILESS_MAIN(RecordStoreRecoveryTest)
#include "tst_record_store_recovery.moc"

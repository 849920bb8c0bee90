// A lesson that keeps saving: the recovery test starts this process and kills it with SIGKILL in
// the middle of its saves. Usage: records_writer <store file> <record id>. After each completed
// save it prints the number of captions saved so far.
#include "RecordTestSupport.h"

#include "records/PersistentLessonRecordStore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tarvex;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    PersistentLessonRecordStore store(arguments[1]);
    LessonRecord record = lessonRecord(QStringLiteral("Killed lesson"));
    record.id = QUuid::fromString(arguments[2]);
    for (qint64 count = 1;; ++count) {
        record.segments.append(
            confirmedSegment(QStringLiteral("s%1").arg(count), count,
                             QStringLiteral("Caption %1 of a lesson that never ends").arg(count),
                             QStringLiteral("第%1句").arg(count)));
        record.duration = double(count);
        awaitTask(store.save(record));
        std::printf("%lld\n", static_cast<long long>(count));
        std::fflush(stdout);
    }
}

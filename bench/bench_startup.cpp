// Start-up cost of the application on a display (run it under Xvfb: xvfb-run -a bench_startup):
// the time from the process's start to the first rendered frame of the main window, and the
// resident memory then and once a three-hour lesson record (one caption every four seconds) is
// read whole into memory, as the records screen holds the record it shows. Goals: under 300 ms
// to the first frame, under 150 MB resident with the record open. Build it in Release.
#include "records/RecordTestSupport.h"

#include "app/AppState.h"
#include "app/MainWindowScene.h"
#include "app/PlatformServices.h"
#include "lesson/AppPreferences.h"
#include "records/PersistentLessonRecordStore.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/DesktopAppearance.h"

#include <QApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace tarvex;

namespace {

// Milliseconds since the kernel started this process.
double sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    return (now - startTicks / double(::sysconf(_SC_CLK_TCK))) * 1000;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

LessonRecord threeHourLesson()
{
    constexpr int secondsPerCaption = 4;
    LessonRecord record = lessonRecord(QStringLiteral("Three hours"));
    for (qint64 index = 0; index < 3 * 3600 / secondsPerCaption; ++index) {
        CaptionSegment segment = confirmedSegment(
            QStringLiteral("pair-v1:6c1b0a2e-0f4e-4c1d-9a55-1f2e3d4c5b6a:%1").arg(index), index,
            QStringLiteral(
                "Sentence %1 of the lecture, about forces, motion and the energy of moving bodies.")
                .arg(index),
            QStringLiteral("讲座的第%1句，关于力、运动和运动物体的能量。").arg(index), 3);
        segment.timestamp = double(index * secondsPerCaption);
        record.segments.append(segment);
    }
    return record;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const double applicationMade = sinceProcessStart();
    QTemporaryDir folder;

    MemoryDefaultsStore defaults;
    AppPreferences preferences(defaults, {QStringLiteral("en")});
    PlatformServices platform = PlatformServices::system();
    platform.dataFolder = folder.path();
    platform.cacheFolder = folder.filePath(QStringLiteral("cache"));
    AppState state(preferences, std::move(platform));
    const double rootMade = sinceProcessStart();
    DesktopAppearance desktop;
    MainWindowScene scene(state, desktop);
    QQuickWindow *window = scene.window();
    const double windowLoaded = sinceProcessStart();
    if (!window) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }

    // The frame is swapped on the render thread: the figures are taken there, as it happens, and
    // the loop is left on the main thread.
    std::atomic<double> firstFrame = -1;
    std::atomic<double> firstFrameResident = -1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (firstFrame >= 0)
                return;
            firstFrame = sinceProcessStart();
            firstFrameResident = residentMegabytes();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window->show();
    app.exec();

    // The record the records screen would show, read whole from a real store file.
    const LessonRecord lesson = threeHourLesson();
    PersistentLessonRecordStore store(folder.filePath(QStringLiteral("bench.store")));
    awaitTask(store.save(lesson));
    const std::optional<LessonRecord> open = awaitTask(store.record(lesson.id));

    std::printf("application object made: %.0f ms; composition root built: %.0f ms; main window "
                "loaded: %.0f ms\n",
                applicationMade, rootMade, windowLoaded);
    std::printf("start-up to the main window's first frame: %.0f ms (goal < 300 ms)\n",
                firstFrame.load());
    std::printf("resident at the first frame: %.1f MB\n", firstFrameResident.load());
    std::printf("resident with a %lld-caption (3-hour) record open: %.1f MB (goal < 150 MB)\n",
                open ? qlonglong(open->segments.size()) : 0LL, residentMegabytes());
    return 0;
}

// Start-up cost of the application on a display (run it under Xvfb: xvfb-run -a bench_startup):
// the time from the process's start to the first rendered frame of the main window, and the
// resident memory then and once the records screen shows a three-hour lesson record (one caption
// every four seconds). Goals: under 300 ms to the first frame, under 150 MB resident with the
// record open. Build it in Release.
//
// The record is written to a fresh data folder first; the measured start is a process of its own,
// started on that folder, so the preparation does not count.
#include "records/RecordTestSupport.h"

#include "account/AccountController.h"
#include "app/AppState.h"
#include "app/MainWindowController.h"
#include "app/MainWindowScene.h"
#include "app/PlatformChoice.h"
#include "app/PlatformServices.h"
#include "app/RendererChoice.h"
#include "app/TarvexApp.h"
#include "app/TrayHost.h"
#include "app/TrayMenu.h"
#include "app/TrayMenuModel.h"
#include "lesson/AppPreferences.h"
#include "library/RecordsController.h"
#include "records/PersistentLessonRecordStore.h"
#include "support/MemoryDefaultsStore.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "views/updates/UpdateMenuButton.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>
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

// Records `firstFrame` and the resident memory on the next frame `window` shows, and leaves the
// event loop then. The frame is swapped on the render thread: the figures are taken there, as it
// happens.
void measureNextFrame(QQuickWindow *window, std::atomic<double> &frame,
                      std::atomic<double> &resident)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&frame, &resident] {
            if (frame >= 0)
                return;
            frame = sinceProcessStart();
            resident = residentMegabytes();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// Writes the three-hour record into `folder`'s store; returns the record's id.
QString prepare(const QString &folder)
{
    const LessonRecord lesson = threeHourLesson();
    PersistentLessonRecordStore store(
        QDir(folder).filePath(PersistentLessonRecordStore::fileName()));
    awaitTask(store.save(lesson));
    return UuidText::upper(lesson.id);
}

// The measured start, as the application makes it, on `folder` with the record `recordId`.
int measure(int argc, char *argv[], const QString &folder, const QString &recordId)
{
    const double mainEntered = sinceProcessStart();
    PlatformChoice::apply();
    QApplication app(argc, argv);
    const double applicationMade = sinceProcessStart();
    RendererChoice::apply();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brand/tarvex.svg")));

    MemoryDefaultsStore defaults;
    AppPreferences preferences(defaults, {QStringLiteral("en")});
    PlatformServices platform = PlatformServices::system();
    platform.dataFolder = folder;
    platform.cacheFolder = QDir(folder).filePath(QStringLiteral("cache"));
    AppState state(preferences, std::move(platform));
    const double rootMade = sinceProcessStart();
    MainWindowScene scene(state);
    QQuickWindow *window = scene.window();
    const double windowLoaded = sinceProcessStart();
    if (!window) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    std::atomic<double> firstFrame = -1;
    std::atomic<double> firstFrameResident = -1;
    measureNextFrame(window, firstFrame, firstFrameResident);
    window->show();
    // What the application does once the window has drawn: the launch tasks and the tray icon.
    UpdateMenuButton updateEntry(*state.updates(), scene.texts(), [] {});
    TrayMenuModel trayModel(*state.session(), *state.overlay(), preferences);
    std::optional<TrayMenu> tray;
    std::optional<TrayHost> trayHost;
    TarvexApp::afterFirstFrame(*window, [&] {
        state.updates()->start();
        spawn(mainExecutor(),
              [&state]() -> Task<void> { co_await state.desktopAccount()->restoreOnce(); });
        tray.emplace(trayModel, &updateEntry, QIcon(QStringLiteral(":/brand/tarvex-tray.svg")));
        trayHost.emplace(QDBusConnection::sessionBus());
        tray->show(*trayHost);
    });
    app.exec();

    // The records screen, with the record selected and drawn.
    scene.controller().choose(QStringLiteral("records"));
    QObject *records = window->property("recordsModel").value<QObject *>();
    const QDeadlineTimer deadline(20000);
    bool selected = false;
    while (!records->property("hasDetail").toBool() && !deadline.hasExpired()) {
        // Selected once it is listed: selecting again would start its reading over.
        if (!selected && !state.records()->records().isEmpty()) {
            QMetaObject::invokeMethod(records, "select", Q_ARG(QString, recordId));
            selected = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!records->property("hasDetail").toBool()) {
        std::fprintf(stderr, "the records screen did not open the record\n");
        return 1;
    }
    std::atomic<double> recordFrame = -1;
    std::atomic<double> recordResident = -1;
    measureNextFrame(window, recordFrame, recordResident);
    window->requestUpdate();
    app.exec();

    std::printf("renderer: %s\n",
                window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                    ? "software"
                    : "OpenGL");
    std::printf("main entered: %.0f ms; ", mainEntered);
    std::printf("application object made: %.0f ms; composition root built: %.0f ms; main window "
                "loaded: %.0f ms\n",
                applicationMade, rootMade, windowLoaded);
    std::printf("start-up to the main window's first frame: %.0f ms (goal < 300 ms)\n",
                firstFrame.load());
    std::printf("resident at the first frame: %.1f MB\n", firstFrameResident.load());
    std::printf("resident with the %s record open in the records screen: %.1f MB (goal < 150 MB)\n",
                qPrintable(records->property("detailTitle").toString()), recordResident.load());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        int measuredArgc = 1;
        return measure(measuredArgc, argv, QString::fromLocal8Bit(argv[2]),
                       QString::fromLocal8Bit(argv[3]));
    }
    QTemporaryDir folder;
    QString recordId;
    QString program;
    {
        QCoreApplication preparation(argc, argv);
        recordId = prepare(folder.path());
        program = QCoreApplication::applicationFilePath();
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(program, {QStringLiteral("--measure"), folder.path(), recordId});
    if (!child.waitForFinished(120000))
        return 1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

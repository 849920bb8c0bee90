// The classroom's reading list while a lesson grows: the cost of one caption event to the list
// model (the coordinator's merge, the main window's look-up and the model's update, against the
// merge alone) and the frame time of the classroom screen with the software renderer, for a
// lesson of 10 minutes, 1 hour and 3 hours (or the minutes given on the command line), played as
// BenchLesson describes: no side is confirmed before the stream finishes, so every row could
// still change. The figures are taken over the end of each lesson, when nearly all of it is in
// the list.
//
// Run under X (Xvfb) with QT_QUICK_BACKEND=software for the frame times.

#include "support/BenchLesson.h"
#include "support/CoordinatorHarness.h"

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "lesson/WordLookupController.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"
#include "views/captions/CaptionViews.h"
#include "views/lesson/ClassroomViewModel.h"
#include "views/lesson/LessonViews.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tarvex;

namespace {

// A live lesson, optionally with the classroom screen's model over the main window's look-up.
struct Lesson
{
    explicit Lesson(bool withList)
    {
        harness.startLive();
        harness.run();
        if (withList) {
            lookup = std::make_unique<WordLookupController>(*harness.coordinator, false,
                                                            std::nullopt, *harness.clock);
            model = std::make_unique<ClassroomViewModel>(*harness.coordinator, overlay, *lookup,
                                                         preferences, nullptr, nullptr);
        }
    }

    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    // The floating panel is never shown here.
    CaptionOverlayController overlay{
        *harness.coordinator, preferences, *harness.clock,
        [](CaptionOverlayController &) { return std::unique_ptr<CaptionPanelPresenting>(); }};
    std::unique_ptr<WordLookupController> lookup;
    std::unique_ptr<ClassroomViewModel> model;
};

// Nanoseconds per event while the last `measured` captions of a lesson of `captions` arrive;
// the least of three runs, so that a busy machine shows less.
double tailEventCost(int captions, int measured, bool withList)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        Lesson lesson(withList);
        const std::vector<CaptionEvent> events =
            BenchLesson::events(*lesson.harness.feed(), captions);
        const std::size_t tailStart = events.size() - std::size_t(measured) * 8;
        for (std::size_t i = 0; i < tailStart; ++i)
            lesson.harness.coordinator->receive(events[i]);
        QElapsedTimer timer;
        timer.start();
        for (std::size_t i = tailStart; i < events.size(); ++i)
            lesson.harness.coordinator->receive(events[i]);
        const double cost = double(timer.nsecsElapsed()) / double(events.size() - tailStart);
        if (withList && lesson.model->rows()->rowCount() != captions)
            qFatal("the list lost captions");
        best = run == 0 ? cost : std::min(best, cost);
    }
    return best;
}

struct Frames
{
    double mean = 0;
    double worst = 0;
};

// Milliseconds per frame of the classroom screen while the last `measured` captions of a lesson
// of `captions` arrive, one frame after every event.
Frames frameTimes(int captions, int measured)
{
    Lesson lesson(true);
    DesktopAppearance desktop;
    Design design(lesson.preferences, desktop);
    InterfaceTexts texts(lesson.preferences);
    QQmlEngine engine;
    CaptionViews::install(engine, design, texts);
    LessonViews::install(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "import Tarvex.Views.Lesson\n"
                      "Window {\n"
                      "    id: window\n"
                      "    required property ClassroomViewModel model\n"
                      "    width: 900; height: 760\n"
                      "    ClassroomView { anchors.fill: parent; model: window.model }\n"
                      "}\n",
                      QUrl());
    const std::vector<CaptionEvent> events = BenchLesson::events(*lesson.harness.feed(), captions);
    const std::size_t measuredStart = events.size() - std::size_t(measured) * 8;
    for (std::size_t i = 0; i < measuredStart; ++i)
        lesson.harness.coordinator->receive(events[i]);

    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject *>(lesson.model.get())}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    window->show();
    // The first frames build the screen; they are not what is measured.
    for (int i = 0; i < 3; ++i) {
        window->grabWindow();
        QCoreApplication::processEvents();
    }

    Frames frames;
    QElapsedTimer timer;
    for (std::size_t i = measuredStart; i < events.size(); ++i) {
        timer.start();
        lesson.harness.coordinator->receive(events[i]);
        window->grabWindow();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        frames.mean += ms;
        frames.worst = std::max(frames.worst, ms);
        QCoreApplication::processEvents();
    }
    frames.mean /= double(events.size() - measuredStart);
    return frames;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QTextStream out(stdout);
    const QList<BenchLesson> lessons = BenchLesson::fromArguments(argc, argv);

    out << "One caption event while the last 100 captions of each lesson arrive\n";
    out << "lesson   captions  merge only ns  with the list ns  the list's share ns\n";
    for (const auto &[label, captions] : lessons) {
        const double merge = tailEventCost(captions, 100, false);
        const double list = tailEventCost(captions, 100, true);
        out << qSetFieldWidth(9) << Qt::left << label << qSetFieldWidth(10) << captions
            << qSetFieldWidth(15) << qRound64(merge) << qSetFieldWidth(18) << qRound64(list)
            << qSetFieldWidth(0) << qRound64(list - merge) << "\n";
        out.flush();
    }

    out << "\nFrame of the classroom screen after each event of the last 20 captions ("
        << QQuickWindow::sceneGraphBackend() << ")\n";
    out << "lesson   captions  mean ms  worst ms\n";
    for (const auto &[label, captions] : lessons) {
        const Frames frames = frameTimes(captions, 20);
        out << qSetFieldWidth(9) << Qt::left << label << qSetFieldWidth(10) << captions
            << qSetFieldWidth(9) << QString::number(frames.mean, 'f', 2) << qSetFieldWidth(0)
            << QString::number(frames.worst, 'f', 2) << "\n";
        out.flush();
    }
    return 0;
}

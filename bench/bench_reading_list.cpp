// The classroom's reading list while a lesson grows: the cost of one caption event to the list
// model (the coordinator's merge, the main window's look-up and the model's update, against the
// merge alone) and the frame time of the classroom screen with the software renderer, for a
// lesson of ten minutes and of three hours (about 2,000 captions). Each caption arrives as five
// source revisions and three translation revisions, the last of each final by its prefix, as the
// speech service sends them while the lesson runs (no side is confirmed before the stream
// finishes, so every row could still change); the figures are taken over the end of each lesson,
// when nearly all of it is in the list.
//
// Run under X (Xvfb) with QT_QUICK_BACKEND=software for the frame times.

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

std::vector<CaptionEvent> lessonEvents(CaptionEventFeed &feed, int captions)
{
    static const QString words[] = {QStringLiteral("Today "), QStringLiteral("we look "),
                                    QStringLiteral("at how "), QStringLiteral("waves carry "),
                                    QStringLiteral("energy.")};
    static const QString translation[] = {QStringLiteral("今天"), QStringLiteral("今天我们看"),
                                          QStringLiteral("今天我们看看波如何传递能量。")};
    std::vector<CaptionEvent> events;
    events.reserve(std::size_t(captions) * 8);
    for (int caption = 0; caption < captions; ++caption) {
        const QString id = QStringLiteral("caption-%1").arg(caption);
        QString source;
        for (int revision = 0; revision < 5; ++revision) {
            source += words[revision];
            const bool final = revision == 4;
            events.push_back(feed.textEvent(id, CaptionEvent::Side::source, source, revision, false,
                                            final ? std::optional(source) : std::nullopt));
        }
        for (int revision = 0; revision < 3; ++revision) {
            const bool final = revision == 2;
            events.push_back(
                feed.textEvent(id, CaptionEvent::Side::translation, translation[revision], revision,
                               false, final ? std::optional(translation[revision]) : std::nullopt));
        }
    }
    return events;
}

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
        const std::vector<CaptionEvent> events = lessonEvents(*lesson.harness.feed(), captions);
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
    const std::vector<CaptionEvent> events = lessonEvents(*lesson.harness.feed(), captions);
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
    const std::pair<const char *, int> lessons[] = {{"10 min", 111}, {"1 h", 667}, {"3 h", 2000}};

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

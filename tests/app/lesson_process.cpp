// The application in a process of its own, over the fake services, for the test that ends it
// with a signal: signs in, starts a lesson, receives one confirmed caption pair, says "live" on
// its standard output and then runs until it is told to end. Its lesson records go to the SQLite
// store in the folder named by its one argument. The quit road runs on the system clock, as in
// the application.
#include "app/AppFixture.h"

#include "app/QuitCoordinator.h"
#include "app/TarvexAppDelegate.h"
#include "support/async/SystemClock.h"

#include <QApplication>

#include <cstdio>

using namespace tarvex;
using namespace tarvex::test;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    int status = 3;
    {
        AppFixture app(AppOptions{.dataFolder = QString::fromLocal8Bit(argv[1])});
        SystemClock clock;
        TarvexAppDelegate delegate(clock);
        delegate.setState(app.state.get());
        QuitCoordinator coordinator(delegate, clock);
        coordinator.watchTerminationSignals();
        coordinator.watchSessionEnd();

        using Action = FakeSonioxPeer::Action;
        const bool live =
            app.signIn() &&
            app.startLesson(
                FakeSonioxPeer::Script()
                    .afterFrames(2, {Action::text(finalPair(QStringLiteral("Good morning."),
                                                            QStringLiteral("早上好。"), 0))})
                    .atEndOfAudio(
                        {Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)})) &&
            app.speak(2) &&
            AppFixture::eventually([&] { return app.session().visibleSegments().size() == 1; });
        if (!live)
            return 4;
        std::fputs("live\n", stdout);
        std::fflush(stdout);
        status = QApplication::exec();
        // What the test reads besides the record: where the lesson stood when the process ended.
        std::fprintf(stdout, "phase %s\n", storedName(app.session().phase()));
        std::fflush(stdout);
    }
    return status;
}

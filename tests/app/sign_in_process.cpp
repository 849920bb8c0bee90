// The first launch of the application on the test display, over the fake services, for the
// sign-in hand-off test. It shows the main window, claims the single-instance folder named by its
// one argument and follows later launches as the application does. It begins a browser sign-in
// and prints the address that the service's sign-in page sends the browser back to
// ("callback <address>"), but opens no browser: the test starts the second launch with that
// address. It then prints "signed in" once the account is signed in, and "account shown <name>"
// once the account screen shows the account, after saving a picture of the window. It runs
// until it is told to end.
#include "app/AppFixture.h"

#include "app/Destination.h"
#include "app/MainWindowPresenter.h"
#include "app/MainWindowScene.h"
#include "app/SingleInstance.h"
#include "app/TarvexApp.h"
#include "app/TarvexAppDelegate.h"
#include "views/Screenshots.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace tarvex;
using namespace tarvex::test;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    int status = 3;
    {
        AppFixture app;
        TarvexAppDelegate delegate(*app.clock);
        MainWindowScene scene(*app.state, &delegate);
        QQuickWindow *window = scene.window();
        if (!window)
            return 4;
        window->setPosition(20, 20);
        window->show();
        MainWindowPresenter::shared().registerWindow(window, app.defaults);
        delegate.setState(app.state.get());

        SingleInstance instance(QString::fromLocal8Bit(argv[1]));
        if (instance.claim() != SingleInstance::Role::primary)
            return 5;
        TarvexApp::followLaterLaunches(instance, delegate,
                                       [] { MainWindowPresenter::shared().bringToFront(); });

        const std::optional<QString> callback = app.beginSignIn();
        // The browser is asked once the sign-in has begun.
        if (!callback || !AppFixture::eventually([&app] { return !app.opened.isEmpty(); }))
            return 6;
        // While the user signs in in the browser, the application shows another screen.
        app.state->setDestination(Destination::records);
        say(QStringLiteral("callback ") + *callback);

        bool signedIn = false;
        QTimer looks;
        QObject::connect(&looks, &QTimer::timeout, &application, [&] {
            if (!signedIn && app.signedIn()) {
                signedIn = true;
                say(QStringLiteral("signed in"));
            }
            const QString title = textOf(window->contentItem(), QStringLiteral("accountTitle"));
            if (signedIn && app.state->destination() == Destination::account && !title.isEmpty()) {
                looks.stop();
                // Bindings and the scene graph settle before the picture.
                QTimer::singleShot(300, &application, [&, title] {
                    window->grabWindow().save(screenshotDir() +
                                              QStringLiteral("/sign-in-hand-off-account.png"));
                    say(QStringLiteral("account shown ") + title);
                });
            }
        });
        looks.start(100);
        status = QApplication::exec();
    }
    return status;
}

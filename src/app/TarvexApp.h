#pragma once

#include "app/SingleInstance.h"

#include <QStringList>

#include <functional>

class QApplication;
class QQuickWindow;

namespace tarvex {

class TarvexAppDelegate;

// The application entry. The first launch builds the preferences and the composition root, shows
// the main window and, once the window has drawn its first frame, the tray icon, starts the
// update controller and restores a stored sign-in; a launch while Tarvex already runs hands its
// request (a sign-in callback address, or just "show the window") to the running one and ends.
class TarvexApp
{
public:
    static int run(int argc, char *argv[]);

    // The request of a launch with `arguments` (the program first): the first argument that is
    // an absolute address, as the desktop passes the browser's sign-in callback; none shows the
    // main window.
    static SingleInstance::Request requestFrom(const QStringList &arguments);

    // Calls `task` once, on the main thread, after `window` has drawn its first frame: what a
    // launch does besides showing the window (reading the keychain, asking the desktop for a
    // tray) does not delay its first picture.
    static void afterFirstFrame(QQuickWindow &window, std::function<void()> task);

    // Hands what later launches ask of the first one to it: a sign-in callback address goes to
    // the delegate (the account screen, the window brought forward), a bare launch calls
    // `showMainWindow`.
    static void followLaterLaunches(SingleInstance &instance, TarvexAppDelegate &delegate,
                                    std::function<void()> showMainWindow);

private:
    // Makes the application's own folders (records, caches, settings) private to the user.
    static void prepareFolders();
    // The application of the first launch, from its start to its end.
    static int runFirst(QApplication &app, SingleInstance &instance,
                        const SingleInstance::Request &request);
};

} // namespace tarvex

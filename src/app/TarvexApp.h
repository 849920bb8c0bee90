#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace tarvex {

// The application entry: builds the application object and shows the main window.
class TarvexApp
{
public:
    static int run(int argc, char *argv[]);

    // Loads the main window's scene into engine; returns the window, or nullptr if it failed.
    static QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine);
};

} // namespace tarvex

#pragma once

#include <QObject>
#include <QPointer>

namespace tarvex {

// The application's main window, which the shell registers once it has made it, for the lower
// layers that react to that window (the audio input stops its test when it closes). Main thread.
// The window belongs to whoever made it; once it is destroyed none is registered.
class MainWindowBridge
{
public:
    static MainWindowBridge &shared();

    QObject *window() const { return m_window; }
    void setWindow(QObject *window) { m_window = window; }

private:
    MainWindowBridge() = default;

    QPointer<QObject> m_window;
};

} // namespace tarvex

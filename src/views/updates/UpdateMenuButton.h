#pragma once

#include <QAction>

#include <functional>

namespace tarvex {

class InterfaceTexts;
class UpdateController;

// The menu entry that checks for updates, for the application's menus: "Check for Updates…",
// or "Update Available…" once an update was found. It brings the main window forward, where
// the update sheet shows, then asks the controller to check. Disabled only while an update
// installs.
class UpdateMenuButton : public QAction
{
    Q_OBJECT
public:
    // `bringMainWindowToFront` shows the main window in front, or does nothing without one.
    // The controller and the texts must outlive the entry.
    UpdateMenuButton(UpdateController &controller, InterfaceTexts &texts,
                     std::function<void()> bringMainWindowToFront, QObject *parent = nullptr);

private:
    void refresh();

    UpdateController &m_controller;
    InterfaceTexts &m_texts;
    std::function<void()> m_bringMainWindowToFront;
};

} // namespace tarvex

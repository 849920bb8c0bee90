#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWindow;

namespace tarvex {

class DefaultsStore;

// The main window as the rest of the application reaches it: registered once the window exists
// (in MainWindowBridge, where the lower layers find it), configured once per window, and
// brought forward from anywhere. The window remembers its size, and its position where the
// platform lets an application place its windows (not on Wayland), under "TarvexMainWindow" in
// the defaults store: restored when it is registered, saved whenever it is hidden or closed and
// when the application quits. Main thread only.
class MainWindowPresenter : public QObject
{
    Q_OBJECT

public:
    static inline const QString frameKey = QStringLiteral("TarvexMainWindow");
    static constexpr QSize minimumSize{920, 620};

    static MainWindowPresenter &shared();

    // Registers `window` as the main window. A window registered before is configured no more;
    // another window takes its place. `storage` keeps the window's frame.
    void registerWindow(QWindow *window, DefaultsStore &storage);
    QWindow *window() const;
    // Shows the registered main window in front (restored from minimised, raised, activated);
    // does nothing when none is registered.
    void bringToFront() const;
    // Stores the window's current frame.
    void saveFrame() const;

    // Whether windows may be placed by the application on this platform.
    static bool platformPlacesWindows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindowPresenter() = default;
    void restoreFrame(QWindow &window) const;

    QPointer<QWindow> m_window;
    DefaultsStore *m_storage = nullptr;
};

} // namespace tarvex

#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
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
// when the application quits. Whatever size it opens at, first or remembered, its frame is kept
// inside the work area of the screen it opens on, where a desktop panel does not cover it, to the
// device pixel; that is done once each time it shows, so a window the user then moves stays where
// it is put. Main thread only.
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

    // The work area `available` and the window manager's decorations `frame` are in the screen's
    // device pixels, sizes and geometries of the window in its logical pixels: a device
    // coordinate is a logical one scaled by `factor` about `origin` (the screen's top left) and
    // rounded, as Qt places windows.
    //
    // The smallest size the window may take on a work area of `available`, with `frame` around
    // it: the usual minimum, or less where the work area has no room for it.
    static QSize minimumSizeWithin(const QRect &available, const QMargins &frame, qreal factor = 1,
                                   QPoint origin = {});
    // `geometry` (the window's content) shrunk and moved as little as needed for it and its
    // `frame` to lie inside `available` to the device pixel; a window that fits stays as it is.
    static QRect fittedGeometry(const QRect &geometry, const QMargins &frame,
                                const QRect &available, qreal factor = 1, QPoint origin = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindowPresenter() = default;
    // Whether a remembered place was restored.
    bool restoreFrame(QWindow &window) const;
    // Fits `window` to the work area of its screen; `place` moves it too, else only its size
    // is fitted and the window manager places it.
    static void fitToScreen(QWindow &window, bool place);

    QPointer<QWindow> m_window;
    DefaultsStore *m_storage = nullptr;
    // Set from a show until the window is first exposed, framed where a window manager frames it.
    bool m_fitWhenExposed = false;
};

} // namespace tarvex

#include "app/MainWindowPresenter.h"

#include "support/DefaultsStore.h"
#include "support/DefaultsValue.h"
#include "support/MainWindowBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvex {

namespace {

std::optional<int> member(const DefaultsValue::Dictionary &frame, const QString &key)
{
    const auto value = frame.value(key, DefaultsValue(QString())).toInteger();
    if (!value || *value < -100000 || *value > 100000)
        return std::nullopt;
    return int(*value);
}

// Where Qt puts a window's edge at the logical coordinate `position` on a screen whose device
// pixels are its logical ones scaled by `factor` about `origin`: rounded to a whole device pixel,
// and so is the window's length, each on its own.
int devicePosition(int position, qreal factor, int origin)
{
    return QHighDpi::scale(QPoint(position, 0), factor, QPoint(origin, 0)).x();
}

int deviceLength(int length, qreal factor)
{
    return QHighDpi::scale(QSize(length, 0), factor).width();
}

// The first logical coordinate whose device pixel lies at or after the device pixel `first`.
int firstFrom(int first, qreal factor, int origin)
{
    int position = origin + int(std::floor((first - origin) / factor)) - 1;
    while (devicePosition(position, factor, origin) < first)
        ++position;
    return position;
}

// The last logical coordinate at which `length` device pixels end at or before the device
// pixel `end`, but not before `lowest`.
int lastBefore(int end, int length, int lowest, qreal factor, int origin)
{
    int position = origin + int(std::ceil((end - length - origin) / factor)) + 1;
    while (position > lowest && devicePosition(position, factor, origin) + length > end)
        --position;
    return std::max(position, lowest);
}

// The most logical pixels that fit between the device pixels `first` and `end` (past the last),
// placed at the first logical coordinate there is: none where not even one does.
int roomWithin(int first, int end, qreal factor, int origin)
{
    const int start = devicePosition(firstFrom(first, factor, origin), factor, origin);
    int room = int(std::floor((end - start) / factor)) + 1;
    while (room > 0 && deviceLength(room, factor) > end - start)
        --room;
    return room;
}

// One axis of the window's content: `position` and `length` moved and shortened as little as
// needed to lie between the device pixels `first` and `end` (past the last).
std::pair<int, int> fitAxis(int position, int length, int first, int end, qreal factor, int origin)
{
    const int lowest = firstFrom(first, factor, origin);
    const int fitted = std::max(1, std::min(length, roomWithin(first, end, factor, origin)));
    const int highest = lastBefore(end, deviceLength(fitted, factor), lowest, factor, origin);
    return {std::clamp(position, lowest, highest), fitted};
}

// A scale factor Qt can have: a broken one counts as none.
qreal usable(qreal factor)
{
    return factor > 0 && std::isfinite(factor) ? factor : 1;
}

} // namespace

MainWindowPresenter &MainWindowPresenter::shared()
{
    static MainWindowPresenter *presenter = new MainWindowPresenter;
    return *presenter;
}

bool MainWindowPresenter::platformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void MainWindowPresenter::registerWindow(QWindow *window, DefaultsStore &storage)
{
    if (!window || window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    else if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MainWindowPresenter::saveFrame);
    m_window = window;
    m_storage = &storage;
    MainWindowBridge::shared().setWindow(window);
    window->setMinimumSize(minimumSize);
    const bool placed = restoreFrame(*window);
    // The decorations are not known before the window is first shown: it is fitted again then.
    fitToScreen(*window, placed);
    m_fitWhenExposed = false;
    window->installEventFilter(this);
}

QWindow *MainWindowPresenter::window() const
{
    return m_window;
}

void MainWindowPresenter::bringToFront() const
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindowPresenter::saveFrame() const
{
    if (!m_window || !m_storage)
        return;
    const QRect frame = m_window->geometry();
    DefaultsValue::Dictionary value{{QStringLiteral("width"), frame.width()},
                                    {QStringLiteral("height"), frame.height()}};
    if (platformPlacesWindows()) {
        value.insert(QStringLiteral("x"), frame.x());
        value.insert(QStringLiteral("y"), frame.y());
    }
    m_storage->setValue(frameKey, value);
}

QSize MainWindowPresenter::minimumSizeWithin(const QRect &available, const QMargins &frame,
                                             qreal factor, QPoint origin)
{
    factor = usable(factor);
    const QRect room = available.marginsRemoved(frame);
    const QSize fits(roomWithin(room.left(), room.left() + room.width(), factor, origin.x()),
                     roomWithin(room.top(), room.top() + room.height(), factor, origin.y()));
    return minimumSize.boundedTo(fits).expandedTo(QSize(1, 1));
}

QRect MainWindowPresenter::fittedGeometry(const QRect &geometry, const QMargins &frame,
                                          const QRect &available, qreal factor, QPoint origin)
{
    factor = usable(factor);
    const QRect room = available.marginsRemoved(frame);
    const auto [x, width] = fitAxis(geometry.x(), geometry.width(), room.left(),
                                    room.left() + room.width(), factor, origin.x());
    const auto [y, height] = fitAxis(geometry.y(), geometry.height(), room.top(),
                                     room.top() + room.height(), factor, origin.y());
    return QRect(x, y, width, height);
}

void MainWindowPresenter::fitToScreen(QWindow &window, bool place)
{
    const QRect geometry = window.geometry();
    QScreen *screen = QGuiApplication::screenAt(geometry.center());
    if (!screen)
        screen = window.screen();
    if (!screen || !screen->handle())
        return;
    // Worked out in the device pixels the window is placed in: the work area and the window
    // manager's frame are whole device pixels, and at a fractional scale a logical pixel is not.
    const QRect available = screen->handle()->availableGeometry();
    const QMargins frame = window.handle() ? window.handle()->frameMargins() : QMargins();
    const auto [factor, origin] = QHighDpiScaling::scaleAndOrigin(screen);
    window.setMinimumSize(minimumSizeWithin(available, frame, factor, origin));
    const QRect fitted = fittedGeometry(geometry, frame, available, factor, origin);
    if (place) {
        if (fitted != geometry)
            window.setGeometry(fitted);
        return;
    }
    // Before the window is placed its position means nothing: only its size is fitted, and the
    // window manager places it.
    if (fitted.size() != geometry.size())
        window.resize(fitted.size());
}

bool MainWindowPresenter::restoreFrame(QWindow &window) const
{
    const std::optional<DefaultsValue> stored = m_storage->value(frameKey);
    const std::optional<DefaultsValue::Dictionary> frame =
        stored ? stored->toDictionary() : std::nullopt;
    if (!frame)
        return false;
    const std::optional<int> width = member(*frame, QStringLiteral("width"));
    const std::optional<int> height = member(*frame, QStringLiteral("height"));
    if (width && height)
        window.resize(std::max(*width, minimumSize.width()),
                      std::max(*height, minimumSize.height()));
    const std::optional<int> x = member(*frame, QStringLiteral("x"));
    const std::optional<int> y = member(*frame, QStringLiteral("y"));
    if (!x || !y || !platformPlacesWindows())
        return false;
    // A screen unplugged since then must not leave the window where nobody can reach it.
    const QRect placed(QPoint(*x, *y), window.size());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(placed)) {
            window.setPosition(*x, *y);
            return true;
        }
    }
    return false;
}

bool MainWindowPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
    case QEvent::Hide:
        saveFrame();
        break;
    case QEvent::Show:
        m_fitWhenExposed = true;
        break;
    case QEvent::Expose:
        // Once the window manager, if there is one, has framed the window, the frame is fitted
        // as a whole. Only the first time it shows, framed or not: a window the user moves
        // partly off the screen stays there, however often it is uncovered.
        if (m_fitWhenExposed && m_window->isExposed()) {
            m_fitWhenExposed = false;
            fitToScreen(*m_window, true);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace tarvex

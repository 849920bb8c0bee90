#include "app/MainWindowPresenter.h"

#include "support/DefaultsStore.h"
#include "support/DefaultsValue.h"
#include "support/MainWindowBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace tarvex {

namespace {

std::optional<int> member(const DefaultsValue::Dictionary &frame, const QString &key)
{
    const auto value = frame.value(key, DefaultsValue(QString())).toInteger();
    if (!value || *value < -100000 || *value > 100000)
        return std::nullopt;
    return int(*value);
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

QSize MainWindowPresenter::minimumSizeWithin(const QRect &available, const QMargins &frame)
{
    return minimumSize.boundedTo(available.marginsRemoved(frame).size()).expandedTo(QSize(1, 1));
}

QRect MainWindowPresenter::fittedGeometry(const QRect &geometry, const QMargins &frame,
                                          const QRect &available)
{
    const QRect room = available.marginsRemoved(frame);
    QRect fitted(geometry.topLeft(), geometry.size().boundedTo(room.size()).expandedTo({1, 1}));
    if (fitted.right() > room.right())
        fitted.moveRight(room.right());
    if (fitted.bottom() > room.bottom())
        fitted.moveBottom(room.bottom());
    if (fitted.left() < room.left())
        fitted.moveLeft(room.left());
    if (fitted.top() < room.top())
        fitted.moveTop(room.top());
    return fitted;
}

void MainWindowPresenter::fitToScreen(QWindow &window, bool place)
{
    const QRect geometry = window.geometry();
    const QScreen *screen = QGuiApplication::screenAt(geometry.center());
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = window.frameMargins();
    window.setMinimumSize(minimumSizeWithin(available, frame));
    if (place) {
        const QRect fitted = fittedGeometry(geometry, frame, available);
        if (fitted != geometry)
            window.setGeometry(fitted);
        return;
    }
    // Before the window is placed its position means nothing: only its size is fitted, and the
    // window manager places it.
    const QSize fitted = geometry.size().boundedTo(available.marginsRemoved(frame).size());
    if (fitted != geometry.size())
        window.resize(fitted.expandedTo(QSize(1, 1)));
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
        // Once the window manager has framed the window, the frame is fitted as a whole. Only
        // the first time it shows: a window the user moves partly off the screen stays there.
        if (m_fitWhenExposed && m_window->isExposed()) {
            fitToScreen(*m_window, true);
            m_fitWhenExposed = m_window->frameMargins().isNull();
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace tarvex

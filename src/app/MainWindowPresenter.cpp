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
    restoreFrame(*window);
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

void MainWindowPresenter::restoreFrame(QWindow &window) const
{
    const std::optional<DefaultsValue> stored = m_storage->value(frameKey);
    const std::optional<DefaultsValue::Dictionary> frame =
        stored ? stored->toDictionary() : std::nullopt;
    if (!frame)
        return;
    const std::optional<int> width = member(*frame, QStringLiteral("width"));
    const std::optional<int> height = member(*frame, QStringLiteral("height"));
    if (width && height)
        window.resize(std::max(*width, minimumSize.width()),
                      std::max(*height, minimumSize.height()));
    const std::optional<int> x = member(*frame, QStringLiteral("x"));
    const std::optional<int> y = member(*frame, QStringLiteral("y"));
    if (!x || !y || !platformPlacesWindows())
        return;
    // A screen unplugged since then must not leave the window where nobody can reach it.
    const QRect placed(QPoint(*x, *y), window.size());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(placed)) {
            window.setPosition(*x, *y);
            return;
        }
    }
}

bool MainWindowPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        saveFrame();
    return false;
}

} // namespace tarvex

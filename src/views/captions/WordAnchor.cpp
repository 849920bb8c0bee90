#include "views/captions/WordAnchor.h"

#include "controls/Controls.h"
#include "controls/Design.h"
#include "lesson/WordLookupController.h"
#include "views/captions/DefinitionPresenter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

namespace tarvex {

WordAnchor::WordAnchor(QQuickItem *parent) : QQuickItem(parent)
{
    // Pointer events go to the caption text underneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

WordAnchor::~WordAnchor()
{
    dismiss();
    for (const QMetaObject::Connection &connection : std::as_const(m_windowConnections))
        disconnect(connection);
}

QObject *WordAnchor::lookupObject() const
{
    return m_lookup.data();
}

void WordAnchor::setLookupObject(QObject *lookup)
{
    setLookup(qobject_cast<WordLookupController *>(lookup));
}

void WordAnchor::setLookup(WordLookupController *lookup)
{
    if (m_lookup == lookup)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_lookupConnections))
        disconnect(connection);
    m_lookupConnections.clear();
    m_lookup = lookup;
    if (m_lookup) {
        m_lookupConnections = {
            connect(m_lookup, &WordLookupController::selectionChanged, this,
                    &WordAnchor::scheduleRefresh),
            connect(m_lookup, &WordLookupController::presentationRequestChanged, this,
                    &WordAnchor::scheduleRefresh),
        };
    }
    emit changed();
    refresh();
}

QObject *WordAnchor::presenterObject() const
{
    return m_presenter.data();
}

void WordAnchor::setPresenterObject(QObject *presenter)
{
    setPresenter(qobject_cast<DefinitionPresenter *>(presenter));
}

void WordAnchor::setPresenter(DefinitionPresenter *presenter)
{
    if (m_presenter == presenter)
        return;
    m_presenter = presenter;
    emit changed();
    refresh();
}

void WordAnchor::setSegmentID(const QString &segmentID)
{
    if (m_hasWord && m_word.segmentID == segmentID)
        return;
    m_word.segmentID = segmentID;
    m_hasWord = true;
    emit changed();
    refresh();
}

void WordAnchor::setOffset(int offset)
{
    if (m_hasWord && m_word.offset == offset)
        return;
    m_word.offset = offset;
    m_hasWord = true;
    emit changed();
    refresh();
}

void WordAnchor::setWord(const QString &word)
{
    if (m_hasWord && m_word.word == word)
        return;
    m_word.word = word;
    m_hasWord = true;
    emit changed();
    refresh();
}

void WordAnchor::setFontSize(double fontSize)
{
    if (m_fontSize == fontSize)
        return;
    m_fontSize = fontSize;
    emit changed();
    refresh();
}

bool WordAnchor::isSelected() const
{
    return m_lookup && m_hasWord && m_lookup->selection() == m_word;
}

void WordAnchor::scheduleRefresh()
{
    // Changes of the controller are followed after the change is complete, like a main-thread
    // task would.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

QRectF WordAnchor::visibleRect() const
{
    const QQuickWindow *window = this->window();
    if (!window || !isVisible() || !isEnabled())
        return {};
    QRectF visible = mapRectToScene(boundingRect());
    for (const QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->opacity() <= 0)
            return {};
        if (ancestor->clip())
            visible &= ancestor->mapRectToScene(ancestor->boundingRect());
    }
    visible &= QRectF(0, 0, window->width(), window->height());
    return visible.isValid() ? visible : QRectF();
}

void WordAnchor::refresh()
{
    // An anchor made with its parent already in a window hears of no scene change.
    if (window() != m_watchedWindow)
        watchWindow(window());
    if (!m_lookup || !m_hasWord || !isSelected()) {
        dismiss();
        return;
    }
    // Each of these may pass later (the window shows, the row scrolls into view, the anchor gets
    // its size); the request then stays open for that refresh.
    const QQuickWindow *window = this->window();
    if (!window || !window->isVisible())
        return;
    if (visibleRect().isEmpty())
        return;
    if (width() <= 0 || height() <= 0)
        return;
    const std::optional<QUuid> request = m_lookup->presentationRequest();
    if (!request)
        return;

    QPointer<WordAnchor> self(this);
    m_lookup->setDismissPresentation([self] {
        if (self)
            self->dismiss();
    });
    if (!m_watching) {
        m_watching = true;
        m_windowGeometry = window->geometry();
        qApp->installEventFilter(this);
    }
    if (!m_lookup->claimSystemPresentation(*request))
        return;
    DefinitionPresenter *presenter = effectivePresenter();
    if (!presenter)
        return;
    // The caption's baseline lies the font's descent above the anchor's bottom edge.
    const double descent = QFontMetricsF(Design::captionText(m_fontSize)).descent();
    presenter->present(
        DefinitionRequest{m_word.word, m_fontSize, this, QPointF(0, height() - descent)});
}

void WordAnchor::dismiss()
{
    if (m_watching) {
        m_watching = false;
        qApp->removeEventFilter(this);
    }
    if (DefinitionPresenter *presenter = effectivePresenter())
        presenter->dismiss(this);
}

DefinitionPresenter *WordAnchor::effectivePresenter() const
{
    if (m_presenter)
        return m_presenter;
    return Controls::installed<DefinitionPresenter>(qmlEngine(this));
}

void WordAnchor::closeIfSelected()
{
    if (isSelected())
        m_lookup->close();
}

bool WordAnchor::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_watching || !isSelected())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // An Escape that closes the look-up is spent on it: passed on, the window under it would
        // take it as its own Escape too, and the floating panel would hide with the definition.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closeIfSelected();
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonPress: {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (watched == window() && (button == Qt::LeftButton || button == Qt::RightButton))
            closeIfSelected();
        break;
    }
    default:
        break;
    }
    // Another key or a click still does its own work afterwards: a click on a word opens that
    // word.
    return false;
}

void WordAnchor::watchWindow(QQuickWindow *window)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    m_watchedWindow = window;
    if (!window)
        return;
    // Window systems repeat geometry notifications that change nothing (X11 after a popup
    // appears); only a real move or resize since the look-up was presented ends it.
    const auto close = [this, window] {
        if (window->geometry() != m_windowGeometry)
            closeIfSelected();
    };
    m_windowConnections = {
        connect(window, &QWindow::xChanged, this, close),
        connect(window, &QWindow::yChanged, this, close),
        connect(window, &QWindow::widthChanged, this, close),
        connect(window, &QWindow::heightChanged, this, close),
        connect(window, &QWindow::windowStateChanged, this,
                [this](Qt::WindowState state) {
                    if (state == Qt::WindowMinimized)
                        closeIfSelected();
                }),
        connect(window, &QWindow::visibleChanged, this,
                [this](bool visible) {
                    // A window that is hidden has been closed for the reader.
                    if (!visible)
                        closeIfSelected();
                    else
                        refresh();
                }),
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive && m_watching && m_lookup &&
                        m_lookup->dismissOnExternalClick())
                        closeIfSelected();
                }),
    };
}

void WordAnchor::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        watchWindow(value.window);
        refresh();
    } else if (change == ItemVisibleHasChanged) {
        refresh();
    }
}

void WordAnchor::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    refresh();
}

} // namespace tarvex

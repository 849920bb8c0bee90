#include "views/captions/DictionaryPopup.h"

#include "support/async/MainExecutor.h"
#include "views/captions/DictClient.h"
#include "views/captions/DictFailure.h"
#include "views/captions/LookupPopupPlacement.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QScreen>
#include <QSurfaceFormat>

namespace tarvex {

DictionaryPopup::DictionaryPopup(DictClient &client, QObject *parent)
    : DefinitionPresenter(parent), m_client(client), m_lookups(mainExecutor()),
      m_shown(mainExecutor())
{
    // A compositing manager that starts or stops while a word is shown changes how its frame
    // can be drawn.
    connect(&m_compositing, &DesktopCompositing::changed, this, [this] {
        if (!m_anchor)
            return;
        m_composited = m_compositing.active(m_anchor->window());
        emit contentChanged();
    });
}

DictionaryPopup::~DictionaryPopup() = default;

QVariantList DictionaryPopup::definitions() const
{
    QVariantList list;
    for (const DictDefinition &definition : m_definitions.mid(0, maximumDefinitions)) {
        list.append(QVariantMap{
            {QStringLiteral("database"), definition.databaseDescription},
            {QStringLiteral("text"), readableText(definition, m_word)},
        });
    }
    return list;
}

QString DictionaryPopup::readableText(const DictDefinition &definition, const QString &word)
{
    // A sense starts with its part of speech and number ("n 1:", "2:", "adj:").
    static const QRegularExpression sense(
        QStringLiteral("^((n|v|adj|adv)\\s+)?\\d+:|^(n|v|adj|adv)\\s*:"));
    QStringList lines = definition.text.split(u'\n');
    if (!lines.isEmpty() && lines.first().trimmed().compare(word, Qt::CaseInsensitive) == 0)
        lines.removeFirst();
    QStringList paragraphs;
    for (const QString &line : std::as_const(lines)) {
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        if (paragraphs.isEmpty() || sense.match(text).hasMatch())
            paragraphs.append(text);
        else
            paragraphs.last() += u' ' + text;
    }
    QString text = paragraphs.join(u'\n');
    // WordNet marks its cross-references with braces, "[syn: {lightly}, {light}]"; a reader
    // wants the words. Other dictionaries' text is shown as they send it.
    if (definition.database == QLatin1String("wn")) {
        static const QRegularExpression reference(QStringLiteral("\\{([^{}]*)\\}"));
        text.replace(reference, QStringLiteral("\\1"));
    }
    return text;
}

bool DictionaryPopup::ensureWindow(QQmlEngine *engine)
{
    if (m_window)
        return true;
    if (!engine)
        return false;
    QQmlComponent component(
        engine, QUrl(QStringLiteral("qrc:/qt/qml/Tarvex/Views/Captions/qml/DefinitionPopup.qml")));
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("popup"), QVariant::fromValue<QObject *>(this)}});
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        qWarning("The look-up popup could not be made: %s", qPrintable(component.errorString()));
        delete made;
        return false;
    }
    // Translucent corners need an alpha channel; where nothing composes the window, it draws
    // every pixel opaque anyway.
    QSurfaceFormat format = window->requestedFormat();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    m_window.reset(window);
    // The definitions arrive after the popup has shown and make it taller.
    const auto replace = [this] {
        if (m_anchor)
            place();
    };
    connect(window, &QWindow::widthChanged, this, replace);
    connect(window, &QWindow::heightChanged, this, replace);
    return true;
}

void DictionaryPopup::present(const DefinitionRequest &request)
{
    QQuickItem *anchor = request.anchor;
    if (!anchor || !anchor->window() || !ensureWindow(qmlEngine(anchor)))
        return;
    m_shown.advance();
    const AsyncScope::Stamp shown = m_shown.stamp();
    m_anchor = anchor;
    m_baselineOrigin = request.baselineOrigin;
    m_word = request.word;
    m_fontSize = request.fontSize;
    m_composited = m_compositing.active(anchor->window());
    show(Status::Loading, {});
    m_window->setTransientParent(anchor->window());
    place();
    m_window->show();

    DictClient &client = m_client;
    const QString word = request.word;
    m_lookups.spawn([this, shown, &client, word]() -> Task<void> {
        Status status = Status::Unavailable;
        QList<DictDefinition> definitions;
        try {
            definitions = co_await client.define(word);
            status = definitions.isEmpty() ? Status::NotFound : Status::Found;
        } catch (const DictFailure &failure) {
            // A word that cannot be sent has no entry; every other failure means the server
            // could not answer.
            status = failure.kind() == DictFailure::Kind::invalidWord ? Status::NotFound
                                                                      : Status::Unavailable;
        }
        if (shown.isCurrent())
            show(status, definitions);
    });
}

void DictionaryPopup::place()
{
    QQuickWindow *parent = m_anchor ? m_anchor->window() : nullptr;
    if (!parent)
        return;
    // Where the popup draws its own copy of the word's baseline, in its own coordinates.
    const QPointF wordBaseline = m_window->property("wordBaseline").toPointF();
    const QPoint baseline = m_anchor->mapToGlobal(m_baselineOrigin).toPoint();
    const QRect word =
        QRectF(m_anchor->mapToGlobal(QPointF(0, 0)), m_anchor->size()).toAlignedRect();
    QRect frame(baseline - wordBaseline.toPoint(), m_window->size());
    const QScreen *screen = QGuiApplication::screenAt(word.center());
    if (!screen)
        screen = parent->screen();
    if (screen) {
        frame = LookupPopupPlacement::frame(word, frame.topLeft(), frame.size(),
                                            screen->availableGeometry());
    }
    m_window->setGeometry(frame);
}

void DictionaryPopup::show(Status status, QList<DictDefinition> definitions)
{
    m_status = status;
    m_definitions = std::move(definitions);
    emit contentChanged();
}

void DictionaryPopup::dismiss(const QObject *anchor)
{
    if (!m_anchor || m_anchor.data() != anchor)
        return;
    m_anchor = nullptr;
    m_shown.advance();
    if (m_window)
        m_window->hide();
}

} // namespace tarvex

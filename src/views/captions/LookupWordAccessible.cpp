/*
 * Presents one word of a caption row to accessibility clients and turns their look-up action into
 * a call on the row's controller. It stores only the word and a guarded pointer to the item;
 * validity, place and action name are worked out at each call, so they follow the row's text,
 * layout and language.
 */
#include "views/captions/LookupWordAccessible.h"

#include "controls/Controls.h"
#include "controls/InterfaceTexts.h"
#include "lesson/WordLookupController.h"
#include "views/captions/LookupTextItem.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace tarvex {

namespace {

const QString lookUpKey = QStringLiteral("查词");

} // namespace

LookupWordAccessible::LookupWordAccessible(LookupTextItem *item, WordSelection word)
    : m_item(item), m_word(std::move(word))
{ }

// Falls back to the key itself when the item is null or no interface texts are installed.
QString LookupWordAccessible::lookUpActionName(const LookupTextItem *item)
{
    const InterfaceTexts *texts =
        item ? Controls::installed<InterfaceTexts>(qmlEngine(item)) : nullptr;
    return texts ? texts->text(texts->languageIndex(), lookUpKey) : lookUpKey;
}

bool LookupWordAccessible::isValid() const
{
    return m_item && m_item->words().contains(m_word);
}

QObject *LookupWordAccessible::object() const
{
    // A word has no QObject of its own, so window() and parent() go through the row's item.
    return nullptr;
}

QWindow *LookupWordAccessible::window() const
{
    return m_item ? m_item->window() : nullptr;
}

QAccessibleInterface *LookupWordAccessible::parent() const
{
    return m_item ? QAccessible::queryAccessibleInterface(m_item.data()) : nullptr;
}

QAccessibleInterface *LookupWordAccessible::child(int) const
{
    return nullptr;
}

int LookupWordAccessible::childCount() const
{
    return 0;
}

int LookupWordAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QAccessibleInterface *LookupWordAccessible::childAt(int, int) const
{
    return nullptr;
}

QString LookupWordAccessible::text(QAccessible::Text kind) const
{
    return kind == QAccessible::Name ? m_word.word : QString();
}

void LookupWordAccessible::setText(QAccessible::Text, const QString &) { }

QRect LookupWordAccessible::rect() const
{
    // Until the row has measured its current text, the stored offsets may belong to other words.
    if (!m_item || !m_item->window() || m_item->measuredSource() != m_item->source())
        return {};
    // A word wrapped over two lines is drawn in two pieces; it covers both.
    QRectF bounds;
    // Pieces at (80, 0) sized 20 by 10 and (0, 12) sized 30 by 10 unite to (0, 0) sized 100 by 22.
    for (const WordRect &piece : m_item->rectangles()) {
        if (piece.offset == m_word.offset)
            bounds |= piece.rect;
    }
    if (bounds.isNull())
        return {};
    // Rounding goes outwards, so x from 10.4 to 20.2 becomes 10 to 21 and no edge is cut off.
    const QRect inScene = m_item->mapRectToScene(bounds).toAlignedRect();
    return QRect(m_item->window()->mapToGlobal(inScene.topLeft()), inScene.size());
}

QAccessible::Role LookupWordAccessible::role() const
{
    return QAccessible::StaticText;
}

QAccessible::State LookupWordAccessible::state() const
{
    QAccessible::State state;
    state.readOnly = true;
    state.invisible = rect().isEmpty();
    return state;
}

void *LookupWordAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes, the void pointer must hold the address of the action base; a plain
    // this would point at the wrong subobject.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                : nullptr;
}

QStringList LookupWordAccessible::actionNames() const
{
    return {lookUpActionName(m_item)};
}

QString LookupWordAccessible::localizedActionName(const QString &name) const
{
    // The names given out by actionNames() are already in the interface language.
    return name;
}

QString LookupWordAccessible::localizedActionDescription(const QString &) const
{
    return {};
}

void LookupWordAccessible::doAction(const QString &name)
{
    // The name must match the current language's, so one fetched before a language switch does
    // nothing. isValid() also proves the item alive before it is dereferenced.
    if (name != lookUpActionName(m_item) || !isValid() || !m_item->lookup())
        return;
    // Opened as from the keyboard: the look-up then stays until dismissed, not until the pointer
    // moves away.
    m_item->lookup()->open(m_word, true);
}

QStringList LookupWordAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}

} // namespace tarvex

/*
 * Presents a caption row to assistive technologies as a paragraph with one child for each word.
 * The children are cached against the row's segment, source and words, and the methods that use
 * them call refresh first, which drops them all once any of these has changed. A child is made
 * only when it is asked for, then registered with QAccessible and kept here by its id. The
 * destructor and refresh are the two places that delete them.
 */
#include "views/captions/LookupTextAccessible.h"

#include "views/captions/LookupTextItem.h"
#include "views/captions/LookupWordAccessible.h"

#include <QQuickWindow>

namespace tarvex {

namespace {

QAccessibleInterface *rowFactory(const QString &className, QObject *object)
{
    // Qt asks again with the name of each base class, so only the exact name is answered.
    if (className != QLatin1String(LookupTextItem::staticMetaObject.className()))
        return nullptr;
    auto *item = qobject_cast<LookupTextItem *>(object);
    return item ? new LookupTextAccessible(item) : nullptr;
}

} // namespace

LookupTextAccessible::LookupTextAccessible(LookupTextItem *item) : QAccessibleObject(item) { }

LookupTextAccessible::~LookupTextAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_children)) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
}

void LookupTextAccessible::installFactory()
{
    // The static's initialiser runs once, so many rows still install one factory.
    static const bool installed = [] {
        QAccessible::installFactory(rowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

LookupTextItem *LookupTextAccessible::item() const
{
    return static_cast<LookupTextItem *>(object());
}

void LookupTextAccessible::refresh() const
{
    LookupTextItem *row = item();
    // The words are compared as well as the text, because a new source language can split the same
    // text differently.
    if (!row || (row->segmentID() == m_segmentID && row->source() == m_source &&
                 m_children.size() == m_words.size() && row->words() == m_words))
        return;
    for (const QAccessible::Id id : std::as_const(m_children)) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
    m_segmentID = row->segmentID();
    m_source = row->source();
    m_words = row->words();
    // One id for each word keeps the two lists in step: m_children[i] belongs to m_words[i].
    m_children = QList<QAccessible::Id>(m_words.size(), 0);
}

QAccessibleInterface *LookupTextAccessible::parent() const
{
    LookupTextItem *row = item();
    if (!row)
        return nullptr;
    // The nearest enclosing item that assistive technologies see, else the window.
    const QQuickItem *content = row->window() ? row->window()->contentItem() : nullptr;
    // The walk stops at the content item, so a row with no accessible ancestor gets the window as
    // its parent.
    for (QQuickItem *ancestor = row->parentItem(); ancestor && ancestor != content;
         ancestor = ancestor->parentItem()) {
        if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(ancestor))
            return found;
    }
    return row->window() ? QAccessible::queryAccessibleInterface(row->window()) : nullptr;
}

int LookupTextAccessible::childCount() const
{
    refresh();
    return int(m_words.size());
}

QAccessibleInterface *LookupTextAccessible::child(int index) const
{
    refresh();
    if (index < 0 || index >= m_words.size())
        return nullptr;
    // Later calls for the same index find the id and return the same interface, until refresh
    // drops it.
    if (!m_children[index])
        m_children[index] = QAccessible::registerAccessibleInterface(
            new LookupWordAccessible(item(), m_words[index]));
    return QAccessible::accessibleInterface(m_children[index]);
}

int LookupTextAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    refresh();
    for (int index = 0; index < m_children.size(); ++index) {
        // An id of 0 means the child was never handed out, so it cannot be the one asked about.
        if (m_children[index] && QAccessible::accessibleInterface(m_children[index]) == child)
            return index;
    }
    return -1;
}

QAccessibleInterface *LookupTextAccessible::childAt(int x, int y) const
{
    // Going through child() makes the interfaces of the words up to the hit, as their rectangles
    // are needed.
    for (int index = 0; index < childCount(); ++index) {
        QAccessibleInterface *word = child(index);
        if (word && word->rect().contains(x, y))
            return word;
    }
    return nullptr;
}

QWindow *LookupTextAccessible::window() const
{
    return item() ? item()->window() : nullptr;
}

QString LookupTextAccessible::text(QAccessible::Text kind) const
{
    return kind == QAccessible::Name && item() ? item()->source() : QString();
}

QRect LookupTextAccessible::rect() const
{
    LookupTextItem *row = item();
    if (!row || !row->window())
        return {};
    // Rounded outward to whole pixels in the scene; only the corner is then mapped to the screen,
    // and the size is kept.
    const QRect inScene = row->mapRectToScene(row->boundingRect()).toAlignedRect();
    return QRect(row->window()->mapToGlobal(inScene.topLeft()), inScene.size());
}

QAccessible::Role LookupTextAccessible::role() const
{
    return QAccessible::Paragraph;
}

QAccessible::State LookupTextAccessible::state() const
{
    QAccessible::State state;
    state.readOnly = true;
    state.selectableText = true;
    state.invisible = !item() || !item()->isVisible();
    return state;
}

} // namespace tarvex

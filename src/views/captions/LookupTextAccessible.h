#pragma once

#include "lesson/WordSelection.h"

#include <QAccessibleObject>
#include <QList>
#include <QString>

namespace tarvex {

class LookupTextItem;

// What assistive technologies see of a caption row: a paragraph of the row's text whose children
// are its words, each with the action that looks it up (see LookupWordAccessible). Spaces and
// punctuation are not children. The children are made again whenever the row's text changes, so
// an interface handed out for an earlier text is no longer valid.
class LookupTextAccessible : public QAccessibleObject
{
public:
    explicit LookupTextAccessible(LookupTextItem *item);
    ~LookupTextAccessible() override;

    // Makes rows answer with this interface; idempotent.
    static void installFactory();

    QAccessibleInterface *parent() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QWindow *window() const override;
    QString text(QAccessible::Text kind) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    LookupTextItem *item() const;
    // Drops the children made for an earlier text.
    void refresh() const;

    mutable QString m_segmentID;
    mutable QString m_source;
    mutable QList<WordSelection> m_words;
    // The registered child interfaces by index of m_words; 0 until asked for.
    mutable QList<QAccessible::Id> m_children;
};

} // namespace tarvex

#pragma once

#include "lesson/WordSelection.h"

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

namespace tarvex {

class LookupTextItem;

// One word of a caption row for assistive technologies: its text, where it is drawn, and one
// action, "查词" in the interface language, that opens the look-up of that word as the keyboard
// look-up does. Made and owned by the row's LookupTextAccessible.
class LookupWordAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    LookupWordAccessible(LookupTextItem *item, WordSelection word);

    // The action's name: the key's text in the interface language of the row's engine.
    static QString lookUpActionName(const LookupTextItem *item);

    // Valid while the row lives and still shows the text the word came from.
    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString &name) const override;
    QString localizedActionDescription(const QString &name) const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &name) const override;

    const WordSelection &word() const { return m_word; }

private:
    QPointer<LookupTextItem> m_item;
    WordSelection m_word;
};

} // namespace tarvex

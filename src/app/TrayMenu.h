#pragma once

#include "app/TrayMenuModel.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;

namespace tarvex {

// The tray icon (a StatusNotifierItem where the desktop hosts one) with the tray menu, kept in
// step with its model: entries are updated in place while the menu is open, so the lesson time
// ticks in front of the user. Without a tray host nothing shows; the main window and a second
// launch remain the ways back. A click on the icon opens the main window.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    // `model` must outlive the menu; `updateEntry` (the update menu entry) is placed at its row.
    TrayMenu(TrayMenuModel &model, QAction *updateEntry, const QIcon &icon,
             QObject *parent = nullptr);
    ~TrayMenu() override;

    QMenu &menu() { return *m_menu; }
    QSystemTrayIcon &icon() { return m_icon; }

    // Shows the icon when the desktop has a place for it.
    void show();

private:
    void refresh();
    QAction *actionFor(const TrayMenuItem &item, int separatorIndex);

    TrayMenuModel &m_model;
    QPointer<QAction> m_updateEntry;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon m_icon;
    QHash<int, QAction *> m_actions;
    QList<QAction *> m_separators;
    QList<QAction *> m_shown;
};

} // namespace tarvex

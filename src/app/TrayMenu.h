#pragma once

#include "app/TrayHost.h"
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
// ticks in front of the user. Without a tray host nothing shows until one appears; the main
// window and a second launch remain the ways back. A click on the icon opens the main window.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    // `model` must outlive the menu; `updateEntry` (the update menu entry) is placed at its row.
    TrayMenu(TrayMenuModel &model, QAction *updateEntry, const QIcon &icon,
             QObject *parent = nullptr);
    ~TrayMenu() override;

    QMenu &menu() { return *m_menu; }
    // The icon, once it is shown.
    QSystemTrayIcon *icon() { return m_icon.get(); }

    // Shows the icon when `host` knows a place for it: at once, or when a tray host appears.
    // `host` must outlive the menu.
    void show(TrayHost &host);

private:
    void refresh();
    QAction *actionFor(const TrayMenuItem &item, int separatorIndex);

    TrayMenuModel &m_model;
    QPointer<QAction> m_updateEntry;
    std::unique_ptr<QMenu> m_menu;
    QIcon m_image;
    // Made only once a host is known: the platform settles its kind of tray icon with the first.
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QHash<int, QAction *> m_actions;
    QList<QAction *> m_separators;
    QList<QAction *> m_shown;
};

} // namespace tarvex

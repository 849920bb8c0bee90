#include "app/TrayMenu.h"

#include <QAction>

namespace tarvex {

TrayMenu::TrayMenu(TrayMenuModel &model, QAction *updateEntry, const QIcon &icon, QObject *parent)
    : QObject(parent), m_model(model), m_updateEntry(updateEntry),
      m_menu(std::make_unique<QMenu>()), m_image(icon)
{
    connect(&model, &TrayMenuModel::changed, this, &TrayMenu::refresh);
    refresh();
}

TrayMenu::~TrayMenu()
{
    if (m_icon)
        m_icon->setContextMenu(nullptr);
}

void TrayMenu::show(TrayHost &host)
{
    const auto place = [this] {
        if (m_icon)
            return;
        m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->setIcon(m_image);
        m_icon->setToolTip(QStringLiteral("Tarvex"));
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        m_model.trigger(TrayMenuItem::Role::openMainWindow);
                });
        // Shown even where the platform finds no tray this instant: it follows an XEmbed tray
        // that comes and goes by itself.
        m_icon->show();
    };
    if (host.isPresent())
        place();
    else
        connect(&host, &TrayHost::appeared, this, place, Qt::SingleShotConnection);
}

QAction *TrayMenu::actionFor(const TrayMenuItem &item, int separatorIndex)
{
    using Role = TrayMenuItem::Role;
    if (item.role == Role::updates && m_updateEntry)
        return m_updateEntry;
    if (item.role == Role::separator) {
        while (m_separators.size() <= separatorIndex) {
            auto *separator = new QAction(this);
            separator->setSeparator(true);
            m_separators.append(separator);
        }
        return m_separators.at(separatorIndex);
    }
    QAction *&action = m_actions[int(item.role)];
    if (!action) {
        action = new QAction(this);
        const Role role = item.role;
        // A status row is a disabled entry, the one form of plain text that a menu exported to
        // the desktop's tray host keeps: it cannot be chosen.
        if (!item.isStatusText())
            connect(action, &QAction::triggered, this, [this, role] { m_model.trigger(role); });
        if (role == Role::quit)
            action->setShortcut(QKeySequence::Quit);
    }
    action->setText(item.text);
    action->setEnabled(item.enabled);
    return action;
}

void TrayMenu::refresh()
{
    QList<QAction *> shown;
    int separators = 0;
    for (const TrayMenuItem &item : m_model.items()) {
        const bool separator = item.role == TrayMenuItem::Role::separator;
        if (item.role == TrayMenuItem::Role::updates && !m_updateEntry)
            continue;
        shown.append(actionFor(item, separator ? separators++ : 0));
    }
    // Rebuilding an open menu makes it flicker; most changes only touch texts.
    if (shown == m_shown)
        return;
    m_menu->clear();
    m_menu->addActions(shown);
    m_shown = shown;
}

} // namespace tarvex

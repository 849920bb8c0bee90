#pragma once

#include "lesson/InterfaceLanguage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace tarvex {

class AppPreferences;
class CaptionOverlayController;
class SessionCoordinator;

// One entry of the tray menu, top to bottom.
struct TrayMenuItem
{
    enum class Role {
        // "Tarvex · " and the lesson's phase.
        status,
        // The lesson's running time, while a lesson is under way.
        lessonTime,
        // The countdown of the service's request to wait before the lesson is resumed.
        resumeWait,
        // The service's notice about the classroom.
        serverNotice,
        refresh,
        separator,
        openMainWindow,
        captions,
        pauseResume,
        endLesson,
        settings,
        // The update entry; its text and state are the update menu entry's own.
        updates,
        quit,
    };

    Role role;
    // Localised; empty for separators and the update entry.
    QString text;
    // Always false for the status rows: they are text to read, not actions.
    bool enabled = true;

    // The rows that tell the lesson's state: the status, the lesson time, the wait and the
    // service's notice.
    bool isStatusText() const
    {
        return role == Role::status || role == Role::lessonTime || role == Role::resumeWait ||
               role == Role::serverNotice;
    }

    friend bool operator==(const TrayMenuItem &, const TrayMenuItem &) = default;
};

// What the tray menu shows: the state of the current lesson at a glance, its main controls, and
// the ways back into the application. The entries, their texts and their enabled states are
// computed from the session, the caption panel and the interface language each time they are
// read; changed() says when any of those moved, the lesson time included, so an open menu keeps
// ticking. Main thread only.
class TrayMenuModel : public QObject
{
    Q_OBJECT
public:
    // The three must outlive the model.
    TrayMenuModel(SessionCoordinator &session, CaptionOverlayController &overlay,
                  AppPreferences &preferences, QObject *parent = nullptr);

    QList<TrayMenuItem> items() const;

    // The entry's action; entries without one, and disabled ones, do nothing.
    void trigger(TrayMenuItem::Role role);

    // Shows the main window as it was; on the settings screen; asks the application to quit.
    std::function<void()> openMainWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;

signals:
    void changed();

private:
    InterfaceLanguage language() const;
    bool isEnabled(TrayMenuItem::Role role) const;

    SessionCoordinator &m_session;
    CaptionOverlayController &m_overlay;
    AppPreferences &m_preferences;
};

} // namespace tarvex

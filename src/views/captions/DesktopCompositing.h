#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

class QWindow;

namespace tarvex {

// Whether the desktop composes windows, so that a window's translucent pixels show what lies
// behind it. On X11 that is so while a compositing manager owns the screen's _NET_WM_CM_S<n>
// selection; without one a translucent pixel is drawn black. Every other window system composes.
//
// A compositing manager may start or stop at any moment: the X server tells of every change of
// those selections' owners (XFixes), and `changed` follows it. Main thread only.
class DesktopCompositing : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit DesktopCompositing(QObject *parent = nullptr);
    ~DesktopCompositing() override;

    // Whether windows on the screen of `window` are composed; with no window (or one not yet
    // made), those of the first screen.
    bool active(const QWindow *window) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A compositing manager started or stopped on some screen.
    void changed();

private:
    struct Screen
    {
        quint32 root = 0;
        quint32 selection = 0;
        bool composed = false;
    };

    // Empty where the platform is not X11: everything is composed there.
    QList<Screen> m_screens;
    // The X server's number of the first XFixes event, 0 without the extension.
    quint8 m_firstEvent = 0;
};

} // namespace tarvex

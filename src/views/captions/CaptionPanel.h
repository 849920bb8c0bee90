#pragma once

#include <QQuickWindow>

namespace tarvex {

// The floating caption panel's window: frameless, a tool window that stays above the others and
// does not take the keyboard when it appears. A click into it takes the keyboard (so that arrow
// keys and Escape reach it); Escape, when nothing inside used it, and a close request from the
// window manager ask to hide it (`closeRequested`) instead of closing it.
class CaptionPanel : public QQuickWindow
{
    Q_OBJECT

public:
    explicit CaptionPanel(QWindow *parent = nullptr);

    // On X11, asks the window manager to keep the panel on every desktop (sticky, all desktops)
    // when it is next mapped; the stay-above state comes from the window's flags. Does nothing on
    // other platforms. Call while the panel is hidden.
    void prepareDesktopHints();

signals:
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace tarvex

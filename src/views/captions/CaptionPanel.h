#pragma once

#include <QQuickWindow>

namespace tarvex {

// The floating caption panel's window: frameless, a tool window that stays above the others and
// does not take the keyboard when it appears. A click into it takes the keyboard (so that arrow
// keys and Escape reach it); Escape, when nothing inside used it, and a close request from the
// window manager ask to hide it (`closeRequested`) instead of closing it.
//
// On X11 every show asks the window manager to keep the panel above the others and on every
// desktop: through the window's properties before it is mapped, for a window manager that reads
// them then, and through the EWMH client messages to the root window once it is managed, for one
// that had already let go of those properties or manages the window before they reach it.
class CaptionPanel : public QQuickWindow
{
    Q_OBJECT

public:
    explicit CaptionPanel(QWindow *parent = nullptr);

signals:
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Whether the panel was shown and the window manager has not been asked since it managed it.
    bool m_askManager = false;
};

} // namespace tarvex

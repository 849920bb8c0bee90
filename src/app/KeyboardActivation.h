#pragma once

#include <QObject>

namespace tarvex {

// Return and Enter activate the focused button, switch, check box, menu entry or closed
// drop-down as Space does, in every window of the application: the key is handed to the control
// as Space, so it presses and acts exactly as with Space, and a window's default-action shortcut
// on Return gives way to the focused control. Installed on the application while it lives.
class KeyboardActivation : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardActivation(QObject *parent = nullptr);
    ~KeyboardActivation() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tarvex

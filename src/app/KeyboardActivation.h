#pragma once

#include <QObject>

namespace tarvex {

// Return and Enter activate the focused button, switch, check box or closed drop-down as Space
// does, in every window of the application, while that control shows its keyboard focus: the key
// is handed to the control as Space, so it presses and acts exactly as with Space, and a window's
// default-action shortcut on Return gives way to it. A control focused by a click shows no focus,
// and Return then goes to the default action (or, on a screen without one, nowhere), not to a
// control the user cannot see holds the focus. Installed on the application while it lives.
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

#pragma once

#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

// The test display's own pointer and keyboard, worked through the X test extension as a user's
// hands work them: the X server handles these events like a device's, through the window
// manager's grabs and with the crossing events they cause, unlike events sent to one window.
// Uses a connection of its own, like another program would.
class XTestInput
{
public:
    XTestInput() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const Reply<xcb_test_get_version_reply_t> version(
            xcb_test_get_version_reply(m_connection, xcb_test_get_version(m_connection, 2, 2),
                                       nullptr),
            &std::free);
        m_available = version != nullptr;
    }
    ~XTestInput() { xcb_disconnect(m_connection); }
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    // Whether the display offers the extension.
    bool available() const { return m_available; }

    // The pointer to `global`, in screen coordinates.
    void moveTo(QPoint global)
    {
        fake(XCB_MOTION_NOTIFY, 0, global);
        sync();
    }
    void press(uint8_t button = 1)
    {
        fake(XCB_BUTTON_PRESS, button);
        sync();
    }
    void release(uint8_t button = 1)
    {
        fake(XCB_BUTTON_RELEASE, button);
        sync();
    }
    // A press and its release that reach the X server together, as a touchpad's tap sends them.
    void tap(uint8_t button = 1)
    {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
        sync();
    }
    // A press and release of the key that types `keysym`.
    void typeKey(xcb_keysym_t keysym)
    {
        const xcb_keycode_t key = keycodeOf(keysym);
        fake(XCB_KEY_PRESS, key);
        fake(XCB_KEY_RELEASE, key);
        sync();
    }

    // Whether another client holds the pointer, as a window manager does while it moves a window.
    bool pointerHeldByAnother()
    {
        const Reply<xcb_grab_pointer_reply_t> grab(
            xcb_grab_pointer_reply(m_connection,
                                   xcb_grab_pointer(m_connection, 0, m_root, 0, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                    XCB_CURRENT_TIME),
                                   nullptr),
            &std::free);
        if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
        sync();
        return grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

private:
    template <class T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
                            int16_t(at.y()), XCB_NONE);
    }

    // A round trip: the server has handled everything sent before it returns.
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const Reply<xcb_get_keyboard_mapping_reply_t> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection,
                xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)),
                nullptr),
            &std::free);
        if (!mapping)
            return 0;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perCode = mapping->keysyms_per_keycode;
        for (int code = 0; code < count; ++code) {
            for (int level = 0; level < perCode; ++level) {
                if (symbols[code * perCode + level] == keysym)
                    return xcb_keycode_t(setup->min_keycode + code);
            }
        }
        return 0;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    bool m_available = false;
};

} // namespace tarvex

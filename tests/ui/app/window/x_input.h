#pragma once
// Keys, clicks and close requests for the windows of another program on
// the test's X server, sent as the server would send a user's: a key to the
// window that has the keyboard focus, a click to a point of a window, a
// close as a window manager asks it (WM_DELETE_WINDOW). The program's
// windows are found by its process id (_NET_WM_PID, which Qt sets on
// every window it maps).

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xinput {

// Key symbols of the keys the tests press.
inline constexpr uint32_t kReturn = 0xff0d;
inline constexpr uint32_t kKeypadEnter = 0xff8d;
inline constexpr uint32_t kSpace = 0x0020;
inline constexpr uint32_t kLetterQ = 0x0071;

inline constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;

struct Window {
    xcb_window_t id = XCB_NONE;
    int x = 0; // on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool override_redirect = false; // a menu or a tool tip
};

class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool usable() const { return root_ != XCB_NONE; }

    // The mapped top-level windows of the process `pid`.
    std::vector<Window> windows_of(int64_t pid)
    {
        std::vector<Window> found;
        const xcb_atom_t pid_atom = atom("_NET_WM_PID");
        auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            auto attributes = reply(xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, w), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (cardinal(w, pid_atom) != pid)
                continue;
            auto geometry = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
            if (!geometry)
                continue;
            Window window;
            window.id = w;
            window.x = geometry->x;
            window.y = geometry->y;
            window.width = geometry->width;
            window.height = geometry->height;
            window.override_redirect = attributes->override_redirect != 0;
            found.push_back(window);
        }
        return found;
    }

    // The window that has the keyboard focus.
    xcb_window_t focus()
    {
        auto r = reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return r ? r->focus : xcb_window_t(XCB_NONE);
    }

    // A key pressed and released, with `modifiers` held, where the server
    // sends it: to the window with the keyboard focus when it is one of
    // `candidates`, else to the first of them.
    void key(const std::vector<Window>& candidates, uint32_t keysym, uint16_t modifiers = 0)
    {
        if (candidates.empty())
            return;
        xcb_window_t target = candidates.front().id;
        const xcb_window_t focused = focus();
        for (const Window& w : candidates) {
            if (w.id == focused)
                target = w.id;
        }
        xcb_key_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.detail = keycode(keysym);
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = target;
        event.child = XCB_NONE;
        event.state = modifiers;
        event.same_screen = 1;
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            event.response_type = type;
            xcb_send_event(connection_, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection_);
    }

    // A left click at (x, y) of the window.
    void click(const Window& window, int x, int y)
    {
        xcb_button_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window.id;
        event.child = XCB_NONE;
        event.root_x = int16_t(window.x + x);
        event.root_y = int16_t(window.y + y);
        event.event_x = int16_t(x);
        event.event_y = int16_t(y);
        event.same_screen = 1;
        event.response_type = XCB_BUTTON_PRESS;
        xcb_send_event(connection_, 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        event.response_type = XCB_BUTTON_RELEASE;
        event.state = XCB_BUTTON_MASK_1;
        xcb_send_event(connection_, 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // The window manager's close request: its close button, Alt+F4.
    void ask_close(const Window& window)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.id;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    template <typename T>
    static std::unique_ptr<T, decltype(&std::free)> reply(T* r)
    {
        return {r, &std::free};
    }

    xcb_atom_t atom(const char* name)
    {
        auto r = reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The first 32-bit value of a property, -1 when there is none.
    int64_t cardinal(xcb_window_t window, xcb_atom_t property)
    {
        auto r = reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!r || xcb_get_property_value_length(r.get()) < 4)
            return -1;
        return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    }

    xcb_keycode_t keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const uint8_t first = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - first + 1);
        auto r = reply(xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr));
        if (!r)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(r.get());
        const int per_code = r->keysyms_per_keycode;
        for (int code = 0; code < count; ++code) {
            for (int i = 0; i < per_code; ++i) {
                if (symbols[code * per_code + i] == keysym)
                    return xcb_keycode_t(first + code);
            }
        }
        return 0;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

} // namespace xinput

#include "platform/window_manager.h"

#include <QGuiApplication>
#include <QByteArray>

#include <cstdlib>
#include <xcb/xcb.h>

namespace
{
xcb_atom_t intern_atom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window named by a WINDOW property of a window; 0 when there is none.
xcb_window_t window_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return 0;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = 0;
    // A value of another type or size is no answer.
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}
} // namespace

bool window_manager_running()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem || !screens.data)
        return true;
    const xcb_window_t root = screens.data->root;

    // EWMH: the root names a check window that names itself (a stale property left by a
    // manager that has gone names a window that no longer answers so).
    const xcb_atom_t check = intern_atom(connection, QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK"));
    if (const xcb_window_t child = window_property(connection, root, check))
        if (window_property(connection, child, check) == child)
            return true;

    // ICCCM: a window manager owns the selection WM_S<screen>. Qt's connection serves the
    // first screen.
    const xcb_atom_t selection = intern_atom(connection, QByteArrayLiteral("WM_S0"));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

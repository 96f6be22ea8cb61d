#include "WindowFinder.h"

#include "codec/TextCodec.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// The atoms the finder reads and sends. Each is looked up without being created: one the server has never
// heard of is XCB_ATOM_NONE, and then no window carries it either.
struct Atoms {
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t netClientList = XCB_ATOM_NONE;
    xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
};

// weston's window manager for XWayland names its check window so.
constexpr QStringView kWestonWindowManager = u"Weston WM";

Atoms internAtoms(xcb_connection_t* c)
{
    Atoms atoms;
    const struct {
        const char* name;
        xcb_atom_t* atom;
    } wanted[] = {
        {"UTF8_STRING", &atoms.utf8String},
        {"COMPOUND_TEXT", &atoms.compoundText},
        {"_NET_WM_NAME", &atoms.netWmName},
        {"_NET_CLIENT_LIST", &atoms.netClientList},
        {"_NET_SUPPORTING_WM_CHECK", &atoms.netSupportingWmCheck},
        {"_NET_ACTIVE_WINDOW", &atoms.netActiveWindow},
    };
    // Every request goes out before the first reply is awaited: one round trip for all of them.
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const auto& entry : wanted)
        cookies << xcb_intern_atom(c, 1, uint16_t(std::strlen(entry.name)), entry.name);
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies.at(i), nullptr));
        if (reply)
            *wanted[i].atom = reply->atom;
    }
    return atoms;
}

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray value;
};

// Enough for any title in one request; a longer value is fetched whole with a second one.
constexpr uint32_t kFirstReadWords = 1024;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    return xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, kFirstReadWords);
}

// The whole value of a property asked for with requestProperty; nothing when the window lacks it or is gone.
std::optional<Property> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_window_t window,
                                     xcb_atom_t name)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (reply && reply->type != XCB_ATOM_NONE && reply->bytes_after > 0) {
        const uint32_t words =
            uint32_t((qint64(xcb_get_property_value_length(reply.get())) + reply->bytes_after + 3) / 4);
        reply.reset(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
                                           nullptr));
        // Grown again in between: a value read in part would be a wrong one.
        if (reply && reply->bytes_after > 0)
            return std::nullopt;
    }
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    return Property{reply->type, reply->format,
                    QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()))};
}

std::optional<Property> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    return takeProperty(c, requestProperty(c, window, name), window, name);
}

// The windows of a WINDOW property (format 32); nothing when it is missing or of another type.
std::optional<QList<xcb_window_t>> windowList(const std::optional<Property>& property)
{
    if (!property || property->type != XCB_ATOM_WINDOW || property->format != 32)
        return std::nullopt;
    QList<xcb_window_t> windows(property->value.size() / qsizetype(sizeof(xcb_window_t)));
    if (!windows.isEmpty())
        std::memcpy(windows.data(), property->value.constData(), size_t(windows.size()) * sizeof(xcb_window_t));
    return windows;
}

// A window manager runs when the root names its check window and that window exists. A manager that ended
// leaves the name behind, pointing at a window that is gone; its client list is stale then too.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms)
{
    const auto check = windowList(readProperty(c, root, atoms.netSupportingWmCheck));
    if (!check || check->isEmpty() || check->first() == XCB_WINDOW_NONE)
        return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, check->first()), nullptr));
    return attributes != nullptr;
}

// The name the window manager gives its check window; null without a window manager.
QString windowManagerName(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms)
{
    const auto check = windowList(readProperty(c, root, atoms.netSupportingWmCheck));
    if (!check || check->isEmpty())
        return {};
    const auto name = readProperty(c, check->first(), atoms.netWmName);
    if (!name || name->format != 8 || name->type != atoms.utf8String)
        return {};
    return QString::fromUtf8(name->value);
}

// The children of each of the windows, after it: a window manager that keeps no client list (weston's) still puts
// each program's window into a frame of its own, a child of the root.
QList<xcb_window_t> withChildren(xcb_connection_t* c, const QList<xcb_window_t>& windows)
{
    QList<xcb_query_tree_cookie_t> cookies;
    for (const xcb_window_t window : windows)
        cookies << xcb_query_tree(c, window);
    QList<xcb_window_t> all;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        all << windows.at(i);
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies.at(i), nullptr));
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int child = 0; child < xcb_query_tree_children_length(tree.get()); ++child)
            all << children[child];
    }
    return all;
}

// Without a window manager's list: the root's children that are on screen. Override-redirect windows (menus,
// tooltips) are never a program's main window.
QList<xcb_window_t> viewableTopLevels(xcb_connection_t* c, xcb_window_t root)
{
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QList<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies << xcb_get_window_attributes(c, children[i]);
    QList<xcb_window_t> viewable;
    for (int i = 0; i < count; ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies.at(i), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            viewable << children[i];
    }
    return viewable;
}

// The title a window shows: _NET_WM_NAME in UTF-8, else WM_NAME. Null when it has none that can be read.
QString titleOf(const std::optional<Property>& netWmName, const std::optional<Property>& wmName, const Atoms& atoms)
{
    if (netWmName && netWmName->format == 8 && netWmName->type == atoms.utf8String)
        return QString::fromUtf8(netWmName->value);
    if (!wmName || wmName->format != 8)
        return {};
    if (wmName->type == XCB_ATOM_STRING)
        return QString::fromLatin1(wmName->value);
    if (wmName->type == atoms.utf8String)
        return QString::fromUtf8(wmName->value);
    if (wmName->type == atoms.compoundText)
        return codec::fromCompoundText(wmName->value);
    return {};
}

xcb_window_t findByTitle(xcb_connection_t* c, const QList<xcb_window_t>& windows, const QString& title,
                         const Atoms& atoms)
{
    struct Request {
        xcb_window_t window;
        std::optional<xcb_get_property_cookie_t> netWmName;
        xcb_get_property_cookie_t wmName;
    };
    QList<Request> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        Request request{window, std::nullopt, requestProperty(c, window, XCB_ATOM_WM_NAME)};
        if (atoms.netWmName != XCB_ATOM_NONE)
            request.netWmName = requestProperty(c, window, atoms.netWmName);
        requests << request;
    }
    // Every reply is taken, also after a match, so that none is left waiting in the connection.
    xcb_window_t found = XCB_WINDOW_NONE;
    for (const Request& request : std::as_const(requests)) {
        const auto wmName = takeProperty(c, request.wmName, request.window, XCB_ATOM_WM_NAME);
        const auto netWmName =
            request.netWmName ? takeProperty(c, *request.netWmName, request.window, atoms.netWmName) : std::nullopt;
        if (found == XCB_WINDOW_NONE && titleOf(netWmName, wmName, atoms) == title)
            found = request.window;
    }
    return found;
}

// Asks the window manager to activate the window, as a program asking for its own window would: the manager
// de-iconifies, raises and focuses it, within its own rules against focus stealing.
void requestActivation(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const Atoms& atoms)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms.netActiveWindow;
    // Source indication 2: a direct user action (a click on a tile), which window managers honour even across
    // desktops, where a plain application request would only ask for attention.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = 0; // no window of ours is active
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// weston's window manager for XWayland lists _NET_ACTIVE_WINDOW among what it supports but ignores the request, and
// gives the focus back to its own choice when a program takes it; it activates a window when it maps it. So the
// window is unmapped (the manager hides its frame) and mapped again (the manager maps it anew, on top and active).
void remap(xcb_connection_t* c, xcb_window_t window)
{
    xcb_unmap_window(c, window);
    xcb_map_window(c, window);
}

// Without a window manager nobody else does it: map, raise above its siblings and give it the keyboard.
void raiseAndFocus(xcb_connection_t* c, xcb_window_t window)
{
    xcb_map_window(c, window);
    const uint32_t stackMode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
}

xcb_window_t rootOf(xcb_connection_t* c, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == screenNumber)
            return screens.data->root;
    }
    return XCB_WINDOW_NONE;
}

// A connection of its own for each call: no X server (no DISPLAY, a Wayland-only session) fails at once.
struct Display {
    Connection connection;
    xcb_window_t root = XCB_WINDOW_NONE;
};

std::optional<Display> connectDisplay()
{
    int screenNumber = 0;
    Display display{Connection(xcb_connect(nullptr, &screenNumber))};
    xcb_connection_t* c = display.connection.get();
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    display.root = rootOf(c, screenNumber);
    if (display.root == XCB_WINDOW_NONE)
        return std::nullopt;
    return display;
}

// Waits until the server has handled every request sent before: true unless the connection broke.
bool handled(xcb_connection_t* c)
{
    xcb_flush(c);
    // The reply comes after the server has handled everything sent before it.
    const Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return focus != nullptr && !xcb_connection_has_error(c);
}

} // namespace

bool x11ActivatesOnlyWhenMapped()
{
    const std::optional<Display> display = connectDisplay();
    if (!display)
        return false;
    xcb_connection_t* c = display->connection.get();
    const Atoms atoms = internAtoms(c);
    return windowManagerRuns(c, display->root, atoms) &&
           windowManagerName(c, display->root, atoms) == kWestonWindowManager;
}

bool x11DisplayAnswers()
{
    return connectDisplay().has_value();
}

bool remapX11Window(quint32 window)
{
    const std::optional<Display> display = connectDisplay();
    if (!display)
        return false;
    remap(display->connection.get(), window);
    return handled(display->connection.get());
}

bool X11WindowFinder::activate(const QString& title)
{
    // An untitled window is no module's window.
    if (title.isEmpty())
        return false;

    const std::optional<Display> display = connectDisplay();
    if (!display)
        return false;
    xcb_connection_t* c = display->connection.get();
    const xcb_window_t root = display->root;

    const Atoms atoms = internAtoms(c);
    const bool managed = windowManagerRuns(c, root, atoms);
    std::optional<QList<xcb_window_t>> candidates;
    if (managed)
        candidates = windowList(readProperty(c, root, atoms.netClientList));
    if (!candidates)
        candidates = managed ? withChildren(c, viewableTopLevels(c, root)) : viewableTopLevels(c, root);

    const xcb_window_t window = findByTitle(c, *candidates, title, atoms);
    if (window == XCB_WINDOW_NONE)
        return false;

    if (managed && windowManagerName(c, root, atoms) == kWestonWindowManager)
        remap(c, window);
    else if (managed && atoms.netActiveWindow != XCB_ATOM_NONE)
        requestActivation(c, root, window, atoms);
    else
        raiseAndFocus(c, window);
    return handled(c);
}

} // namespace platform

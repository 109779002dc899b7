// atk.cpp: the desktop window told to screen readers over AT-SPI2 (atk.h).
// A program with no toolkit gives ATK its own objects: an application (the
// root, through AtkUtil's get_root), its frame (an AtkWindow, whose activate
// signal tells a reader the window is the active one), the described parts as
// its children, and a notification last. ATK and its bridge run on one GLib
// thread, which owns the default main context; the other threads call nothing
// of GLib's: they change what this file keeps under its lock and wake that
// thread with a byte on a pipe it watches, to bring ATK up to date.
//
// The game links none of these libraries: atk-bridge (and with it ATK, GLib and
// GObject) is loaded (dlopen) only where an accessibility bus may answer, and,
// on a session bus, only once assistive technology is asked for there: the
// accessibility bus's status (org.a11y.Status on the session bus: IsEnabled,
// which a screen reader sets as it starts and a desktop's accessibility
// setting holds, or ScreenReaderEnabled), watched until it holds. Its functions
// are found by name (the table gl below), so that a player without a screen
// reader pays for none of them (a megabyte and a half of memory, linked). The
// status is read with libdbus (the table db), which SDL has loaded already.
// The headers give the types and their layouts; no macro of theirs that calls
// a function is used.
#include "atk.h"

#include "backend.h"
#include "picture.h"
#include "words.h"

#define G_DISABLE_CAST_CHECKS
#include <atk/atk.h>
#include <glib.h>
#undef g_object_ref // a macro around the function, here a pointer of the table gl

#include <X11/Xlib.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// ---- the libraries' functions, found once loaded

// A library loaded, and its functions found by name into a table's pointers;
// all stays true while the library and every function named are there.
struct finder {
    void *lib;
    bool all;
    explicit finder(const char *name) : lib(dlopen(name, RTLD_NOW | RTLD_LOCAL)), all(lib) {}
    template <typename F> void operator()(F &f, const char *name)
    {
        f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
        all = all && f != nullptr;
    }
};

struct functions {
    GLogFunc (*g_log_set_default_handler)(GLogFunc, gpointer);
    void (*g_log_set_writer_func)(GLogWriterFunc, gpointer, GDestroyNotify);
    guint (*g_unix_fd_add)(gint, GIOCondition, gboolean (*)(gint, GIOCondition, gpointer),
                           gpointer);
    GMainLoop *(*g_main_loop_new)(GMainContext *, gboolean);
    void (*g_main_loop_run)(GMainLoop *);
    GType (*g_type_register_static)(GType, const gchar *, const GTypeInfo *, GTypeFlags);
    void (*g_type_add_interface_static)(GType, GType, const GInterfaceInfo *);
    gpointer (*g_type_class_ref)(GType);
    gpointer (*g_object_new)(GType, const gchar *, ...);
    gpointer (*g_object_ref)(gpointer);
    void (*g_object_unref)(gpointer);
    void (*g_signal_emit_by_name)(gpointer, const gchar *, ...);
    GType (*atk_object_get_type)();
    GType (*atk_component_get_type)();
    GType (*atk_action_get_type)();
    GType (*atk_window_get_type)();
    GType (*atk_util_get_type)();
    void (*atk_object_initialize)(AtkObject *, gpointer);
    void (*atk_object_set_role)(AtkObject *, AtkRole);
    void (*atk_object_set_name)(AtkObject *, const gchar *);
    void (*atk_object_set_parent)(AtkObject *, AtkObject *);
    AtkRole (*atk_object_get_role)(AtkObject *);
    const gchar *(*atk_object_get_name)(AtkObject *);
    AtkStateSet *(*atk_state_set_new)();
    gboolean (*atk_state_set_add_state)(AtkStateSet *, AtkStateType);
    void (*atk_object_notify_state_change)(AtkObject *, AtkState, gboolean);
    int (*atk_bridge_adaptor_init)(int *, char ***);
} gl;

// Loads atk-bridge and finds every function above; false when any is missing.
bool loadlibraries()
{
    finder find("libatk-bridge-2.0.so.0");
#define FIND(name) find(gl.name, #name)
    FIND(g_log_set_default_handler);
    FIND(g_log_set_writer_func);
    FIND(g_unix_fd_add);
    FIND(g_main_loop_new);
    FIND(g_main_loop_run);
    FIND(g_type_register_static);
    FIND(g_type_add_interface_static);
    FIND(g_type_class_ref);
    FIND(g_object_new);
    FIND(g_object_ref);
    FIND(g_object_unref);
    FIND(g_signal_emit_by_name);
    FIND(atk_object_get_type);
    FIND(atk_component_get_type);
    FIND(atk_action_get_type);
    FIND(atk_window_get_type);
    FIND(atk_util_get_type);
    FIND(atk_object_initialize);
    FIND(atk_object_set_role);
    FIND(atk_object_set_name);
    FIND(atk_object_set_parent);
    FIND(atk_object_get_role);
    FIND(atk_object_get_name);
    FIND(atk_state_set_new);
    FIND(atk_state_set_add_state);
    FIND(atk_object_notify_state_change);
    FIND(atk_bridge_adaptor_init);
#undef FIND
    return find.all;
}

// ---- whether assistive technology is asked for: the session bus's status

struct dbusfunctions {
    void (*dbus_error_init)(DBusError *);
    void (*dbus_error_free)(DBusError *);
    DBusConnection *(*dbus_bus_get_private)(DBusBusType, DBusError *);
    void (*dbus_connection_set_exit_on_disconnect)(DBusConnection *, dbus_bool_t);
    void (*dbus_bus_add_match)(DBusConnection *, const char *, DBusError *);
    DBusMessage *(*dbus_message_new_method_call)(const char *, const char *, const char *,
                                                 const char *);
    dbus_bool_t (*dbus_message_append_args)(DBusMessage *, int, ...);
    DBusMessage *(*dbus_connection_send_with_reply_and_block)(DBusConnection *, DBusMessage *, int,
                                                              DBusError *);
    dbus_bool_t (*dbus_message_iter_init)(DBusMessage *, DBusMessageIter *);
    int (*dbus_message_iter_get_arg_type)(DBusMessageIter *);
    void (*dbus_message_iter_recurse)(DBusMessageIter *, DBusMessageIter *);
    void (*dbus_message_iter_get_basic)(DBusMessageIter *, void *);
    dbus_bool_t (*dbus_connection_read_write)(DBusConnection *, int);
    DBusMessage *(*dbus_connection_pop_message)(DBusConnection *);
    dbus_bool_t (*dbus_message_is_signal)(DBusMessage *, const char *, const char *);
    void (*dbus_message_unref)(DBusMessage *);
    void (*dbus_connection_close)(DBusConnection *);
    void (*dbus_connection_unref)(DBusConnection *);
} db;

// Finds libdbus (SDL has loaded it) and every function above; false when any is missing.
bool loaddbus()
{
    finder find("libdbus-1.so.3");
#define FIND(name) find(db.name, #name)
    FIND(dbus_error_init);
    FIND(dbus_error_free);
    FIND(dbus_bus_get_private);
    FIND(dbus_connection_set_exit_on_disconnect);
    FIND(dbus_bus_add_match);
    FIND(dbus_message_new_method_call);
    FIND(dbus_message_append_args);
    FIND(dbus_connection_send_with_reply_and_block);
    FIND(dbus_message_iter_init);
    FIND(dbus_message_iter_get_arg_type);
    FIND(dbus_message_iter_recurse);
    FIND(dbus_message_iter_get_basic);
    FIND(dbus_connection_read_write);
    FIND(dbus_connection_pop_message);
    FIND(dbus_message_is_signal);
    FIND(dbus_message_unref);
    FIND(dbus_connection_close);
    FIND(dbus_connection_unref);
#undef FIND
    return find.all;
}

enum asked { NO, YES, UNKNOWN };

// One of the accessibility bus's status properties, as its launcher answers
// for it on the session bus (starting it by D-Bus activation if need be):
// UNKNOWN when nothing answers, or not with a boolean.
asked property(DBusConnection *c, const char *name)
{
    DBusMessage *m = db.dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (!m)
        return UNKNOWN;
    const char *iface = "org.a11y.Status";
    db.dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                DBUS_TYPE_INVALID);
    DBusError e;
    db.dbus_error_init(&e);
    DBusMessage *r = db.dbus_connection_send_with_reply_and_block(c, m, 5000, &e);
    db.dbus_message_unref(m);
    db.dbus_error_free(&e);
    if (!r)
        return UNKNOWN;
    asked got = UNKNOWN;
    DBusMessageIter it, v;
    if (db.dbus_message_iter_init(r, &it) &&
        db.dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        db.dbus_message_iter_recurse(&it, &v);
        if (db.dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t on = FALSE;
            db.dbus_message_iter_get_basic(&v, &on);
            got = on ? YES : NO;
        }
    }
    db.dbus_message_unref(r);
    return got;
}

asked status(DBusConnection *c)
{
    const asked enabled = property(c, "IsEnabled");
    if (enabled == YES)
        return YES;
    const asked reader = property(c, "ScreenReaderEnabled");
    return reader == YES ? YES : enabled == UNKNOWN && reader == UNKNOWN ? UNKNOWN : NO;
}

// Waits on the session bus until assistive technology is asked for; true then,
// and when the status cannot be had (the bridge then tries, as it would
// anyway); false when the session bus goes away first.
bool askedfor()
{
    if (!loaddbus())
        return true;
    DBusError e;
    db.dbus_error_init(&e);
    DBusConnection *c = db.dbus_bus_get_private(DBUS_BUS_SESSION, &e);
    db.dbus_error_free(&e);
    if (!c)
        return true;
    db.dbus_connection_set_exit_on_disconnect(c, FALSE);
    // Listened for before the first read, so that no change falls between.
    db.dbus_error_init(&e);
    db.dbus_bus_add_match(c,
                          "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                          "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
                          &e);
    db.dbus_error_free(&e);
    asked now = status(c);
    bool open = true;
    while (now == NO && (open = db.dbus_connection_read_write(c, -1))) {
        bool changed = false;
        while (DBusMessage *m = db.dbus_connection_pop_message(c)) {
            changed = changed || db.dbus_message_is_signal(m, "org.freedesktop.DBus.Properties",
                                                           "PropertiesChanged");
            db.dbus_message_unref(m);
        }
        if (changed)
            now = status(c);
    }
    db.dbus_connection_close(c);
    db.dbus_connection_unref(c);
    return open;
}

// ---- what the other threads tell, under m

std::mutex &m = *new std::mutex;
std::vector<accesspart> wanted; // the parts as the core last told them
int wantedfocus = -1;
bool wantedactive;
std::vector<std::string> sayings; // sentences not yet said
bool bridged;                     // the GLib thread has brought the bridge up
int wake[2] = {-1, -1};           // the pipe that wakes the GLib thread: read, write ends

std::string appname, framename;
std::atomic<int> windowx{0}, windowy{0}, windowscale{1};

// ---- the ATK objects, GLib thread only

enum nodekind { APP, FRAME, PART, NOTE };

struct HsNode {
    AtkObject parent;
    int kind;
    int id; // a part's id
    int left, top, right, bottom;
};
struct HsNodeClass {
    AtkObjectClass parent;
};

struct HsFrame {
    HsNode parent;
};
struct HsFrameClass {
    HsNodeClass parent;
};
struct HsButton {
    HsNode parent;
};
struct HsButtonClass {
    HsNodeClass parent;
};

AtkObject *app, *frame, *note;
AtkObject *parts[MAXPARTS]; // null where there is none
int focus = -1;
bool active;

HsNode *node(AtkObject *o) { return reinterpret_cast<HsNode *>(o); }

// The children of the frame, in order: the parts by id, then the notification.
std::vector<AtkObject *> children()
{
    std::vector<AtkObject *> c;
    for (AtkObject *p : parts)
        if (p)
            c.push_back(p);
    c.push_back(note);
    return c;
}

gint nchildren(AtkObject *o)
{
    const int k = node(o)->kind;
    return k == APP ? 1 : k == FRAME ? static_cast<gint>(children().size()) : 0;
}

AtkObject *refchild(AtkObject *o, gint i)
{
    AtkObject *c = nullptr;
    if (node(o)->kind == APP && i == 0)
        c = frame;
    else if (node(o)->kind == FRAME) {
        const std::vector<AtkObject *> all = children();
        if (i >= 0 && static_cast<std::size_t>(i) < all.size())
            c = all[static_cast<std::size_t>(i)];
    }
    return c ? static_cast<AtkObject *>(gl.g_object_ref(c)) : nullptr;
}

gint indexinparent(AtkObject *o)
{
    if (node(o)->kind == APP)
        return -1;
    if (node(o)->kind == FRAME)
        return 0;
    const std::vector<AtkObject *> all = children();
    for (std::size_t i = 0; i < all.size(); i++)
        if (all[i] == o)
            return static_cast<gint>(i);
    return -1;
}

AtkStateSet *states(AtkObject *o)
{
    AtkStateSet *s = gl.atk_state_set_new();
    const HsNode *n = node(o);
    if (n->kind == APP)
        return s;
    for (AtkStateType t :
         {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE})
        gl.atk_state_set_add_state(s, t);
    if (n->kind == FRAME && active)
        gl.atk_state_set_add_state(s, ATK_STATE_ACTIVE);
    if (n->kind == PART && gl.atk_object_get_role(o) == ATK_ROLE_PUSH_BUTTON) {
        gl.atk_state_set_add_state(s, ATK_STATE_FOCUSABLE);
        if (n->id == focus)
            gl.atk_state_set_add_state(s, ATK_STATE_FOCUSED);
    }
    return s;
}

// Where a node is, in screen pixels: a part's rectangle at the window's scale
// from the drawing area's corner; the frame is the drawing area.
void extents(AtkComponent *c, gint *x, gint *y, gint *w, gint *h, AtkCoordType type)
{
    const HsNode *n = node(reinterpret_cast<AtkObject *>(c));
    const int s = windowscale;
    int l = 0, t = 0, r = PICW - 1, b = PICH - 1;
    if (n->kind == PART)
        l = n->left, t = n->top, r = n->right, b = n->bottom;
    else if (n->kind != FRAME)
        r = b = -1;
    *x = l * s + (type == ATK_XY_SCREEN ? windowx.load() : 0);
    *y = t * s + (type == ATK_XY_SCREEN ? windowy.load() : 0);
    *w = (r - l + 1) * s;
    *h = (b - t + 1) * s;
}

void componentinit(gpointer iface, gpointer)
{
    static_cast<AtkComponentIface *>(iface)->get_extents = extents;
}

// A button's one action: a press in its middle.
gint nactions(AtkAction *) { return 1; }
const gchar *actionname(AtkAction *, gint i) { return i == 0 ? "click" : nullptr; }
const gchar *actionshown(AtkAction *, gint i)
{
    return i == 0 ? translatecontext("action", "click") : nullptr;
}
const gchar *actiondescription(AtkAction *, gint i)
{
    return i == 0 ? _("Presses it, as a click in its middle does") : nullptr;
}
gboolean doaction(AtkAction *a, gint i)
{
    return i == 0 && accesspress(node(reinterpret_cast<AtkObject *>(a))->id);
}

void actioninit(gpointer iface, gpointer)
{
    AtkActionIface *i = static_cast<AtkActionIface *>(iface);
    i->get_n_actions = nactions;
    i->get_name = actionname;
    i->get_localized_name = actionshown;
    i->get_description = actiondescription;
    i->do_action = doaction;
}

void windowinit(gpointer, gpointer) {}

void nodeclassinit(gpointer k, gpointer)
{
    AtkObjectClass *a = static_cast<AtkObjectClass *>(k);
    a->get_n_children = nchildren;
    a->ref_child = refchild;
    a->get_index_in_parent = indexinparent;
    a->ref_state_set = states;
}

// The three types: a node (any object here, with a place on the screen), the
// frame (a node that is a window) and a button (a node with an action).
GType nodetype, frametype, buttontype;

void registertypes()
{
    const GTypeInfo nodeinfo = {
        sizeof(HsNodeClass), nullptr, nullptr, nodeclassinit, nullptr, nullptr,
        sizeof(HsNode),      0,       nullptr, nullptr};
    const GTypeInfo frameinfo = {sizeof(HsFrameClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 sizeof(HsFrame),      0,       nullptr, nullptr};
    const GTypeInfo buttoninfo = {
        sizeof(HsButtonClass), nullptr, nullptr, nullptr, nullptr, nullptr,
        sizeof(HsButton),      0,       nullptr, nullptr};
    const GInterfaceInfo component = {componentinit, nullptr, nullptr};
    const GInterfaceInfo window = {windowinit, nullptr, nullptr};
    const GInterfaceInfo action = {actioninit, nullptr, nullptr};
    nodetype = gl.g_type_register_static(gl.atk_object_get_type(), "HopSwapNode", &nodeinfo,
                                         GTypeFlags(0));
    gl.g_type_add_interface_static(nodetype, gl.atk_component_get_type(), &component);
    frametype = gl.g_type_register_static(nodetype, "HopSwapFrame", &frameinfo, GTypeFlags(0));
    gl.g_type_add_interface_static(frametype, gl.atk_window_get_type(), &window);
    buttontype = gl.g_type_register_static(nodetype, "HopSwapButton", &buttoninfo, GTypeFlags(0));
    gl.g_type_add_interface_static(buttontype, gl.atk_action_get_type(), &action);
}

AtkObject *make(GType type, int kind, AtkRole role, const std::string &name, AtkObject *parent)
{
    AtkObject *o = static_cast<AtkObject *>(gl.g_object_new(type, nullptr));
    node(o)->kind = kind;
    gl.atk_object_initialize(o, nullptr);
    gl.atk_object_set_role(o, role);
    gl.atk_object_set_name(o, name.c_str());
    if (parent)
        gl.atk_object_set_parent(o, parent);
    return o;
}

AtkObject *root() { return app; }
const gchar *toolkitname() { return "hopswap"; }
const gchar *toolkitversion() { return "1"; }

// Brings the ATK objects up to what the other threads told, and tells the
// bridge (its signals) what changed.
gboolean sync(gpointer)
{
    std::vector<accesspart> want;
    std::vector<std::string> say;
    int wantfocus;
    bool wantactive;
    {
        std::lock_guard<std::mutex> hold(m);
        want = wanted;
        say.swap(sayings);
        wantfocus = wantedfocus;
        wantactive = wantedactive;
    }
    bool present[MAXPARTS] = {};
    for (const accesspart &p : want) {
        present[p.id] = true;
        AtkObject *&o = parts[p.id];
        const AtkRole role = p.pressable ? ATK_ROLE_PUSH_BUTTON : ATK_ROLE_LABEL;
        if (o && gl.atk_object_get_role(o) != role) { // a text became a button, or back
            gl.g_signal_emit_by_name(frame, "children-changed::remove", indexinparent(o), o);
            gl.g_object_unref(o);
            o = nullptr;
        }
        const bool added = o == nullptr;
        if (added) {
            o = make(p.pressable ? buttontype : nodetype, PART, role, p.words, frame);
            node(o)->id = p.id;
        } else if (p.words != gl.atk_object_get_name(o)) {
            gl.atk_object_set_name(o, p.words.c_str());
        }
        HsNode *n = node(o);
        n->left = p.left, n->top = p.top, n->right = p.right, n->bottom = p.bottom;
        if (added)
            gl.g_signal_emit_by_name(frame, "children-changed::add", indexinparent(o), o);
    }
    for (int id = 0; id < MAXPARTS; id++)
        if (parts[id] && !present[id]) {
            AtkObject *o = parts[id];
            const gint at = indexinparent(o);
            parts[id] = nullptr;
            gl.g_signal_emit_by_name(frame, "children-changed::remove", at, o);
            gl.g_object_unref(o);
        }
    if (wantactive != active) {
        active = wantactive;
        gl.atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, active);
        gl.g_signal_emit_by_name(frame, active ? "activate" : "deactivate");
        if (active && focus >= 0 && parts[focus]) // a reader takes the focus from here
            gl.atk_object_notify_state_change(parts[focus], ATK_STATE_FOCUSED, TRUE);
    }
    if (wantfocus != focus) {
        const int was = focus;
        focus = wantfocus;
        if (was >= 0 && parts[was])
            gl.atk_object_notify_state_change(parts[was], ATK_STATE_FOCUSED, FALSE);
        if (focus >= 0 && parts[focus])
            gl.atk_object_notify_state_change(parts[focus], ATK_STATE_FOCUSED, TRUE);
    }
    // Each sentence twice over: a notification that shows (what readers without
    // announcements hear: Orca reads a notification as it shows), and the
    // frame's announcement, for the readers that have them.
    for (const std::string &s : say) {
        gl.atk_object_set_name(note, s.c_str());
        gl.atk_object_notify_state_change(note, ATK_STATE_SHOWING, FALSE);
        gl.atk_object_notify_state_change(note, ATK_STATE_SHOWING, TRUE);
        gl.g_signal_emit_by_name(frame, "announcement", s.c_str());
    }
    return G_SOURCE_REMOVE;
}

// The GLib thread, woken: everything the pipe holds read, then a sync.
gboolean woken(gint fd, GIOCondition, gpointer)
{
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    return sync(nullptr), G_SOURCE_CONTINUE;
}

// Wakes the GLib thread to sync, once the bridge is up. (A full pipe has woken it already.)
void poke()
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (!bridged)
            return;
    }
    const char b = 1;
    if (write(wake[1], &b, 1) < 0) {
    }
}

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}
GLogWriterOutput quietly(GLogLevelFlags, const GLogField *, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

// The GLib thread: the objects made, the bridge brought up (it finds the
// accessibility bus, or gives up at once when there is none), then the loop.
void bridge(bool ask)
{
    if (ask && !askedfor())
        return; // the session bus went away: nobody will ask now
    // GLib's and the bridge's warnings (no bus, a reader gone) are not the
    // game's to print: its stderr says only what the game says.
    if (!loadlibraries())
        return; // no atk-bridge here: nobody can be told anything
    gl.g_log_set_default_handler(quiet, nullptr);
    gl.g_log_set_writer_func(quietly, nullptr, nullptr);
    AtkUtilClass *util = static_cast<AtkUtilClass *>(gl.g_type_class_ref(gl.atk_util_get_type()));
    util->get_root = root;
    util->get_toolkit_name = toolkitname;
    util->get_toolkit_version = toolkitversion;
    registertypes();
    app = make(nodetype, APP, ATK_ROLE_APPLICATION, appname, nullptr);
    frame = make(frametype, FRAME, ATK_ROLE_FRAME, framename, app);
    note = make(nodetype, NOTE, ATK_ROLE_NOTIFICATION, "", frame);
    if (gl.atk_bridge_adaptor_init(nullptr, nullptr) != 0 ||
        pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no accessibility bus: nothing more to do, ever
    gl.g_unix_fd_add(wake[0], G_IO_IN, woken, nullptr);
    {
        std::lock_guard<std::mutex> hold(m);
        bridged = true;
    }
    sync(nullptr);
    gl.g_main_loop_run(gl.g_main_loop_new(nullptr, FALSE));
}

} // namespace

void atkstart(const std::string &program, const std::string &caption, void *display)
{
    const char *off = std::getenv("NO_AT_BRIDGE");
    if (off && std::strcmp(off, "1") == 0)
        return;
    auto set = [](const char *name) {
        const char *v = std::getenv(name);
        return v && *v;
    };
    // A session bus says whether assistive technology is wanted; an
    // accessibility bus named otherwise (its address given, or on the display)
    // was set up for it.
    bool session = set("DBUS_SESSION_BUS_ADDRESS");
    if (!session && set("XDG_RUNTIME_DIR"))
        session = access((std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus").c_str(), F_OK) == 0;
    const bool ask = session && !set("AT_SPI_BUS_ADDRESS");
    bool maybe = session || set("AT_SPI_BUS_ADDRESS");
    if (!maybe && display) {
        Display *d = static_cast<Display *>(display);
        const Atom bus = XInternAtom(d, "AT_SPI_BUS", True);
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char *data = nullptr;
        if (bus != None &&
            XGetWindowProperty(d, DefaultRootWindow(d), bus, 0, 0, False, AnyPropertyType, &type,
                               &format, &n, &after, &data) == Success)
            maybe = type != None;
        if (data)
            XFree(data);
    }
    if (!maybe)
        return;
    appname = program;
    framename = caption;
    std::thread(bridge, ask).detach();
}

void atkwindow(int x, int y, int scale)
{
    windowx = x;
    windowy = y;
    windowscale = scale;
}

void atkactive(bool now)
{
    {
        std::lock_guard<std::mutex> hold(m);
        wantedactive = now;
    }
    poke();
}

void atkparts(const std::vector<accesspart> &p, int f)
{
    {
        std::lock_guard<std::mutex> hold(m);
        wanted = p;
        wantedfocus = f;
    }
    poke();
}

void atkannounce(const std::string &text)
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (!bridged)
            return; // nobody to hear it
        sayings.push_back(text);
    }
    poke();
}

// atk.cpp: the desktop window told to screen readers over AT-SPI2 (atk.h).
// A program with no toolkit gives ATK its own objects: an application (the
// root, through AtkUtil's get_root), its frame (an AtkWindow, whose activate
// signal tells a reader the window is the active one), the described parts as
// its children, and a notification last. ATK and its bridge run on one GLib
// thread, which owns the default main context; the other threads only change
// what this file keeps under its lock and ask that thread to bring ATK up to
// date (g_main_context_invoke).
#include "atk.h"

#include "backend.h"
#include "picture.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// ---- what the other threads tell, under m

std::mutex &m = *new std::mutex;
std::vector<accesspart> wanted; // the parts as the core last told them
int wantedfocus = -1;
bool wantedactive;
std::vector<std::string> sayings; // sentences not yet said
bool bridged;                     // the GLib thread has brought the bridge up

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
    return c ? static_cast<AtkObject *>(g_object_ref(c)) : nullptr;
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
    AtkStateSet *s = atk_state_set_new();
    const HsNode *n = node(o);
    if (n->kind == APP)
        return s;
    for (AtkStateType t :
         {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE})
        atk_state_set_add_state(s, t);
    if (n->kind == FRAME && active)
        atk_state_set_add_state(s, ATK_STATE_ACTIVE);
    if (n->kind == PART && atk_object_get_role(o) == ATK_ROLE_PUSH_BUTTON) {
        atk_state_set_add_state(s, ATK_STATE_FOCUSABLE);
        if (n->id == focus)
            atk_state_set_add_state(s, ATK_STATE_FOCUSED);
    }
    return s;
}

// Where a node is, in screen pixels: a part's rectangle at the window's scale
// from the drawing area's corner; the frame is the drawing area.
void extents(AtkComponent *c, gint *x, gint *y, gint *w, gint *h, AtkCoordType type)
{
    const HsNode *n = node(ATK_OBJECT(c));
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

void componentinit(AtkComponentIface *i) { i->get_extents = extents; }

// A button's one action: a press in its middle.
gint nactions(AtkAction *) { return 1; }
const gchar *actionname(AtkAction *, gint i) { return i == 0 ? "click" : nullptr; }
const gchar *actiondescription(AtkAction *, gint i)
{
    return i == 0 ? "Presses it, as a click in its middle does" : nullptr;
}
gboolean doaction(AtkAction *a, gint i) { return i == 0 && accesspress(node(ATK_OBJECT(a))->id); }

void actioninit(AtkActionIface *i)
{
    i->get_n_actions = nactions;
    i->get_name = actionname;
    i->get_description = actiondescription;
    i->do_action = doaction;
}

void windowinit(AtkWindowIface *) {}

G_DEFINE_TYPE_WITH_CODE(HsNode, hs_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, componentinit))
G_DEFINE_TYPE_WITH_CODE(HsFrame, hs_frame, hs_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, windowinit))
G_DEFINE_TYPE_WITH_CODE(HsButton, hs_button, hs_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, actioninit))

void hs_node_init(HsNode *) {}
void hs_node_class_init(HsNodeClass *k)
{
    AtkObjectClass *a = ATK_OBJECT_CLASS(k);
    a->get_n_children = nchildren;
    a->ref_child = refchild;
    a->get_index_in_parent = indexinparent;
    a->ref_state_set = states;
}
void hs_frame_init(HsFrame *) {}
void hs_frame_class_init(HsFrameClass *) {}
void hs_button_init(HsButton *) {}
void hs_button_class_init(HsButtonClass *) {}

AtkObject *make(GType type, int kind, AtkRole role, const std::string &name, AtkObject *parent)
{
    AtkObject *o = ATK_OBJECT(g_object_new(type, nullptr));
    node(o)->kind = kind;
    atk_object_initialize(o, nullptr);
    atk_object_set_role(o, role);
    atk_object_set_name(o, name.c_str());
    if (parent)
        atk_object_set_parent(o, parent);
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
        if (o && atk_object_get_role(o) != role) { // a text became a button, or back
            g_signal_emit_by_name(frame, "children-changed::remove", indexinparent(o), o);
            g_object_unref(o);
            o = nullptr;
        }
        const bool added = o == nullptr;
        if (added) {
            o = make(p.pressable ? hs_button_get_type() : hs_node_get_type(), PART, role, p.words,
                     frame);
            node(o)->id = p.id;
        } else if (p.words != atk_object_get_name(o)) {
            atk_object_set_name(o, p.words.c_str());
        }
        HsNode *n = node(o);
        n->left = p.left, n->top = p.top, n->right = p.right, n->bottom = p.bottom;
        if (added)
            g_signal_emit_by_name(frame, "children-changed::add", indexinparent(o), o);
    }
    for (int id = 0; id < MAXPARTS; id++)
        if (parts[id] && !present[id]) {
            AtkObject *o = parts[id];
            const gint at = indexinparent(o);
            parts[id] = nullptr;
            g_signal_emit_by_name(frame, "children-changed::remove", at, o);
            g_object_unref(o);
        }
    if (wantactive != active) {
        active = wantactive;
        atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, active);
        g_signal_emit_by_name(frame, active ? "activate" : "deactivate");
        if (active && focus >= 0 && parts[focus]) // a reader takes the focus from here
            atk_object_notify_state_change(parts[focus], ATK_STATE_FOCUSED, TRUE);
    }
    if (wantfocus != focus) {
        const int was = focus;
        focus = wantfocus;
        if (was >= 0 && parts[was])
            atk_object_notify_state_change(parts[was], ATK_STATE_FOCUSED, FALSE);
        if (focus >= 0 && parts[focus])
            atk_object_notify_state_change(parts[focus], ATK_STATE_FOCUSED, TRUE);
    }
    // Each sentence twice over: a notification that shows (what readers without
    // announcements hear: Orca reads a notification as it shows), and the
    // frame's announcement, for the readers that have them.
    for (const std::string &s : say) {
        atk_object_set_name(note, s.c_str());
        atk_object_notify_state_change(note, ATK_STATE_SHOWING, FALSE);
        atk_object_notify_state_change(note, ATK_STATE_SHOWING, TRUE);
        g_signal_emit_by_name(frame, "announcement", s.c_str());
    }
    return G_SOURCE_REMOVE;
}

// Asks the GLib thread to sync, once the bridge is up.
void poke()
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (!bridged)
            return;
    }
    g_main_context_invoke(nullptr, sync, nullptr);
}

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}
GLogWriterOutput quietly(GLogLevelFlags, const GLogField *, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

// The GLib thread: the objects made, the bridge brought up (it finds the
// accessibility bus, or gives up at once when there is none), then the loop.
void bridge()
{
    // GLib's and the bridge's warnings (no bus, a reader gone) are not the
    // game's to print: its stderr says only what the game says.
    g_log_set_default_handler(quiet, nullptr);
    g_log_set_writer_func(quietly, nullptr, nullptr);
    AtkUtilClass *util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = root;
    util->get_toolkit_name = toolkitname;
    util->get_toolkit_version = toolkitversion;
    app = make(hs_node_get_type(), APP, ATK_ROLE_APPLICATION, appname, nullptr);
    frame = make(hs_frame_get_type(), FRAME, ATK_ROLE_FRAME, framename, app);
    note = make(hs_node_get_type(), NOTE, ATK_ROLE_NOTIFICATION, "", frame);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0)
        return; // no accessibility bus: nothing more to do, ever
    {
        std::lock_guard<std::mutex> hold(m);
        bridged = true;
    }
    sync(nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}

} // namespace

void atkstart(const std::string &program, const std::string &caption)
{
    const char *off = std::getenv("NO_AT_BRIDGE");
    if (off && std::strcmp(off, "1") == 0)
        return;
    appname = program;
    framename = caption;
    std::thread(bridge).detach();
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

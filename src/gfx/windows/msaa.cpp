// msaa.cpp: the Windows window told to screen readers (msaa.h): an IAccessible
// for the client area, whose simple children, by child id 1, 2, ... in the
// order of their parts' ids, are the described parts; WinEvents for each
// change; UI Automation's notification for each sentence where Windows has it
// (Windows 10 1709 and later; found by GetProcAddress, as are the functions of
// the libraries loaded only once a reader has asked for the object).
#include "msaa.h"

#include "backend.h"
#include "words.h"

#include <oleacc.h>

#include <mutex>

namespace {

// ---- what the game thread tells, under m

std::mutex &m = *new std::mutex;
// The part at index i answers to child id i + 1. msaaparts replaces the whole list, so a child id
// a reader kept may name another part after the next change.
std::vector<accesspart> now; // the parts, by id
int nowfocus = -1;
// Sentences wait here until msaaevents swaps the list out, so each is taken once, in the order
// told.
std::vector<std::string> sayings;

// ---- window thread only

HWND win;
// Client pixels per picture pixel: accLocation and accHitTest multiply the parts' bounds by it.
int scale = 1;
bool focused;                  // the window has the keyboard focus
// Kept apart from now so that msaaevents can compare the two and raise events for the differences
// alone.
std::vector<accesspart> shown; // the parts as the last events told them
int shownfocus = -1;

// The functions of the libraries loaded on a reader's first request.
using lresultfromobject = LRESULT(WINAPI *)(REFIID, WPARAM, LPUNKNOWN);
using createstdaccessibleobject = HRESULT(WINAPI *)(HWND, LONG, REFIID, void **);
using coinitializeex = HRESULT(WINAPI *)(void *, DWORD);
using sysallocstring = BSTR(WINAPI *)(const OLECHAR *);
using sysfreestring = void(WINAPI *)(BSTR);
// UI Automation's, its provider (an IRawElementProviderSimple, held here as
// the IUnknown it is: this file only hands it on and releases it; mingw-w64's
// UI Automation headers do not compile as C++), and UiaRaiseNotificationEvent,
// which they lack: kind 2 is an action completed, processing 0 says each one.
using hostprovider = HRESULT(WINAPI *)(HWND, IUnknown **);
using raisenotification = HRESULT(WINAPI *)(IUnknown *, int, int, BSTR, BSTR);
// Null until load has found them, and after it where the system lacks the library or the function.
lresultfromobject lresult;
createstdaccessibleobject stdobject;
sysallocstring allocstring;
sysfreestring freestring;
hostprovider uiahost;
raisenotification uianotify;
bool loaded;

// The library is never freed, so the function pointer stays good for the life of the process. A
// missing library and a missing function both give null.
template <class F> F from(const wchar_t *dll, const char *name)
{
    HMODULE h = LoadLibraryW(dll);
    return h ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(h, name))) : nullptr;
}

bool load()
{
    if (loaded)
        return lresult != nullptr;
    // Set before the lookups, so the libraries are tried once, whatever comes of it.
    loaded = true;
    // COM delivers calls from other processes to a single-threaded apartment through its thread's
    // messages. The client's methods thus run on the window thread, where win, scale and focused
    // may be read without a lock.
    if (auto init = from<coinitializeex>(L"ole32.dll", "CoInitializeEx"))
        init(nullptr, COINIT_APARTMENTTHREADED);
    lresult = from<lresultfromobject>(L"oleacc.dll", "LresultFromObject");
    stdobject = from<createstdaccessibleobject>(L"oleacc.dll", "CreateStdAccessibleObject");
    allocstring = from<sysallocstring>(L"oleaut32.dll", "SysAllocString");
    freestring = from<sysfreestring>(L"oleaut32.dll", "SysFreeString");
    uianotify = from<raisenotification>(L"uiautomationcore.dll", "UiaRaiseNotificationEvent");
    if (uianotify)
        uiahost = from<hostprovider>(L"uiautomationcore.dll", "UiaHostProviderFromHwnd");
    return lresult != nullptr && allocstring != nullptr;
}

std::wstring widen(const std::string &s)
{
    // With length -1 the count includes the closing null: "Hop" gives n = 4, and the resize below
    // cuts w to 3. If the conversion fails, w starts as one null and ends empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(w.size() - 1);
    return w;
}

// The caller owns the string: a reader frees what the get_ methods hand out, and msaaevents frees
// its own.
BSTR bstr(const std::string &s) { return allocstring ? allocstring(widen(s).c_str()) : nullptr; }

// The part of child id c (1, 2, ...), copied, or false.
bool child(const VARIANT &v, accesspart &p, int *focus = nullptr)
{
    // Takes m, which one thread may not lock twice, so a caller must not hold it already. The part
    // is copied out, so it can be used once the lock is gone, and the focus comes from the same
    // moment as the part.
    std::lock_guard<std::mutex> hold(m);
    if (focus)
        *focus = nowfocus;
    // With 3 parts, ids 1 to 3 pass; 0 (CHILDID_SELF) and 4 do not. Testing for less than 1 first
    // keeps a negative id from turning into a huge unsigned one.
    if (v.vt != VT_I4 || v.lVal < 1 || static_cast<std::size_t>(v.lVal) > now.size())
        return false;
    p = now[static_cast<std::size_t>(v.lVal) - 1];
    return true;
}

bool self(const VARIANT &v) { return v.vt == VT_I4 && v.lVal == CHILDID_SELF; }

void setchild(VARIANT *v, long id)
{
    // Roles and states travel as VT_I4 too, so get_accRole and get_accState also use this.
    v->vt = VT_I4;
    v->lVal = id;
}

// The client area's accessible object: one, for the life of the process.
struct client final : IAccessible {
    // IUnknown: it is never freed, so counting is for form.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) ||
            riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant and never 0, as theclient is a static object that no Release may
    // delete.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IDispatch: readers call IAccessible's methods, not by name.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                     EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }
    // IAccessible.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **out) override
    {
        *out = nullptr;
        // The parent is the system's own standard object for the window, which also covers the
        // frame and title bar around the client area.
        return stdobject ? stdobject(win, OBJID_WINDOW, __uuidof(IDispatch),
                                     reinterpret_cast<void **>(out))
                         : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long *n) override
    {
        std::lock_guard<std::mutex> hold(m);
        *n = static_cast<long>(now.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch **out) override
    {
        *out = nullptr;
        return S_FALSE; // simple elements, named by their child ids
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT v, BSTR *out) override
    {
        *out = nullptr;
        accesspart p;
        if (self(v)) {
            // The client area takes the window's title as its name, cut to 255 characters and the
            // closing null.
            wchar_t title[256] = L"";
            GetWindowTextW(win, title, 256);
            *out = allocstring ? allocstring(title) : nullptr;
            return S_OK;
        }
        if (!child(v, p))
            return E_INVALIDARG;
        *out = bstr(p.words);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR *out) override
    {
        *out = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR *out) override
    {
        *out = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT v, VARIANT *out) override
    {
        accesspart p;
        if (self(v)) {
            setchild(out, ROLE_SYSTEM_CLIENT);
            return S_OK;
        }
        if (!child(v, p))
            return E_INVALIDARG;
        setchild(out, p.pressable ? ROLE_SYSTEM_PUSHBUTTON : ROLE_SYSTEM_STATICTEXT);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT v, VARIANT *out) override
    {
        accesspart p;
        int focus;
        if (self(v)) {
            setchild(out, STATE_SYSTEM_FOCUSABLE | (focused ? STATE_SYSTEM_FOCUSED : 0));
            return S_OK;
        }
        if (!child(v, p, &focus))
            return E_INVALIDARG;
        // A part that cannot be pressed is read-only text and never has the focus. A pressable one
        // has it only while the window does too; the focus is compared with the part's own id, not
        // its child id.
        long s = STATE_SYSTEM_READONLY;
        if (p.pressable)
            s = STATE_SYSTEM_FOCUSABLE | (focused && p.id == focus ? STATE_SYSTEM_FOCUSED : 0);
        setchild(out, s);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR *out) override
    {
        *out = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT, long *topic) override
    {
        *file = nullptr;
        *topic = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR *out) override
    {
        *out = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *out) override
    {
        std::lock_guard<std::mutex> hold(m);
        // Stays empty when the window lacks the keyboard focus, which with S_FALSE says that
        // nothing here has it.
        out->vt = VT_EMPTY;
        if (!focused)
            return S_FALSE;
        // The client area itself is the answer unless a part has the focused id. With part ids 4,
        // 7, 9 and nowfocus 7, the answer is child 2.
        setchild(out, CHILDID_SELF);
        for (std::size_t i = 0; i < now.size(); i++)
            if (now[i].id == nowfocus)
                setchild(out, static_cast<long>(i + 1));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *out) override
    {
        out->vt = VT_EMPTY;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT v, BSTR *out) override
    {
        *out = nullptr;
        accesspart p;
        // The client area has no action of its own: child refuses CHILDID_SELF.
        if (!child(v, p) || !p.pressable)
            return DISP_E_MEMBERNOTFOUND;
        *out = bstr(translatecontext("action", "Press"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE accLocation(long *x, long *y, long *w, long *h, VARIANT v) override
    {
        accesspart p;
        RECT r;
        GetClientRect(win, &r);
        if (!self(v)) {
            if (!child(v, p))
                return E_INVALIDARG;
            // right and bottom are the last pixels inside the part, hence the + 1. At scale 2,
            // left 10 and right 19 give 20 to 40, a width of 20.
            r = {p.left * scale, p.top * scale, (p.right + 1) * scale, (p.bottom + 1) * scale};
        }
        // MSAA wants screen coordinates; the size needs no conversion, so only the corner is
        // moved.
        POINT corner{r.left, r.top};
        ClientToScreen(win, &corner);
        *x = corner.x;
        *y = corner.y;
        *w = r.right - r.left;
        *h = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT *out) override
    {
        out->vt = VT_EMPTY;
        long n;
        // Locks m and lets it go again, so this method must not hold it here.
        get_accChildCount(&n);
        // A start that is not a VT_I4 becomes -1, which fits no branch below, and the answer is
        // S_FALSE.
        const long at = start.vt == VT_I4 ? start.lVal : -1;
        long to = 0;
        if (at == CHILDID_SELF && (dir == NAVDIR_FIRSTCHILD || dir == NAVDIR_LASTCHILD))
            to = dir == NAVDIR_FIRSTCHILD ? 1 : n;
        else if (at > 0 && (dir == NAVDIR_NEXT || dir == NAVDIR_RIGHT))
            to = at + 1;
        else if (at > 0 && (dir == NAVDIR_PREVIOUS || dir == NAVDIR_LEFT))
            to = at - 1;
        // Moves do not wrap: with 3 parts, next from 3 gives 4 and previous from 1 gives 0, both
        // refused. With no parts, first gives 1 and last gives 0, refused as well.
        if (to < 1 || to > n)
            return S_FALSE;
        setchild(out, to);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT *out) override
    {
        POINT pt{x, y};
        ScreenToClient(win, &pt);
        RECT r;
        GetClientRect(win, &r);
        out->vt = VT_EMPTY;
        if (!PtInRect(&r, pt))
            return S_FALSE;
        // Inside the window but on no part, the client area itself is hit.
        setchild(out, CHILDID_SELF);
        std::lock_guard<std::mutex> hold(m);
        // There is no early exit, so where parts overlap the one with the highest child id wins.
        // The bounds match accLocation's: left 10 and right 19 at scale 2 take client pixels 20 to
        // 39.
        for (std::size_t i = 0; i < now.size(); i++) {
            const accesspart &p = now[i];
            if (pt.x >= p.left * scale && pt.x < (p.right + 1) * scale && pt.y >= p.top * scale &&
                pt.y < (p.bottom + 1) * scale)
                setchild(out, static_cast<long>(i + 1));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT v) override
    {
        accesspart p;
        if (!child(v, p) || !p.pressable)
            return DISP_E_MEMBERNOTFOUND;
        // child has released m by now, so accesspress runs without it. It is given the part's id,
        // not the child id.
        return accesspress(p.id) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }
};

client theclient;

} // namespace

LRESULT msaaobject(HWND w, WPARAM wp, LPARAM lp)
{
    // OBJID_CLIENT is a negative 32-bit number, and lParam may hold it without its sign extended
    // in a 64-bit process, so the low 32 bits are compared. Requests for other objects stop here
    // and load nothing; the 0 sends windowproc on to DefWindowProcW.
    if (static_cast<LONG>(lp) != OBJID_CLIENT || !load())
        return 0;
    win = w;
    // The result stands for the object in the reader's process, and must go back unchanged as the
    // answer to the message.
    return lresult(__uuidof(IAccessible), wp, static_cast<IAccessible *>(&theclient));
}

void msaawindow(HWND w, int s)
{
    // Until win is set, msaaparts and msaaannounce store what they are told but post nothing.
    win = w;
    scale = s;
}

void msaaparts(const std::vector<accesspart> &parts, int focus)
{
    {
        // Parts and focus change under one lock, so no reader sees the new list with the old
        // focus.
        std::lock_guard<std::mutex> hold(m);
        now = parts;
        nowfocus = focus;
    }
    // Posted, not sent, so the game thread never waits for a reader. When several posts pile up,
    // the first msaaevents tells the latest state and the later ones find nothing new.
    if (win)
        PostMessageW(win, MSAAEVENTS, 0, 0);
}

void msaaannounce(const std::string &text)
{
    {
        std::lock_guard<std::mutex> hold(m);
        sayings.push_back(text);
    }
    if (win)
        PostMessageW(win, MSAAEVENTS, 0, 0);
}

void msaaevents()
{
    std::vector<accesspart> parts;
    std::vector<std::string> say;
    int focus;
    {
        // Everything is copied out and m released before any event is raised, since a reader may
        // answer an event by calling the client's methods, which lock m.
        std::lock_guard<std::mutex> hold(m);
        parts = now;
        focus = nowfocus;
        say.swap(sayings);
    }
    // The sizes are compared first, so the loop never reads past the end of shown.
    bool same = parts.size() == shown.size();
    for (std::size_t i = 0; same && i < parts.size(); i++)
        same = parts[i].id == shown[i].id && parts[i].pressable == shown[i].pressable;
    if (!same)
        NotifyWinEvent(EVENT_OBJECT_REORDER, win, OBJID_CLIENT, CHILDID_SELF);
    // After a reorder the child ids may mean other parts, so each one's name is told anew: going
    // from 3 parts to 4 raises one reorder and 4 name changes. If only the second part's words
    // differ, child 2 alone is told. shown[i] is read only when the lists match in size.
    for (std::size_t i = 0; i < parts.size(); i++)
        if (!same || parts[i].words != shown[i].words)
            NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, win, OBJID_CLIENT, static_cast<LONG>(i + 1));
    // Without the keyboard focus nothing is raised, but shownfocus is still updated below, and
    // msaafocus tells it when the window gets the focus back.
    if (focus != shownfocus && focused)
        for (std::size_t i = 0; i < parts.size(); i++)
            if (parts[i].id == focus)
                NotifyWinEvent(EVENT_OBJECT_FOCUS, win, OBJID_CLIENT, static_cast<LONG>(i + 1));
    shown = parts;
    shownfocus = focus;
    // Only where a reader has asked for the object (and so loaded UI Automation).
    if (uianotify && uiahost)
        for (const std::string &s : say) {
            // Fetched afresh for each sentence and released after it. A sentence for which there
            // is none is dropped, as it has already left sayings.
            IUnknown *provider = nullptr;
            if (FAILED(uiahost(win, &provider)) || !provider)
                continue;
            BSTR text = bstr(s), id = bstr("hopswap");
            uianotify(provider, 2, 0, text, id);
            if (freestring) {
                freestring(text);
                freestring(id);
            }
            provider->Release();
        }
}

void msaafocus(bool has)
{
    focused = has;
    if (!focused)
        return;
    // Looked up in shown, not now: it belongs to this thread, so no lock is needed, and the child
    // id agrees with the last events raised. If the parts have changed since, the msaaevents still
    // to come tells the rest.
    LONG at = CHILDID_SELF; // the focused part's child id, when one is
    for (std::size_t i = 0; i < shown.size(); i++)
        if (shown[i].id == shownfocus)
            at = static_cast<LONG>(i + 1);
    NotifyWinEvent(EVENT_OBJECT_FOCUS, win, OBJID_CLIENT, at);
}

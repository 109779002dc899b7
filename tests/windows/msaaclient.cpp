// msaaclient.cpp: a small MSAA client, as a Windows screen reader is one, for
// the tests of the Windows build under Wine (e2e/windows_test.cpp). It finds the
// game's window by its class, asks it for its client area's IAccessible, and:
//   msaaclient read            prints the client area and each child, a line each:
//                              "child N: ROLE | NAME | X,Y WxH | DEFAULT ACTION"
//   msaaclient watch SECONDS   prints "watching", then a line for each focus and
//                              name change the window raises, as it comes:
//                              "focus N: NAME" or "name N: NAME"
//   msaaclient press N         does child N's default action
// Everything goes to standard output, flushed a line at a time; status 1 and a
// line on stderr when the window or its object cannot be had.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

std::string narrow(BSTR s)
{
    if (!s)
        return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s, -1, &out[0], n, nullptr, nullptr);
    out.resize(out.size() - 1);
    SysFreeString(s);
    return out;
}

VARIANT childvar(long id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::string name(IAccessible *a, long id)
{
    BSTR s = nullptr;
    a->get_accName(childvar(id), &s);
    return narrow(s);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "msaaclient: %s\n", what);
    std::exit(1);
}

HWND window()
{
    for (int i = 0; i < 100; i++) {
        if (HWND w = FindWindowW(L"HopSwapWindow", nullptr))
            return w;
        Sleep(100);
    }
    fail("no window of class HopSwapWindow");
}

IAccessible *object(HWND w)
{
    IAccessible *a = nullptr;
    if (FAILED(AccessibleObjectFromWindow(w, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void **>(&a))) ||
        !a)
        fail("the window gives no IAccessible for its client area");
    return a;
}

void read(IAccessible *a)
{
    long n = 0;
    a->get_accChildCount(&n);
    std::printf("client: %s | %ld children\n", name(a, CHILDID_SELF).c_str(), n);
    for (long i = 1; i <= n; i++) {
        VARIANT role;
        VariantInit(&role);
        a->get_accRole(childvar(i), &role);
        wchar_t rolename[64] = L"?";
        GetRoleTextW(role.vt == VT_I4 ? static_cast<DWORD>(role.lVal) : 0, rolename, 64);
        long x = 0, y = 0, cx = 0, cy = 0;
        a->accLocation(&x, &y, &cx, &cy, childvar(i));
        BSTR action = nullptr;
        a->get_accDefaultAction(childvar(i), &action);
        char where[64];
        std::snprintf(where, sizeof where, "%ld,%ld %ldx%ld", x, y, cx, cy);
        BSTR r = SysAllocString(rolename);
        std::printf("child %ld: %s | %s | %s | %s\n", i, narrow(r).c_str(), name(a, i).c_str(),
                    where, narrow(action).c_str());
    }
    std::fflush(stdout);
}

HWND watched;

void CALLBACK event(HWINEVENTHOOK, DWORD e, HWND w, LONG obj, LONG child, DWORD, DWORD)
{
    if (w != watched || obj != OBJID_CLIENT)
        return;
    IAccessible *a = nullptr;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(AccessibleObjectFromEvent(w, obj, child, &a, &v)) || !a)
        return;
    BSTR s = nullptr;
    a->get_accName(v, &s);
    std::printf("%s %ld: %s\n", e == EVENT_OBJECT_FOCUS ? "focus" : "name",
                static_cast<long>(child), narrow(s).c_str());
    std::fflush(stdout);
    a->Release();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        fail("usage: msaaclient read | watch SECONDS | press N");
    _setmode(_fileno(stdout), _O_BINARY); // lines end in "\n", as the game's do
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string what = argv[1];
    HWND w = window();
    if (what == "read") {
        read(object(w));
    } else if (what == "press" && argc > 2) {
        if (FAILED(object(w)->accDoDefaultAction(childvar(std::atol(argv[2])))))
            fail("the default action failed");
    } else if (what == "watch" && argc > 2) {
        watched = w;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (!SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, event, pid, 0,
                             WINEVENT_OUTOFCONTEXT))
            fail("SetWinEventHook failed");
        std::printf("watching\n");
        std::fflush(stdout);
        const DWORD end = GetTickCount() + static_cast<DWORD>(std::atof(argv[2]) * 1000);
        while (GetTickCount() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
        }
    } else {
        fail("usage: msaaclient read | watch SECONDS | press N");
    }
    return 0;
}

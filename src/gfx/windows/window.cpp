// window.cpp: the Windows back end: the window and the thread that serves it.
// That thread owns a plain Win32 window (user32, gdi32): it creates it, copies
// the retained picture to it whenever asked or exposed, puts left-button presses
// and keys in the input record, and ends the process when the window is closed.
#include "backend.h"
#include "catalogue.h"
#include "graphics.h" // before <windows.h>, whose WM_LBUTTONDOWN is a macro
#include "msaa.h"
#include "picture.h"
#include "presses.h"
#include "windowthread.h"
#include "words.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool closeends;   // closing the window ends the process (set before the thread starts)
int areaw, areah; // the drawing area, in picture pixels
HWND win;         // set before the window thread says it is up

// Window thread only: each picture pixel is shown as a scale x scale block.
int scale = 1;

constexpr UINT WM_REPAINT = WM_APP; // requestrepaint's request

// Under Wine, the property of a window that names its X11 window. Another X
// client that destroys that X11 window leaves the window a window for Windows,
// with nothing to show it and no message to tell: Wine only takes the property
// away. So, where the window has it, the window thread looks for it now and then.
const wchar_t *const XWINDOW = L"__wine_x11_whole_window";
constexpr UINT_PTR XWINDOWCHECK = 1; // the timer that looks
constexpr UINT XWINDOWMS = 500;

// The trace goes out exactly as on every other platform: "\n", never "\r\n".
const bool binarystreams = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

// The console's own code page, while the program writes UTF-8 to it (0: it
// was UTF-8 already, or there is no console); given back at the end.
UINT consolecp;

DWORD WINAPI flushall(void *)
{
    std::fflush(nullptr);
    return 0;
}

} // namespace

// Standard output is flushed on a thread of its own, given half a second.
[[noreturn]] void exitprocess(int status, const std::string &line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (consolecp != 0)
        SetConsoleOutputCP(consolecp);
    if (HANDLE t = CreateThread(nullptr, 0, flushall, nullptr, 0, nullptr)) {
        WaitForSingleObject(t, 500);
        CloseHandle(t);
    }
    // Not ExitProcess: that would run the other threads' library detach code
    // while they may still hold what it needs.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;)
        Sleep(INFINITE);
}

namespace {

std::string narrow(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return "";
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// The system's text for the last error, without its line break.
std::string lasterror()
{
    DWORD e = GetLastError();
    wchar_t buf[512] = L"";
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                             0, buf, 512, nullptr);
    while (n > 0 &&
           (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
        buf[--n] = 0;
    return n > 0 ? narrow(buf) : format(_("error %d"), e);
}

std::wstring widen(const char *s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    if (n <= 0)
        return L"";
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

} // namespace

const char *progname()
{
    static const std::string name = [] {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p(path, n < MAX_PATH ? n : 0);
        p = p.substr(p.find_last_of(L"\\/") + 1);
        if (p.size() > 4 && _wcsicmp(p.c_str() + p.size() - 4, L".exe") == 0)
            p.resize(p.size() - 4);
        int len = WideCharToMultiByte(CP_UTF8, 0, p.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s(len > 0 ? static_cast<std::size_t>(len) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, p.c_str(), -1, &s[0], len, nullptr, nullptr);
        s.resize(s.size() - 1);
        return s.empty() ? std::string("hopswap") : s;
    }();
    return name.c_str();
}

// The pictures beside the program are there as the .zip has them.
bool wherepictures(const char *file, std::string &here, std::string &own, std::string &start)
{
    if (GetFileAttributesW(widen(file).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    wchar_t cwd[MAX_PATH], self[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    if (n == 0 || n >= MAX_PATH)
        return true;
    here = narrow(cwd);
    DWORD m = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (m > 0 && m < MAX_PATH) {
        std::wstring dir(self, m);
        dir.resize(dir.find_last_of(L"\\/"));
        if (_wcsicmp(dir.c_str(), cwd) != 0 &&
            GetFileAttributesW((dir + L"\\" + widen(file)).c_str()) != INVALID_FILE_ATTRIBUTES) {
            own = narrow(dir);
            start = "cd /d " + own + " && " + progname();
        }
    }
    return true;
}

// The user's languages, in the order of their liking (the system's own first
// when they chose none), as gettext would try them: the whole name (pl_PL),
// then the language alone (pl), in locale\<name>\LC_MESSAGES\hopswap.mo beside
// the program, as the .zip and the MSI put them; English, the program's own,
// ends the search.
void startlanguage()
{
    const UINT cp = GetConsoleOutputCP();
    if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        consolecp = cp;
    ULONG count = 0, length = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0)
        return;
    std::wstring names(length, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, &names[0], &length))
        return;
    wchar_t self[MAX_PATH];
    const DWORD m = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (m == 0 || m >= MAX_PATH)
        return;
    std::wstring dir(self, m);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    for (const wchar_t *n = names.c_str(); *n; n += wcslen(n) + 1) {
        std::wstring whole(n);
        for (wchar_t &c : whole)
            if (c == L'-')
                c = L'_';
        const std::wstring language = whole.substr(0, whole.find(L'_'));
        if (_wcsicmp(language.c_str(), L"en") == 0)
            return;
        for (const std::wstring &name : {whole, language}) {
            const std::wstring path = dir + L"locale\\" + name + L"\\LC_MESSAGES\\hopswap.mo";
            HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f == INVALID_HANDLE_VALUE)
                continue;
            // Read to one byte past the largest catalogue, so a larger one is told so.
            std::vector<unsigned char> bytes(MAXCATALOGUEBYTES + 1);
            DWORD got = 0, read = 0;
            while (got < bytes.size() &&
                   ReadFile(f, bytes.data() + got, DWORD(bytes.size() - got), &read, nullptr) &&
                   read > 0)
                got += read;
            CloseHandle(f);
            bytes.resize(got);
            usecatalogue(std::move(bytes), narrow(path).c_str());
            return;
        }
    }
}

const char *translated(const char *context, const char *one, const char *many, unsigned long n)
{
    return cataloguetext(context, one, many, n);
}

void requestrepaint() { PostMessageW(win, WM_REPAINT, 0, 0); }

// idle waits up to a second: a press or key ends the wait at once, and each
// timed wake-up costs a round trip to the wineserver under Wine, which a wait
// this long keeps small (the idle figures: bench/windows/results.md).
extern const int IDLEMS = 1000;

void alert(const char *title, const char *text)
{
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Screen readers read the window through MSAA and UI Automation (msaa.h).
void announcetext(const char *text) { msaaannounce(text); }

void accessible(const std::vector<accesspart> &parts, int focus) { msaaparts(parts, focus); }

namespace {

// ---- HiDPI: the scale every build makes of a dpi (dpiscale).

// Functions of Windows 10 (1607 and later), looked up so that older systems
// still start the game, at scale 1.
using dpiforwindow = UINT(WINAPI *)(HWND);
using adjustfordpi = BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT);

template <class F> F user32(const char *name)
{
    return reinterpret_cast<F>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT dpiof(HWND w)
{
    static const dpiforwindow get = user32<dpiforwindow>("GetDpiForWindow");
    if (get != nullptr)
        if (UINT d = get(w))
            return d;
    HDC dc = GetDC(nullptr);
    int d = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return d > 0 ? static_cast<UINT>(d) : 96;
}

constexpr DWORD STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; // no resizing
constexpr DWORD EXSTYLE = 0;

// The outer size of a window whose client area is the drawing area at this scale.
SIZE outersize(UINT dpi)
{
    static const adjustfordpi adjust = user32<adjustfordpi>("AdjustWindowRectExForDpi");
    RECT r{0, 0, areaw * scale, areah * scale};
    if (adjust == nullptr || !adjust(&r, STYLE, FALSE, EXSTYLE, dpi))
        AdjustWindowRectEx(&r, STYLE, FALSE, EXSTYLE);
    return {r.right - r.left, r.bottom - r.top};
}

// ---- input

// Window thread: a press at client pixel (cx, cy), at the system's time t.
void press(LPARAM lp, LONG t)
{
    const int x = pressat(static_cast<short>(LOWORD(lp)), areaw * scale, areaw);
    const int y = pressat(static_cast<short>(HIWORD(lp)), areah * scale, areah);
    if (x >= 0 && y >= 0)
        recordpress(static_cast<DWORD>(t), x, y);
}

// The digit a key stands for: the top row's digit keys (Windows names them by
// their digits in every layout, also where they type other characters without
// Shift, as on AZERTY keyboards) and the keypad's, with or without Num Lock;
// and the keyboard cursor's arrows (KEYLEFT, KEYRIGHT); 0 for other keys.
int keydigit(WPARAM vk, LPARAM lp)
{
    if (vk >= '0' && vk <= '9')
        return static_cast<int>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + static_cast<int>(vk - VK_NUMPAD0);
    if (lp & (1L << 24)) // the arrow keys and their kin, not the keypad's
        return vk == VK_LEFT ? KEYLEFT : vk == VK_RIGHT ? KEYRIGHT : 0;
    switch (vk) { // the keypad's digit keys while Num Lock is off
    case VK_INSERT: return '0';
    case VK_END: return '1';
    case VK_DOWN: return '2';
    case VK_NEXT: return '3';
    case VK_LEFT: return '4';
    case VK_CLEAR: return '5';
    case VK_RIGHT: return '6';
    case VK_HOME: return '7';
    case VK_UP: return '8';
    case VK_PRIOR: return '9';
    }
    return 0;
}

bool held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The modifier keys held with a key, for recordkey: the system key is Windows'.
int keymods()
{
    return (held(VK_CONTROL) ? KEYCTRL : 0) | (held(VK_MENU) ? KEYALT : 0) |
           (held(VK_LWIN) || held(VK_RWIN) ? KEYSYSTEM : 0);
}

// A key held down repeats with bit 30 of lParam set: it counts once.
bool repeated(LPARAM lp) { return (lp & (1L << 30)) != 0; }

// ---- the window

void paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = PICW;
    bi.bmiHeader.biHeight = -PICH; // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32; // bytes B, G, R, unused: the picture's 0x00RRGGBB
    bi.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, COLORONCOLOR); // each pixel a crisp block, never blended
    {
        std::lock_guard<std::mutex> hold(picmutex);
        StretchDIBits(dc, 0, 0, areaw * scale, areah * scale, 0, 0, areaw, areah, pic, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(w, &ps);
}

// The rule for the second press of a double-click, from the system's own
// settings. Windows counts it when it falls within SM_CXDOUBLECLK x
// SM_CYDOUBLECLK screen pixels centred on the first press; the shared rule has
// one distance for both axes, in picture pixels: half the larger side, so a
// press Windows would take as a double-click never makes a move of its own.
void clickrules(UINT dpi)
{
    int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
    using metricsfordpi = int(WINAPI *)(int, UINT);
    static const metricsfordpi metric = user32<metricsfordpi>("GetSystemMetricsForDpi");
    if (metric != nullptr) {
        cx = metric(SM_CXDOUBLECLK, dpi);
        cy = metric(SM_CYDOUBLECLK, dpi);
    }
    setclickrules(GetDoubleClickTime(), (cx > cy ? cx : cy) / 2 / scale);
}

LRESULT CALLBACK windowproc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: paint(w); return 0;
    case WM_ERASEBKGND: return 1; // the picture covers the whole client area
    case WM_REPAINT:
        takerepaint();
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE; // the press that brings the window to the front counts
    case WM_LBUTTONDOWN: press(lp, GetMessageTime()); return 0;
    case WM_KEYDOWN: // (with Alt held, keys come as WM_SYSKEYDOWN: the system's)
        if (!repeated(lp))
            if (int c = keydigit(wp, lp))
                recordkey(c, keymods());
        return 0;
    case WM_CHAR: // other keys, by the character they type (Backspace '\b', Enter '\r')
        if (!repeated(lp) && ((wp >= 32 && wp < 127) || wp == '\b' || wp == '\r'))
            recordkey(static_cast<int>(wp), keymods());
        return 0;
    case WM_DPICHANGED: { // moved to a screen of another scale
        UINT dpi = HIWORD(wp);
        scale = dpiscale(dpi);
        clickrules(dpi);
        msaawindow(w, scale);
        const RECT *to = reinterpret_cast<const RECT *>(lp);
        SIZE s = outersize(dpi);
        SetWindowPos(w, nullptr, to->left, to->top, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    case WM_CLOSE:
        if (closeends)
            endprocess(0);
        return 0;
    case WM_GETOBJECT:
        if (LRESULT r = msaaobject(w, wp, lp))
            return r;
        break;
    case MSAAEVENTS: msaaevents(); return 0;
    case WM_SETFOCUS: msaafocus(true); return 0;
    case WM_KILLFOCUS: msaafocus(false); return 0;
    case WM_DESTROY: // the game never destroys its window: another program did
        endprocess(1, _("another program destroyed the window"));
    case WM_TIMER:
        if (wp == XWINDOWCHECK && !GetPropW(w, XWINDOW))
            endprocess(1, _("another program destroyed the window"));
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// Keys that windowproc reads from WM_KEYDOWN are not also turned into characters.
bool keytaken(const MSG &m) { return m.message == WM_KEYDOWN && keydigit(m.wParam, m.lParam) != 0; }

void serve(std::wstring title, int left, int top)
{
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0; // no CS_DBLCLKS: every press is a WM_LBUTTONDOWN; the shared rule tells doubles
    wc.lpfnWndProc = windowproc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.lpszClassName = L"HopSwapWindow";
    if (!RegisterClassExW(&wc))
        return windowstarted(false, lasterror());
    SetLastError(0);
    win = CreateWindowExW(EXSTYLE, wc.lpszClassName, title.c_str(), STYLE, left, top, areaw, areah,
                          nullptr, nullptr, inst, nullptr);
    if (win == nullptr) // with no reason given, as Wine does without an X display
        return windowstarted(false, GetLastError() ? lasterror() : _("no display to show it on"));
    UINT dpi = dpiof(win);
    scale = dpiscale(dpi);
    clickrules(dpi);
    msaawindow(win, scale);
    SIZE s = outersize(dpi);
    SetWindowPos(win, nullptr, left, top, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(win, SW_SHOWNORMAL);
    // The window is on the screen: the game may draw while it is first painted.
    windowstarted(true, "");
    UpdateWindow(win);
    if (GetPropW(win, XWINDOW))
        SetTimer(win, XWINDOWCHECK, XWINDOWMS, nullptr);

    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) { // blocks: idle costs nothing
        if (!keytaken(m))
            TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    endprocess(1, _("the window's message loop ended"));
}

} // namespace

bool openwindow(const windowspec &w, std::string &why)
{
    closeends = w.closeends;
    areaw = w.width;
    areah = w.height;
    std::thread(serve, widen(w.title.c_str()), w.left, w.top).detach();
    return awaitwindow(why);
}

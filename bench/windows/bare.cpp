// bare.cpp: the least a Win32 console program does to show a black 520x280 drawing
// area, for the Windows benchmark to compare Hop Swap with: one window of the
// game's style, painted with one StretchDIBits from a 520x280 picture, a
// blocking message loop; a left-button press prints its position on standard
// output (as the game prints a line per move), closing the window ends it with
// status 0.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

std::uint32_t pic[280][520]; // black, as the game's picture starts

void paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 520;
    bi.bmiHeader.biHeight = -280;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, 520, 280, 0, 0, 520, 280, pic, &bi, DIB_RGB_COLORS, SRCCOPY);
    EndPaint(w, &ps);
}

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        std::printf("%d %d\n", static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        std::fflush(stdout);
        return 0;
    case WM_CLOSE: std::fflush(stdout); ExitProcess(0);
    }
    return DefWindowProcW(w, msg, wp, lp);
}

} // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY); // lines end in "\n", as the game's do
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.lpszClassName = L"BareWindow";
    if (!RegisterClassExW(&wc))
        return 1;
    RECT r{0, 0, 520, 280};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"Bare window", style, 0, 0, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (w == nullptr) {
        std::fprintf(stderr, "bare: cannot open the window\n");
        return 1;
    }
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

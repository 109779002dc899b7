// canvas.cpp: the web back end: the page's canvas is the window. The game runs
// on the page's one thread; while it waits for input or for an image file, the
// program is suspended (Asyncify) and the page goes on: it paints, and its event
// handlers put left-button presses and keys in the input record.
#include "backend.h"
#include "catalogues.h"
#include "words.h"
#include "graphics.h"
#include "picture.h"
#include "presses.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

int areaw = PICW, areah = PICH; // the drawing area, within the picture

// The picture as the canvas takes it: bytes R, G, B, A.
std::uint32_t rgba[PICH][PICW];

// How long idle waits when nothing comes. Input ends the wait at once; the
// timeout only lets a program that polls do other work now and then. Each
// wake-up costs the page's thread a timer task and the program's stack rebuilt:
// once a second keeps an idle page's share of a core small (its idle figures:
// bench/web/results.md).
const int IDLEMS = 1000;

} // namespace

// Called by the page's event handlers, between two steps of the game.
extern "C" {

// A left-button press (or a tap) at (x, y) CSS pixels from the canvas's content
// box, shown w by h CSS pixels, at time t in ms.
EMSCRIPTEN_KEEPALIVE int webpress(double t, double x, double y, double w, double h)
{
    const int px = pressat(x, w, areaw), py = pressat(y, h, areah);
    if (px < 0 || py < 0)
        return 0;
    return recordpress(static_cast<unsigned long>(static_cast<long long>(t)), px, py);
}

// A key that types c, with the modifier keys mods held (presses.h): whether it counts.
EMSCRIPTEN_KEEPALIVE int webkey(int c, int mods) { return recordkey(c, mods); }

// A screen reader pressed the button of part id (accessible, below).
EMSCRIPTEN_KEEPALIVE int webaccesspress(int id) { return accesspress(id); }

// The picture converted for the canvas, for the page to paint. Two pixels at a
// time: the first frames are converted before the engine has optimised this
// code, and then each step costs.
EMSCRIPTEN_KEEPALIVE std::uint32_t *webframe()
{
    takerepaint();
    std::lock_guard<std::mutex> hold(picmutex);
    const std::uint64_t rb = 0x000000ff000000ffu, g = 0x0000ff000000ff00u;
    for (int y = 0; y < areah; y++)
        for (int x = 0; x < areaw; x += 2) {
            std::uint64_t v;
            std::memcpy(&v, &pic[y][x], 8); // areaw <= PICW, which is even
            v = 0xff000000ff000000u | (v & g) | (v & rb) << 16 | (v >> 16 & rb);
            std::memcpy(&rgba[y][x], &v, 8);
        }
    return &rgba[0][0];
}

} // extern "C"

namespace {

// The page's side of the window: the canvas (made if the page has none), the
// title, the handlers for presses and keys, and the painting of frames.
// Presses are taken in canvas pixels whatever the canvas's size on the screen
// (zoom, CSS, devicePixelRatio); the press that focuses the canvas counts; a tap
// is a press. Keys count once however long they are held; the keypad's digits
// type theirs with or without Num Lock, Backspace types '\b' and Enter '\r',
// the arrows Left and Right are the keyboard cursor's; the core
// decides what Ctrl, Alt and Meta do (recordkey), and a key it does not take is
// left to the browser (its shortcuts). The page's own controls type a key with
// Module.hsType(character code), as the canvas's keys do.
// clang-format off
EM_JS(void, jsopen, (int w, int h, const char *title, int stride), {
    const c = document.getElementById('screen') ||
              document.body.appendChild(document.createElement('canvas'));
    c.id = 'screen';
    if (c.width !== w || c.height !== h) { // setting them, even unchanged, clears the canvas
        c.width = w;
        c.height = h;
    }
    if (!c.hasAttribute('tabindex'))
        c.tabIndex = 0;
    document.title = UTF8ToString(title);
    const g = c.getContext('2d', {alpha: false, willReadFrequently: true});
    // The picture is painted whenever the program stops to wait (for input or a
    // file), so what it drew shows in the same frame; and at the next frame in
    // any case.
    let dirty = false, frame = false;
    Module.hsFlush = () => {
        if (!dirty)
            return;
        dirty = false;
        const p = Module._webframe();
        const px = new Uint8ClampedArray(HEAPU8.buffer, p, stride * 4 * h);
        g.putImageData(new ImageData(px, stride, h), 0, 0, 0, 0, w, h);
    };
    Module.hsRepaint = () => {
        dirty = true;
        if (!frame) {
            frame = true;
            requestAnimationFrame(() => {
                frame = false;
                Module.hsFlush();
            });
        }
    };
    Module.hsWake = Module.hsWake || (() => {});
    // Input came: the program goes on at once, drawing from the files the page
    // holds, and the files read lately are asked for again right after (see
    // fetch.cpp), so that the move never waits for those requests to go out.
    const awake = Module.hsAwake = () => {
        Module.hsWake();
        if (Module.hsRefresh)
            setTimeout(Module.hsRefresh);
    };
    const at = (e, px, py) => {
        const r = c.getBoundingClientRect();
        if (r.width <= 0 || r.height <= 0)
            return;
        if (Module._webpress(e.timeStamp, px - r.left - c.clientLeft, py - r.top - c.clientTop,
                             c.clientWidth, c.clientHeight))
            awake();
    };
    c.addEventListener('mousedown', e => {
        if (e.button === 0)
            at(e, e.clientX, e.clientY);
    });
    // Touch and pen: the press comes at once, and the mouse events the browser
    // would make up afterwards are not sent, so a tap counts once.
    c.addEventListener('pointerdown', e => {
        if (e.pointerType === 'mouse' || !e.isPrimary || e.button !== 0)
            return;
        e.preventDefault();
        c.focus();
        at(e, e.clientX, e.clientY);
    });
    c.style.touchAction = 'none';
    c.addEventListener('keydown', e => {
        if (e.repeat)
            return;
        let ch = 0;
        if (/^Numpad[0-9]$/.test(e.code))
            ch = e.code.charCodeAt(6);
        else if (e.key.length === 1 && e.key.charCodeAt(0) >= 32 && e.key.charCodeAt(0) < 127)
            ch = e.key.charCodeAt(0);
        else if (e.key === 'Backspace')
            ch = 8;
        else if (e.key === 'Enter')
            ch = 13;
        else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight')
            ch = e.key === 'ArrowLeft' ? 0x100 : 0x101; // KEYLEFT, KEYRIGHT (presses.h)
        if (ch !== 0 && Module.hsType(ch, (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.metaKey ? 4 : 0)))
            e.preventDefault();
    });
    // The key's character and the modifier keys held (presses.h's KEYCTRL,
    // KEYALT, KEYSYSTEM): whether the game took it.
    Module.hsType = (ch, mods) => {
        if (!Module._webkey(ch, mods || 0))
            return false;
        awake();
        return true;
    };
    // A canvas taken off the page ends the game: nothing shows it any more.
    new MutationObserver((changes, watch) => {
        if (!c.isConnected) {
            watch.disconnect();
            Module.hsGone = true;
            Module.hsWake();
        }
    }).observe(document, {childList: true, subtree: true});
    c.focus();
    Module.hsRepaint();
});
// clang-format on

// clang-format off
EM_JS(void, jsrepaint, (), { Module.hsRepaint(); });
// clang-format on

// Resolves once the page is parsed (the program may start before).
// clang-format off
EM_ASYNC_JS(void, jsready, (), {
    if (document.readyState === 'loading')
        await new Promise(done => document.addEventListener('DOMContentLoaded', done));
});
// clang-format on

// Resolves when the page's handlers record input, or after ms milliseconds.
// clang-format off
EM_ASYNC_JS(void, jswait, (int ms), {
    if (Module.hsFlush)
        Module.hsFlush();
    await new Promise(done => {
        const t = setTimeout(done, ms);
        Module.hsWake = () => {
            clearTimeout(t);
            Module.hsWake = () => {};
            done();
        };
    });
});
// clang-format on

// clang-format off
EM_JS(void, jsalert, (const char *text), { alert(UTF8ToString(text)); });
// clang-format on

// Whether the canvas was taken off the page (see jsopen).
// clang-format off
EM_JS(int, jsgone, (), { return Module.hsGone ? 1 : 0; });
// clang-format on

// The parts of the window, for screen readers, as the canvas's own content
// (which a browser shows to assistive technology, not on the screen): a button
// for each pressable part (a screen reader's press of it is the part's press),
// a paragraph for each text, in the order of their ids; the canvas's active
// descendant is the focused part. list: a line a part, "id TAB pressable (0 or
// 1) TAB words".
// clang-format off
EM_JS(void, jsaccessible, (const char *list, int focus), {
    const c = document.getElementById('screen');
    if (!c)
        return;
    const want = UTF8ToString(list).split('\n').filter(l => l).map(l => {
        const f = l.split('\t');
        return {id: 'part-' + f[0], n: Number(f[0]), pressable: f[1] === '1', words: f[2]};
    });
    const keep = new Set(want.map(p => p.id));
    for (const e of [...c.children])
        if (!keep.has(e.id))
            e.remove();
    let after = null;
    for (const p of want) {
        let e = document.getElementById(p.id);
        const tag = p.pressable ? 'BUTTON' : 'P';
        if (e && e.tagName !== tag) {
            e.remove();
            e = null;
        }
        if (!e) {
            e = document.createElement(tag);
            e.id = p.id;
            if (p.pressable) {
                e.type = 'button';
                e.tabIndex = -1;
                e.addEventListener('click', () => {
                    if (Module._webaccesspress(p.n))
                        Module.hsAwake();
                });
            }
        }
        if (e.textContent !== p.words)
            e.textContent = p.words;
        const next = after ? after.nextSibling : c.firstChild;
        if (next !== e)
            c.insertBefore(e, next);
        after = e;
    }
    if (focus >= 0)
        c.setAttribute('aria-activedescendant', 'part-' + focus);
    else
        c.removeAttribute('aria-activedescendant');
});
// clang-format on

// The page's language, as the page chose it, in name (len bytes at most):
// empty for English.
// clang-format off
EM_JS(void, jslanguage, (char *name, int len), {
    stringToUTF8(Module.language || "", name, len);
});
// clang-format on

// The page's script says it in its live region (Module.announce, index.html).
// clang-format off
EM_JS(void, jsannounce, (const char *text), {
    if (Module.announce)
        Module.announce(UTF8ToString(text));
});
// clang-format on

} // namespace

const char *progname() { return "hopswap"; }

// The language the page chose for its own texts (index.html: Module.language),
// from the catalogues built into the program.
void startlanguage()
{
    char name[32] = "";
    jslanguage(name, sizeof name);
    for (int i = 0; i < builtcount; i++)
        if (std::strcmp(builtcatalogues[i].name, name) == 0)
            usecatalogue(
                std::vector<unsigned char>(builtcatalogues[i].bytes,
                                           builtcatalogues[i].bytes + builtcatalogues[i].size),
                name);
}

const char *translated(const char *context, const char *one, const char *many, unsigned long n)
{
    return cataloguetext(context, one, many, n);
}

void requestrepaint() { jsrepaint(); }

// Waits even before there is a window: a program that polls first must not
// hold the page's thread.
void idle(unsigned seen)
{
    if (arrivals() == seen)
        jswait(IDLEMS);
    if (jsgone())
        endprocess(1, _("the page took the game's canvas away"));
}

// The browser's box has no title of its own.
void alert(const char *, const char *text) { jsalert(text); }

void announcetext(const char *text) { jsannounce(text); }

void accessible(const std::vector<accesspart> &parts, int focus)
{
    std::string list;
    for (const accesspart &p : parts) {
        std::string words = p.words;
        for (char &c : words)
            if (c == '\t' || c == '\n')
                c = ' ';
        list += std::to_string(p.id) + "\t" + (p.pressable ? "1" : "0") + "\t" + words + "\n";
    }
    jsaccessible(list.c_str(), focus);
}

// The page's folder is where the pictures are looked for; the line naming the
// missing file says all there is to say.
bool wherepictures(const char *, std::string &, std::string &, std::string &) { return false; }

// The page cannot end: the program stops where it is, its line on the console.
[[noreturn]] void exitprocess(int status, const std::string &line)
{
    std::fputs(line.c_str(), stderr);
    std::exit(status);
}

// The page's canvas is the window: where it stands and whether closing the tab
// ends anything are the page's business.
bool openwindow(const windowspec &w, std::string &)
{
    areaw = w.width;
    areah = w.height;
    jsready();
    jsopen(areaw, areah, w.title.c_str(), PICW);
    windowready();
    return true;
}

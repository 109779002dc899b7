// fetch.cpp: image files read by the browser, relative to the page: the page's
// folder plays the working directory, and a replaced file shows at the next draw.
// Each read asks the server (never the browser's cache), except that reads of one
// file less than FRESHMS apart share one request. Requests cost several
// milliseconds each, one after the other, so two more things keep the game quick:
// the page asks for the pictures while the program loads (Module.early), and a
// press or key asks again, all at once, for the files read lately, so the draws
// it leads to find them on their way.
#include "imagefile.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

const int FRESHMS = 1000;

// Sets up Module.hsRead(name) -> {p: promise of {parts, n} or {why}, done},
// and Module.hsRefresh(), which the page's input handlers call: it asks again
// for the files read lately (the last 8) whose last read did not fail. A response longer
// than cap bytes is refused from its Content-Length, or as soon as the bytes
// read pass the cap, and is not read further.
EM_JS(void, jsfiles, (double cap, int fresh), {
    if (Module.hsRead)
        return;
    const toolarge = 'the file is larger than any picture this game reads (' +
                     Math.floor(cap / 1048576) + ' MiB at most)';
    const read = async asked => {
        let r;
        try {
            r = await asked;
        } catch (e) {
            return {why: 'cannot fetch it: ' + e.message};
        }
        if (!r.ok) {
            if (r.body)
                r.body.cancel().catch(() => {});
            return {why: r.status === 404 ? 'No such file (HTTP 404)'
                                          : 'the server answered HTTP ' + r.status};
        }
        const said = r.headers.get('Content-Length');
        if (said !== null && Number(said) > cap) {
            r.body.cancel().catch(() => {});
            return {why: toolarge};
        }
        if (said !== null) { // of a known length, within the cap: read in one go
            try {
                const all = new Uint8Array(await r.arrayBuffer());
                if (all.length <= cap)
                    return {parts: [all], n: all.length};
            } catch (e) {
                return {why: 'cannot read it: ' + e.message};
            }
            return {why: toolarge};
        }
        const parts = [];
        let n = 0;
        try {
            const reader = r.body.getReader();
            for (;;) {
                const {done, value} = await reader.read();
                if (done)
                    break;
                n += value.length;
                if (n > cap) {
                    reader.cancel().catch(() => {});
                    return {why: toolarge};
                }
                parts.push(value);
            }
        } catch (e) {
            return {why: 'cannot read it: ' + e.message};
        }
        return {parts, n};
    };
    const files = new Map(); // name -> {t: when asked, p: promise, done}
    const lately = [];       // names read lately, the most recent last
    const ask = (name, early) => {
        const now = performance.now();
        let f = files.get(name);
        if (f && now - f.t <= fresh)
            return f;
        if (early && now - early[0] <= fresh) {
            f = {t: early[0], p: read(early[1])};
        } else {
            // The name is a path, not a URL: '?' and '#' are part of it.
            const url = name.split('/').map(encodeURIComponent).join('/');
            f = {t: now, p: read(fetch(url, {cache: 'no-store'}))};
        }
        f.p.then(got => {
            f.done = true;
            f.failed = !!got.why;
            // Asked for again on input only while it is a file that reads.
            const i = lately.indexOf(name);
            if (f.failed && i >= 0)
                lately.splice(i, 1);
        });
        files.set(name, f);
        setTimeout(() => files.get(name) === f && files.delete(name), fresh);
        return f;
    };
    Module.hsRead = name => {
        const f = ask(name);
        const i = lately.indexOf(name);
        if (i >= 0)
            lately.splice(i, 1);
        if (!f.failed)
            lately.push(name);
        if (lately.length > 8)
            lately.shift();
        return f;
    };
    Module.hsRefresh = () => lately.forEach(n => ask(n));
    // What the page asked for while the program loaded is read at once, all
    // together, rather than when the program first draws each picture.
    for (const name in Module.early || {})
        ask(name, Module.early[name]);
    Module.early = {};
});

// Reads the file into a malloc'd buffer (*data, *size). Returns 0 when it did;
// 1 when it could not, with the reason in why (at most whylen bytes); 2 when
// there was no memory for it.
EM_ASYNC_JS(int, jsfetch, (const char *name, unsigned char **data, double *size, char *why,
                           int whylen), {
    const f = Module.hsRead(UTF8ToString(name));
    if (!f.done && Module.hsFlush)
        Module.hsFlush(); // the picture so far shows while the file comes
    const got = await f.p;
    if (got.why) {
        stringToUTF8(got.why, why, whylen);
        return 1;
    }
    const p = _malloc(Math.max(got.n, 1));
    if (!p)
        return 2;
    let at = p;
    for (const v of got.parts) {
        HEAPU8.set(v, at);
        at += v.length;
    }
    HEAPU32[data >> 2] = p;
    HEAPF64[size >> 3] = got.n;
    return 0;
});

// Set up as the program starts, before main.
const bool filesready = (jsfiles(static_cast<double>(MAXFILEBYTES), FRESHMS), true);

} // namespace

loadresult loadimage(const char *path, image &out, std::string &why)
{
    unsigned char *data = nullptr;
    double size = 0;
    char msg[256] = "";
    switch (jsfetch(path, &data, &size, msg, sizeof msg)) {
    case 0:
        break;
    case 2:
        return LOAD_NOMEMORY;
    default:
        why = msg;
        return LOAD_FAILED;
    }
    loadresult r = decodeimage(data, static_cast<std::size_t>(size), out, why);
    std::free(data);
    return r;
}

// fetch.cpp: image files read by the browser, relative to the page: the page's
// folder plays the working directory. A draw never waits on the network: it uses
// the newest bytes the page holds for its file, and only a file's very first draw
// waits for them. The page keeps the files fresh in the background: it asks the
// server for the pictures while the program loads (Module.early, see index.html),
// and again for the files read lately at every press or key, with conditional
// requests (a 304 costs no body); a file changed on the server draws changed
// from the first draw after its new bytes came. Every draw hands the core the
// newest bytes held, which it decodes only when they are not those it drew last
// (picture.h), so a move decodes nothing it has decoded before. A file's first
// draw waits a bounded time (FIRSTMS) for its bytes; a file still on its way then
// draws as an unreadable one does, its request going on, and shows from the
// first draw after its bytes came. A response that sends nothing for STALLMS is
// given up, and asked again as a refused file is.
#include "backend.h"
#include "words.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A file whose newest word is a failure is asked for again by a draw only once
// this many ms have passed since that answer came (and never while a request for
// it is on its way): a refused file costs one read per grace period, however
// many cells show it and however long the read took.
const int GRACEMS = 1000;

// How long a file's first draw waits for its bytes: the rest of the start
// screen shows within about this much, however slow the server.
const int FIRSTMS = 1000;

// A request that brings nothing new (no answer, no byte of its body) for this
// many ms is given up: a passing failure, asked again after GRACEMS.
const int STALLMS = 10000;

// Sets up, on the page, what the program knows of its files:
//   Module.hsFile(name)  the file's record {v, bytes, why, ...}; the first call
//                        asks the server for it
//   Module.hsRefresh()   asks again for the files read lately (the last 8) that
//                        read; the page's input handlers call it
//   Module.hsPeek(name)  the file's record, if it has one, as it is
//   Module.hsHeld()      the names of the files that hold bytes
//   Module.hsQuiet()     a promise that resolves once no request for a file is
//                        on its way (for the page's tests)
//   Module.hsWaited(name, ms) waits up to ms for the file's first answer, once
//                        per file; the text of what came meanwhile, or null
//                        once it has answered
// A record's v is 0 until the first answer, then a number that changes whenever
// what the page holds for the file changes: new bytes (different from those
// held), or a refusal. A file gone from the server (404, 410), or refused (too
// large, or an endless response cut off at the cap), holds no bytes; a passing
// failure (no network, another HTTP error, a body cut short) keeps the bytes held.
// New bytes are also stored for the page's service worker (Cache Storage,
// 'hopswap-pictures'), which answers with them when the network cannot.
// clang-format off
EM_JS(void, jsfiles, (double cap, int grace, int stall), {
    if (Module.hsFile)
        return;
    // A reason is its kind and its numbers or words, for the program to put in
    // words (worded): each part ended by the unit separator (31).
    const end = String.fromCharCode(31);
    const why = (...parts) => parts.map(p => p + end).join("");
    const toolarge = why('large');
    // What a request has brought so far (see read), and in how long.
    const came = f => [f.got, f.said === null ? -1 : f.said,
                       Math.round(performance.now() - f.asked)];
    // The answer to a request (asked: a promise of the response, or of null when
    // the page dropped its body: then again() asks anew) and its body, read
    // within the cap: {bytes}, or {why, passing, gone}. How far it has come is
    // kept in the file's record: f.asked, when it was asked; f.got, the body's
    // bytes so far (-1 until the answer); f.said, the length the server gave,
    // if any. Nothing new for `stall` ms, and it is given up (stop() aborts it).
    const read = async (f, asked, again, stop) => {
        f.got = -1;
        f.said = null;
        let stalled = false, timer = 0;
        const arm = () => {
            clearTimeout(timer);
            timer = setTimeout(() => {
                stalled = true;
                stop();
            }, stall);
        };
        const failed = (what, e) => ({passing: true,
            why: stalled ? why('stalled', stall, ...came(f)) : why(what, e.message)});
        arm();
        try {
            let r;
            try {
                r = (await asked) || await again();
            } catch (e) {
                return failed('fetch', e);
            }
            f.got = 0;
            arm();
            if (!r.ok) {
                if (r.body)
                    r.body.cancel().catch(() => {});
                const gone = r.status === 404 || r.status === 410;
                return {why: why('status', r.status), gone, passing: !gone};
            }
            const said = r.headers.get('Content-Length');
            f.said = said === null ? null : Number(said);
            if (f.said > cap) {
                r.body.cancel().catch(() => {});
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
                    f.got = n;
                    arm();
                    if (n > cap) {
                        reader.cancel().catch(() => {});
                        return {why: toolarge};
                    }
                    parts.push(value);
                }
            } catch (e) {
                return failed('read', e);
            }
            const all = new Uint8Array(n);
            let at = 0;
            for (const v of parts) {
                all.set(v, at);
                at += v.length;
            }
            return {bytes: all};
        } finally {
            clearTimeout(timer);
        }
    };
    const same = (a, b) => {
        if (a.length !== b.length)
            return false;
        for (let i = 0; i < a.length; i++)
            if (a[i] !== b[i])
                return false;
        return true;
    };
    // The offline copies, written in order, after the work at hand; a copy that
    // holds these bytes already is left as it is (reading costs less than writing).
    let stored = Promise.resolve();
    const store = (url, bytes) => {
        if (!self.caches)
            return;
        stored = stored.then(() => new Promise(done => setTimeout(done, 0)))
            .then(() => caches.open('hopswap-pictures'))
            .then(async c => {
                if (!bytes)
                    return c.delete(url);
                const old = await c.match(url);
                if (!old || !same(new Uint8Array(await old.arrayBuffer()), bytes))
                    await c.put(url, new Response(bytes));
            })
            .catch(() => {});
    };
    let version = 0;
    let busy = 0, quiet = [];
    const files = new Map();
    const lately = []; // names read lately, the most recent last
    const settle = (f, got) => {
        if (got.bytes) {
            if (!f.bytes || !same(f.bytes, got.bytes)) {
                f.bytes = got.bytes;
                f.why = null;
                f.v = ++version;
                store(f.url, f.bytes);
            }
        } else if (!(got.passing && f.bytes) && (f.bytes || f.why !== got.why)) {
            f.bytes = null;
            f.why = got.why;
            f.v = ++version;
            if (!got.passing)
                store(f.url, null);
        }
    };
    // Asks the server for the file, unless a request for it is on its way: then
    // once more when that one ends, so that every request to ask comes after it.
    // (early: the page's own request, made while the program loaded.)
    const ask = (f, early) => {
        if (f.busy) {
            f.again = true;
            return;
        }
        f.busy = true;
        f.again = false;
        busy++;
        const ac = new AbortController();
        const again = () => fetch(f.url, {cache: 'no-cache', signal: ac.signal});
        const stop = () => {
            ac.abort();
            if (early)
                early.stop();
        };
        f.asked = early ? early.at : performance.now();
        read(f, early ? early.answer : again(), again, stop).then(got => {
            settle(f, got);
            f.busy = false;
            f.answered = performance.now();
            busy--;
            f.first.forEach(done => done());
            f.first = [];
            if (f.again)
                ask(f);
            if (!busy) {
                quiet.forEach(done => done());
                quiet = [];
            }
        });
    };
    const make = (name, early) => {
        // The name is a path, not a URL: '?' and '#' are part of it.
        const url = new URL(name.split('/').map(encodeURIComponent).join('/'),
                            document.baseURI).href;
        const f = {url, v: 0, bytes: null, why: null, busy: false, again: false, first: []};
        files.set(name, f);
        ask(f, early);
        return f;
    };
    Module.hsFile = name => {
        let f = files.get(name);
        if (!f)
            f = make(name);
        else if (f.why && !f.busy && performance.now() - f.answered > grace)
            ask(f);
        const i = lately.indexOf(name);
        if (i >= 0)
            lately.splice(i, 1);
        lately.push(name);
        if (lately.length > 8)
            lately.shift();
        return f;
    };
    Module.hsRefresh = () => lately.forEach(name => {
        const f = files.get(name);
        if (f.bytes)
            ask(f);
    });
    Module.hsPeek = name => files.get(name);
    Module.hsHeld = () => [...files].filter(([, f]) => f.bytes).map(([name]) => name);
    Module.hsQuiet = () => busy ? new Promise(done => quiet.push(done)) : Promise.resolve();
    Module.hsWaited = async (name, ms) => {
        const f = Module.hsFile(name);
        if (!f.v && !f.waited) {
            f.waited = true;
            await new Promise(done => {
                f.first.push(done);
                setTimeout(done, ms);
            });
        }
        if (f.v)
            return null;
        return why('waited', ...came(f));
    };
    // What the page asked for while the program loaded is read at once.
    const early = Module.early || {};
    Module.early = {};
    for (const name in early)
        make(name, early[name]);
});
// clang-format on

// What the page holds for the file now: -1 when nothing yet (its first answer is
// on its way); 0 when it is refused, with the reason in why (at most whylen
// bytes); otherwise the version of the bytes held (see jsfiles).
// clang-format off
EM_JS(int, jsheld, (const char *name, char *why, int whylen), {
    const f = Module.hsFile(UTF8ToString(name));
    if (!f.v)
        return -1;
    if (!f.bytes) {
        stringToUTF8(f.why, why, whylen);
        return 0;
    }
    return f.v;
});
// clang-format on

// Copies the bytes held for the file (there are some) into a malloc'd buffer
// (*data, *size). Returns 0 when it did; 1 when there was no memory for them.
// clang-format off
EM_JS(int, jsbytes, (const char *name, unsigned char **data, double *size), {
    const b = Module.hsPeek(UTF8ToString(name)).bytes;
    const p = _malloc(Math.max(b.length, 1));
    if (!p)
        return 1;
    HEAPU8.set(b, p);
    HEAPU32[data >> 2] = p;
    HEAPF64[size >> 3] = b.length;
    return 0;
});
// clang-format on

// Waits up to ms for the file's first answer, the first time it is asked for
// the file only: 1 once it has answered; 0 when it has not, with what came
// meanwhile in why (at most whylen bytes, as jsfiles words a reason).
// clang-format off
EM_ASYNC_JS(int, jsfirst, (const char *name, int ms, char *why, int whylen), {
    const text = await Module.hsWaited(UTF8ToString(name), ms);
    if (text === null)
        return 1;
    stringToUTF8(text, why, whylen);
    return 0;
});
// clang-format on

// Set up as the program starts, before main.
const bool filesready = (jsfiles(static_cast<double>(MAXFILEBYTES), GRACEMS, STALLMS), true);

} // namespace

namespace {

// A time in seconds, to a tenth.
std::string seconds(long ms)
{
    const long tenths = (ms + 50) / 100;
    // TRANSLATORS: seconds, to a tenth: "1.0 s".
    return format(_("%d.%d s"), tenths / 10, tenths % 10);
}

// The words of a reason the page gives (jsfiles' why): its kind, then its
// parts, each ended by \x1f.
std::string worded(const char *coded)
{
    std::vector<std::string> p;
    for (const char *s = coded; *s;) {
        const char *end = std::strchr(s, '\x1f');
        if (end == nullptr)
            break;
        p.emplace_back(s, end);
        s = end + 1;
    }
    p.resize(5);
    const auto number = [&](int i) { return std::strtol(p[i].c_str(), nullptr, 10); };
    // What a request brought (its bytes, of how many the server said), in how long.
    const auto came = [&](int i) {
        const long got = number(i), said = number(i + 1);
        return got < 0    ? std::string(_("no answer"))
               : said < 0 ? format(translateplural("%d byte", "%d bytes", got), got)
                          : format(_("%d of %d bytes"), got, said);
    };
    const std::string &kind = p[0];
    if (kind == "large")
        return toolarge(MAXFILEBYTES);
    if (kind == "stalled")
        // TRANSLATORS: how long nothing came; what had come, in how long.
        return format(_("nothing came for %s (%s in %s)"), seconds(number(1)), came(2),
                      seconds(number(4)));
    if (kind == "fetch")
        return format(_("cannot fetch it: %s"), p[1]);
    if (kind == "read")
        return format(_("cannot read it: %s"), p[1]);
    if (kind == "status")
        return number(1) == 404 ? std::string(_("No such file (HTTP 404)"))
                                : format(_("the server answered HTTP %d"), number(1));
    if (kind == "waited")
        return number(1) < 0 ? format(_("no answer in %s"), seconds(number(3)))
                             : format(_("%s came in %s"), came(1), seconds(number(3)));
    return coded;
}

} // namespace

loadresult readpicture(const char *path, std::vector<unsigned char> &out, std::string &why)
{
    char msg[256] = "";
    int v = jsheld(path, msg, sizeof msg);
    if (v < 0) {
        if (!jsfirst(path, FIRSTMS, msg, sizeof msg)) {
            why = worded(msg); // drawn as an unreadable file is, while its request goes on
            return LOAD_FAILED;
        }
        v = jsheld(path, msg, sizeof msg);
    }
    if (v <= 0) {
        why = worded(msg);
        return LOAD_FAILED;
    }
    unsigned char *data = nullptr;
    double size = 0;
    if (jsbytes(path, &data, &size) != 0)
        return LOAD_NOMEMORY;
    out.assign(data, data + static_cast<std::size_t>(size));
    std::free(data);
    return LOAD_OK;
}

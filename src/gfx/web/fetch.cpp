// fetch.cpp: image files read by the browser, relative to the page: the page's
// folder plays the working directory. Each draw fetches the file again (the
// browser asks the server whether it changed), so a replaced file shows at once.
#include "imagefile.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// Fetches the file into a malloc'd buffer (*data, *size). Returns 0 when it
// did; 1 when it could not, with the reason in why (at most whylen bytes);
// 2 when there was no memory for it. A response longer than cap bytes is
// refused from its Content-Length, or as soon as the bytes read pass the cap,
// and is not read further.
EM_ASYNC_JS(int, jsfetch, (const char *name, double cap, unsigned char **data, double *size,
                           char *why, int whylen), {
    const fail = text => {
        stringToUTF8(text, why, whylen);
        return 1;
    };
    const toolarge = 'the file is larger than any picture this game reads (' +
                     Math.floor(cap / 1048576) + ' MiB at most)';
    // The name is a path, not a URL: '?' and '#' are part of it.
    const url = UTF8ToString(name).split('/').map(encodeURIComponent).join('/');
    let r;
    try {
        r = await fetch(url, {cache: 'no-cache'});
    } catch (e) {
        return fail('cannot fetch it: ' + e.message);
    }
    if (!r.ok) {
        if (r.body)
            r.body.cancel().catch(() => {});
        return fail(r.status === 404 ? 'No such file (HTTP 404)'
                                     : 'the server answered HTTP ' + r.status);
    }
    const said = r.headers.get('Content-Length');
    if (said !== null && Number(said) > cap) {
        r.body.cancel().catch(() => {});
        return fail(toolarge);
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
                return fail(toolarge);
            }
            parts.push(value);
        }
    } catch (e) {
        return fail('cannot read it: ' + e.message);
    }
    const p = _malloc(Math.max(n, 1));
    if (!p)
        return 2;
    let at = p;
    for (const v of parts) {
        HEAPU8.set(v, at);
        at += v.length;
    }
    HEAPU32[data >> 2] = p;
    HEAPF64[size >> 3] = n;
    return 0;
});

} // namespace

loadresult loadimage(const char *path, image &out, std::string &why)
{
    unsigned char *data = nullptr;
    double size = 0;
    char msg[256] = "";
    switch (jsfetch(path, static_cast<double>(MAXFILEBYTES), &data, &size, msg, sizeof msg)) {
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

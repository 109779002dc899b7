// words.cpp: the texts' look-up, through the back end's catalogue (backend.h),
// and the formats the translations fill in.
#include "words.h"

#include "backend.h"
#include "catalogue.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<catalogue> inuse; // set once, before any text is looked up

} // namespace

// Reads into a catalogue of its own and hands it over only when the whole read succeeds, so a bad
// file leaves the texts as they were and costs a line on stderr.
void usecatalogue(std::vector<unsigned char> bytes, const char *name)
{
    auto c = std::make_unique<catalogue>();
    std::string why;
    if (readcatalogue(std::move(bytes), *c, why))
        inuse = std::move(c);
    else
        std::fprintf(stderr, "%s: %s: %s\n", progname(), name, why.c_str());
}

const char *cataloguetext(const char *context, const char *one, const char *many, unsigned long n)
{
    // Without a catalogue or an entry the English rule decides: n of 0 or 2 gives many, 1 gives
    // one. A null many marks a text with no plural.
    const char *s = inuse ? lookup(*inuse, context, one, many, n) : nullptr;
    return s ? s : many && n != 1 ? many : one;
}

void startwords()
{
    // A function-local static is initialised once even when threads race, and the later ones wait
    // until it is done.
    static const bool started = (startlanguage(), true); // once, whichever thread asks first
    (void)started;
}

const char *translate(const char *text)
{
    startwords();
    // Gettext catalogues keep their header under the empty text, so an empty text is returned
    // without a look-up.
    return *text ? translated(nullptr, text, nullptr, 1) : text;
}

const char *translateplural(const char *one, const char *many, unsigned long n)
{
    startwords();
    return translated(nullptr, one, many, n);
}

const char *translatecontext(const char *context, const char *text)
{
    startwords();
    return translated(context, text, nullptr, 1);
}

std::string formatwith(const char *pattern, std::initializer_list<std::string> args)
{
    const std::vector<std::string> a(args);
    std::string out;
    std::size_t next = 0;
    for (const char *p = pattern; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p++;
            continue;
        }
        // %s, %d, %u, or %N$ before one of them.
        const char *q = p + 1;
        std::size_t which = next;
        if (*q >= '1' && *q <= '9') {
            std::size_t k = 0;
            // The bound keeps k from overflowing: of %1000$s it reads 100, meets a 0 instead of $,
            // and the directive stays as written.
            while (*q >= '0' && *q <= '9' && k < 100)
                k = k * 10 + std::size_t(*q++ - '0');
            if (*q != '$') {
                out += *p;
                continue;
            }
            // The first digit is 1 to 9, so k is at least 1 and this cannot wrap below zero.
            which = k - 1;
            q++;
        } else
            next++;
        if ((*q == 's' || *q == 'd' || *q == 'u') && which < a.size()) {
            out += a[which];
            // Leaves p on the directive's letter, which the loop's p++ then steps past.
            p = q;
        } else
            out += *p;
    }
    return out;
}

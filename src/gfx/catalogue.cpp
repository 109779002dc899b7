// catalogue.cpp: the .mo reader. Layout: a header of seven 32-bit numbers (the
// magic, the revision, the number of strings, the offsets of the originals'
// and the translations' tables, the hash table's size and offset, unused
// here); each table an array of (length, offset) pairs, the string at offset
// ended by a NUL past its length. The originals are in strcmp order; a plural
// entry's original is "one\0many" and its translation the forms, each ended
// by a NUL; a context is written before the original, "context\4original".
// The header entry (the empty original) gives the charset and the plural rule.
#include "catalogue.h"

#include <cstdlib>
#include <cstring>

namespace {

const unsigned MAGIC = 0x950412de;

// Assembles a 32-bit number a byte at a time, so neither the machine's byte order nor alignment
// matters. It checks no bounds: callers must have established that at + 4 lies within bytes.
unsigned word(const catalogue &c, std::size_t at)
{
    const unsigned char *p = c.bytes.data() + at;
    return c.swapped ? unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]
                     : unsigned(p[3]) << 24 | unsigned(p[2]) << 16 | unsigned(p[1]) << 8 | p[0];
}

// String i of the table at `table`, checked by readcatalogue.
const char *text(const catalogue &c, unsigned table, unsigned i, unsigned &length)
{
    // Length excludes the closing NUL. The returned pointer points into c.bytes, so it lasts only
    // as long as that buffer stays unchanged.
    length = word(c, table + 8 * std::size_t(i));
    return reinterpret_cast<const char *>(c.bytes.data()) + word(c, table + 8 * std::size_t(i) + 4);
}

// The plural rule's expression, read and worked out for one n at once.
struct rulereader {
    const char *p;
    unsigned long n;
    // Nesting shared by expression() and unary(), capped at 64 so that a rule full of parentheses,
    // "!" or "?" cannot exhaust the stack.
    int depth = 0;
    // Once set it stays set. Parsing may carry on with made-up zeros after a failure, so the
    // result means nothing until this has been looked at.
    bool bad = false;

    void space()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
    }
    // Moves p past op only on a match, so callers can try one operator after another. strncmp
    // stops at the rule's NUL, which keeps the comparison inside the text.
    bool take(const char *op)
    {
        space();
        const std::size_t k = std::strlen(op);
        if (std::strncmp(p, op, k) != 0)
            return false;
        // "<" is not the start of "<=", nor "!" of "!=", nor "=" alone an operator.
        if (k == 1 && (*op == '<' || *op == '>' || *op == '!') && p[1] == '=')
            return false;
        p += k;
        return true;
    }
    unsigned long fail()
    {
        bad = true;
        return 0;
    }
    unsigned long primary()
    {
        space();
        if (*p == 'n') {
            p++;
            return n;
        }
        if (*p >= '0' && *p <= '9') {
            // Unsigned arithmetic, as for n itself: overflow wraps and is no error here.
            unsigned long v = 0;
            while (*p >= '0' && *p <= '9')
                v = v * 10 + unsigned(*p++ - '0');
            return v;
        }
        if (take("(")) {
            const unsigned long v = expression();
            return take(")") ? v : fail();
        }
        return fail();
    }
    unsigned long unary()
    {
        if (take("!")) {
            if (++depth > 64)
                return fail();
            const unsigned long v = !unary();
            depth--;
            return v;
        }
        return primary();
    }
    unsigned long product()
    {
        unsigned long v = unary();
        for (;;) {
            if (take("*"))
                v *= unary();
            else if (take("/")) {
                const unsigned long d = unary();
                // Both sides of "&&" and "||" and both branches of "?" get computed even when
                // unused, so a zero divisor can turn up in a part that does not count. It gives 0
                // instead of stopping the program.
                v = d ? v / d : 0;
            } else if (take("%")) {
                const unsigned long d = unary();
                v = d ? v % d : 0;
            } else
                return v;
        }
    }
    unsigned long sum()
    {
        // One method per precedence level, each calling the next tighter one for its operands; the
        // loop makes equal operators group from the left, so 7 - 2 - 1 is 4.
        unsigned long v = product();
        for (;;) {
            if (take("+"))
                v += product();
            else if (take("-"))
                v -= product();
            else
                return v;
        }
    }
    unsigned long relation()
    {
        unsigned long v = sum();
        for (;;) {
            if (take("<="))
                v = v <= sum();
            else if (take(">="))
                v = v >= sum();
            else if (take("<"))
                v = v < sum();
            else if (take(">"))
                v = v > sum();
            else
                return v;
        }
    }
    unsigned long equality()
    {
        unsigned long v = relation();
        for (;;) {
            if (take("=="))
                v = v == relation();
            else if (take("!="))
                v = v != relation();
            else
                return v;
        }
    }
    unsigned long both()
    {
        unsigned long v = equality();
        while (take("&&"))
            v = equality() && v;
        return v;
    }
    unsigned long either()
    {
        unsigned long v = both();
        while (take("||"))
            v = both() || v;
        return v;
    }
    unsigned long expression()
    {
        if (++depth > 64)
            return fail();
        const unsigned long c = either();
        unsigned long v = c;
        if (take("?")) {
            // Both branches are read to move p past them; c then picks one. The second recurses,
            // so chains group from the right: for n = 3, "n==1 ? 0 : n<5 ? 1 : 2" has c = 0 and
            // takes the inner result, 1.
            const unsigned long yes = expression();
            if (!take(":"))
                return fail();
            const unsigned long no = expression();
            v = c ? yes : no;
        }
        depth--;
        return v;
    }
};

// The value of "key=" in the header's line "Field: ...; key=value; ...".
bool field(const std::string &header, const char *line, const char *key, std::string &value)
{
    const std::size_t at = header.find(line);
    // Only the first occurrence is considered, and it must start a line.
    if (at == std::string::npos || (at > 0 && header[at - 1] != '\n'))
        return false;
    const std::size_t end = header.find('\n', at);
    const std::string l = header.substr(at, end == std::string::npos ? end : end - at);
    // A plain search within the line: "plural=" does not match inside "nplurals=", where an s
    // comes before the equals sign.
    const std::size_t k = l.find(key);
    if (k == std::string::npos)
        return false;
    const std::size_t from = k + std::strlen(key);
    value = l.substr(from, l.find(';', from) == std::string::npos ? std::string::npos
                                                                  : l.find(';', from) - from);
    return true;
}

} // namespace

long pluralform(const std::string &rule, unsigned long n)
{
    rulereader r{rule.c_str(), n};
    const unsigned long v = r.expression();
    r.space();
    // The whole rule must have been consumed, so "n != 1 x" gives -1. The cap of 1000 also keeps
    // the conversion to long in range.
    return r.bad || *r.p != '\0' || v > 1000 ? -1 : long(v);
}

bool readcatalogue(std::vector<unsigned char> bytes, catalogue &c, std::string &why)
{
    // Resetting first makes swapped false, which the first reading of the magic relies on. After a
    // refusal c holds partial data, so use it only when the result is true.
    c = catalogue{};
    c.bytes = std::move(bytes);
    const std::size_t size = c.bytes.size();
    if (size > MAXCATALOGUEBYTES) {
        why = "larger than any catalogue this game reads";
        return false;
    }
    if (size < 28) {
        why = "too short for a catalogue's header";
        return false;
    }
    // If the magic does not match as little-endian, the next test reads it again as big-endian,
    // since word() follows swapped.
    c.swapped = word(c, 0) != MAGIC;
    if (c.swapped && word(c, 0) != MAGIC) {
        why = "not a gettext catalogue";
        return false;
    }
    if (word(c, 4) >> 16 > 1) {
        why = "a catalogue revision this game does not read";
        return false;
    }
    c.count = word(c, 8);
    c.originals = word(c, 12);
    c.translations = word(c, 16);
    // Testing table > size first keeps the subtraction from wrapping, and dividing avoids
    // overflowing 8 * count. With 100 bytes and a table at 28, 72 / 8 allows 9 entries.
    for (unsigned table : {c.originals, c.translations})
        if (table % 4 != 0 || table > size || (size - table) / 8 < c.count) {
            why = "a table outside the file";
            return false;
        }
    for (unsigned table : {c.originals, c.translations})
        for (unsigned i = 0; i < c.count; i++) {
            const std::size_t length = word(c, table + 8 * std::size_t(i));
            const std::size_t at = word(c, table + 8 * std::size_t(i) + 4);
            // There must be room for the NUL too: with 100 bytes and a string at 90, length 9
            // passes (its NUL is byte 99) and length 10 is refused. text() depends on this check.
            if (at > size || size - at <= length || c.bytes[at + length] != 0) {
                why = "a string outside the file, or not ended";
                return false;
            }
        }
    unsigned length;
    // lookup()'s binary search needs this order. Equal neighbours are refused as well, and strcmp
    // sees a plural entry only up to its first NUL.
    for (unsigned i = 1; i < c.count; i++)
        if (std::strcmp(text(c, c.originals, i - 1, length), text(c, c.originals, i, length)) >=
            0) {
            why = "its texts are not in order";
            return false;
        }
    if (c.count == 0 || *text(c, c.originals, 0, length) != '\0') {
        why = "no header";
        return false;
    }
    const std::string header = text(c, c.translations, 0, length);
    std::string charset, forms, rule;
    if (!field(header, "Content-Type:", "charset=", charset) ||
        (charset != "UTF-8" && charset != "ASCII")) {
        why = "its texts are not in UTF-8";
        return false;
    }
    // Unless both values are present, the defaults stay: two forms and "n != 1".
    if (field(header, "Plural-Forms:", "nplurals=", forms) &&
        field(header, "Plural-Forms:", "plural=", rule)) {
        // Text without a number gives 0 forms, which the first pass of the loop below then
        // refuses.
        c.forms = std::strtoul(forms.c_str(), nullptr, 10);
        c.rule = rule;
        // Only n from 0 to 199 is tried, so lookup() still checks the form for its own n.
        for (unsigned long n = 0; n < 200; n++) {
            const long f = pluralform(c.rule, n);
            if (f < 0 || static_cast<unsigned long>(f) >= c.forms) {
                why = "its plural rule does not read, or names a form it lacks";
                return false;
            }
        }
    }
    return true;
}

const char *lookup(const catalogue &c, const char *context, const char *one, const char *many,
                   unsigned long n)
{
    std::string key = context ? std::string(context) + '\4' + one : one;
    // The range searched is low up to but not including high; it is empty when the catalogue holds
    // just its header.
    unsigned low = 1, high = c.count, length; // entry 0 is the header
    while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        // strcmp stops at the first NUL, so a plural entry is found by its singular alone; many
        // only says that a form must be chosen.
        const int order = std::strcmp(key.c_str(), text(c, c.originals, mid, length));
        if (order > 0) {
            low = mid + 1;
            continue;
        }
        if (order < 0) {
            high = mid;
            continue;
        }
        const char *s = text(c, c.translations, mid, length);
        const char *end = s + length;
        if (many != nullptr) {
            const long f = pluralform(c.rule, n);
            // Skips f forms, each with its NUL. In "Datei\0Dateien", length 13, form 1 starts at
            // 6; form 2 would start at 14, past end, and gives null.
            for (long k = 0; k < f && s < end; k++)
                s += std::strlen(s) + 1;
            if (f < 0 || s >= end)
                return nullptr;
        }
        // An empty translation counts as none.
        return *s ? s : nullptr;
    }
    return nullptr;
}

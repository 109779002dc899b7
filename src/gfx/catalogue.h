// catalogue.h: a gettext catalogue (the .mo file msgfmt writes) read from its
// bytes, for the back ends whose C library has no gettext: its texts looked up
// as gettext looks them up (a context, a plural chosen by the catalogue's own
// rule). The file is outside input: one that breaks its format anywhere is
// refused whole, with the reason, and the program speaks English.
#pragma once

#include <string>
#include <vector>

// The largest catalogue read; the game's are a few kilobytes.
constexpr std::size_t MAXCATALOGUEBYTES = 1 << 20;

struct catalogue; // a catalogue checked and ready to look texts up in

// Checks bytes as a catalogue: true, with it ready in c, when they are one
// (little- or big-endian, revision 0 or 1, every string within the file and
// ended, the originals in order, a header whose charset is UTF-8 or ASCII
// and whose plural rule reads); false, with the reason in why, otherwise.
bool readcatalogue(std::vector<unsigned char> bytes, catalogue &c, std::string &why);

// The translation of one (in context, when not null; the n-th plural's form
// when many is not null) in c; null when c has none (then English is shown:
// one, or many when n is not 1).
const char *lookup(const catalogue &c, const char *context, const char *one, const char *many,
                   unsigned long n);

// The plural form a catalogue's rule (its header's "plural=" expression, C's
// operators on the unsigned n) gives for n; -1 when the rule does not read.
long pluralform(const std::string &rule, unsigned long n);

struct catalogue {
    std::vector<unsigned char> bytes;
    bool swapped = false;   // its numbers are big-endian
    unsigned count = 0;     // strings
    unsigned originals = 0; // offset of the originals' table
    unsigned translations = 0;
    std::string rule = "n != 1"; // plural=
    unsigned long forms = 2;     // nplurals=
};

// words_test.cpp: the game's texts in other languages. The catalogue reader
// (catalogue.h) on catalogues made here, good and broken, and its plural rules;
// and, in the language of the catalogue HOPSWAP_CATALOGUE names (English
// without: ctest runs the Fit cases once for each language the build makes),
// every text the game draws fits where it goes, in glyphs of the game's font
// (display.cpp on the headless back end).
#include "board.h"
#include "catalogue.h"
#include "display.h"
#include "font.h"
#include "headless.h"
#include "words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- catalogues made by the test

using bytes = std::vector<unsigned char>;

// A .mo file of these entries (original -> translation; the header is the
// empty original's), as msgfmt writes one: the originals in order, the strings
// after the tables, each ended by a NUL. big: its numbers big-endian.
bytes mo(const std::map<std::string, std::string> &entries, bool big = false)
{
    bytes out;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i)));
    };
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    std::uint32_t at = translations + 8 * n;
    put(0x950412de);
    put(0);
    put(n);
    put(originals);
    put(translations);
    put(0);
    put(0);
    std::string strings;
    for (int pass = 0; pass < 2; pass++)
        for (const auto &[k, v] : entries) {
            const std::string &s = pass == 0 ? k : v;
            put(static_cast<std::uint32_t>(s.size()));
            put(at + static_cast<std::uint32_t>(strings.size()));
            strings += s + '\0';
        }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

const std::string HEADER = "Content-Type: text/plain; charset=UTF-8\n"
                           "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && "
                           "(n%100<10 || n%100>=20) ? 1 : 2);\n";

// A string literal with the NULs inside it.
template <std::size_t N> std::string whole(const char (&s)[N]) { return std::string(s, N - 1); }

std::map<std::string, std::string> polish()
{
    return {{"", HEADER},
            {"Undo", "Cofnij"},
            {std::string("action\4Press"), "Naciśnij"},
            {whole("Take back %d move\0Take back %d moves"),
             whole("Cofnij %d ruch\0Cofnij %d ruchy\0Cofnij %d ruchów")}};
}

// The 32-bit number at offset at of a little-endian catalogue, set to v.
bytes with(bytes b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

std::string read(const bytes &b, catalogue &c)
{
    std::string why;
    return readcatalogue(b, c, why) ? "" : why.empty() ? "(refused with no reason)" : why;
}

TEST(Catalogue, ReadsTextsInContextAndEachPluralFormOfItsRule)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        catalogue c;
        ASSERT_EQ(read(mo(polish(), big), c), "");
        EXPECT_STREQ(lookup(c, nullptr, "Undo", nullptr, 1), "Cofnij");
        EXPECT_STREQ(lookup(c, "action", "Press", nullptr, 1), "Naciśnij");
        EXPECT_EQ(lookup(c, nullptr, "Press", nullptr, 1), nullptr); // only in its context
        EXPECT_EQ(lookup(c, nullptr, "Redo", nullptr, 1), nullptr);
        const std::map<unsigned long, const char *> forms = {
            {0, "Cofnij %d ruchów"},  {1, "Cofnij %d ruch"},     {2, "Cofnij %d ruchy"},
            {4, "Cofnij %d ruchy"},   {5, "Cofnij %d ruchów"},   {12, "Cofnij %d ruchów"},
            {22, "Cofnij %d ruchy"},  {101, "Cofnij %d ruchów"}, {104, "Cofnij %d ruchy"},
            {112, "Cofnij %d ruchów"}};
        for (const auto &[n, want] : forms)
            EXPECT_STREQ(lookup(c, nullptr, "Take back %d move", "Take back %d moves", n), want)
                << n;
    }
}

// A file from outside: each break of the format refused whole, with its reason,
// never read past its end (ASan and UBSan builds run these too).
TEST(Catalogue, RefusesABrokenFileWithItsReason)
{
    const bytes good = mo(polish());
    auto cut = good;
    cut.resize(20);
    auto unended = good;
    unended[unended.size() - 1] = 'x';
    auto tooshort = good;
    tooshort.resize(good.size() - 1); // the last translation's NUL gone
    std::map<std::string, std::string> latin2 = {
        {"", "Content-Type: text/plain; charset=ISO-8859-2\n"}};
    std::map<std::string, std::string> badrule = {
        {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=n %;\n"}};
    std::map<std::string, std::string> missingform = {
        {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=n>5 ? 2 : "
             "0;\n"}};
    std::map<std::string, std::string> deep = {
        {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=" +
                 std::string(5000, '(') + "n" + std::string(5000, ')') + ";\n"}};
    std::map<std::string, std::string> noheader = {{"Undo", "Cofnij"}};
    bytes huge = mo({{"", HEADER}, {"x", std::string(MAXCATALOGUEBYTES, 'y')}});
    // The originals' order: "Undo" before the context's "action\4Press" swapped.
    bytes unsorted = good;
    std::swap(unsorted[28 + 8 * 1 + 4], unsorted[28 + 8 * 3 + 4]);
    std::swap(unsorted[28 + 8 * 1], unsorted[28 + 8 * 3]);
    const std::vector<std::pair<const char *, bytes>> rows = {
        {"an empty file", {}},
        {"a header cut short", cut},
        {"not a catalogue", with(good, 0, 0x12345678)},
        {"a revision this reader does not know", with(good, 4, 2u << 16)},
        {"strings counted past the file's end", with(good, 8, 1000000)},
        {"the originals' table outside the file", with(good, 12, 0xfffffff0)},
        {"a table not on a 4-byte boundary", with(good, 16, 30)},
        {"a string past the end", with(good, 28 + 4, 0xffffff00)},
        {"a string whose length runs past the end", with(good, 28, 0x7fffffff)},
        {"the last string not ended", unended},
        {"the last string's end cut off", tooshort},
        {"originals out of order", unsorted},
        {"no header", mo(noheader)},
        {"a charset other than UTF-8", mo(latin2)},
        {"a plural rule that does not read", mo(badrule)},
        {"a plural rule naming a form it lacks", mo(missingform)},
        {"a plural rule nested past any real one", mo(deep)},
        {"larger than any catalogue", huge},
    };
    for (const auto &[what, b] : rows) {
        catalogue c;
        EXPECT_NE(read(b, c), "") << what;
    }
}

// The rules of the game's languages, and C's operators as gettext reads them.
TEST(Catalogue, PluralRulesWorkOutAsCDoes)
{
    struct row {
        const char *rule;
        unsigned long n;
        long form;
    };
    const row rows[] = {
        {"n != 1", 1, 0},
        {"n != 1", 0, 1},
        {"(n > 1)", 1, 0},
        {"(n > 1)", 0, 0},
        {"(n > 1)", 2, 1},
        {"n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 13, 2},
        {"n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 23, 1},
        {"0", 7, 0},
        {"!n", 0, 1},
        {"n/0 + n%0", 5, 0}, // no trap: a division by nothing is nothing
        {"2*n-1 > n+1 ? 1 : 0", 3, 1},
        {"n <= 2 == 1", 2, 1},
        {"n=1", 1, -1},
        {"n ? 1", 1, -1},
        {"n )", 1, -1},
        {"", 1, -1},
        {"x", 1, -1},
    };
    for (const row &r : rows)
        EXPECT_EQ(pluralform(r.rule, r.n), r.form) << r.rule << " for n = " << r.n;
}

TEST(Words, FormatsPutArgumentsInOrderOrWhereTheyAreNumbered)
{
    EXPECT_EQ(format("Green piece from cell %d to cell %d.", 3, 4),
              "Green piece from cell 3 to cell 4.");
    EXPECT_EQ(format("%2$s, %1$s", "a", "b"), "b, a");
    EXPECT_EQ(format("%s: 100%%", "x"), "x: 100%");
    EXPECT_EQ(format("%s %s", "one"), "one %s"); // a directive with no argument stays
    EXPECT_EQ(format("%3$d", 1, 2), "%3$d");
    EXPECT_EQ(format("%q %", 1), "%q %");
}

// ---- every text drawn fits, in the language under test

// The part the game told with this id: its place and words.
accesspart part(int id)
{
    int focus;
    for (const accesspart &p : headlessparts(focus))
        if (p.id == id)
            return p;
    ADD_FAILURE() << "no part " << id;
    return {};
}

// Every character of text has a glyph of its own in the font.
std::string lacking(const std::string &text)
{
    std::string out;
    for (const char *p = text.c_str(); *p;) {
        const char *at = p;
        if (!hasglyph(nextcodepoint(p)))
            out += "'" + std::string(at, p) + "' ";
    }
    return out;
}

// The credit line: one line at size 1, within the window's 520 pixels.
TEST(Fit, TheCreditLineIsOneLineWithinTheWindow)
{
    drawstart();
    const accesspart credit = part(7);
    EXPECT_GE(credit.left, 0);
    EXPECT_LE(credit.right, 519) << credit.words;
    EXPECT_EQ(credit.bottom - credit.top, 7) << credit.words;
    EXPECT_EQ(lacking(credit.words), "") << credit.words;
}

// A hint's words for every count of moves to take back (each plural form of
// every language among them): within the window and on the banner's rows.
TEST(Fit, TheHintsWordsFitUnderTheBoardForEveryCount)
{
    drawstart();
    for (int back = 1; back <= 30; back++) {
        drawhint(hint{back, {}});
        const accesspart words = part(9);
        EXPECT_GE(words.left, 0) << words.words;
        EXPECT_LE(words.right, 519) << words.words;
        EXPECT_GE(words.top, 220) << words.words;
        EXPECT_LE(words.bottom, 251) << words.words;
        EXPECT_EQ(lacking(words.words), "") << words.words;
    }
}

} // namespace

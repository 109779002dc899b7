// gfx_test.cpp: the graphics layer's core without a window: text, images, image files.
#include "backend.h"
#include "decode.h"
#include "decodes.h"
#include "font.h"
#include "hostile.h"
#include "imagefile.h"
#include "picture.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using bytes = std::vector<unsigned char>;
using picture = std::vector<u32>; // a copy of pic, row by row

// ---- The picture

void fillpic(u32 colour)
{
    std::lock_guard<std::mutex> hold(picmutex);
    if (colour == 0)
        std::memset(pic, 0, sizeof pic);
    else
        for (auto &row : pic)
            for (u32 &p : row)
                p = colour;
}

picture snapshot()
{
    std::lock_guard<std::mutex> hold(picmutex);
    return picture(&pic[0][0], &pic[0][0] + PICW * PICH);
}

u32 &at(picture &p, long long x, long long y) { return p[y * PICW + x]; }
bool inside(long long x, long long y) { return x >= 0 && x < PICW && y >= 0 && y < PICH; }

// Where the first difference is, so a failure says more than "not equal".
std::string firstdiff(const picture &got, const picture &want)
{
    for (std::size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "(%zu,%zu) is %06x, expected %06x", i % PICW, i / PICW,
                          got[i], want[i]);
            return buf;
        }
    return "";
}

// ---- Fixture files, made here in a directory of our own

const fs::path &tmpdir()
{
    struct dir {
        fs::path p;
        dir()
        {
            char name[] = "/tmp/gfx_test.XXXXXX";
            if (mkdtemp(name) == nullptr)
                std::abort();
            p = name;
        }
        ~dir() { fs::remove_all(p); }
    };
    static dir d;
    return d.p;
}

std::string writefile(const std::string &name, const bytes &data)
{
    fs::path p = tmpdir() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return p.string();
}
std::string writefile(const std::string &name, const std::string &data)
{
    return writefile(name, bytes(data.begin(), data.end()));
}

bytes readfile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

unsigned char R(u32 c) { return c >> 16 & 255; }
unsigned char G(u32 c) { return c >> 8 & 255; }
unsigned char B(u32 c) { return c & 255; }

// A w x h picture of four flat quarters.
std::vector<u32> quarters(int w, int h, u32 tl, u32 tr, u32 bl, u32 br)
{
    std::vector<u32> px(std::size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[y * w + x] = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
    return px;
}

const std::string ASSET = ASSETS_DIR;
const std::string HOSTILE = hostile::DIR;

// A sparse file of `size` bytes starting with head: the rest is a hole, which
// takes no disk and no time to make, and reads as zeros.
std::string sparsefile(const std::string &name, const bytes &head, long long size)
{
    std::string p = writefile(name, head);
    EXPECT_EQ(truncate(p.c_str(), size), 0) << name << ": " << std::strerror(errno);
    return p;
}

bytes jpeghead() // the first 2,000 bytes of a real JPEG
{
    bytes j = readfile(ASSET + "/ziel.jpg");
    j.resize(2000);
    return j;
}

image decodefile(const std::string &path)
{
    bytes b = readfile(path);
    image im;
    std::string why;
    EXPECT_EQ(decodeimage(b.data(), b.size(), im, why), LOAD_OK) << path << ": " << why;
    return im;
}

// Test names and failure messages say what each case is.
template <class T> std::string casename(const ::testing::TestParamInfo<T> &info)
{
    std::string s;
    for (char c : std::string(info.param.what))
        s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s + "_" + std::to_string(info.index);
}

// ---- Text

// What pictext should leave: want with the cells of the characters painted,
// clipped to the picture.
void drawtext(picture &want, long long x, long long y, const std::u32string &text, int n)
{
    for (std::size_t i = 0; i < text.size(); i++) {
        const unsigned char *g = glyph(text[i]);
        long long cellx = x + 8LL * n * i;
        for (long long cy = 0; cy < 8 * n; cy++)
            for (long long cx = 0; cx < 8 * n; cx++)
                if (inside(cellx + cx, y + cy))
                    at(want, cellx + cx, y + cy) =
                        (g[cy / n] >> (7 - cx / n)) & 1 ? 0xffffff : 0x000000;
    }
}

// The text, in UTF-8, and the characters it draws (those of an ASCII text
// when none are given).
struct textcase {
    const char *what;
    int x, y;
    std::string text;
    int size;
    std::u32string drawn;
};
const char32_t box = 0xFFFD; // the replacement glyph
void PrintTo(const textcase &c, std::ostream *os) { *os << c.what; }

const textcase textcases[] = {
    {"size 1", 13, 21, "Hop Swap!", 1, {}},
    {"size 4", 7, 30, "Wg@{", 4, {}},
    {"size 10", 100, 100, "Ok", 10, {}},
    {"Polish, with its accents and ogoneks", 4, 40, "Zażółć gęślą jaźń ŁÓDŹ", 2,
     U"Zażółć gęślą jaźń ŁÓDŹ"},
    {"the capitals of French, German, Spanish, Portuguese", 0, 90, "ÀÇÉÊÎÏÔŒÙÜŸÑÁÍÓÚÃÕ ß «¡¿»", 1,
     U"ÀÇÉÊÎÏÔŒÙÜŸÑÁÍÓÚÃÕ ß «¡¿»"},
    {"a character the font lacks is one box, whatever its length",
     40,
     200,
     "a\x7f\xe2\x82\xac\xf0\x9f\x98\x80z",
     1,
     {'a', box, box, box, 'z'}},
    {"a byte that begins no character is one box",
     40,
     210,
     "a\xc8z\xff\x80",
     1,
     {'a', box, 'z', box, box}},
    {"overlong forms and UTF-16 surrogates are boxes",
     0,
     220,
     "\xc0\xaf\xed\xa0\x80/",
     1,
     {box, box, box, box, box, '/'}},
    {"a character cut short at the end", 0, 230, "ok\xe2\x82", 1, {'o', 'k', box, box}},
    {"cut at the right edge", PICW - 12, 5, "ABC", 1, {}},
    {"cut at the right edge, size 4", PICW - 40, 60, "xyz", 4, {}},
    {"cut at the bottom edge", 5, PICH - 20, "Q#", 4, {}},
    {"cut at the bottom right corner", PICW - 3, PICH - 5, "MW", 1, {}},
    {"starting left of and above the picture", -13, -9, "Hello", 4, {}},
    {"starting left of the picture, size 1", -20, 3, "abcdef", 1, {}},
    {"wholly left and above", -1000, -1000, "far", 4, {}},
    {"wholly right and below", PICW + 5, PICH + 5, "far", 4, {}},
    {"wholly below", 10, PICH, "below", 1, {}},
    {"at the far ends of int", INT_MIN, INT_MIN, "edge", 10, {}},
    {"at the far ends of int, right", INT_MAX - 7, INT_MAX, "edge", 1, {}},
    {"empty string", 30, 30, "", 4, {}},
};

class text : public ::testing::TestWithParam<textcase> {};

TEST_P(text, paints_exactly_the_cells)
{
    const textcase &c = GetParam();
    fillpic(0x3a7f21); // shows the black background of each cell, and anything stray
    picture want = snapshot();
    drawtext(want, c.x, c.y,
             c.drawn.empty() ? std::u32string(c.text.begin(), c.text.end()) : c.drawn, c.size);
    pictext(c.x, c.y, c.text.c_str(), c.size);
    picture got = snapshot();
    EXPECT_TRUE(got == want) << c.what << ": " << firstdiff(got, want);
}

INSTANTIATE_TEST_SUITE_P(gfx, text, ::testing::ValuesIn(textcases), casename<text::ParamType>);

// Every letter the game's languages write beyond ASCII has a glyph of its own:
// none is the box, and no two are the same (an accent left off, or one glyph
// given twice, would make two letters one).
TEST(font, every_letter_of_the_languages_has_a_glyph_of_its_own)
{
    const std::u32string letters = U"¡«»¿ÀÁÂÃÄÆÇÈÉÊËÍÎÏÑÓÔÕÖÙÚÛÜßàáâãäæçèéêëíîïñóôõöùúûüÿ"
                                   U"ĄąĆćĘęŁłŃńŚśŹźŻżŒœŸ";
    EXPECT_EQ(letters.size(), 71u);
    std::set<std::string> seen;
    for (int c = 0x20; c <= 0x7e; c++)
        seen.insert(std::string(reinterpret_cast<const char *>(glyph(char32_t(c))), 8));
    const std::string boxed(reinterpret_cast<const char *>(glyph(box)), 8);
    for (char32_t c : letters) {
        const std::string g(reinterpret_cast<const char *>(glyph(c)), 8);
        EXPECT_TRUE(hasglyph(c)) << "U+" << std::hex << unsigned(c);
        EXPECT_NE(g, boxed) << "U+" << std::hex << unsigned(c);
        EXPECT_TRUE(seen.insert(g).second)
            << "U+" << std::hex << unsigned(c) << " looks like another";
    }
    EXPECT_FALSE(hasglyph(box));
    EXPECT_FALSE(hasglyph(0x20AC)); // the euro sign: no language here needs it
}

// ---- Images stretched into a rectangle

struct stretchcase {
    const char *what;
    std::string file;
    u32 tl, tr, bl, br; // the fixture's corner colours
    int tolerance;      // per channel (JPEG is lossy)
};
void PrintTo(const stretchcase &c, std::ostream *os) { *os << c.what; }

bool near(u32 a, u32 b, int tol)
{
    return std::abs(R(a) - R(b)) <= tol && std::abs(G(a) - G(b)) <= tol &&
           std::abs(B(a) - B(b)) <= tol;
}

std::vector<stretchcase> stretchcases()
{
    // 4x4 PNG: 16 distinct colours, so every source pixel can be found again.
    std::vector<u32> png16;
    for (u32 i = 0; i < 16; i++)
        png16.push_back((i * 16) << 16 | (255 - i * 16) << 8 | i * 7);
    const u32 jtl = 0xff0000, jtr = 0x00ff00, jbl = 0x0000ff, jbr = 0xffff00;
    return {
        {"4x4 PNG", writefile("s16.png", pics::makepng({4, 4, png16})), png16[0], png16[3],
         png16[12], png16[15], 0},
        {"3x2 BMP",
         writefile(
             "s6.bmp",
             pics::makebmp({3, 2, {0xff0000, 0x808080, 0x00ff00, 0x0000ff, 0x404040, 0xffffff}})),
         0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0},
        {"32x32 JPEG of flat quarters",
         writefile("q.jpg",
                   pics::makejpeg({32, 32, quarters(32, 32, jtl, jtr, jbl, jbr)}, 100, true)),
         jtl, jtr, jbl, jbr, 6},
    };
}

class stretch : public ::testing::TestWithParam<stretchcase> {};

TEST_P(stretch, fills_the_rectangle_and_nothing_else)
{
    const stretchcase &c = GetParam();
    const int l = 50, t = 100, r = 100, b = 180;
    const u32 before = 0x123456;
    fillpic(before);
    std::string why;
    ASSERT_EQ(picimage(c.file.c_str(), l, t, r, b, why), IMG_DRAWN) << why;
    picture got = snapshot();

    EXPECT_PRED3(near, at(got, l, t), c.tl, c.tolerance);
    EXPECT_PRED3(near, at(got, r, t), c.tr, c.tolerance);
    EXPECT_PRED3(near, at(got, l, b), c.bl, c.tolerance);
    EXPECT_PRED3(near, at(got, r, b), c.br, c.tolerance);

    image src = decodefile(c.file);
    std::set<u32> srccolours(src.px.get(), src.px.get() + src.w * src.h), seen;
    int highbyte = 0; // pixels that are not 0x00RRGGBB
    for (int y = 0; y < PICH; y++)
        for (int x = 0; x < PICW; x++) {
            u32 v = at(got, x, y);
            if (x < l || x > r || y < t || y > b) {
                ASSERT_EQ(v, before) << "outside the rectangle at " << x << "," << y;
                continue;
            }
            ASSERT_TRUE(srccolours.count(v)) << "not the picture's colour at " << x << "," << y;
            seen.insert(v);
            highbyte += v >> 24 != 0;
        }
    EXPECT_EQ(highbyte, 0) << "pixels with the top byte set, e.g. " << std::hex << at(got, l, t);
    EXPECT_EQ(seen, srccolours) << "enlarged, every pixel of the picture shows";
}

INSTANTIATE_TEST_SUITE_P(gfx, stretch, ::testing::ValuesIn(stretchcases()),
                         casename<stretch::ParamType>);

struct copycase {
    const char *what;
    int l, t, r, b;
};
void PrintTo(const copycase &c, std::ostream *os) { *os << c.what; }

// The assets are 51x81; drawn into 51x81 they are copied pixel for pixel with
// their top-left at (left, top), whatever part of that lands on the picture.
const copycase copycases[] = {
    {"a cell", 50, 100, 100, 180},
    {"at the origin", 0, 0, 50, 80},
    {"right before left", 100, 100, 50, 180},
    {"bottom above top", 50, 180, 100, 100},
    {"both reversed", 100, 180, 50, 100},
    {"cut on the left and top", -20, -30, 30, 50},
    {"cut on the right and bottom", PICW - 20, PICH - 30, PICW + 30, PICH + 50},
    {"reversed and cut", PICW - 10, PICH - 10, PICW - 60, PICH - 90},
    {"wholly outside, right and below", PICW, PICH, PICW + 50, PICH + 80},
    {"wholly outside, left and above", -51, -81, -1, -1},
    // Outside on one axis only: the rows (or columns) it would cover are the
    // picture's, but none of its pixels lands on the picture.
    {"wholly right, across the picture's rows", 600, 100, 650, 180},
    {"wholly left, across the picture's rows", -60, 100, -10, 180},
    {"just left, across the picture's rows", -52, 0, -2, 80},
    {"wholly above, across the picture's columns", 50, -200, 100, -120},
    {"wholly below, across the picture's columns", 50, PICH + 10, 100, PICH + 90},
};

class samesize : public ::testing::TestWithParam<copycase> {};

TEST_P(samesize, same_size_is_pixel_for_pixel)
{
    const copycase &c = GetParam();
    for (const char *name : {"/ziel.jpg", "/czer.jpg", "/czarny.jpg"}) {
        std::string file = ASSET + name;
        image im = decodefile(file);
        ASSERT_EQ(im.w, 51);
        ASSERT_EQ(im.h, 81);
        fillpic(0x010203);
        picture want = snapshot();
        for (int y = 0; y < im.h; y++)
            for (int x = 0; x < im.w; x++)
                if (inside(c.l + x, c.t + y))
                    at(want, c.l + x, c.t + y) = im.px[y * im.w + x];
        std::string why;
        ASSERT_EQ(picimage(file.c_str(), c.l, c.t, c.r, c.b, why), IMG_DRAWN) << why;
        picture got = snapshot();
        EXPECT_TRUE(got == want) << c.what << ", " << name << ": " << firstdiff(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(gfx, samesize, ::testing::ValuesIn(copycases),
                         casename<samesize::ParamType>);

// ---- Transparency: the fixture every build draws (tests/fixtures/alpha.png)

// Drawn as a cell, pixel for pixel, and stretched to twice its size, each of
// its pixels a 2x2 block: exactly as pics::overblack() says, no tolerance.
struct alphacase {
    const char *what;
    int l, t, scale;
};
void PrintTo(const alphacase &c, std::ostream *os) { *os << c.what; }

const alphacase alphacases[] = {
    {"as a cell", 50, 100, 1},
    {"stretched twice", 300, 50, 2},
};

class alpha : public ::testing::TestWithParam<alphacase> {};

TEST_P(alpha, draws_over_black_by_the_rule)
{
    const alphacase &c = GetParam();
    const pics::Image want = pics::overblackpng(pics::ALPHAPNG);
    ASSERT_EQ(std::make_pair(want.w, want.h), std::make_pair(51, 81));
    fillpic(0x123456); // what shows through is black, never what was there
    picture expected = snapshot();
    for (int y = 0; y < want.h * c.scale; y++)
        for (int x = 0; x < want.w * c.scale; x++)
            at(expected, c.l + x, c.t + y) = want.at(x / c.scale, y / c.scale);
    std::string why;
    ASSERT_EQ(picimage(pics::ALPHAPNG, c.l, c.t, c.l + want.w * c.scale - 1,
                       c.t + want.h * c.scale - 1, why),
              IMG_DRAWN)
        << why;
    picture got = snapshot();
    EXPECT_TRUE(got == expected) << c.what << ": " << firstdiff(got, expected);
}

INSTANTIATE_TEST_SUITE_P(gfx, alpha, ::testing::ValuesIn(alphacases), casename<alpha::ParamType>);

TEST(imagefile, rectangles_far_beyond_the_picture_do_not_crash)
{
    const std::string file = ASSET + "/ziel.jpg";
    const int rects[][4] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {INT_MAX, 0, INT_MAX, 10},
        {0, INT_MIN, 10, INT_MIN},
        {-5, -5, PICW + 5, PICH + 5},
    };
    for (auto &r : rects) {
        fillpic(0);
        std::string why;
        EXPECT_EQ(picimage(file.c_str(), r[0], r[1], r[2], r[3], why), IMG_DRAWN) << why;
    }
}

// ---- Files that cannot be drawn

struct failcase {
    std::string what;
    std::string path;
    std::string mentions; // part of the reason, or ""
    bool whole = false;   // mentions is the whole reason
};
void PrintTo(const failcase &c, std::ostream *os) { *os << c.what; }

std::vector<failcase> failcases()
{
    std::mt19937 rng(12345);
    auto noise = [&](bytes head, std::size_t n) {
        while (head.size() < n)
            head.push_back(static_cast<unsigned char>(rng()));
        return head;
    };
    const bytes jpeg = readfile(ASSET + "/ziel.jpg");
    const bytes half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    const bytes headonly(jpeg.begin(), jpeg.begin() + 40);
    std::vector<u32> speckles(40 * 40);
    for (u32 &p : speckles)
        p = rng() & 0xffffff;
    const std::string png = pics::makepng({40, 40, speckles});
    // Small flat pictures whose headers are made to declare other sizes.
    const std::string jpeg16 = pics::makejpeg({16, 16, std::vector<u32>(256, 0x336699)}, 100, true);
    const std::string png2 = pics::makepng({2, 2, std::vector<u32>(4, 0x336699)});
    const std::string bmp2 = pics::makebmp({2, 2, std::vector<u32>(4, 0x336699)});
    const std::string fifo = (tmpdir() / "fifo.jpg").string();
    mkfifo(fifo.c_str(), 0600);
    fs::create_directory(tmpdir() / "dir.jpg");
    std::vector<failcase> cases{
        {"missing file", (tmpdir() / "nothing-here.jpg").string(), ""},
        {"empty file", writefile("empty.jpg", bytes()), ""},
        {"a directory", (tmpdir() / "dir.jpg").string(), ""},
        {"a FIFO nobody writes to", fifo, ""},
        {"random bytes", writefile("random.jpg", noise({0x00}, 4000)), ""},
        {"JPEG start, then noise", writefile("jnoise.jpg", noise({0xff, 0xd8, 0xff}, 4000)), ""},
        {"PNG signature, then noise",
         writefile("pnoise.png", noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, 4000)), ""},
        {"BM, then noise", writefile("bnoise.bmp", noise({'B', 'M'}, 4000)), ""},
        {"BMP header cut short", writefile("short.bmp", bytes{'B', 'M', 0, 0, 0}), ""},
        {"JPEG cut in half", writefile("half.jpg", half), ""},
        {"PNG cut in half", writefile("half.png", png.substr(0, png.size() / 2)), "ends too early"},
        // Its end chunk gone and two bytes, or the last byte, of the last
        // pixels' checksum: the chunk's data is all there, the 4-byte checksum
        // that belongs to it is not.
        {"PNG whose last chunk's checksum runs past the end",
         writefile("crc.png", png.substr(0, png.size() - 12 - 2)), "IDAT chunk claims"},
        {"PNG whose last chunk's checksum lacks its last byte",
         writefile("crc1.png", png.substr(0, png.size() - 12 - 1)), "IDAT chunk claims"},
        {"JPEG cut inside its header", writefile("head.jpg", headonly), ""},
        {"JPEG claiming 20000x20000",
         writefile("huge.jpg", pics::jpegdeclaring(jpeg16, 20000, 20000)), "20000"},
        {"JPEG claiming 4001x4000", writefile("over.jpg", pics::jpegdeclaring(jpeg16, 4001, 4000)),
         "4001"},
        {"PNG claiming 100000x100000",
         writefile("huge.png", pics::pngdeclaring(png2, 100000, 100000)), "100000"},
        {"BMP claiming 100000x100000",
         writefile("huge.bmp", pics::bmpdeclaring(bmp2, 100000, 100000)), "100000"},
        {"top-down BMP claiming 100000x-100000",
         writefile("hugetd.bmp", pics::bmpdeclaring(bmp2, 100000, -100000)), "100000"},
        {"OS/2 BMP claiming 65535x300", writefile("os2.bmp", pics::os2bmpdeclaring(65535, 300)),
         "65535"},
        {"BMP claiming 2^31 rows", writefile("tall.bmp", pics::bmpdeclaring(bmp2, 1, INT32_MIN)),
         ""},
        {"3 GiB file of a JPEG's first 2,000 bytes (sparse)",
         sparsefile("huge3g.jpg", jpeghead(), 3LL << 30), "larger than any picture"},
        {"one byte larger than any picture needs (sparse)",
         sparsefile("overcap.jpg", jpeghead(), MAXFILEBYTES + 1), "larger than any picture"},
        {"JPEG of 0x16", writefile("zero.jpg", pics::jpegdeclaring(jpeg16, 0, 16)), "0x16 pixels"},
        {"PNG of 16x0", writefile("zero.png", pics::pngdeclaring(png2, 16, 0)), "16x0 pixels"},
        {"progressive JPEG of 15 scans that hold no data (found by fuzzing)",
         HOSTILE + "/../../fuzz/found/jpeg-4000x4000-15-scans-without-data.jpg",
         "premature end of data segment"},
        {"BMP whose rows run past the file", writefile("rows.bmp", bmp2.substr(0, bmp2.size() - 1)),
         "ends too early"},
    };
    // Headers that lie, each of which cost some build its life, its memory or
    // its time, with the whole reason every build gives (tests/fixtures/hostile).
    for (const hostile::Refusal &r : hostile::refusals())
        cases.push_back(
            {"hostile " + r.file, std::string(hostile::DIR) + "/" + r.file, r.reason, true});
    return cases;
}

class refused : public ::testing::TestWithParam<failcase> {};

TEST_P(refused, leaves_the_picture_alone)
{
    const failcase &c = GetParam();
    fillpic(0x5a5a5a);
    pictext(3, 4, "before", 2);
    const picture before = snapshot();
    std::string why;
    EXPECT_EQ(picimage(c.path.c_str(), 0, 0, PICW - 1, PICH - 1, why), IMG_FAILED) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    if (c.whole)
        EXPECT_EQ(why, c.mentions) << c.what;
    else
        EXPECT_NE(why.find(c.mentions), std::string::npos) << c.what << ": " << why;
    const picture after = snapshot();
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(u32)), 0)
        << c.what << ": " << firstdiff(after, before);
}

INSTANTIATE_TEST_SUITE_P(gfx, refused, ::testing::ValuesIn(failcases()),
                         casename<refused::ParamType>);

// A file put in tests/fixtures/hostile without its row in refusals.tsv would be
// refused by no test: every file has a row, and every row a file.
TEST(hostile, every_file_has_a_row_and_every_row_a_file)
{
    EXPECT_EQ(hostile::mismatch(), "");
    EXPECT_FALSE(hostile::refusals().empty());
}

// ---- A file decoded once while it stays the same

// One step of a case: write the file (w, with contents[content]), remove it
// (x), or draw it (d) into the rectangle, which must draw what decoding the
// file as it is now draws, or be refused (drawn false), calling the decoder
// `decodes` times.
struct keepstep {
    char what;
    int content = 0;
    int l = 0, t = 0, r = 0, b = 0;
    bool drawn = true;
    unsigned long decodes = 0;
};

struct keepcase {
    const char *what;
    std::vector<keepstep> steps;
};
void PrintTo(const keepcase &c, std::ostream *os) { *os << c.what; }

keepstep put(int content) { return {'w', content}; }
keepstep removed() { return {'x'}; }
keepstep draw(int l, int t, int r, int b, unsigned long decodes, bool drawn = true)
{
    return {'d', 0, l, t, r, b, drawn, decodes};
}

// 0: a 4x4 BMP of 16 colours; 1: the same with one byte of a pixel changed (the
// same size in bytes); 2: the game's JPEG (51x81); 3: a JPEG whose header reads
// well but whose decoder refuses it; 4: a 64x64 BMP (12 KiB); 5: the same with
// one byte changed, a few hundred bytes in (where files are compared 256 bytes
// at a time); 6 to 13: the same with one byte changed at each of the last eight
// offsets of a 256-byte block, from LASTEIGHT.
constexpr std::size_t LASTEIGHT = 4 * 256 + 248;
const std::vector<bytes> &contents()
{
    static const std::vector<bytes> c = [] {
        std::vector<u32> px;
        for (u32 i = 0; i < 16; i++)
            px.push_back((i * 16) << 16 | (255 - i * 16) << 8 | i * 7);
        const std::string bmp = pics::makebmp({4, 4, px});
        bytes one(bmp.begin(), bmp.end());
        one[one.size() - 5] ^= 0x5a;
        std::vector<u32> big;
        for (u32 i = 0; i < 64 * 64; i++)
            big.push_back(i * 2654435761u >> 8);
        const std::string large = pics::makebmp({64, 64, big});
        bytes changed(large.begin(), large.end());
        changed[300] ^= 0x01;
        std::vector<bytes> all{
            bytes(bmp.begin(), bmp.end()),
            one,
            readfile(ASSET + "/ziel.jpg"),
            readfile(HOSTILE + "/../../fuzz/found/jpeg-4000x4000-15-scans-without-data.jpg"),
            bytes(large.begin(), large.end()),
            changed};
        for (std::size_t at = LASTEIGHT; at < LASTEIGHT + 8; at++) {
            bytes b(large.begin(), large.end());
            b[at] ^= 0x01;
            all.push_back(b);
        }
        return all;
    }();
    return c;
}

// Contents 4, then each of 6 to 13 in turn, and 4 again after each.
std::vector<keepstep> eachofthelasteight()
{
    std::vector<keepstep> v{put(4), draw(10, 10, 73, 73, 1)};
    for (int c = 6; c < 14; c++)
        for (int k : {c, 4}) {
            v.push_back(put(k));
            v.push_back(draw(10, 10, 73, 73, 1));
        }
    return v;
}

const keepcase keepcases[] = {
    {"drawn twice, decoded once",
     {put(0), draw(10, 10, 13, 13, 1), draw(10, 10, 13, 13, 0), draw(200, 50, 203, 53, 0),
      draw(203, 53, 200, 50, 0)}},
    {"replaced by the same size in bytes, one byte changed: its new pixels",
     {put(0), draw(10, 10, 13, 13, 1), put(1), draw(10, 10, 13, 13, 1), draw(10, 10, 13, 13, 0),
      put(0), draw(10, 10, 13, 13, 1)}},
    {"a larger file replaced by the same size, one byte changed a few hundred bytes in",
     {put(4), draw(10, 10, 73, 73, 1), draw(10, 10, 73, 73, 0), put(5), draw(10, 10, 73, 73, 1),
      draw(10, 10, 73, 73, 0), put(4), draw(10, 10, 73, 73, 1)}},
    {"one byte changed at each of the last eight offsets of a 256-byte block",
     eachofthelasteight()},
    {"removed between draws: refused, then the same bytes again",
     {put(2), draw(50, 100, 100, 180, 1), removed(), draw(50, 100, 100, 180, 0, false), put(2),
      draw(50, 100, 100, 180, 0)}},
    {"one file into rectangles of two sizes: each drawn right",
     {put(2), draw(50, 100, 100, 180, 1), draw(300, 10, 319, 39, 1), draw(50, 100, 100, 180, 0),
      draw(300, 10, 319, 39, 0), draw(400, 180, 350, 100, 0)}},
    {"a file its decoder refuses: refused again without decoding",
     {put(3), draw(0, 0, 50, 80, 1, false), draw(0, 0, 50, 80, 0, false)}},
    {"a rectangle larger than the picture keeps nothing",
     {put(0), draw(-10, -10, PICW, PICH, 1), draw(-10, -10, PICW, PICH, 1)}},
};

class kept : public ::testing::TestWithParam<keepcase> {};

TEST_P(kept, draws_what_decoding_draws_and_decodes_only_new_bytes)
{
    const keepcase &c = GetParam();
    const std::string file =
        (tmpdir() / ("kept" + std::to_string(&c - keepcases) + ".pic")).string();
    int now = -1; // the file's content, or none
    std::string firstwhy;
    for (std::size_t i = 0; i < c.steps.size(); i++) {
        const keepstep &s = c.steps[i];
        const std::string at = std::string(c.what) + ", step " + std::to_string(i + 1);
        if (s.what == 'w') {
            writefile(fs::path(file).filename(), contents()[std::size_t(s.content)]);
            now = s.content;
            continue;
        }
        if (s.what == 'x') {
            fs::remove(file);
            now = -1;
            continue;
        }
        // What decoding the file as it is now draws, on a picture of its own.
        fillpic(0x010203);
        picture want = snapshot();
        std::string wantwhy = "No such file or directory";
        if (now >= 0) {
            const bytes &b = contents()[std::size_t(now)];
            image im;
            if (decodeimage(b.data(), b.size(), im, wantwhy, std::abs(s.r - s.l) + 1,
                            std::abs(s.b - s.t) + 1) == LOAD_OK) {
                picdraw(im, s.l, s.t, s.r, s.b);
                want = snapshot();
            }
        }
        fillpic(0x010203);
        const unsigned long before = decodecount();
        std::string why;
        const imgresult r = picimage(file.c_str(), s.l, s.t, s.r, s.b, why);
        const unsigned long decodes = decodecount() - before;
        EXPECT_EQ(decodes, s.decodes) << at;
        EXPECT_EQ(r, s.drawn ? IMG_DRAWN : IMG_FAILED) << at << ": " << why;
        if (!s.drawn) {
            EXPECT_EQ(why, wantwhy) << at;
        }
        picture got = snapshot();
        EXPECT_TRUE(got == want) << at << ": " << firstdiff(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(gfx, kept, ::testing::ValuesIn(keepcases), casename<kept::ParamType>);

TEST(imagefile, format_comes_from_the_content_not_the_name)
{
    const std::vector<u32> px = quarters(2, 2, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff);
    for (const std::string &file : {writefile("png-inside.jpg", pics::makepng({2, 2, px})),
                                    writefile("bmp-inside.jpg", pics::makebmp({2, 2, px}))}) {
        fillpic(0);
        std::string why;
        ASSERT_EQ(picimage(file.c_str(), 10, 10, 11, 11, why), IMG_DRAWN) << file << ": " << why;
        picture got = snapshot();
        EXPECT_EQ(at(got, 10, 10), 0xff0000u) << file;
        EXPECT_EQ(at(got, 11, 10), 0x00ff00u) << file;
        EXPECT_EQ(at(got, 10, 11), 0x0000ffu) << file;
        EXPECT_EQ(at(got, 11, 11), 0xffffffu) << file;
    }
}

// ---- Files larger than any picture

TEST(imagefile, the_largest_file_a_picture_may_need_is_read_whole)
{
    std::string file = sparsefile("largest.jpg", jpeghead(), MAXFILEBYTES);
    bytes out;
    std::string why;
    ASSERT_EQ(readbytes(file.c_str(), out, why), LOAD_OK) << why;
    ASSERT_EQ(out.size(), std::size_t(MAXFILEBYTES));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2000, jpeghead().begin()));
    fs::remove(file);
}

const long long CAP = 10000;

// The size a file had when it was opened is the reader's first guess at its
// length; a file that changes after that is made here by telling the reader a
// size the file no longer has. A small cap keeps each case cheap.
struct growcase {
    const char *what;
    long long size;     // the file's length now
    long long expected; // what its size said when it was opened
    loadresult result;
    const char *mentions; // part of the reason, when refused
    long long readupto;   // where reading stopped
    long long cap = CAP;
};
void PrintTo(const growcase &c, std::ostream *os) { *os << c.what; }

const growcase growcases[] = {
    {"as long as it said", 2000, 2000, LOAD_OK, "", 2000},
    {"grew a little", 5000, 2000, LOAD_OK, "", 5000},
    {"grew to just the cap", CAP, 2000, LOAD_OK, "", CAP},
    {"grew one byte past the cap", CAP + 1, 2000, LOAD_FAILED, "grew larger", CAP + 1},
    {"grew from 2,000 bytes to 3 GiB", 3LL << 30, 2000, LOAD_FAILED, "grew larger", CAP + 1},
    {"said it was empty (as files in /proc do)", 5000, 0, LOAD_OK, "", 5000},
    {"said it was empty and never ends", 3LL << 30, 0, LOAD_FAILED, "grew larger", CAP + 1},
    {"shrank", 100, 9000, LOAD_OK, "", 100},
    {"over the cap when opened", 3LL << 30, 3LL << 30, LOAD_FAILED, "is larger", 0},
    {"grew by megabytes, under a larger cap", (5LL << 20) + 7, 2000, LOAD_OK, "", (5LL << 20) + 7,
     6LL << 20},
    {"grew by megabytes, past a larger cap", 3LL << 30, 2000, LOAD_FAILED, "(6 MiB at most)",
     (6LL << 20) + 1, 6LL << 20},
};

class grows : public ::testing::TestWithParam<growcase> {};

TEST_P(grows, reading_stops_one_byte_past_the_cap)
{
    const growcase &c = GetParam();
    // Files of a few megabytes are written out whole, in bytes that show any
    // piece read to the wrong place; larger ones end in a hole.
    bytes content = jpeghead();
    for (std::size_t i = content.size(); c.size <= (8 << 20) && i < std::size_t(c.size); i++)
        content.push_back(static_cast<unsigned char>(i * 131 + (i >> 16)));
    std::string file = sparsefile("grows.jpg", content, c.size);
    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    bytes out;
    std::string why;
    EXPECT_EQ(readtoend(fd, c.expected, c.cap, out, why), c.result) << c.what << ": " << why;
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.readupto) << c.what;
    close(fd);
    fs::remove(file);
    if (c.result == LOAD_OK) {
        EXPECT_EQ(out.size(), std::size_t(c.size)) << c.what;
        content.resize(std::size_t(c.size));
        EXPECT_TRUE(out == content) << c.what;
    } else {
        EXPECT_NE(why.find(c.mentions), std::string::npos) << c.what << ": " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(gfx, grows, ::testing::ValuesIn(growcases), casename<grows::ParamType>);

// ---- Every kind of picture, as the reference tools decode it

using pics::bymagick;
using pics::bypillow;

// 64x48 smooth ramps of all four inks (0xCCMMYYKK), for the CMYK JPEGs.
pics::Image inkramps()
{
    pics::Image im{64, 48, {}};
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++)
            im.px.push_back(u32(x * 4) << 24 | u32(y * 5) << 16 | u32(255 - x * 2 - y * 2) << 8 |
                            u32((x + y) * 2));
    return im;
}

// The cell picture as an RGB PNG with a chunk of this type and data after its
// header chunk.
std::string withtext(const char *type, const std::string &data)
{
    const std::string png = pics::makepng(pics::cellpicture(1));
    std::string chunk(4, '\0');
    for (int k = 0; k < 4; k++)
        chunk[k] = static_cast<char>(data.size() >> (24 - 8 * k));
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
    chunk += body;
    for (int k = 0; k < 4; k++)
        chunk += static_cast<char>(crc >> (24 - 8 * k));
    return png.substr(0, 33) + chunk + png.substr(33);
}

// A zTXt chunk's data: a keyword, the method, and n zero bytes deflated.
std::string bomb(std::size_t n)
{
    const std::string zeros(n, '\0');
    uLongf len = compressBound(uLong(n));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef *>(&z[0]), &len, reinterpret_cast<const Bytef *>(zeros.data()),
              uLong(n), 9);
    z.resize(len);
    return std::string("Comment\0\0", 9) + z;
}

struct formatcase {
    const char *what;
    // ImageMagick's options that make the file from the cell picture, the last
    // one naming the output's format ("PNG48:"); or, when empty, make() does.
    std::vector<std::string> convert;
    std::string (*make)();
    const char *kind; // what pics::kindof() must say the file is
    pics::Image (*reference)(const std::string &file);
};
void PrintTo(const formatcase &c, std::ostream *os) { *os << c.what; }

// 16-bit samples that are not 8-bit ones widened, so that how they are made
// 8-bit shows.
#define DEEP "-depth", "16", "-evaluate", "multiply", "0.77"
// Transparency rising from none on the left to full on the right.
#define FADE "-alpha", "set", "-channel", "A", "-fx", "1-i/w", "+channel"

const formatcase formatcases[] = {
    {"the cell picture as it is",
     {},
     [] { return pics::readfile(ASSET + "/ziel.jpg"); },
     "JPEG 3 components",
     bymagick},
    {"grayscale JPEG", {"-colorspace", "Gray", "JPG:"}, nullptr, "JPEG 1 components", bymagick},
    {"progressive JPEG",
     {"-interlace", "JPEG", "JPG:"},
     nullptr,
     "JPEG progressive 3 components",
     bymagick},
    {"CMYK JPEG, inverted, with Adobe's marker",
     {},
     [] { return pics::makecmykjpeg(inkramps(), 90, false, true); },
     "JPEG Adobe transform 0 4 components",
     bymagick},
    {"CMYK JPEG without Adobe's marker",
     {},
     [] { return pics::makecmykjpeg(inkramps(), 90, false, false); },
     "JPEG 4 components",
     bymagick},
    {"YCCK JPEG",
     {},
     [] { return pics::makecmykjpeg(inkramps(), 90, true, true); },
     "JPEG Adobe transform 2 4 components",
     bymagick},
    {"CMYK JPEG as ImageMagick writes it (YCCK)",
     {"-colorspace", "CMYK", "JPG:"},
     nullptr,
     "JPEG Adobe transform 2 4 components",
     bymagick},
    {"RGB PNG", {"PNG24:"}, nullptr, "PNG 8-bit type 2", bymagick},
    {"16-bit PNG", {DEEP, "PNG48:"}, nullptr, "PNG 16-bit type 2", bypillow},
    {"16-bit interlaced PNG",
     {DEEP, "-interlace", "PNG", "PNG48:"},
     nullptr,
     "PNG 16-bit type 2 interlaced",
     bypillow},
    {"16-bit interlaced PNG (8-bit samples widened)",
     {"-depth", "8", "-define", "png:bit-depth=16", "-interlace", "PNG", "PNG48:"},
     nullptr,
     "PNG 16-bit type 2 interlaced",
     bymagick},
    {"interlaced PNG",
     {"-interlace", "PNG", "PNG24:"},
     nullptr,
     "PNG 8-bit type 2 interlaced",
     bymagick},
    {"palette PNG", {"-colors", "50", "PNG8:"}, nullptr, "PNG 8-bit type 3", bymagick},
    {"palette PNG with transparent colours",
     {FADE, "-colors", "50", "PNG8:"},
     nullptr,
     "PNG 8-bit type 3 tRNS",
     bymagick},
    {"grayscale PNG", {"-colorspace", "Gray", "PNG:"}, nullptr, "PNG 8-bit type 0", bymagick},
    {"black and white PNG", {"-monochrome", "PNG:"}, nullptr, "PNG 1-bit type 0", bymagick},
    {"16-bit grayscale PNG (8-bit samples widened)",
     {"-colorspace", "Gray", "-depth", "8", "-define", "png:bit-depth=16", "-define",
      "png:color-type=0", "PNG:"},
     nullptr,
     "PNG 16-bit type 0",
     bymagick},
    {"half-transparent PNG", {FADE, "PNG32:"}, nullptr, "PNG 8-bit type 6", bymagick},
    {"half-transparent interlaced PNG",
     {FADE, "-interlace", "PNG", "PNG32:"},
     nullptr,
     "PNG 8-bit type 6 interlaced",
     bymagick},
    {"half-transparent grayscale PNG",
     {"-colorspace", "Gray", FADE, "PNG:"},
     nullptr,
     "PNG 8-bit type 4",
     bymagick},
    {"1-bit BMP", {"-monochrome", "BMP3:"}, nullptr, "BMP 1-bit", bymagick},
    {"4-bit BMP",
     {"-colors", "16", "-type", "Palette", "-define", "bmp:format=bmp3", "BMP3:"},
     nullptr,
     "BMP 4-bit",
     bymagick},
    {"8-bit BMP",
     {"-colors", "200", "-type", "Palette", "-compress", "None", "BMP3:"},
     nullptr,
     "BMP 8-bit",
     bymagick},
    {"24-bit BMP", {"-type", "TrueColor", "BMP3:"}, nullptr, "BMP 24-bit", bymagick},
    {"OS/2 BMP", {"-type", "TrueColor", "BMP2:"}, nullptr, "BMP OS/2 24-bit", bymagick},
    {"32-bit BMP",
     {"-alpha", "on", "-type", "TrueColorAlpha", "BMP:"},
     nullptr,
     "BMP 32-bit packing 3",
     bymagick},
    {"5-6-5 BMP",
     {"-define", "bmp:subtype=RGB565", "BMP:"},
     nullptr,
     "BMP 16-bit packing 3",
     bymagick},
    {"5-5-5 BMP",
     {"-define", "bmp:subtype=RGB555", "BMP:"},
     nullptr,
     "BMP 16-bit packing 3",
     bymagick},
    {"RLE8 BMP",
     {"-colors", "200", "-type", "Palette", "-compress", "RLE", "BMP3:"},
     nullptr,
     "BMP 8-bit packing 1",
     bymagick},
    // Text is skipped unread, however large, in the file or inflated: the
    // picture is the cell picture's own pixels (ImageMagick gives up on the
    // second).
    {"PNG with 4 MiB of text",
     {},
     [] { return withtext("tEXt", std::string(4 << 20, 'a')); },
     "PNG 8-bit type 2",
     [](const std::string &) { return pics::cellpicture(1); }},
    {"PNG with text that inflates to 64 MiB",
     {},
     [] { return withtext("zTXt", bomb(64 << 20)); },
     "PNG 8-bit type 2",
     [](const std::string &) { return pics::cellpicture(1); }},
};

class formats : public ::testing::TestWithParam<formatcase> {};

TEST_P(formats, draw_as_the_reference_decodes_them)
{
    const formatcase &c = GetParam();
    std::string file = (tmpdir() / ("format" + std::to_string(&c - formatcases))).string();
    if (c.convert.empty()) {
        writefile(fs::path(file).filename(), c.make());
    } else {
        std::vector<std::string> argv = {pics::MAGICK, ASSET + "/ziel.jpg"};
        argv.insert(argv.end(), c.convert.begin(), c.convert.end());
        argv.back() += file;
        ASSERT_NO_THROW(pics::run(argv)) << c.what;
    }
    const bytes b = readfile(file);
    ASSERT_EQ(pics::kindof(std::string(b.begin(), b.end())), c.kind)
        << c.what << ": the fixture is not what it should be";

    pics::Image want;
    ASSERT_NO_THROW(want = c.reference(file)) << c.what;
    image got;
    std::string why;
    ASSERT_EQ(decodeimage(b.data(), b.size(), got, why), LOAD_OK) << c.what << ": " << why;
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    int differ = 0;
    std::string first;
    for (int i = 0; i < got.w * got.h; i++)
        if (got.px[i] != want.px[i] && differ++ == 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "(%d,%d) is %06x, expected %06x", i % got.w, i / got.w,
                          got.px[i], want.px[i]);
            first = buf;
        }
    EXPECT_EQ(differ, 0) << c.what << ": pixels differ, the first " << first;
}

INSTANTIATE_TEST_SUITE_P(gfx, formats, ::testing::ValuesIn(formatcases),
                         casename<formats::ParamType>);

// ---- BMPs no reference tool here writes, made byte by byte

// A BMP: its header of `header` bytes (12: OS/2's, 40 and more: Windows'), the
// bits a pixel, the packing (0 none, 1 RLE8, 2 RLE4, 3 and 6 bit fields), the
// masks for bit fields (after a 40-byte header, in a longer one), the palette
// (0x00RRGGBB), the sides (a negative height: rows from the top) and the pixel
// data as it is stored.
std::string bmpfile(int header, int bits, std::uint32_t packing, std::vector<std::uint32_t> masks,
                    std::vector<std::uint32_t> palette, int w, int h, const bytes &data)
{
    std::string b = "BM" + std::string(12, '\0');
    auto le = [&](std::uint32_t v, int n) {
        for (int k = 0; k < n; k++)
            b += static_cast<char>(v >> (8 * k));
    };
    le(std::uint32_t(header), 4);
    if (header == 12) {
        le(std::uint32_t(w), 2), le(std::uint32_t(h), 2), le(1, 2), le(std::uint32_t(bits), 2);
    } else {
        le(std::uint32_t(w), 4), le(std::uint32_t(h), 4), le(1, 2), le(std::uint32_t(bits), 2);
        le(packing, 4), le(std::uint32_t(data.size()), 4), le(2835, 4), le(2835, 4);
        le(std::uint32_t(palette.size()), 4), le(0, 4);
        for (std::uint32_t m : masks)
            le(m, 4);
        b.resize(14 + std::max<std::size_t>(header, b.size() - 14), '\0');
    }
    for (std::uint32_t c : palette)
        le(c, header == 12 ? 3 : 4);
    const std::uint32_t at = static_cast<std::uint32_t>(b.size());
    b.append(data.begin(), data.end());
    for (int k = 0; k < 4; k++) {
        b[2 + k] = static_cast<char>(b.size() >> (8 * k));
        b[10 + k] = static_cast<char>(at >> (8 * k));
    }
    return b;
}

struct bmpcase {
    const char *what;
    std::string file;
    int w, h;
    std::vector<std::uint32_t> want; // the pixels, top row first; empty: refused
    const char *why = "";            // then part of the reason
};
void PrintTo(const bmpcase &c, std::ostream *os) { *os << c.what; }

// Red, green, blue, black and white.
constexpr std::uint32_t RED = 0xff0000, GRN = 0x00ff00, BLU = 0x0000ff, BLK = 0, WHT = 0xffffff;

const std::vector<bmpcase> &bmpcases()
{
    static const std::vector<bmpcase> c = {
        {"2-bit palette, bottom row first",
         bmpfile(40, 2, 0, {}, {BLK, RED, GRN, BLU}, 3, 2,
                 {0b00011000, 0, 0, 0, 0b11100100, 0, 0, 0}),
         3,
         2,
         {BLU, GRN, RED, BLK, RED, GRN}},
        {"8-bit palette, top row first",
         bmpfile(40, 8, 0, {}, {BLK, RED, GRN, BLU}, 2, -2, {1, 2, 0, 0, 3, 0, 0, 0}),
         2,
         2,
         {RED, GRN, BLU, BLK}},
        {"an index past the palette is black",
         bmpfile(40, 8, 0, {}, {RED, GRN}, 2, 1, {1, 7, 0, 0}),
         2,
         1,
         {GRN, BLK}},
        {"OS/2 header, 8-bit, 3-byte palette entries",
         bmpfile(12, 8, 0, {}, {RED, GRN, BLU}, 2, 1, {2, 0, 0, 0}),
         2,
         1,
         {BLU, RED}},
        {"RLE8: a run, a run cut at the row's end, indices as they are, the end",
         bmpfile(40, 8, 1, {}, {BLK, RED, GRN, BLU}, 3, 2,
                 {2, 1, 5, 2, 0, 0, 0, 3, 3, 2, 1, 0, 0, 1}),
         3,
         2,
         {BLU, GRN, RED, RED, RED, GRN}},
        {"RLE8: a jump leaves palette entry 0, the end before the last row",
         bmpfile(40, 8, 1, {}, {WHT, RED, GRN, BLU}, 3, 3, {1, 2, 0, 2, 1, 1, 1, 3, 0, 1}),
         3,
         3,
         {WHT, WHT, WHT, WHT, WHT, BLU, GRN, WHT, WHT}},
        {"RLE4: two indices alternating, and four as they are",
         bmpfile(40, 4, 2, {}, {BLK, RED, GRN, BLU}, 5, 2, {5, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1}),
         5,
         2,
         {BLU, RED, GRN, BLK, BLK, RED, GRN, RED, GRN, RED}},
        {"16-bit bit fields, 4-4-4 widened",
         bmpfile(40, 16, 3, {0xf00, 0x0f0, 0x00f}, {}, 2, 1, {0x0f, 0x08, 0xf0, 0x00}),
         2,
         1,
         {0x880000 | 0xff, 0x00ff00}},
        {"32-bit, the fourth byte no opacity",
         bmpfile(40, 32, 0, {}, {}, 2, 1, {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x7f}),
         2,
         1,
         {0x302010, 0x605040}},
        {"32-bit bit fields with an alpha mask (version 4 header): opacity left out",
         bmpfile(108, 32, 3, {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff}, {}, 1, 1,
                 {0x00, 0x11, 0x22, 0x33}),
         1,
         1,
         {0x112233}},
        {"alpha bit fields after a 40-byte header",
         bmpfile(40, 32, 6, {0xff0000, 0xff00, 0xff, 0xff000000}, {}, 1, 1, {1, 2, 3, 0}),
         1,
         1,
         {0x030201}},
        {"packed as a JPEG",
         bmpfile(40, 24, 4, {}, {}, 1, 1, {1, 2, 3, 0}),
         1,
         1,
         {},
         "which no BMP writer makes"},
        {"64 bits a pixel",
         bmpfile(40, 64, 0, {}, {}, 1, 1, bytes(8)),
         1,
         1,
         {},
         "which no BMP writer makes"},
        {"RLE8 from the top row",
         bmpfile(40, 8, 1, {}, {BLK, RED}, 1, -1, {1, 1, 0, 1}),
         1,
         1,
         {},
         "from the top row"},
        {"RLE8 cut before its end",
         bmpfile(40, 8, 1, {}, {BLK, RED}, 4, 2, {2, 1, 0}),
         4,
         2,
         {},
         "ends too early"},
        {"RLE8 indices past the file's end",
         bmpfile(40, 8, 1, {}, {BLK, RED}, 4, 1, {0, 4, 1, 1}),
         4,
         1,
         {},
         "ends too early"},
        {"a header of 13 bytes",
         bmpfile(40, 24, 0, {}, {}, 1, 1, {1, 2, 3, 0}).replace(14, 1, "\x0d"),
         1,
         1,
         {},
         "a header of 13 bytes"},
    };
    return c;
}

class bmps : public ::testing::TestWithParam<bmpcase> {};

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", v);
    return buf;
}

TEST_P(bmps, decode_as_the_format_says)
{
    const bmpcase &c = GetParam();
    image got;
    std::string why;
    const bytes b(c.file.begin(), c.file.end());
    const loadresult r = decodeimage(b.data(), b.size(), got, why);
    if (c.want.empty()) {
        EXPECT_EQ(r, LOAD_FAILED) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        return;
    }
    ASSERT_EQ(r, LOAD_OK) << c.what << ": " << why;
    ASSERT_EQ(got.w, c.w) << c.what;
    ASSERT_EQ(got.h, c.h) << c.what;
    for (int i = 0; i < c.w * c.h; i++)
        EXPECT_EQ(hex(got.px[i]), hex(c.want[std::size_t(i)]))
            << c.what << ": pixel (" << i % c.w << ", " << i / c.w << ")";
}

INSTANTIATE_TEST_SUITE_P(gfx, bmps, ::testing::ValuesIn(bmpcases()), casename<bmps::ParamType>);

// ---- Large JPEGs at a reduced scale (the rule in decode.h)

struct reducecase {
    const char *what;
    std::vector<std::string>
        convert; // ImageMagick's options that make the file from the cell picture
    int w, h;    // the rectangle
    int reduce;  // the reduction libjpeg-turbo must decode it at
};
void PrintTo(const reducecase &c, std::ostream *os) { *os << c.what; }

#define GROWN(size)                                                                                \
    "-filter", "Triangle", "-resize", size "!", "-attenuate", "0.3", "+noise", "Gaussian"

const reducecase reducecases[] = {
    {"a 12 MP photo into a cell", {GROWN("3000x4000"), "-quality", "70", "JPG:"}, 51, 81, 8},
    {"a 12 MP photo into a rectangle a pixel wider than an eighth of it",
     {GROWN("3000x4000"), "-quality", "70", "JPG:"},
     376,
     250,
     4},
    {"a progressive 12 MP photo into a cell",
     {GROWN("3000x4000"), "-interlace", "JPEG", "-quality", "70", "JPG:"},
     51,
     81,
     8},
    {"a grayscale photo four times the cell",
     {GROWN("204x324"), "-colorspace", "Gray", "JPG:"},
     51,
     81,
     4},
    {"a CMYK photo twice the cell", {GROWN("102x162"), "-colorspace", "CMYK", "JPG:"}, 51, 81, 2},
    {"the cell picture into a rectangle of a third of it", {"JPG:"}, 17, 27, 2},
    {"twice the cell's width, a pixel under twice its height: exact",
     {GROWN("102x161"), "JPG:"},
     51,
     81,
     1},
    {"the cell picture into its cell: exact", {"JPG:"}, 51, 81, 1},
    {"a PNG sixteen times the cell: exact", {GROWN("816x1296"), "PNG24:"}, 51, 81, 1},
};

class reduced : public ::testing::TestWithParam<reducecase> {};

TEST_P(reduced, decode_within_the_rule_and_draw_as_decoded)
{
    const reducecase &c = GetParam();
    const std::string file = (tmpdir() / ("reduced" + std::to_string(&c - reducecases))).string();
    std::vector<std::string> argv = {pics::MAGICK, "-seed", "1", ASSET + "/ziel.jpg"};
    argv.insert(argv.end(), c.convert.begin(), c.convert.end());
    argv.back() += file;
    ASSERT_NO_THROW(pics::run(argv)) << c.what;
    const bytes b = readfile(file);
    pictureinfo info;
    std::string why;
    ASSERT_TRUE(readheader(b.data(), b.size(), info, why)) << why;
    EXPECT_EQ(reduction(info, c.w, c.h), c.reduce) << c.what;

    image whole, part;
    ASSERT_EQ(decodeimage(b.data(), b.size(), whole, why), LOAD_OK) << c.what << ": " << why;
    ASSERT_EQ(decodeimage(b.data(), b.size(), part, why, c.w, c.h), LOAD_OK)
        << c.what << ": " << why;
    ASSERT_EQ(part.w, (whole.w + c.reduce - 1) / c.reduce) << c.what;
    ASSERT_EQ(part.h, (whole.h + c.reduce - 1) / c.reduce) << c.what;
    pics::Image full{whole.w, whole.h,
                     std::vector<u32>(whole.px.get(), whole.px.get() + whole.w * whole.h)};
    pics::Image got{part.w, part.h,
                    std::vector<u32>(part.px.get(), part.px.get() + part.w * part.h)};
    int d = 0;
    EXPECT_EQ(pics::drawnfrom(got, full, &d), "") << c.what; // at its own size: every pixel
    EXPECT_EQ(d, c.reduce) << c.what;

    // Drawn into the rectangle: that decode stretched, nearest pixel, and the
    // same again from the kept pixels.
    const int l = 7, t = 9;
    for (int draw = 0; draw < 2; draw++) {
        fillpic(0x010203);
        ASSERT_EQ(picimage(file.c_str(), l, t, l + c.w - 1, t + c.h - 1, why), IMG_DRAWN) << why;
        picture now = snapshot();
        const pics::Image want = pics::stretched(got, c.w, c.h);
        int differ = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                differ += at(now, l + x, t + y) != want.px[std::size_t(y) * c.w + x];
        EXPECT_EQ(differ, 0) << c.what << ", draw " << draw + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(gfx, reduced, ::testing::ValuesIn(reducecases),
                         casename<reduced::ParamType>);

} // namespace

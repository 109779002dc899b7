// gfx_test.cpp: the graphics layer's core without a window: text, images, image files.
#include "font.h"
#include "imagefile.h"
#include "picture.h"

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
#include <optional>
#include <jpeglib.h>
#include <png.h>
#include <random>
#include <spawn.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
            std::snprintf(buf, sizeof buf, "(%zu,%zu) is %06x, expected %06x", i % PICW,
                          i / PICW, got[i], want[i]);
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

bytes readfile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

unsigned char R(u32 c) { return c >> 16 & 255; }
unsigned char G(u32 c) { return c >> 8 & 255; }
unsigned char B(u32 c) { return c & 255; }

// Baseline JPEG, quality 100, no chroma subsampling: flat 8x8 blocks come back
// within a step or two of their colour.
bytes makejpeg(int w, int h, const std::vector<u32> &px)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; i++)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(3 * w);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; x++) {
            u32 v = px[c.next_scanline * w + x];
            row[3 * x] = R(v), row[3 * x + 1] = G(v), row[3 * x + 2] = B(v);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

bytes makepng(int w, int h, const std::vector<u32> &px)
{
    std::vector<unsigned char> rgb;
    for (u32 v : px)
        rgb.insert(rgb.end(), {R(v), G(v), B(v)});
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = w;
    p.height = h;
    p.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&p, nullptr, &size, 0, rgb.data(), 0, nullptr);
    bytes out(size);
    if (!png_image_write_to_memory(&p, out.data(), &size, 0, rgb.data(), 0, nullptr))
        ADD_FAILURE() << "libpng: " << p.message;
    out.resize(size);
    return out;
}

void putle(bytes &b, std::size_t at, unsigned long long v, int n)
{
    for (int i = 0; i < n; i++)
        b[at + i] = v >> (8 * i) & 255;
}

// 24-bit BMP with a 40-byte info header, rows bottom up, each padded to 4 bytes.
bytes makebmp(int w, int h, const std::vector<u32> &px)
{
    const int stride = (3 * w + 3) / 4 * 4;
    bytes b(54 + std::size_t(stride) * h, 0);
    b[0] = 'B', b[1] = 'M';
    putle(b, 2, b.size(), 4);
    putle(b, 10, 54, 4);
    putle(b, 14, 40, 4);
    putle(b, 18, w, 4);
    putle(b, 22, h, 4);
    putle(b, 26, 1, 2);  // planes
    putle(b, 28, 24, 2); // bits per pixel
    putle(b, 34, std::size_t(stride) * h, 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 v = px[y * w + x];
            std::size_t o = 54 + std::size_t(h - 1 - y) * stride + 3 * x;
            b[o] = B(v), b[o + 1] = G(v), b[o + 2] = R(v);
        }
    return b;
}

// A w x h picture of four flat quarters.
std::vector<u32> quarters(int w, int h, u32 tl, u32 tr, u32 bl, u32 br)
{
    std::vector<u32> px(std::size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[y * w + x] = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
    return px;
}

// A JPEG whose start-of-frame says w x h; the data still holds the small picture.
bytes jpegclaiming(int w, int h)
{
    bytes b = makejpeg(16, 16, std::vector<u32>(256, 0x336699));
    for (std::size_t i = 2; i + 9 < b.size(); i++)
        if (b[i] == 0xff && b[i + 1] == 0xc0) { // SOF0: length(2) precision(1) height(2) width(2)
            b[i + 5] = h >> 8, b[i + 6] = h & 255;
            b[i + 7] = w >> 8, b[i + 8] = w & 255;
            return b;
        }
    ADD_FAILURE() << "no SOF0 marker in the JPEG fixture";
    return b;
}

// A PNG whose IHDR says w x h, with its CRC made right again.
bytes pngclaiming(unsigned w, unsigned h)
{
    bytes b = makepng(2, 2, std::vector<u32>(4, 0x336699));
    // signature(8) length(4) "IHDR"(4) width(4) height(4) ... 13 data bytes, then CRC
    for (int i = 0; i < 4; i++) {
        b[16 + i] = w >> (24 - 8 * i) & 255;
        b[20 + i] = h >> (24 - 8 * i) & 255;
    }
    uLong crc = crc32(crc32(0L, Z_NULL, 0), &b[12], 17);
    for (int i = 0; i < 4; i++)
        b[29 + i] = crc >> (24 - 8 * i) & 255;
    return b;
}

// A BMP whose header says w x h over a few bytes of pixels.
bytes bmpclaiming(long w, long h)
{
    bytes b = makebmp(2, 2, std::vector<u32>(4, 0x336699));
    putle(b, 18, static_cast<unsigned long long>(w), 4);
    putle(b, 22, static_cast<unsigned long long>(h), 4);
    return b;
}

// A BMP with the 12-byte OS/2 header, whose sizes are unsigned 16-bit, saying w x h.
bytes os2bmpclaiming(unsigned w, unsigned h)
{
    bytes b(26 + 64, 0);
    b[0] = 'B', b[1] = 'M';
    putle(b, 2, b.size(), 4);
    putle(b, 10, 26, 4);
    putle(b, 14, 12, 4);
    putle(b, 18, w, 2);
    putle(b, 20, h, 2);
    putle(b, 22, 1, 2);  // planes
    putle(b, 24, 24, 2); // bits per pixel
    return b;
}

const std::string ASSET = ASSETS_DIR;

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
    for (const char *p = info.param.what; *p; p++)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s + "_" + std::to_string(info.index);
}

// ---- Text

// What pictext should leave: want with the text's cells painted, clipped to the picture.
void drawtext(picture &want, long long x, long long y, const std::string &text, int n)
{
    for (std::size_t i = 0; i < text.size(); i++) {
        unsigned char ch = text[i];
        const unsigned char *g = glyph(ch >= 0x20 && ch <= 0x7e ? ch : '?');
        long long cellx = x + 8LL * n * i;
        for (long long cy = 0; cy < 8 * n; cy++)
            for (long long cx = 0; cx < 8 * n; cx++)
                if (inside(cellx + cx, y + cy))
                    at(want, cellx + cx, y + cy) =
                        (g[cy / n] >> (7 - cx / n)) & 1 ? 0xffffff : 0x000000;
    }
}

struct textcase {
    const char *what;
    int x, y;
    std::string text;
    int size;
};
void PrintTo(const textcase &c, std::ostream *os) { *os << c.what; }

const textcase textcases[] = {
    {"size 1", 13, 21, "Hop Swap!", 1},
    {"size 4", 7, 30, "Wg@{", 4},
    {"size 10", 100, 100, "Ok", 10},
    {"a character outside ASCII shows as '?'", 40, 200, "a\x7f\xc8z", 1},
    {"cut at the right edge", PICW - 12, 5, "ABC", 1},
    {"cut at the right edge, size 4", PICW - 40, 60, "xyz", 4},
    {"cut at the bottom edge", 5, PICH - 20, "Q#", 4},
    {"cut at the bottom right corner", PICW - 3, PICH - 5, "MW", 1},
    {"starting left of and above the picture", -13, -9, "Hello", 4},
    {"starting left of the picture, size 1", -20, 3, "abcdef", 1},
    {"wholly left and above", -1000, -1000, "far", 4},
    {"wholly right and below", PICW + 5, PICH + 5, "far", 4},
    {"wholly below", 10, PICH, "below", 1},
    {"at the far ends of int", INT_MIN, INT_MIN, "edge", 10},
    {"at the far ends of int, right", INT_MAX - 7, INT_MAX, "edge", 1},
    {"empty string", 30, 30, "", 4},
};

class text : public ::testing::TestWithParam<textcase> {};

TEST_P(text, paints_exactly_the_cells)
{
    const textcase &c = GetParam();
    fillpic(0x3a7f21); // shows the black background of each cell, and anything stray
    picture want = snapshot();
    drawtext(want, c.x, c.y, c.text, c.size);
    pictext(c.x, c.y, c.text.c_str(), c.size);
    picture got = snapshot();
    EXPECT_TRUE(got == want) << c.what << ": " << firstdiff(got, want);
}

INSTANTIATE_TEST_SUITE_P(gfx, text, ::testing::ValuesIn(textcases),
                         casename<text::ParamType>);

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
        {"4x4 PNG", writefile("s16.png", makepng(4, 4, png16)), png16[0], png16[3],
         png16[12], png16[15], 0},
        {"3x2 BMP", writefile("s6.bmp", makebmp(3, 2, {0xff0000, 0x808080, 0x00ff00, 0x0000ff,
                                                        0x404040, 0xffffff})),
         0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0},
        {"32x32 JPEG of flat quarters",
         writefile("q.jpg", makejpeg(32, 32, quarters(32, 32, jtl, jtr, jbl, jbr))), jtl, jtr,
         jbl, jbr, 6},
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

// The assets are 51x81; drawn into 51x81 they are copied pixel for pixel from
// (min corner), whatever part of that lands on the picture.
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

TEST(imagefile, rectangles_far_beyond_the_picture_do_not_crash)
{
    const std::string file = ASSET + "/ziel.jpg";
    const int rects[][4] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {INT_MAX, 0, INT_MAX, 10},             {0, INT_MIN, 10, INT_MIN},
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
    const char *what;
    std::string path;
    const char *mentions; // part of the reason, or ""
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
    const bytes png = makepng(40, 40, speckles);
    const std::string fifo = (tmpdir() / "fifo.jpg").string();
    mkfifo(fifo.c_str(), 0600);
    fs::create_directory(tmpdir() / "dir.jpg");
    return {
        {"missing file", (tmpdir() / "nothing-here.jpg").string(), ""},
        {"empty file", writefile("empty.jpg", {}), ""},
        {"a directory", (tmpdir() / "dir.jpg").string(), ""},
        {"a FIFO nobody writes to", fifo, ""},
        {"random bytes", writefile("random.jpg", noise({0x00}, 4000)), ""},
        {"JPEG start, then noise", writefile("jnoise.jpg", noise({0xff, 0xd8, 0xff}, 4000)), ""},
        {"PNG signature, then noise",
         writefile("pnoise.png", noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, 4000)), ""},
        {"BM, then noise", writefile("bnoise.bmp", noise({'B', 'M'}, 4000)), ""},
        {"BMP header cut short", writefile("short.bmp", {'B', 'M', 0, 0, 0}), ""},
        {"JPEG cut in half", writefile("half.jpg", half), ""},
        {"PNG cut in half", writefile("half.png", bytes(png.begin(), png.begin() + png.size() / 2)),
         "ends too early"},
        {"JPEG cut inside its header", writefile("head.jpg", headonly), ""},
        {"JPEG claiming 20000x20000", writefile("huge.jpg", jpegclaiming(20000, 20000)),
         "20000"},
        {"JPEG claiming 4001x4000", writefile("over.jpg", jpegclaiming(4001, 4000)), "4001"},
        {"PNG claiming 100000x100000", writefile("huge.png", pngclaiming(100000, 100000)),
         "100000"},
        {"BMP claiming 100000x100000", writefile("huge.bmp", bmpclaiming(100000, 100000)),
         "100000"},
        {"top-down BMP claiming 100000x-100000",
         writefile("hugetd.bmp", bmpclaiming(100000, -100000)), "100000"},
        {"OS/2 BMP claiming 65535x300", writefile("os2.bmp", os2bmpclaiming(65535, 300)),
         "65535"},
        {"BMP claiming 2^31 rows", writefile("tall.bmp", bmpclaiming(1, -2147483648L)),
         ""},
        {"3 GiB file of a JPEG's first 2,000 bytes (sparse)",
         sparsefile("huge3g.jpg", jpeghead(), 3LL << 30), "larger than any picture"},
        {"one byte larger than any picture needs (sparse)",
         sparsefile("overcap.jpg", jpeghead(), MAXFILEBYTES + 1), "larger than any picture"},
    };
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
    EXPECT_NE(why.find(c.mentions), std::string::npos) << c.what << ": " << why;
    const picture after = snapshot();
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(u32)), 0)
        << c.what << ": " << firstdiff(after, before);
}

INSTANTIATE_TEST_SUITE_P(gfx, refused, ::testing::ValuesIn(failcases()),
                         casename<refused::ParamType>);

TEST(imagefile, format_comes_from_the_content_not_the_name)
{
    const std::vector<u32> px = quarters(2, 2, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff);
    for (const std::string &file :
         {writefile("png-inside.jpg", makepng(2, 2, px)), writefile("bmp-inside.jpg", makebmp(2, 2, px))}) {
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
    const char *mentions;  // part of the reason, when refused
    long long readupto;    // where reading stopped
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
    {"grew by megabytes, under a larger cap", (5LL << 20) + 7, 2000, LOAD_OK, "",
     (5LL << 20) + 7, 6LL << 20},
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

INSTANTIATE_TEST_SUITE_P(gfx, grows, ::testing::ValuesIn(growcases),
                         casename<grows::ParamType>);

// ---- Every kind of picture, as the reference tools decode it

// Runs a program; its standard output, or nullopt (with a failure) when it
// cannot be run or does not succeed.
std::optional<bytes> output(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    pid_t pid;
    int err = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    bytes out;
    unsigned char buf[65536];
    for (ssize_t n; err == 0 && (n = read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (errno != EINTR)
            break;
    close(fds[0]);
    int status = 0;
    if (err == 0)
        waitpid(pid, &status, 0);
    if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << argv[0] << " " << argv[1] << "... did not succeed"
                      << (err ? std::string(": ") + std::strerror(err) : "")
                      << " (scripts/deps.sh test installs the reference tools)";
        return std::nullopt;
    }
    return out;
}

// A binary PPM (P6, 8-bit) as 0x00RRGGBB pixels.
bool readppm(const bytes &b, image &im)
{
    std::size_t at = 0;
    auto number = [&](long &v) {
        while (at < b.size() && std::isspace(b[at]))
            at++;
        std::size_t from = at;
        for (v = 0; at < b.size() && std::isdigit(b[at]) && at - from < 9; at++)
            v = v * 10 + (b[at] - '0');
        return at > from;
    };
    long w, h, max;
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6')
        return false;
    at = 2;
    if (!number(w) || !number(h) || !number(max) || max != 255 || ++at > b.size() ||
        b.size() - at != 3 * std::size_t(w) * h)
        return false;
    im.w = int(w), im.h = int(h);
    im.px.reset(new u32[std::size_t(w) * h]);
    for (std::size_t i = 0; i < std::size_t(w) * h; i++, at += 3)
        im.px[i] = u32(b[at]) << 16 | u32(b[at + 1]) << 8 | b[at + 2];
    return true;
}

// ImageMagick's own program, where Debian's package puts it.
const char *const MAGICK = "/usr/bin/convert";

// How ImageMagick shows a picture: transparent parts over black, 8 bits a channel.
std::vector<std::string> bymagick(const std::string &file)
{
    return {MAGICK, file, "-background", "black", "-alpha", "remove", "-alpha", "off",
            "-depth", "8", "ppm:-"};
}

// How Pillow shows a picture as RGB: 16-bit samples cut to their top byte, as
// web browsers show them (ImageMagick rounds them down to 255 steps instead).
std::vector<std::string> bypillow(const std::string &file)
{
    return {"/usr/bin/python3", "-c",
            "import sys\n"
            "from PIL import Image\n"
            "im = Image.open(sys.argv[1]).convert('RGB')\n"
            "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\n",
            file};
}

// What a fixture is, from its header, so that each case is sure to test the
// kind of file it names: "PNG 16-bit type 6 interlaced", "BMP 24-bit", ...
std::string kindof(const bytes &b)
{
    auto be16 = [&](std::size_t at) { return b[at] << 8 | b[at + 1]; };
    std::string s;
    if (b.size() > 33 && b[0] == 0x89 && b[1] == 'P') {
        s = "PNG " + std::to_string(b[24]) + "-bit type " + std::to_string(b[25]);
        if (b[28])
            s += " interlaced";
        const char trns[] = "tRNS";
        if (std::search(b.begin(), b.end(), trns, trns + 4) != b.end())
            s += " tRNS";
    } else if (b.size() > 30 && b[0] == 'B' && b[1] == 'M') {
        s = "BMP " + std::to_string(b[28] | b[29] << 8) + "-bit";
    } else if (b.size() > 4 && b[0] == 0xff && b[1] == 0xd8) {
        s = "JPEG";
        for (std::size_t i = 2; i + 16 < b.size() && b[i] == 0xff; i += 2 + be16(i + 2)) {
            int m = b[i + 1];
            if (m == 0xee && std::memcmp(&b[i + 4], "Adobe", 5) == 0)
                s += " Adobe transform " + std::to_string(b[i + 15]);
            if (m >= 0xc0 && m <= 0xc2) {
                s += std::string(m == 0xc2 ? " progressive" : "") + " " +
                     std::to_string(b[i + 9]) + " components";
                break;
            }
        }
    }
    return s;
}

// A 64x48 CMYK JPEG of smooth ramps of all four inks, stored as `stored` (CMYK
// or YCCK), with Adobe's marker (the inks then inverted, as Adobe stores them)
// or without it (plain inks).
bytes makecmykjpeg(J_COLOR_SPACE stored, bool adobe)
{
    const int w = 64, h = 48;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    c.write_Adobe_marker = adobe;
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(4 * w);
    while (c.next_scanline < c.image_height) {
        int y = int(c.next_scanline);
        for (int x = 0; x < w; x++) {
            row[4 * x] = static_cast<unsigned char>(x * 4);
            row[4 * x + 1] = static_cast<unsigned char>(y * 5);
            row[4 * x + 2] = static_cast<unsigned char>(255 - x * 2 - y * 2);
            row[4 * x + 3] = static_cast<unsigned char>((x + y) * 2);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

struct formatcase {
    const char *what;
    // ImageMagick's options that make the file from the cell picture, the last
    // one naming the output's format ("PNG48:"); or, when empty, make() does.
    std::vector<std::string> convert;
    bytes (*make)();
    const char *kind; // what kindof() must say the file is
    std::vector<std::string> (*reference)(const std::string &file);
};
void PrintTo(const formatcase &c, std::ostream *os) { *os << c.what; }

// 16-bit samples that are not 8-bit ones widened, so that how they are made
// 8-bit shows.
#define DEEP "-depth", "16", "-evaluate", "multiply", "0.77"
// Transparency rising from none on the left to full on the right.
#define FADE "-alpha", "set", "-channel", "A", "-fx", "1-i/w", "+channel"

const formatcase formatcases[] = {
    {"the cell picture as it is", {}, [] { return readfile(ASSET + "/ziel.jpg"); },
     "JPEG 3 components", bymagick},
    {"grayscale JPEG", {"-colorspace", "Gray", "JPG:"}, nullptr, "JPEG 1 components", bymagick},
    {"progressive JPEG", {"-interlace", "JPEG", "JPG:"}, nullptr, "JPEG progressive 3 components",
     bymagick},
    {"CMYK JPEG, inverted, with Adobe's marker", {}, [] { return makecmykjpeg(JCS_CMYK, true); },
     "JPEG Adobe transform 0 4 components", bymagick},
    {"CMYK JPEG without Adobe's marker", {}, [] { return makecmykjpeg(JCS_CMYK, false); },
     "JPEG 4 components", bymagick},
    {"YCCK JPEG", {}, [] { return makecmykjpeg(JCS_YCCK, true); },
     "JPEG Adobe transform 2 4 components", bymagick},
    {"CMYK JPEG as ImageMagick writes it (YCCK)", {"-colorspace", "CMYK", "JPG:"}, nullptr,
     "JPEG Adobe transform 2 4 components", bymagick},
    {"RGB PNG", {"PNG24:"}, nullptr, "PNG 8-bit type 2", bymagick},
    {"16-bit PNG", {DEEP, "PNG48:"}, nullptr, "PNG 16-bit type 2", bypillow},
    {"16-bit interlaced PNG", {DEEP, "-interlace", "PNG", "PNG48:"}, nullptr,
     "PNG 16-bit type 2 interlaced", bypillow},
    {"16-bit interlaced PNG (8-bit samples widened)",
     {"-depth", "8", "-define", "png:bit-depth=16", "-interlace", "PNG", "PNG48:"}, nullptr,
     "PNG 16-bit type 2 interlaced", bymagick},
    {"interlaced PNG", {"-interlace", "PNG", "PNG24:"}, nullptr, "PNG 8-bit type 2 interlaced",
     bymagick},
    {"palette PNG", {"-colors", "50", "PNG8:"}, nullptr, "PNG 8-bit type 3", bymagick},
    {"palette PNG with transparent colours", {FADE, "-colors", "50", "PNG8:"}, nullptr,
     "PNG 8-bit type 3 tRNS", bymagick},
    {"grayscale PNG", {"-colorspace", "Gray", "PNG:"}, nullptr, "PNG 8-bit type 0", bymagick},
    {"black and white PNG", {"-monochrome", "PNG:"}, nullptr, "PNG 1-bit type 0", bymagick},
    {"16-bit grayscale PNG (8-bit samples widened)",
     {"-colorspace", "Gray", "-depth", "8", "-define", "png:bit-depth=16", "-define",
      "png:color-type=0", "PNG:"},
     nullptr, "PNG 16-bit type 0", bymagick},
    {"half-transparent PNG", {FADE, "PNG32:"}, nullptr, "PNG 8-bit type 6", bymagick},
    {"half-transparent interlaced PNG", {FADE, "-interlace", "PNG", "PNG32:"}, nullptr,
     "PNG 8-bit type 6 interlaced", bymagick},
    {"half-transparent grayscale PNG", {"-colorspace", "Gray", FADE, "PNG:"}, nullptr,
     "PNG 8-bit type 4", bymagick},
    {"1-bit BMP", {"-monochrome", "BMP3:"}, nullptr, "BMP 1-bit", bymagick},
    {"8-bit BMP", {"-colors", "200", "-type", "Palette", "BMP3:"}, nullptr, "BMP 8-bit", bymagick},
    {"24-bit BMP", {"-type", "TrueColor", "BMP3:"}, nullptr, "BMP 24-bit", bymagick},
    {"32-bit BMP", {"-alpha", "on", "-type", "TrueColorAlpha", "BMP:"}, nullptr, "BMP 32-bit",
     bymagick},
};

class formats : public ::testing::TestWithParam<formatcase> {};

TEST_P(formats, draw_as_the_reference_decodes_them)
{
    const formatcase &c = GetParam();
    std::string file = (tmpdir() / ("format" + std::to_string(&c - formatcases))).string();
    if (c.convert.empty()) {
        writefile(fs::path(file).filename(), c.make());
    } else {
        std::vector<std::string> argv = {MAGICK, ASSET + "/ziel.jpg"};
        argv.insert(argv.end(), c.convert.begin(), c.convert.end());
        argv.back() += file;
        ASSERT_TRUE(output(argv)) << c.what;
    }
    const bytes b = readfile(file);
    ASSERT_EQ(kindof(b), c.kind) << c.what << ": the fixture is not what it should be";

    std::optional<bytes> ppm = output(c.reference(file));
    ASSERT_TRUE(ppm);
    image want;
    ASSERT_TRUE(readppm(*ppm, want)) << "the reference decode is not an 8-bit PPM";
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
            std::snprintf(buf, sizeof buf, "(%d,%d) is %06x, expected %06x", i % got.w,
                          i / got.w, got.px[i], want.px[i]);
            first = buf;
        }
    EXPECT_EQ(differ, 0) << c.what << ": pixels differ, the first " << first;
}

INSTANTIATE_TEST_SUITE_P(gfx, formats, ::testing::ValuesIn(formatcases),
                         casename<formats::ParamType>);

} // namespace

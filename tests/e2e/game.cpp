// game.cpp: the game under test, for the files of game cases (game.h says what
// each part promises). Compiled into each test program, with its definitions.
#include "game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

// A cell covers columns cellleft(k) to cellleft(k) + CELLW - 1 and rows CELLTOP to CELLTOP + CELLH
// - 1, so the column at cellleft(k) + CELLW already belongs to the gap.
xd::Rect cellrect(int k) { return {cellleft(k), CELLTOP, CELLW, CELLH}; }

Pt centre(int k) { return {cellleft(k) + 25, CELLTOP + 40}; }
// i counts clockwise from the top left and wraps, so a caller can pass a running move number: i =
// 5 gives 5 % 4 = 1, the top right. It must not be negative, since the remainder would then index
// before the array.
Pt corner(int k, int i)
{
    const Pt c[4] = {{0, 0}, {CELLW - 1, 0}, {CELLW - 1, CELLH - 1}, {0, CELLH - 1}};
    return {cellleft(k) + c[i % 4].x, CELLTOP + c[i % 4].y};
}
std::string str(Pt p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

// Throwing, unlike an EXPECT, also leaves helpers nested inside a test, and unwinding destroys the
// test's local objects on the way out.
[[noreturn]] void fail(const std::string &why) { throw std::runtime_error(why); }
void need(bool ok, const std::string &why)
{
    if (!ok)
        fail(why);
}

// Pads to six digits, so 0xff prints as 0000ff; a value with its top byte set prints up to eight,
// which still fits the buffer.
std::string hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%06x", static_cast<unsigned>(v));
    return b;
}

// ---- pixels

xd::Image blank()
{
    xd::Image i;
    i.w = AREAW;
    i.h = AREAH;
    i.px.assign(static_cast<size_t>(AREAW) * AREAH, BLACK);
    return i;
}

// Nothing is clipped: src must lie wholly inside dst at (x0, y0), or pixels land in a neighbouring
// row or outside the buffer.
void blit(xd::Image &dst, const xd::Image &src, int x0, int y0)
{
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++)
            dst.px[static_cast<size_t>(y0 + y) * dst.w + x0 + x] =
                src.px[static_cast<size_t>(y) * src.w + x];
}

size_t mismatches(const xd::Image &img, xd::Rect r, const xd::Image &want)
{
    size_t n = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++)
            n += img.at(r.x + x, r.y + y) != want.at(x, y);
    return n;
}

// The result runs from 0 (identical) to 255 (black against white); one channel off by 30 in every
// pixel gives 10. r must not be empty, because its area is the divisor.
double distance(const xd::Image &img, xd::Rect r, const xd::Image &want)
{
    long long sum = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            std::uint32_t a = img.at(r.x + x, r.y + y), b = want.at(x, y);
            for (int sh = 0; sh < 24; sh += 8)
                sum += std::abs(int(a >> sh & 255) - int(b >> sh & 255));
        }
    return double(sum) / (3.0 * r.w * r.h);
}

size_t others(const xd::Image &img, xd::Rect r, std::uint32_t a, std::uint32_t b)
{
    size_t n = 0;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) {
            std::uint32_t v = img.at(x, y);
            n += v != a && v != b;
        }
    return n;
}

size_t countin(const xd::Image &img, xd::Rect r, std::uint32_t rgb)
{
    size_t n = 0;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++)
            n += img.at(x, y) == rgb;
    return n;
}

namespace {

// The region of the window a pixel is in, by name.
std::string where(int x, int y)
{
    for (int k = 0; k < 7; k++)
        if (cellrect(k).contains(x, y))
            return "cell " + std::to_string(k);
    if (CREDIT.contains(x, y))
        return "credit line";
    if (BANNER.contains(x, y))
        return "banner";
    return "elsewhere";
}

} // namespace

std::string describe(const xd::Image &got, const xd::Image &want)
{
    // Sizes are compared first, as a pixel by pixel comparison means nothing between images of
    // different shapes.
    if (got.w != want.w || got.h != want.h)
        return "window is " + std::to_string(got.w) + "x" + std::to_string(got.h) + ", expected " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    auto d = xd::diff(got, want, got.px.size());
    if (d.empty())
        return "no difference";
    std::vector<std::pair<std::string, int>> by; // pixels per region, in order of appearance
    for (auto [x, y] : d) {
        std::string w = where(x, y);
        // A linear search is enough: where() can return only ten different names.
        auto it = std::find_if(by.begin(), by.end(), [&](const auto &b) { return b.first == w; });
        if (it == by.end())
            it = by.insert(by.end(), {w, 0});
        it->second++;
    }
    std::string s = std::to_string(d.size()) + " pixels differ:";
    for (auto &b : by)
        s += " " + b.first + " " + std::to_string(b.second) + ";";
    // d is not empty here, the early return above having taken that case.
    auto [x, y] = d.front();
    s += " first at " + str({x, y}) + ": shows " + hex(got.at(x, y)) + ", expected " +
         hex(want.at(x, y));
    return s;
}

// ---- screenshots

std::string shotsdir()
{
    fs::create_directories(SHOTS_DIR);
    return SHOTS_DIR;
}

// Call it only while a test is running, because current_test_info() is null otherwise. Two
// failures with the same what in one test share a file name.
std::string failshot(const std::string &what)
{
    const auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string("failed-") + (program().wine ? "wine-" : "") +
                    t->test_suite_name() + "-" + t->name() + "-" + what;
    // Parameterised tests have a slash in their names, which would otherwise be read as a folder:
    // Files/OddFiles becomes Files_OddFiles.
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            c = '_';
    return shotsdir() + "/" + n + ".png";
}

// Unlike in failshot(), name goes into the path unchanged, so it must already be fit for a file
// name.
std::string shotname(const std::string &name)
{
    return shotsdir() + "/" + (program().wine ? "wine-" : "") + name + ".png";
}

// input_test.cpp: the record of presses and keys, without a window: the one
// slot that keeps the newest, the runs of quick presses, and the operations of
// graphics.h that look and take. Each case begins with the record as a program
// finds it when it starts: empty, and keys not yet asked for.
#include "graphics.h"
#include "inputs.h"
#include "presses.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Test names say what each case is.
template <class T> std::string casename(const ::testing::TestParamInfo<T> &info)
{
    std::string n;
    for (const char *c = info.param.what; *c; c++)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// ---- The one slot: the newest press or key, and what the program takes

// One step: a press ("p x y" with time t), a key ("k c"), or what the program
// then takes: "m" getmouseclick, "g" getch, with what it must get.
struct step {
    char what;           // 'p' press, 'k' key, 'm' take a press, 'g' take a key
    int a = 0, b = 0;    // press: x, y; key: the character and the modifier keys held
    unsigned long t = 0; // press time, ms
};

struct recordcase {
    const char *what;
    bool asked; // the program has asked for keys before the steps
    std::vector<step> steps;
    std::string want; // what the takes got, in order: "x,y" or "'c'" or "none"
};
void PrintTo(const recordcase &c, std::ostream *os) { *os << c.what; }

std::string run(const recordcase &c)
{
    if (c.asked)
        keysasked();
    std::string got;
    for (const step &s : c.steps) {
        if (s.what == 'p')
            recordpress(s.t, s.a, s.b);
        else if (s.what == 'k')
            recordkey(s.a, s.b);
        else if (s.what == 'm') {
            int x = 0, y = 0;
            bool any = takepress(x, y);
            got += any ? std::to_string(x) + "," + std::to_string(y) + " " : "none ";
        } else {
            int k = takekey();
            got += k < 0 ? "none " : std::string("'") + char(k) + "' ";
        }
    }
    return got;
}

const recordcase recordcases[] = {
    {"a key replaces a press not taken",
     true,
     {{'p', 10, 20, 1000}, {'k', '3'}, {'m'}, {'g'}, {'g'}},
     "none '3' none "},
    {"a press replaces a key not taken",
     true,
     {{'k', '3'}, {'p', 10, 20, 1000}, {'g'}, {'m'}, {'m'}},
     "none 10,20 none "},
    {"the newest of several keys",
     true,
     {{'k', '1'}, {'k', '2'}, {'k', '7'}, {'g'}, {'g'}},
     "'7' none "},
    {"taken in turn, each as it comes",
     true,
     {{'k', '5'}, {'g'}, {'p', 1, 2, 1000}, {'m'}, {'k', '6'}, {'g'}},
     "'5' 1,2 '6' "},
    {"before keys are asked for, a key waits where nothing else does",
     false,
     {{'k', '4'}, {'g'}},
     "'4' "},
    {"before keys are asked for, a key never replaces a press",
     false,
     {{'p', 10, 20, 1000}, {'k', '4'}, {'g'}, {'m'}},
     "none 10,20 "},
    {"before keys are asked for, a press still replaces a key",
     false,
     {{'k', '4'}, {'p', 10, 20, 1000}, {'g'}, {'m'}},
     "none 10,20 "},
    {"the second press of a double-click replaces no key",
     true,
     {{'p', 10, 20, 1000}, {'m'}, {'k', '2'}, {'p', 10, 20, 1100}, {'m'}, {'g'}},
     "10,20 none '2' "},
    // The desktops' and the browser's shortcuts, the keypad's digits included
    // (each back end passes them as digits, with the modifiers held).
    {"keys with Ctrl, Alt or the system key held do nothing",
     true,
     {{'k', '3', KEYCTRL},
      {'g'},
      {'k', '3', KEYALT},
      {'g'},
      {'k', '7', KEYSYSTEM},
      {'g'},
      {'k', 'u', KEYCTRL | KEYALT},
      {'g'},
      {'k', '\b', KEYALT},
      {'g'},
      {'k', '3'},
      {'g'}},
     "none none none none none '3' "},
    {"a key with a modifier held replaces nothing",
     true,
     {{'p', 10, 20, 1000}, {'k', '3', KEYCTRL}, {'m'}, {'k', '4'}, {'k', '5', KEYSYSTEM}, {'g'}},
     "10,20 '4' "},
};

// Every case's record is as a program starts with it.
template <class Base> class fresh : public Base {
  protected:
    void SetUp() override { resetinput(); }
};
class input : public fresh<::testing::Test> {};
class press : public fresh<::testing::Test> {};

class record : public fresh<::testing::TestWithParam<recordcase>> {};

TEST_P(record, keeps_only_the_newest) { EXPECT_EQ(run(GetParam()), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(input, record, ::testing::ValuesIn(recordcases),
                         casename<record::ParamType>);

TEST_F(input, a_key_counts_only_without_ctrl_alt_or_the_system_key)
{
    keysasked();
    for (int mods : {int(KEYCTRL), int(KEYALT), int(KEYSYSTEM), KEYCTRL | KEYALT,
                     KEYCTRL | KEYALT | KEYSYSTEM})
        EXPECT_FALSE(recordkey('3', mods)) << mods;
    EXPECT_FALSE(kbhit());
    EXPECT_TRUE(recordkey('3', 0));
    EXPECT_EQ(getch(), '3');
}

TEST_F(input, kbhit_and_ismouseclick_look_without_taking)
{
    recordkey('3', 0);
    EXPECT_TRUE(kbhit());
    EXPECT_TRUE(kbhit()) << "looking does not take";
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN)) << "a key is no press";
    EXPECT_EQ(getch(), '3');
    EXPECT_FALSE(kbhit());
    recordpress(5000, 42, 43);
    EXPECT_FALSE(kbhit()) << "a press is no key";
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    int x = 0, y = 0;
    getmouseclick(WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(x, 42);
    EXPECT_EQ(y, 43);
}

// ---- Presses: replacing, looking, taking, and the runs of quick presses

TEST_F(press, a_newer_press_replaces_one_not_taken)
{
    EXPECT_TRUE(recordpress(1000, 10, 20));
    EXPECT_TRUE(recordpress(1100, 300, 200)); // too far away to be a double-click
    int x = 0, y = 0;
    EXPECT_TRUE(takepress(x, y));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    x = y = 7;
    EXPECT_FALSE(takepress(x, y)) << "taking empties the slot";
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST_F(press, ismouseclick_looks_and_getmouseclick_takes)
{
    int x = 7, y = 7;
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    getmouseclick(WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);

    recordpress(5000, 42, 43);
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN)) << "looking does not take";
    getmouseclick(WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(x, 42);
    EXPECT_EQ(y, 43);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    getmouseclick(WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST_F(press, other_kinds_take_nothing)
{
    recordpress(5000, 42, 43);
    for (int kind : {0, -1, WM_LBUTTONDOWN - 1, WM_LBUTTONDOWN + 1, 516 /* right button */}) {
        int x = 7, y = 7;
        EXPECT_FALSE(ismouseclick(kind)) << kind;
        getmouseclick(kind, x, y);
        EXPECT_EQ(x, -1) << kind;
        EXPECT_EQ(y, -1) << kind;
    }
    int x = 0, y = 0;
    getmouseclick(WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(x, 42) << "the press is still there";
    EXPECT_EQ(y, 43);
}

struct pressstep {
    unsigned long t;
    int x, y;
    bool kept;
};

struct runcase {
    const char *what;
    unsigned ms;
    int px;
    std::vector<pressstep> steps;
};
void PrintTo(const runcase &c, std::ostream *os) { *os << c.what; }

const unsigned long WRAP = 0xffffffffUL; // the last millisecond before the clock wraps

const runcase runcases[] = {
    {"five quick presses at one spot",
     500,
     4,
     {{1000, 50, 60, true},
      {1100, 50, 60, false},
      {1200, 50, 60, true},
      {1300, 50, 60, false},
      {1400, 50, 60, true}}},
    {"501 ms later starts a new run", 500, 4, {{1000, 50, 60, true}, {1501, 50, 60, true}}},
    {"500 ms later is still quick", 500, 4, {{1000, 50, 60, true}, {1500, 50, 60, false}}},
    {"each press is measured from the one before",
     500,
     4,
     {{1000, 50, 60, true}, {1450, 54, 60, false}, {1900, 58, 64, true}, {2350, 62, 68, false}}},
    {"5 px away across", 500, 4, {{1000, 50, 60, true}, {1100, 55, 60, true}}},
    {"5 px away down", 500, 4, {{1000, 50, 60, true}, {1100, 50, 55, true}}},
    {"4 px away on both axes is a double-click",
     500,
     4,
     {{1000, 50, 60, true}, {1100, 46, 64, false}}},
    {"the clock wraps between the two",
     500,
     4,
     {{WRAP - 100, 50, 60, true}, {50, 50, 60, false}, {WRAP / 2, 50, 60, true}}},
    {"the clock wraps by one", 500, 4, {{WRAP, 50, 60, true}, {0, 50, 60, false}}},
    {"other rules: 200 ms, 1 px",
     200,
     1,
     {{1000, 50, 60, true}, {1201, 50, 60, true}, {1300, 52, 60, true}, {1400, 51, 61, false}}},
};

class runs : public fresh<::testing::TestWithParam<runcase>> {};

TEST_P(runs, odd_presses_are_kept)
{
    const runcase &c = GetParam();
    setclickrules(c.ms, c.px);
    for (std::size_t i = 0; i < c.steps.size(); i++) {
        const pressstep &s = c.steps[i];
        EXPECT_EQ(recordpress(s.t, s.x, s.y), s.kept) << c.what << ", press " << i + 1;
        int x = 0, y = 0;
        EXPECT_EQ(takepress(x, y), s.kept) << c.what << ", press " << i + 1;
        if (s.kept) {
            EXPECT_EQ(x, s.x);
            EXPECT_EQ(y, s.y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(input, runs, ::testing::ValuesIn(runcases), casename<runs::ParamType>);

// ---- Where a press lands

struct atcase {
    const char *what;
    double at, shown;
    int pixels;
    int want;
};
void PrintTo(const atcase &c, std::ostream *os) { *os << c.what; }

const atcase atcases[] = {
    {"scale 1, the first pixel", 0, 520, 520, 0},
    {"scale 1, the last pixel", 519, 520, 520, 519},
    {"scale 1, just past the last", 520, 520, 520, -1},
    {"scale 1, just before the first", -1, 520, 520, -1},
    {"scale 2, the first block's second pixel", 1, 1040, 520, 0},
    {"scale 2, the second block", 2, 1040, 520, 1},
    {"scale 2, the last window pixel", 1039, 1040, 520, 519},
    {"scale 2, just past the last", 1040, 1040, 520, -1},
    {"scale 3, the last row", 839, 840, 280, 279},
    {"scale 4, block 100's last pixel", 403, 2080, 520, 100},
    {"a canvas 360 CSS pixels wide: the middle", 180, 360, 520, 260},
    {"a canvas 360 CSS pixels wide: its last fraction", 359.99, 360, 520, 519},
    {"a canvas 360 CSS pixels wide: just before it", -0.01, 360, 520, -1},
    {"a canvas 1040.5 CSS pixels wide: before the second pixel", 2.0009, 1040.5, 520, 0},
    {"a canvas 1040.5 CSS pixels wide: the second pixel", 2.001, 1040.5, 520, 1},
    {"a canvas shown 0 pixels wide", 0, 0, 520, -1},
    {"not a number", std::nan(""), 520, 520, -1},
};

class pressplace : public ::testing::TestWithParam<atcase> {};

TEST_P(pressplace, is_the_picture_pixel_it_lands_in)
{
    const atcase &c = GetParam();
    EXPECT_EQ(pressat(c.at, c.shown, c.pixels), c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(input, pressplace, ::testing::ValuesIn(atcases),
                         casename<pressplace::ParamType>);

// The wait of back ends with a window thread (idle): a press made on another
// thread ends it at once, long before its time is up; with nothing coming it
// waits its time; and it does not wait at all for what came already.
TEST_F(press, waitarrival_wakes_when_a_press_comes)
{
    using ms = std::chrono::milliseconds;
    const auto took = [](auto f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - t0).count();
    };
    EXPECT_GE(took([] { waitarrival(arrivals(), 50); }), 50) << "nothing came";
    const unsigned seen = arrivals();
    std::thread other([] {
        std::this_thread::sleep_for(ms(20));
        recordpress(9000, 77, 88);
    });
    EXPECT_LT(took([&] { waitarrival(seen, 60000); }), 30000) << "a press came";
    other.join();
    EXPECT_LT(took([&] { waitarrival(seen, 60000); }), 30000) << "it came before the wait";
    int x = 0, y = 0;
    EXPECT_TRUE(takepress(x, y)) << "waiting does not take";
    EXPECT_EQ(x, 77);
    EXPECT_EQ(y, 88);
}

} // namespace

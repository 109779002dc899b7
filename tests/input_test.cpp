// input_test.cpp: the one-slot record of presses and keys, without a window.
// (Under ctest each test runs in a process of its own, so each starts with an
// empty record and a program that has not asked for keys yet.)
#include "graphics.h"
#include "presses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step: a press ("p x y" with time t), a key ("k c"), or what the program
// then takes: "m" getmouseclick, "g" getch, with what it must get.
struct step {
    char what;           // 'p' press, 'k' key, 'm' take a press, 'g' take a key
    int a = 0, b = 0;    // press: x, y; key: the character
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
            recordkey(s.a);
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
    {"a key replaces a press not taken", true,
     {{'p', 10, 20, 1000}, {'k', '3'}, {'m'}, {'g'}, {'g'}}, "none '3' none "},
    {"a press replaces a key not taken", true,
     {{'k', '3'}, {'p', 10, 20, 1000}, {'g'}, {'m'}, {'m'}}, "none 10,20 none "},
    {"the newest of several keys", true, {{'k', '1'}, {'k', '2'}, {'k', '7'}, {'g'}, {'g'}},
     "'7' none "},
    {"taken in turn, each as it comes", true,
     {{'k', '5'}, {'g'}, {'p', 1, 2, 1000}, {'m'}, {'k', '6'}, {'g'}}, "'5' 1,2 '6' "},
    {"before keys are asked for, a key waits where nothing else does", false,
     {{'k', '4'}, {'g'}}, "'4' "},
    {"before keys are asked for, a key never replaces a press", false,
     {{'p', 10, 20, 1000}, {'k', '4'}, {'g'}, {'m'}}, "none 10,20 "},
    {"before keys are asked for, a press still replaces a key", false,
     {{'k', '4'}, {'p', 10, 20, 1000}, {'g'}, {'m'}}, "none 10,20 "},
    {"the second press of a double-click replaces no key", true,
     {{'p', 10, 20, 1000}, {'m'}, {'k', '2'}, {'p', 10, 20, 1100}, {'m'}, {'g'}},
     "10,20 none '2' "},
};

class record : public ::testing::TestWithParam<recordcase> {};

TEST_P(record, keeps_only_the_newest)
{
    EXPECT_EQ(run(GetParam()), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(input, record, ::testing::ValuesIn(recordcases),
                         [](const ::testing::TestParamInfo<recordcase> &i) {
                             std::string n;
                             for (const char *c = i.param.what; *c; c++)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

TEST(input, kbhit_and_ismouseclick_look_without_taking)
{
    recordkey('3');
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

} // namespace

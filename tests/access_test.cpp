// access_test.cpp: the parts of the window told to assistive technology and the
// keyboard cursor, on the headless back end: what the back end is told, where
// the cursor's frame is drawn and what it leaves behind, what Left, Right,
// Enter and Space do, and a screen reader's press. One game of steps, in
// order: the cursor's state carries from each step to the next, as in play.
#include "graphics.h"
#include "headless.h"
#include "inputs.h"
#include "picture.h"
#include "presses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using picture = std::vector<std::uint32_t>;

picture now()
{
    std::lock_guard<std::mutex> hold(picmutex);
    return picture(&pic[0][0], &pic[0][0] + PICW * PICH);
}

// The picture with the cursor's frame around the rectangle: white, two pixels
// wide, just outside it.
picture framed(picture p, int l, int t, int r, int b)
{
    for (int y = t - 2; y <= b + 2; y++)
        for (int x = l - 2; x <= r + 2; x++)
            if ((x < l || x > r || y < t || y > b) && x >= 0 && x < PICW && y >= 0 && y < PICH)
                p[static_cast<std::size_t>(y) * PICW + x] = 0xffffff;
    return p;
}

// Three pressable parts and a text, the pressable ones 20 apart on a grey picture.
const int L[3] = {40, 60, 80};
const int TOP = 30, BOTTOM = 45;

std::string toldparts()
{
    int focus;
    std::string s;
    for (const accesspart &p : headlessparts(focus))
        s += std::to_string(p.id) + (p.pressable ? "b" : "t") + ":" + p.words + " ";
    return s + "focus " + std::to_string(focus);
}

// What the program gets when it looks: "press x,y", "key c" or "nothing".
std::string taken()
{
    if (ismouseclick(WM_LBUTTONDOWN)) {
        int x, y;
        getmouseclick(WM_LBUTTONDOWN, x, y);
        return "press " + std::to_string(x) + "," + std::to_string(y);
    }
    if (kbhit())
        return std::string("key ") + static_cast<char>(getch());
    return "nothing";
}

TEST(access, the_parts_are_told_and_the_cursor_moves_frames_and_presses)
{
    resetinput();
    keysasked();
    initwindow(PICW, PICH);
    {
        std::lock_guard<std::mutex> hold(picmutex);
        for (auto &row : pic)
            for (auto &px : row)
                px = 0x404040;
    }
    const picture grey = now();
    for (int i = 0; i < 3; i++)
        describe(i, L[i], TOP, L[i] + 15, BOTTOM, ("cell " + std::to_string(i)).c_str(), true);
    describe(5, 0, 0, 30, 7, "a text");
    const std::string all = "0b:cell 0 1b:cell 1 2b:cell 2 5t:a text ";
    EXPECT_EQ(toldparts(), all + "focus 0") << "the first pressable part has the focus";
    EXPECT_EQ(now(), grey) << "describing draws nothing";

    struct step {
        const char *what;
        std::function<void()> input;
        std::string taken; // what the program then gets
        int frame;         // the part the frame must be around, or -1 for none
        int focus;
    };
    auto key = [](int c) { return [c] { recordkey(c, 0); }; };
    unsigned long t = 1000;
    auto mouse = [&](int x, int y) { return [&t, x, y] { recordpress(t += 1000, x, y); }; };
    const step steps[] = {
        {"Enter before the cursor shows does nothing", key('\r'), "nothing", -1, 0},
        {"the first Right shows the cursor where it is", key(KEYRIGHT), "nothing", 0, 0},
        {"Right moves it", key(KEYRIGHT), "nothing", 1, 1},
        {"Right again", key(KEYRIGHT), "nothing", 2, 2},
        {"Right at the last part stays, past the text", key(KEYRIGHT), "nothing", 2, 2},
        {"Enter presses the part's middle", key('\r'), "press 87,37", 2, 2},
        {"Left moves back", key(KEYLEFT), "nothing", 1, 1},
        {"Space presses too while it shows", key(' '), "press 67,37", 1, 1},
        {"a mouse press takes the frame away, and the focus to its part", mouse(45, 40),
         "press 45,40", -1, 0},
        {"Space is a key again", key(' '), "key  ", -1, 0},
        {"Left shows it again", key(KEYLEFT), "nothing", 0, 0},
        {"a screen reader's press: its part's middle, the frame stays",
         [] { EXPECT_TRUE(accesspress(2)); }, "press 87,37", 2, 2},
        {"a text cannot be pressed", [] { EXPECT_FALSE(accesspress(5)); }, "nothing", 2, 2},
        {"a press outside every part keeps the focus", mouse(300, 200), "press 300,200", -1, 2},
    };
    for (const step &s : steps) {
        s.input();
        EXPECT_EQ(taken(), s.taken) << s.what;
        const picture want =
            s.frame < 0 ? grey : framed(grey, L[s.frame], TOP, L[s.frame] + 15, BOTTOM);
        EXPECT_TRUE(now() == want) << s.what << ": the picture is not the grey one"
                                   << (s.frame < 0 ? "" : " with the frame around the part");
        EXPECT_EQ(toldparts(), all + "focus " + std::to_string(s.focus)) << s.what;
    }
    describe(2, 0, 0, 0, 0, "");
    EXPECT_EQ(toldparts(), "0b:cell 0 1b:cell 1 5t:a text focus -1")
        << "a part taken away takes the focus with it";
}

} // namespace

// windows_test.cpp: Hop Swap's Windows build alone, end to end under Wine: what
// only Windows does. Built into game_wine_test beside the cases every build
// plays (game_test.cpp), in the same X server set-up and Wine prefix.
#include "game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#ifndef HOPSWAP_WINE_EXE
#error "windows_test.cpp plays the Windows build: build it with HOPSWAP_WINE_EXE"
#endif

namespace {

namespace fs = std::filesystem;

// The Windows build in a desktop of Wine's own, where Wine draws the window's
// frame as Windows does (the tests' X server has no window manager to draw one):
// the outer window at the desktop's top-left corner with the drawing area inside
// it, the press that brings it to the front plays, a drag at the window's corner
// and a double-click on its caption change nothing (it cannot be resized), and
// Alt+F4 closes it.
TEST(GameFrame, AtTheTopLeftCornerFocusingPressPlaysNotResizableAltF4Closes) {
  Screen s;
  const std::string dir = workdir();
  const std::unique_ptr<xd::Proc> desktop =
      launch(s.x.display(), {dir, {}, {"wine", "explorer", "/desktop=HopSwap,640x360", HOPSWAP_WINE_EXE}});
  const xd::Window win = s.d.findwindow("Hop Swap", 30000);
  const auto [w, h] = s.d.size(win);
  EXPECT_EQ(s.d.origin(win), std::make_pair(0, 0)) << "the outer window is not at the desktop's top-left corner";
  const int border = (w - AREAW) / 2, top = h - border - AREAH;  // where the drawing area is in it
  ASSERT_GE(border, 0) << "the window is " << w << "x" << h;
  ASSERT_GT(top, border) << "no caption above the drawing area: the window is " << w << "x" << h;
  auto area = [&](const xd::Image& i) {
    xd::Image a;
    a.w = AREAW;
    a.h = AREAH;
    for (int y = 0; y < AREAH; y++)
      for (int x = 0; x < AREAW; x++) a.px.push_back(i.at(border + x, top + y));
    return a;
  };
  auto shows = [&](const std::string& board) {
    return [&, board](const xd::Image& raw) {
      xd::Image i = area(raw);
      for (int k = 0; k < 7; k++)
        if (mismatches(i, cellrect(k), pics::cellpicture(board[k] - '0')) != 0) return false;
      return countin(i, CREDIT, WHITE) > 0;
    };
  };
  const xd::Image framed = s.d.grabuntil(win, shows(START), 10000, failshot("start"));
  EXPECT_TRUE(framed.savepng(shotname("frame")));

  // A press on the desktop beside it makes another window the active one; the
  // press that brings the game back to the front is a press like any other.
  s.d.click(win, w + 50, h + 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.d.click(win, border + centre(2).x, top + centre(2).y);
  EXPECT_NO_THROW(s.d.grabuntil(win, shows("1101222"), 5000, failshot("move")))
      << "the press in cell 2 that brought the window to the front did not move its piece";

  s.d.press(win, w - 1, h - 1);  // the bottom-right corner, dragged outwards
  s.d.move(win, w + 30, h + 20);
  s.d.move(win, w + 60, h + 40);
  s.d.release();
  s.d.doubleclick(win, w / 2, top / 2);  // the caption: maximises a window that can be
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(s.d.size(win), std::make_pair(w, h)) << "the window's size changed";
  EXPECT_EQ(s.d.origin(win), std::make_pair(0, 0)) << "the window moved";

  s.d.keydown(win, "Alt_L");
  s.d.key(win, "F4");
  s.d.keyup("Alt_L");
  bool closed = false;
  for (int i = 0; i < 100 && !closed; i++) {
    closed = !s.d.viewable(win);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed) << "Alt+F4 did not close the window";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

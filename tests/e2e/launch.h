// launch.h: the one way every end-to-end test starts the program under test:
// which program (the Linux build, or with HOPSWAP_WINE_EXE the Windows build
// under Wine), its folder holding the pictures, its environment, its standard
// streams. (Its peak memory is the started process's: xd::Proc::peakkb.)
// launch.cpp is compiled into each test program, with that program's definitions.
#pragma once

#include "xdriver.h"

#include <memory>
#include <string>
#include <vector>

// The program the cases play: the Linux build, or the Windows build under Wine.
struct Program {
    std::vector<std::string> argv;
    std::vector<std::string> env; // for every run, besides the X server's
    bool wine;
};
const Program &program();

// How a test starts a program, beyond what every start shares.
struct Launch {
    Launch(std::string dir_ = "", std::vector<std::string> env_ = {},
           std::vector<std::string> argv_ = {})
        : dir(std::move(dir_)), env(std::move(env_)), argv(std::move(argv_))
    {
    }
    std::string dir;               // the working folder; "" for the test's own
    std::vector<std::string> env;  // last: "NAME=value", or "NAME" to remove NAME
    std::vector<std::string> argv; // a program other than program().argv (pressprobe, Wine's
                                   // explorer, the game run by setpriv); {} for the game
    xd::Stdout out = xd::Stdout::pipe;
    std::string outfile;       // where stdout goes, with xd::Stdout::file
    std::vector<int> closefds; // standard descriptors (0, 1, 2) it starts without
};
// Starts it on this X server. Every start has DISPLAY, no Wayland, SDL's own
// choice of driver, and none of the settings a desktop may leave in the test's own
// environment (GDK_SCALE, SDL's double-click time and radius); then the program's
// own environment (Wine's prefix), then how.env. A start in a Wine prefix first
// waits for the desktop processes of earlier cases to end (launch.cpp says why).
// Throws when it cannot be started.
std::unique_ptr<xd::Proc> launch(const xd::Xvfb &x, const Launch &how = Launch());
// The same, on a display name with no X server of the test's behind it ("": with
// no DISPLAY at all).
std::unique_ptr<xd::Proc> launch(const std::string &display, const Launch &how = Launch());
// A fresh folder holding copies of the pictures of these cell values (0 the empty
// cell's, 1 the green piece's, 2 the red piece's).
std::string workdir(const std::vector<int> &present = {0, 1, 2});

#ifdef HOPSWAP_WINEPREFIX
// The environment for a game in one of the main prefix's variants, made beside
// it by wineprefix.sh: "192dpi", or "nodisplay" (a game started without a display
// leaves its prefix's desktop without one for the games after it).
std::vector<std::string> winevariant(const std::string &name);
#endif
// The processes running in the Wine prefixes (the main one and its variants), one
// a line: pid, seconds since it started, its DISPLAY, its command; "" without Wine.
std::string wineprocesses();
#ifdef HOPSWAP_WINEPREFIX
// Ends the main prefix's wineserver and everything running in it, and begins it
// again kept two minutes past its last program, as wineprefix.sh does: after a
// start that showed no window, so that the cases after it start afresh.
void restartwineserver();
#endif

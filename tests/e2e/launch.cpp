// launch.cpp: the program under test, started (launch.h). Compiled into each test
// program, with its definitions.
#include "launch.h"

#include "pictures.h"

const Program& program() {
#ifdef HOPSWAP_WINE_EXE
  // Wine's own notes on stderr (fixmes, the missing 32-bit half) are not the game's.
  static const Program p{{"wine", HOPSWAP_WINE_EXE}, {"WINEPREFIX=" HOPSWAP_WINEPREFIX, "WINEDEBUG=-all"}, true};
#else
  static const Program p{{HOPSWAP_BIN}, {}, false};
#endif
  return p;
}

#ifdef HOPSWAP_WINEPREFIX
std::vector<std::string> winevariant(const std::string& name) {
  return {"WINEPREFIX=" HOPSWAP_WINEPREFIX "-" + name};
}
#endif

std::unique_ptr<xd::Proc> launch(const std::string& display, const Launch& how) {
  std::vector<std::string> env{display.empty() ? "DISPLAY" : "DISPLAY=" + display,
                               "WAYLAND_DISPLAY",
                               "SDL_VIDEODRIVER",
                               "GDK_SCALE",
                               "SDL_MOUSE_DOUBLE_CLICK_TIME",
                               "SDL_MOUSE_DOUBLE_CLICK_RADIUS"};
  env.insert(env.end(), program().env.begin(), program().env.end());
  env.insert(env.end(), how.env.begin(), how.env.end());
  return std::make_unique<xd::Proc>(how.argv.empty() ? program().argv : how.argv, how.dir, env, how.out,
                                    how.outfile, how.closefds);
}

std::string workdir(const std::vector<int>& present) {
  const std::string dir = xd::tempdir();
  for (int v : present) xd::copyfile(std::string(ASSETS_DIR) + "/" + pics::FILES[v], dir + "/" + pics::FILES[v]);
  return dir;
}

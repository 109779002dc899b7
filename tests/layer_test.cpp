// layer_test.cpp: the layer's core on the headless back end: what initwindow
// asks of a back end, when a back end is asked to show the picture, and the
// lines and boxes that tell the user what went wrong.
#include "graphics.h"
#include "headless.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

// A pattern for EXPECT_EXIT that finds text anywhere in what the child wrote
// on stderr, letter for letter.
std::string shows(const std::string &text)
{
    std::string re;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            re += '\\';
        re += c;
    }
    return re;
}

// ---- initwindow: what reaches the back end

struct windowcase {
    const char *what;
    int width, height;
    const char *title;
    bool closeflag;
    const char *want; // as said() puts it
};
void PrintTo(const windowcase &c, std::ostream *os) { *os << c.what; }

// The window the back end was asked for, in one line.
std::string said()
{
    const windowspec *w = headlesswindow();
    if (w == nullptr)
        return "none";
    return std::to_string(w->width) + "x" + std::to_string(w->height) + " '" + w->title + "' at " +
           std::to_string(w->left) + "," + std::to_string(w->top) +
           (w->closeends ? " closes" : " stays");
}

const std::string self = program_invocation_short_name;

const windowcase windowcases[] = {
    {"the game's window", 520, 280, "Hop Swap", true, "520x280 'Hop Swap' at 7,9 closes"},
    {"smaller than the picture", 100, 50, "small", false, "100x50 'small' at 7,9 stays"},
    {"larger than the picture", 521, 1000, "large", true, "520x280 'large' at 7,9 closes"},
    {"no size at all", 0, 0, "none", true, "1x1 'none' at 7,9 closes"},
    {"negative sizes", -5, -100000, "negative", true, "1x1 'negative' at 7,9 closes"},
    {"no title: the program's name", 520, 280, nullptr, true, ""},
    {"an empty title stays empty", 520, 280, "", true, "520x280 '' at 7,9 closes"},
};

class window : public ::testing::TestWithParam<windowcase> {};

// Each case in a process of its own: initwindow acts once in a process.
TEST_P(window, reaches_the_back_end_checked)
{
    const windowcase &c = GetParam();
    std::string want = *c.want ? c.want : "520x280 '" + self + "' at 7,9 closes";
    EXPECT_EXIT(
        {
            initwindow(c.width, c.height, c.title, 7, 9, false, c.closeflag);
            initwindow(300, 200, "again", 0, 0, false, !c.closeflag); // does nothing
            std::fprintf(stderr, "[%s]\n", said().c_str());
            std::exit(0);
        },
        ExitedWithCode(0), shows("[" + want + "]"));
}

INSTANTIATE_TEST_SUITE_P(layer, window, ::testing::ValuesIn(windowcases),
                         [](const ::testing::TestParamInfo<windowcase> &i) {
                             std::string n;
                             for (const char *p = i.param.what; *p; p++)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(layer, the_default_caption_is_the_programs_name)
{
    EXPECT_EXIT(
        {
            initwindow(520, 280);
            std::fprintf(stderr, "[%s]\n", said().c_str());
            std::exit(0);
        },
        ExitedWithCode(0), shows("[520x280 '" + self + "' at 0,0 closes]"));
}

TEST(layer, no_window_ends_the_process_with_the_reason)
{
    EXPECT_EXIT(
        {
            headlessrefuse("no display to open it on");
            initwindow(520, 280, "Hop Swap");
            std::fprintf(stderr, "initwindow returned\n");
            std::exit(0);
        },
        ExitedWithCode(1), shows(self + ": cannot open the window: no display to open it on\n"));
}

// ---- The scale of a screen's dpi, the same on every build that has one

TEST(layer, a_dpi_is_shown_at_the_nearest_whole_scale_from_1_to_4)
{
    const struct {
        double dpi;
        int want;
    } rows[] = {{96, 1},  {120, 1}, {143, 1}, {143.9, 1}, {144, 2},         {168, 2},   {192, 2},
                {239, 2}, {240, 3}, {288, 3}, {336, 4},   {384, 4},         {10000, 4}, {95, 1},
                {48, 1},  {1, 1},   {0, 1},   {-96, 1},   {std::nan(""), 1}};
    for (const auto &r : rows)
        EXPECT_EQ(dpiscale(r.dpi), r.want) << r.dpi << " dpi";
}

// ---- Showing the picture: one request for a burst of drawing

TEST(layer, nothing_is_shown_before_the_window)
{
    EXPECT_EXIT(
        {
            outtextxy(0, 0, "early");
            std::fprintf(stderr, "[%d]\n", headlessrequests());
            std::exit(0);
        },
        ExitedWithCode(0), shows("[0]"));
}

// Requests counted after: three drawings; the screen showing all that was drawn
// (1) once the request is taken; one drawing more; a picture that cannot be drawn.
TEST(layer, drawing_asks_again_only_once_the_last_request_is_taken)
{
    EXPECT_EXIT(
        {
            initwindow(PICW, PICH, "t");
            outtextxy(0, 0, "one");
            outtextxy(0, 10, "two");
            readimagefile(ASSETS_DIR "/ziel.jpg", 100, 100, 150, 180);
            const int drawn = headlessrequests();
            headlessshow();
            std::vector<std::uint32_t> shown = headlessscreen();
            bool same;
            {
                std::lock_guard<std::mutex> hold(picmutex);
                same = std::equal(shown.begin(), shown.end(), &pic[0][0]) &&
                       shown.size() == std::size_t(PICW) * PICH;
            }
            outtextxy(0, 20, "three");
            const int again = headlessrequests();
            readimagefile("no-such-picture.jpg", 0, 0, 50, 80);
            std::fprintf(stderr, "[%d %d %d %d]\n", drawn, same, again, headlessrequests());
            std::exit(0);
        },
        ExitedWithCode(0), shows("[1 1 2 2]"));
}

// ---- Messages

// Runs in a folder of its own, so that where the game looked is known.
class messages : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/layer_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = fs::canonical(name);
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    fs::path dir, old;
};

// Each in a process of its own: the hint is given once in a process.
TEST_F(messages, a_missing_picture_says_where_the_game_looked_once)
{
    fs::create_directory(dir / "folder.jpg");
    EXPECT_EXIT(
        {
            readimagefile("ziel.jpg", 0, 0, 50, 80);
            readimagefile("ziel.jpg", 0, 0, 50, 80); // the same file: said already
            readimagefile("czer.jpg", 0, 0, 50, 80); // another: its line, not the hint again
            readimagefile("folder.jpg", 0, 0, 50, 80);
            std::exit(0);
        },
        ExitedWithCode(0),
        shows(self + ": cannot draw ziel.jpg: No such file or directory\n" + self +
              ": looked for the pictures in " + dir.string() + " (the working folder)\n" + self +
              ": cannot draw czer.jpg: No such file or directory\n" + self +
              ": cannot draw folder.jpg: is a directory\n"));
}

TEST_F(messages, an_unreadable_picture_gives_no_hint)
{
    fs::create_directory(dir / "folder.jpg");
    EXPECT_EXIT(
        {
            readimagefile("folder.jpg", 0, 0, 50, 80);
            readimagefile("ziel.jpg", 0, 0, 50, 80);
            std::exit(0);
        },
        ExitedWithCode(0),
        shows(self + ": cannot draw folder.jpg: is a directory\n" + self +
              ": cannot draw ziel.jpg: No such file or directory\n" + self +
              ": looked for the pictures in " + dir.string() + " (the working folder)\n"));
}

// A picture drawn (and kept, picture.h) and then removed: the next draw reads
// the file again and says why it cannot draw it.
TEST_F(messages, a_picture_removed_after_a_draw_is_refused_with_its_line)
{
    fs::copy_file(std::string(ASSETS_DIR) + "/ziel.jpg", dir / "ziel.jpg");
    EXPECT_EXIT(
        {
            readimagefile("ziel.jpg", 0, 0, 50, 80);
            std::fprintf(stderr, "[drawn]\n");
            fs::remove("ziel.jpg");
            readimagefile("ziel.jpg", 0, 0, 50, 80);
            std::exit(0);
        },
        ExitedWithCode(0),
        shows("[drawn]\n" + self + ": cannot draw ziel.jpg: No such file or directory\n" + self +
              ": looked for the pictures in " + dir.string() + " (the working folder)\n"));
}

TEST_F(messages, no_memory_for_a_picture_is_told_in_a_box)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limit leaves";
#else
    // A file of 100 MB (sparse) that claims to be a JPEG, read with 40 MB of
    // address space to spare: the bytes do not fit.
    {
        std::ofstream f("big.jpg", std::ios::binary);
        f.write("\xff\xd8\xff", 3);
    }
    ASSERT_EQ(truncate("big.jpg", 100 << 20), 0);
    EXPECT_EXIT(
        {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit r;
            r.rlim_cur = r.rlim_max = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (40 << 20);
            setrlimit(RLIMIT_AS, &r);
            readimagefile("big.jpg", 0, 0, 50, 80);
            std::fprintf(stderr, "[%zu]\n", headlessalerts().size());
            std::exit(0);
        },
        ExitedWithCode(0), shows("Error: Insufficient memory to read image\n[1]"));
#endif
}

} // namespace

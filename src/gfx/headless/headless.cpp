// headless.cpp: the headless back end: no window and no display, only the
// standard library and POSIX; see headless.h.
#include "headless.h"

#include "imagefile.h"
#include "picture.h"
#include "words.h"
#include "windowthread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex m; // guards what the caller's threads and the core's share below
bool opened;
windowspec window;
std::string refusal;
int requests;
std::vector<std::uint32_t> screen;
std::vector<std::string> alerts;
std::vector<std::string> announced;
std::vector<accesspart> told;
int toldfocus = -1;

} // namespace

const windowspec *headlesswindow()
{
    std::lock_guard<std::mutex> hold(m);
    return opened ? &window : nullptr;
}

void headlessrefuse(const std::string &why)
{
    std::lock_guard<std::mutex> hold(m);
    refusal = why;
}

int headlessrequests()
{
    std::lock_guard<std::mutex> hold(m);
    return requests;
}

void headlessshow()
{
    takerepaint();
    int w, h;
    {
        std::lock_guard<std::mutex> hold(m);
        w = opened ? window.width : 0;
        h = opened ? window.height : 0;
    }
    std::vector<std::uint32_t> copy;
    {
        std::lock_guard<std::mutex> hold(picmutex);
        for (int y = 0; y < h; y++)
            copy.insert(copy.end(), pic[y], pic[y] + w);
    }
    std::lock_guard<std::mutex> hold(m);
    screen.swap(copy);
}

std::vector<std::uint32_t> headlessscreen()
{
    std::lock_guard<std::mutex> hold(m);
    return screen;
}

std::vector<std::string> headlessalerts()
{
    std::lock_guard<std::mutex> hold(m);
    return alerts;
}

std::vector<std::string> headlessannounced()
{
    std::lock_guard<std::mutex> hold(m);
    return announced;
}

std::vector<accesspart> headlessparts(int &focus)
{
    std::lock_guard<std::mutex> hold(m);
    focus = toldfocus;
    return told;
}

// ---- backend.h (it opens no descriptor of its own: the test's standard
// streams are the test's business)

const char *progname() { return program_invocation_short_name; }

bool openwindow(const windowspec &w, std::string &why)
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (!refusal.empty()) {
            why = refusal;
            return false;
        }
        window = w;
        opened = true;
    }
    windowready();
    return true;
}

void requestrepaint()
{
    std::lock_guard<std::mutex> hold(m);
    requests++;
}

// idle: windowthread.cpp's, since presses and keys come from the caller's
// threads, waking at least every tenth of a second.
extern const int IDLEMS = 100;

void alert(const char *title, const char *text)
{
    std::lock_guard<std::mutex> hold(m);
    alerts.push_back(std::string(title) + ": " + text);
    std::fprintf(stderr, "%s\n", alerts.back().c_str());
}

void announcetext(const char *text)
{
    std::lock_guard<std::mutex> hold(m);
    announced.push_back(text);
}

void accessible(const std::vector<accesspart> &parts, int focus)
{
    std::lock_guard<std::mutex> hold(m);
    told = parts;
    toldfocus = focus;
}

bool wherepictures(const char *file, std::string &here, std::string &, std::string &)
{
    std::error_code e;
    if (std::filesystem::exists(file, e) || e)
        return false;
    here = std::filesystem::current_path(e).string();
    return true;
}

// The catalogue the test names in HOPSWAP_CATALOGUE (a built .mo), if any.
void startlanguage()
{
    const char *path = std::getenv("HOPSWAP_CATALOGUE");
    std::vector<unsigned char> bytes;
    std::string why;
    if (path == nullptr)
        return;
    if (readbytes(path, bytes, why) != LOAD_OK)
        std::fprintf(stderr, "%s: %s: %s\n", progname(), path, why.c_str());
    else
        usecatalogue(std::move(bytes), path);
}

const char *translated(const char *context, const char *one, const char *many, unsigned long n)
{
    return cataloguetext(context, one, many, n);
}

[[noreturn]] void exitprocess(int status, const std::string &line)
{
    std::fputs(line.c_str(), stderr);
    // The flush waited for at most half a second; _exit leaves the future (and
    // a flush still stuck on a full pipe) behind. A flush that is done has its
    // thread joined first: a finished thread never joined is a leak to
    // ThreadSanitizer, which then ends the process with its own status.
    auto flushed = std::async(std::launch::async, [] { std::fflush(nullptr); });
    if (flushed.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready)
        flushed.wait();
    _exit(status);
}

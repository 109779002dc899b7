// language.cpp: the desktop's texts through the C library's gettext: the
// player's language is the locale's messages category (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, as gettext reads them); the catalogues are under
// locale/ beside the program when it runs from its build folder, and under
// the install's share/locale otherwise (/usr/share/locale for the package).
#include "backend.h"

#include <clocale>
#include <cstring>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const domain = "hopswap";

bool isfolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void startlanguage()
{
    // The messages only: numbers, dates and the rest keep the C locale's
    // forms, so that standard output is the same in every language.
    std::setlocale(LC_MESSAGES, "");
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        const std::string dir(self, std::strrchr(self, '/') - self);
        const std::string built = dir + "/locale",
                          installed = dir + "/" HOPSWAP_LOCALE_FROM_PROGRAM;
        bindtextdomain(domain, (isfolder(built) ? built : installed).c_str());
    }
    // The texts are drawn by the game's own font, which reads UTF-8, whatever
    // the locale's character set.
    bind_textdomain_codeset(domain, "UTF-8");
}

const char *translated(const char *context, const char *one, const char *many, unsigned long n)
{
    if (context == nullptr)
        return many ? dngettext(domain, one, many, n) : dgettext(domain, one);
    // A text in context is looked up as "context\4text", as gettext.h's pgettext does.
    const std::string key = std::string(context) + '\4' + one;
    const char *s = dgettext(domain, key.c_str());
    return s == key.c_str() || std::strcmp(s, key.c_str()) == 0 ? one : s;
}

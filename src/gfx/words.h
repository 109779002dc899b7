// words.h: the program's own texts in the player's language, the gettext way.
// A text is written in English in the code, marked with _() where it is shown
// (N_() where it is only named, to be translated where it is shown), and read
// out of the catalogue of the player's language, or left English when there is
// none. po/ holds the catalogues and says how the texts are gathered from the
// code (xgettext: the keywords below, and a text with % in it is a format).
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#define _(text) translate(text)
#define N_(text) text

// text in the player's language.
const char *translate(const char *text);

// The plural of one and many for n, in the player's language ("Take back %d
// move", "Take back %d moves": Polish has three forms).
const char *translateplural(const char *one, const char *many, unsigned long n);

// text in the player's language, where the same English says something else
// elsewhere: context tells them apart.
const char *translatecontext(const char *context, const char *text);

// The player's language chosen, and its catalogue found: once, on the game's
// thread, before the window opens (any text looked up first starts it too).
void startwords();

// For the back ends without gettext (backend.h, translated): the catalogue the
// program speaks from, its bytes (a .mo file, named so for a line on stderr
// when they are not one), set once before any text is looked up; and a text
// from it, or English.
void usecatalogue(std::vector<unsigned char> bytes, const char *name);
const char *cataloguetext(const char *context, const char *one, const char *many, unsigned long n);

// pattern with each %s or %d (or %1$s, %2$d: a translation may put them in
// another order) replaced by the next (or the n-th) of args, and %% by %. A
// directive with no argument stands as it is.
std::string formatwith(const char *pattern, std::initializer_list<std::string> args);

inline std::string formatarg(const std::string &s) { return s; }
inline std::string formatarg(const char *s) { return s ? s : ""; }
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>> std::string formatarg(T n)
{
    return std::to_string(n);
}

template <typename... A> std::string format(const char *pattern, const A &...args)
{
    return formatwith(pattern, {formatarg(args)...});
}

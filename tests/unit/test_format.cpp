// The kit's formatter against the C library's: every combination of flags,
// width, precision and length of the conversions it does itself, over
// values at the edges of each type; the formats it hands on; and the cut
// at the buffer's size.
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <sys/types.h>

namespace {

// Both formatters on the same format and values, into a buffer of size
// bytes: the same bytes and the same length.
template <typename... A> void same_as_libc(size_t size, const char *given, A... values)
{
    // Out of the compiler's sight, which would check the format's cuts.
    const char *volatile format = given;
    char mine[300], theirs[300];
    memset(mine, 'X', sizeof mine);
    memset(theirs, 'X', sizeof theirs);
    int n_mine = fmt_format(mine, size, format, values...);
    int n_theirs = snprintf(theirs, size, format, values...);
    ASSERT_EQ(n_mine, n_theirs) << format;
    ASSERT_EQ(std::string(mine, sizeof mine), std::string(theirs, sizeof theirs)) << format;
}

// One format with the '*' numbers it asks for before its value.
template <typename T> void same_with_stars(const char *format, int stars, int w, int p, T value)
{
    if (stars == 0)
        same_as_libc(300, format, value);
    else if (stars == 1)
        same_as_libc(300, format, w, value);
    else if (stars == 2)
        same_as_libc(300, format, p, value);
    else
        same_as_libc(300, format, w, p, value);
}

// An integer conversion's value, passed as its length modifier reads it.
void integer_case(const char *format, int stars, int w, int p, const std::string &length,
                  bool is_signed, long long v)
{
    if (length == "l")
        is_signed ? same_with_stars(format, stars, w, p, (long)v)
                  : same_with_stars(format, stars, w, p, (unsigned long)v);
    else if (length == "ll" || length == "q")
        is_signed ? same_with_stars(format, stars, w, p, v)
                  : same_with_stars(format, stars, w, p, (unsigned long long)v);
    else if (length == "j")
        is_signed ? same_with_stars(format, stars, w, p, (intmax_t)v)
                  : same_with_stars(format, stars, w, p, (uintmax_t)v);
    else if (length == "z")
        is_signed ? same_with_stars(format, stars, w, p, (ssize_t)v)
                  : same_with_stars(format, stars, w, p, (size_t)v);
    else if (length == "t")
        same_with_stars(format, stars, w, p, (ptrdiff_t)v);
    else
        is_signed ? same_with_stars(format, stars, w, p, (int)v)
                  : same_with_stars(format, stars, w, p, (unsigned)v);
}

}  // namespace

TEST(Format, EveryIntegerSpecAsTheCLibrary)
{
    const char *flags = "-+ #0";
    const struct {
        const char *text;
        int star;
        int value;
    } widths[] = {{"", 0, 0}, {"5", 0, 0}, {"*", 1, -9}, {"*", 1, 6}};
    const struct {
        const char *text;
        int star;
        int value;
    } precs[] = {{"", 0, 0}, {".", 0, 0}, {".0", 0, 0}, {".3", 0, 0}, {".*", 2, -1}, {".*", 2, 2}};
    const char *lengths[] = {"", "hh", "h", "l", "ll", "q", "j", "z", "t"};
    const long long values[] = {0,     1,       -1,      8,         255,       -128,
                                65535, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 0x123456789abLL};
    for (int set = 0; set < 32; set++) {
        std::string f = "%";
        for (int b = 0; b < 5; b++)
            if (set & (1 << b))
                f += flags[b];
        for (const auto &w : widths)
            for (const auto &p : precs)
                for (const char *len : lengths)
                    for (char conv : std::string("diuoxX")) {
                        std::string format = "<" + f + w.text + p.text + len + conv + ">";
                        bool is_signed = conv == 'd' || conv == 'i';
                        for (long long v : values) {
                            integer_case(format.c_str(), w.star | p.star, w.value, p.value, len,
                                         is_signed, v);
                            if (HasFatalFailure())
                                return;
                        }
                    }
    }
}

TEST(Format, CharactersAndStringsAsTheCLibrary)
{
    const char *specs[] = {"%c",     "%5c",   "%-5c",  "%05c", "%.0c", "%s",
                           "%8s",    "%-8s",  "%08s",  "%.2s", "%.0s", "%8.3s",
                           "%-8.3s", "%.10s", "% +#s", "%*s",  "%-*s", "%.*s"};
    const char *texts[] = {"", "a", "hello", "exactly8", "a longer text than eight"};
    for (const char *spec : specs) {
        std::string format = std::string("[") + spec + "]";
        bool star = strchr(spec, '*') != nullptr;
        if (spec[strlen(spec) - 1] == 'c') {
            for (int ch : {(int)'x', 0x80, 0xFF, 0x100 + 'y', 0})
                same_as_libc(300, format.c_str(), ch);
            continue;
        }
        for (const char *t : texts)
            star ? same_as_libc(300, format.c_str(), 6, t) : same_as_libc(300, format.c_str(), t);
    }
    same_as_libc(300, "plain text, %% and %%%%, no values");
    same_as_libc(300, "@%c%-78.78s\n\r", 7, "The quick brown fox");
}

// Formats the kit leaves to the C library still come out as the C
// library makes them.
TEST(Format, HandedOnFormatsAsTheCLibrary)
{
    same_as_libc(300, "%5.2f|%e|%g|%a", 3.14159, 1e-7, 2.5, 1.0);
    same_as_libc(300, "%Lg|%Lf", 2.5L, -0.125L);
    same_as_libc(300, "%p|%p", (void *)0x1234, (void *)nullptr);
    const char *volatile none = nullptr;  // not seen as null by the compiler's checks
    same_as_libc(300, "[%s|%.3s|%10s]", none, none, none);
    same_as_libc(300, "[%5%|%-3%]");
    same_as_libc(300, "[%'d|%1$d]", 1234567);
    same_as_libc(300, "%lc|%ls", (wint_t)'A', L"wide");
    same_as_libc(300, "[%9999d]", 1);
    same_as_libc(300, "[%.9999d]", 1);
    same_as_libc(300, "[%*d|%-*d]", -5000, 3, 5000, 4);
    same_as_libc(300, "trailing %");
    same_as_libc(300, "%d then %f", 4, 0.5);
}

// The text is cut at the buffer's size, its whole length given.
TEST(Format, CutAtTheBufferSize)
{
    for (size_t size : {1, 2, 5, 10, 80, 255}) {
        same_as_libc(size, "%s", "a text of a good many bytes, longer than ten");
        same_as_libc(size, "%-40d|%040x|%s", -12, 255u, "tail");
        same_as_libc(size, "%300s|%.300d", "x", 5);
    }
    char none[1] = {'Z'};
    EXPECT_EQ(fmt_format(none, 0, "%d apples", 12), 9);
    EXPECT_EQ(none[0], 'Z') << "a size of 0 writes nothing";
}

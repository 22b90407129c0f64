// The web console's JSON text: what a door sends becomes a JSON string
// with nothing in it that JSON, HTML or a terminal would act on.
#include "web.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Takes the text by m.len rather than up to a zero byte, so the comparison covers all that
// msg_text wrote, both quotes included.
std::string as_json(const std::string &utf8)
{
    // One static message serves every case, so msg_start has to run first or a case would be
    // appended to the one before.
    static web_msg m;
    msg_start(&m);
    msg_text(&m, utf8.data(), (int)utf8.size());
    return std::string(m.text, (size_t)m.len);
}

struct TextCase {
    const char *what;
    std::string in, out;
};

TEST(WebText, DoorTextBecomesSafeJson)
{
    const TextCase cases[] = {
        {"plain", "John Smith", "\"John Smith\""},
        {"quote and backslash", "a\"b\\c", "\"a\\u0022b\\u005cc\""},
        {"markup", "<script>&", "\"\\u003cscript\\u003e\\u0026\""},
        {"C0 controls and DEL", "a\x1b[2J\x07\x7f", "\"a?[2J??\""},
        {"C1 control as UTF-8",
         "a\xc2\x9b"
         "1m",
         "\"a?1m\""},
        {"letters kept", "\xc3\x84rni \xe2\x94\x80", "\"\xc3\x84rni \xe2\x94\x80\""},
        {"four bytes kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"invalid byte", "a\xffz", "\"a\xef\xbf\xbdz\""},
        {"overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"cut at the end", "ab\xe2\x94", "\"ab\xef\xbf\xbd\xef\xbf\xbd\""},
        {"line separators", "\xe2\x80\xa8", "\"\\u2028\""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(as_json(c.in), c.out) << c.what;
}

TEST(WebText, ScreenBytesAreTheirGlyphs)
{
    static web_msg m;
    msg_start(&m);
    // Unlike in door text, control bytes here are pictures: 1B is a left arrow, 07 a bullet and 00
    // a blank. '<' and '"' are still escaped.
    const uint8_t bytes[] = {'<', 0x1B, 0x00, 0xC4, 0x07, '"'};
    msg_cp437(&m, bytes, (int)sizeof bytes);
    EXPECT_EQ(std::string(m.text, (size_t)m.len),
              "\"\\u003c\xe2\x86\x90 \xe2\x94\x80\xe2\x80\xa2\\u0022\"");
}

TEST(WebText, AMessageThatDoesNotFitIsMarkedFailed)
{
    static web_msg m;
    msg_start(&m);
    // Two of these come to at least WEB_MSG_MAX + 1 characters, so the first call fits and the
    // second cannot.
    std::string big(WEB_MSG_MAX / 2 + 1, 'x');
    msg_text(&m, big.data(), (int)big.size());
    EXPECT_FALSE(m.failed);
    msg_text(&m, big.data(), (int)big.size());
    EXPECT_TRUE(m.failed);
}

}  // namespace

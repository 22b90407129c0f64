// wk_edit_str, the line editor, and the seam that lets other text leave
// and redraw a line being edited (le_break, le_redraw, le_say).
#include "caller_screen.h"
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What is left in the ring and on the link, as typed.
std::string left_over()
{
    std::string left;
    while (wk_kit.b_head != wk_kit.b_tail || !fake().rx.empty())
        left += (char)wk_get_key(0);
    return left;
}

}  // namespace

TEST(EditStr, EditingKeys)
{
    struct Case {
        const char *what;
        const char *start;  // the buffer's default
        int16_t max;
        uint8_t mask;
        uint16_t flags;
        std::string typed;
        int want;            // what wk_edit_str gives
        const char *buffer;  // the buffer afterwards
        const char *shown;   // the caller's line afterwards
        std::string left = "";
    } cases[] = {
        {"typing", "", 10, 0, 0, "abc\r", 3, "abc", "abc"},
        {"the default taken", "hello", 10, 0, 0, "\r", 5, "hello", "hello"},
        {"Backspace and DEL at the end", "hello", 10, 0, 0, "\b\x7Fp\r", 4, "help", "help"},
        {"Left, then a character inserted", "helo", 10, 0, 0, "\x1b[Dl\r", 5, "hello", "hello"},
        {"Home and Delete", "xhello", 10, 0, 0, "\x1b[H\x1b[3~\r", 5, "hello", "hello"},
        {"Home, End and typing at both", "ab", 10, 0, 0, "\x1b[Hc\x1b[Fd\r", 4, "cabd", "cabd"},
        {"Right moves over a character", "abc", 10, 0, 0, "\x1b[H\x1b[Cx\r", 4, "axbc", "axbc"},
        {"Backspace in the middle", "abcd", 10, 0, 0, "\x1b[D\x1b[D\b\r", 3, "acd", "acd"},
        {"Backspace at the start does nothing", "ab", 10, 0, 0, "\x1b[H\b\r", 2, "ab", "ab"},
        {"Delete at the end does nothing", "ab", 10, 0, 0, "\x1b[3~\r", 2, "ab", "ab"},
        {"Up, Down and F1 are passed over", "ab", 10, 0, 0, "\x1b[A\x1b[B\x1bOP\r", 2, "ab", "ab"},
        {"upper case", "", 10, 0, WK_EDIT_UPPER, "aBc1\r", 4, "ABC1", "ABC1"},
        {"digits only", "", 10, 0, WK_EDIT_DIGITS, "a1b2 3\r", 3, "123", "123"},
        {"a default refused as typed", "12ab3", 10, 0, WK_EDIT_DIGITS, "\r", 3, "123", "123"},
        {"a default cut to the field", "abcdefgh", 5, 0, 0, "\r", 5, "abcde", "abcde"},
        {"a paste longer than the field", "", 5, 0, 0, "abcdefghij\rnext", 5, "abcde", "abcde",
         "next"},
        {"a paste into a full field's middle", "abcde", 5, 0, 0, "\x1b[Hxyz\r", 5, "abcde",
         "abcde"},
        {"a mask", "pw", 10, '*', 0, "xy\b\r", 3, "pwx", "***"},
        {"Escape leaves the buffer", "keep", 10, 0, 0, "\b\bzz\x1b", WK_EDIT_CANCELLED, "keep",
         "keep"},
        {"Escape over a longer edit", "ab", 10, 0, 0, "\x1b[Hcdef\x1b", WK_EDIT_CANCELLED, "ab",
         "ab"},
        {"a CP437 character", "", 10, 0, 0, "\x81\x94\r", 2, "\x81\x94", "\x81\x94"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        strcpy(buffer, k.start);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        int got = 99;
        ASSERT_EQ(run_door([&] { got = wk_edit_str(buffer, k.max, k.mask, k.flags); }), -1);
        EXPECT_EQ(got, k.want);
        EXPECT_STREQ(buffer, k.buffer);
        CallerScreen seen(fake().tx);
        EXPECT_EQ(seen.line(0), k.shown);
        EXPECT_EQ(seen.row, 1u) << "a line end after it";
        EXPECT_EQ(seen.col, 0u);
        EXPECT_EQ(screen_row(1).substr(0, strlen(k.shown) + 1), std::string(k.shown) + " ")
            << "the local screen shows the same";
        EXPECT_EQ(left_over(), k.left);
        if (k.mask) {
            EXPECT_EQ(fake().tx.find_first_of("pwxy"), std::string::npos) << "no character shown";
        }
    }
}

// What the caller receives, byte for byte, for the plain cases.
TEST(EditStr, EchoBytes)
{
    struct Case {
        const char *start;
        uint16_t flags;
        std::string typed, sent;
    } cases[] = {
        {"", 0, "ab\r", "ab\n\r"},
        {"hello", 0, "\b\r", "hello\b \b\n\r"},
        {"ac", 0, "\x1b[Db\r", "ac\bbc\bc\n\r"},
        {"abc", 0, "\x1b[H\x1b[3~\r", "abc\b\b\bbc \b\b\bbc\n\r"},
        {"ab", WK_EDIT_STAY, "c\r", "abc"},
        {"ab", WK_EDIT_STAY, "cd\x1b", "abcd\b\b\b\bab  \b\b"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        kernel_setup(2400);
        char buffer[16];
        strcpy(buffer, k.start);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        ASSERT_EQ(run_door([&] { wk_edit_str(buffer, 10, 0, k.flags); }), -1);
        EXPECT_EQ(fake().tx, k.sent);
    }
}

TEST(EditStr, ArgumentsItCannotTake)
{
    kernel_setup(2400);
    char buffer[300] = "keep";
    EXPECT_EQ(wk_edit_str(nullptr, 10, 0, 0), WK_EDIT_BAD);
    EXPECT_EQ(wk_edit_str(buffer, 0, 0, 0), WK_EDIT_BAD);
    EXPECT_EQ(wk_edit_str(buffer, WK_EDIT_MAX + 1, 0, 0), WK_EDIT_BAD);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(fake().idle_waits, 0);
}

// The sysop's cursor keys edit the caller's line as the caller's do.
TEST(EditStr, SysopKeysEditToo)
{
    kernel_setup(2400);
    char buffer[16] = "ac";
    fake().keys = {0x4B00};  // Left
    fake().on_idle = [] {
        if (fake().idle_waits == 2)
            fake().rx = {'b', '\r'};
    };
    ASSERT_EQ(run_door([&] { wk_edit_str(buffer, 10, 0, 0); }), -1);
    EXPECT_STREQ(buffer, "abc");
}

// Text from elsewhere, while the editor waits, leaves the line and draws
// it again below itself, the cursor back at its place in the line.
TEST(EditStr, OtherTextLeavesAndRedrawsTheLine)
{
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        kernel_setup(2400);
        char buffer[16] = "abd";
        fake().rx = {0x1B, '[', 'D'};  // the cursor before the d
        bool said = false;
        fake().on_idle = [&] {
            if (fake().idle_waits == 5 && !said) {
                ASSERT_TRUE(le_active());
                le_say("Node 2: hello@there\n\r");
                said = true;
                fake().rx = {'c', '\r'};
            }
        };
        ASSERT_EQ(run_door([&] { wk_edit_str(buffer, 10, masked ? '#' : 0, 0); }), -1);
        EXPECT_TRUE(said);
        EXPECT_STREQ(buffer, "abcd");
        EXPECT_FALSE(le_active());
        CallerScreen seen(fake().tx);
        EXPECT_EQ(seen.line(0), masked ? "###" : "abd");
        EXPECT_EQ(seen.line(1), "Node 2: hello@there");
        EXPECT_EQ(seen.line(2), masked ? "####" : "abcd");
        EXPECT_EQ(seen.row, 3u);
    }
}

// wk_input_str shows its line through the same seam.
TEST(EditStr, InputStrLineIsRedrawnToo)
{
    kernel_setup(2400);
    char buffer[16];
    fake().rx = {'h', 'i'};
    bool said = false;
    fake().on_idle = [&] {
        if (!said && le_active()) {
            le_say("Warning\n\r");
            said = true;
            fake().rx = {'!', '\r'};
        }
    };
    ASSERT_EQ(run_door([&] { wk_input_str(buffer, 10, 32, 126); }), -1);
    EXPECT_STREQ(buffer, "hi!");
    EXPECT_EQ(fake().tx, "hi\n\rWarning\n\rhi!\n\r");
    EXPECT_FALSE(le_active());
}

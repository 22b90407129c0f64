// The input ring, wk_get_key, wk_clear_keybuffer, wk_input_str, wk_carrier.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(InputRing, HoldsSixtyThreeBytesAndDropsTheRest)
{
    kernel_setup(0);
    for (int i = 1; i <= 64; i++)
        add_to_buffer((uint8_t)i);
    EXPECT_EQ(ring_contents().size(), 63u);
    EXPECT_EQ(get_char(), 1);  // the 64th byte was dropped, the first kept
    add_to_buffer(0);          // room again, and a 0 is a byte like any other
    std::string rest;
    while (b_head != b_tail)
        rest += (char)get_char();
    ASSERT_EQ(rest.size(), 63u);
    for (int i = 0; i < 62; i++)
        EXPECT_EQ((uint8_t)rest[i], i + 2);
    EXPECT_EQ(rest[62], 0);
    EXPECT_EQ(get_char(), 0);  // empty
    EXPECT_EQ(b_head, b_tail);
}

TEST(GetKey, WithoutWaitMakesExactlyOnePass)
{
    kernel_setup(2400);
    EXPECT_EQ(run_door([] { EXPECT_EQ(wk_get_key(0), 0); }), -1);
    EXPECT_EQ(fake().status_calls, 2);  // carrier check and one drain test
    EXPECT_EQ(fake().idle_waits, 0);

    // Two sysop keys waiting: one pass reads one of them.
    kernel_setup(0);
    fake().keys = {0x1E61, 0x3062};
    EXPECT_EQ(wk_get_key(0), 'a');
    EXPECT_EQ(fake().keys.size(), 1u);
}

TEST(GetKey, WaitingRunsOnePassPerIdleWait)
{
    kernel_setup(2400);
    fake().on_idle = [] {
        if (fake().idle_waits == 3)
            fake().rx.push_back('x');
    };
    int16_t key = -1;
    EXPECT_EQ(run_door([&] { key = wk_get_key(1); }), -1);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(fake().idle_waits, 3);
    // Four passes of two status calls, and one more for the received byte.
    EXPECT_EQ(fake().status_calls, 9);
}

TEST(ClearKeybuffer, EmptiesRingAndDriverThenMakesOnePass)
{
    kernel_setup(2400);
    add_to_buffer('a');
    add_to_buffer('b');
    fake().rx = {'c', 'd'};
    fake().keys = {0x1E61};
    wk_clear_keybuffer();
    EXPECT_EQ(fake().calls, std::vector<std::string>{"purge 0"});
    EXPECT_TRUE(fake().rx.empty());
    EXPECT_EQ(ring_contents(), "a");  // the waiting sysop key, from the pass
    EXPECT_EQ(b_tail, 0);

    kernel_setup(0);
    add_to_buffer('a');
    wk_clear_keybuffer();
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_EQ(fake().status_calls, 0);
    EXPECT_EQ(ring_contents(), "");
}

TEST(Carrier, LocalCallHasNoneAndRemoteFollowsTheLink)
{
    kernel_setup(0);
    fake().carrier = false;
    EXPECT_EQ(wk_carrier(), 0);
    EXPECT_EQ(fake().status_calls, 0);
    kernel_setup(2400);
    EXPECT_EQ(wk_carrier(), 0x80);
    fake().carrier = false;
    EXPECT_EQ(wk_carrier(), 0);
}

TEST(InputStr, EditingRules)
{
    struct Case {
        const char *name;
        std::string typed;      // from the caller
        uint16_t sysop_key;     // one local key first, 0 for none
        int16_t max_length;
        uint8_t min_char, max_char;
        std::string line;       // left in the buffer
        std::string sent;       // what the caller saw
    } cases[] = {
        {"five of seven letters", "abcdefg\r", 0, 5, 32, 126, "abcde", "abcde\n\r"},
        {"backspace inside the line", "ab\bc\r", 0, 10, 32, 126, "ac", "ab\b \bc\n\r"},
        {"backspace at start, out of range", "\bab\r", 0, 10, 32, 126, "ab", "ab\n\r"},
        {"backspace at start, in range", "\ba\r", 0, 10, 1, 126, "\ba", "\ba\n\r"},
        {"backspace at start, then erased", "\ba\b\r", 0, 10, 1, 126, "\b", "\ba\b \b\n\r"},
        {"max 0 takes nothing", "abc\r", 0, 0, 32, 126, "", "\n\r"},
        {"negative max takes nothing", "abc\r", 0, -1, 32, 126, "", "\n\r"},
        {"Enter alone", "\r", 0, 10, 32, 126, "", "\n\r"},
        {"Enter in range is never stored", "a\rb", 0, 10, 1, 255, "a", "a\n\r"},
        {"range below", "A a\r", 0, 10, 'a', 'z', "a", "a\n\r"},
        {"bytes compare unsigned", "\xE9z\r", 0, 10, 0x80, 0xFF, "\xE9", "\xE9\n\r"},
        {"high byte outside a 7-bit range", "\xE9z\r", 0, 10, 32, 126, "z", "z\n\r"},
        {"Left arrow enters K", "\r", 0x4B00, 10, 32, 126, "K", "K\n\r"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        if (k.sysop_key)
            fake().keys = {k.sysop_key};
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        ASSERT_EQ(run_door([&] { wk_input_str(buffer, k.max_length, k.min_char, k.max_char); }), -1);
        EXPECT_EQ(std::string(buffer), k.line);
        EXPECT_EQ(fake().tx, k.sent);
    }
}

TEST(InputStr, WaitsForTheLineWithoutSpinning)
{
    kernel_setup(2400);
    const char *typed = "hi\r";
    fake().on_idle = [&] {
        if (*typed && fake().idle_waits % 10 == 0)
            fake().rx.push_back((uint8_t)*typed++);
    };
    char buffer[8];
    ASSERT_EQ(run_door([&] { wk_input_str(buffer, 5, 32, 126); }), -1);
    EXPECT_STREQ(buffer, "hi");
    EXPECT_EQ(fake().idle_waits, 30);
}

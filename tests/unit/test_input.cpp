// The input ring, wk_get_key, wk_clear_keybuffer, wk_input_str, wk_carrier.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(InputRing, HoldsSixtyThreeBytesAndDropsTheRest)
{
    kernel_setup(0);
    for (int i = 1; i <= 64; i++)
        wk_ring_add((uint8_t)i);
    EXPECT_EQ(ring_contents().size(), 63u);
    EXPECT_EQ(wk_ring_take(), 1);  // the 64th byte was dropped, the first kept
    wk_ring_add(0);                // room again, and a 0 is a byte like any other
    std::string rest;
    while (wk_kit.b_head != wk_kit.b_tail)
        rest += (char)wk_ring_take();
    ASSERT_EQ(rest.size(), 63u);
    for (int i = 0; i < 62; i++)
        EXPECT_EQ((uint8_t)rest[i], i + 2);
    EXPECT_EQ(rest[62], 0);
    EXPECT_EQ(wk_ring_take(), 0);  // empty
    EXPECT_EQ(wk_kit.b_head, wk_kit.b_tail);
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

// A waiting wk_get_key sleeps until the first tick at which the kernel has
// work: the next minute, the inactivity warning and timeout, the status
// refresh; each the count at which "more than N ticks" first holds.
TEST(GiveupSlice, WaitsUntilTheKernelsNextDeadline)
{
    struct Case {
        const char *what;
        uint32_t now, minute, activity, statup;
        int16_t inactivity;
        uint8_t status_on;
        uint32_t want;        // 0: one tick, the plain idle wait
        bool visible = true;  // someone sees the console
    } cases[] = {
        {"status refresh first", 1000, 1000, 1000, 1000, 200, 1, 1101},
        {"status off: the minute", 1000, 1000, 1000, 1000, 200, 0, 2093},
        {"inactivity warning", 1000, 1000, 1000, 1000, 30, 0, 1451},
        {"warned: the timeout", 1460, 1000, 1000, 1000, 30, 0, 1541},
        {"inactivity off", 1000, 1000, 1000, 1000, 0, 0, 2093},
        {"negative inactivity is off", 1000, 1000, 1000, 1000, -5, 0, 2093},
        {"warning before the key: the timeout", 1000, 1000, 1000, 1000, 3, 0, 1055},
        {"minute before the refresh", 1000, 0, 1000, 1000, 200, 1, 1093},
        {"late refresh stamp", 1000, 1000, 1000, 950, 200, 1, 1051},
        {"minute before a later warning", 1000, 1000, 600, 1000, 200, 0, 2093},
        {"near the end of a long timeout", 4500, 4000, 1000, 4450, 200, 0, 4511},
        {"status unseen: the minute", 1000, 1000, 1000, 1000, 200, 1, 2093, false},
        {"status unseen, late stamp: the minute", 1000, 1000, 1000, 950, 0, 1, 2093, false},
        {"status unseen: the warning", 1000, 1000, 1000, 1000, 30, 1, 1451, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        fake().ticks = k.now;
        wk_kit.last_minute = k.minute;
        wk_kit.last_activity = k.activity;
        wk_kit.last_statup = k.statup;
        wk_control.wk_inactivity = k.inactivity;
        wk_control.wk_status_on = k.status_on;
        fake().con_visible = k.visible;
        wk_idle();
        EXPECT_EQ(fake().wait_until, std::vector<uint32_t>{k.want});
        EXPECT_EQ(fake().ticks, k.now + 1);  // woken by the next tick's step
        EXPECT_EQ(fake().idle_waits, 1);
    }

    // Inside a kernel pass nothing is due before the pass ends: one tick.
    kernel_setup(2400);
    wk_kit.kernal_active = 1;
    wk_idle();
    EXPECT_TRUE(fake().wait_until.empty());
    EXPECT_EQ(fake().idle_waits, 1);
    EXPECT_EQ(fake().ticks, 1001u);
    wk_kit.kernal_active = 0;
}

// With nothing to wake it but the clock, the pass at each wake-up is the
// one that acts: the warning, the refresh, then the timeout, one wait each.
TEST(GetKey, EachWakeUpIsWhenTheKernelActs)
{
    kernel_setup(2400);
    wk_control.wk_inactivity = 10;   // 180 ticks
    fake().idle_tick_step = 100000;  // no input: each wait runs to its tick
    size_t warned_at = std::string::npos;
    fake().on_idle = [&] {
        if (fake().idle_waits == 2)
            warned_at = fake().tx.find("Inactivity timeout in 5 seconds");
    };
    EXPECT_EQ(run_door([] { wk_get_key(1); }), 4);
    EXPECT_EQ(fake().wait_until, (std::vector<uint32_t>{1091, 1101, 1181}));
    EXPECT_NE(warned_at, std::string::npos) << "warned in the pass at tick 1091";
    EXPECT_EQ(wk_kit.last_statup, 1101u);

    // The minutes count at their ticks, and a key still ends the wait.
    kernel_setup(2400);
    wk_control.wk_inactivity = 0;
    wk_control.wk_status_on = 0;
    fake().idle_tick_step = 100000;
    fake().on_idle = [] {
        if (fake().idle_waits == 3)
            fake().rx.push_back('k');
    };
    int16_t key = 0;
    EXPECT_EQ(run_door([&] { key = wk_get_key(1); }), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(fake().wait_until, (std::vector<uint32_t>{2093, 3186, 4279}));
    EXPECT_EQ(wk_control.user_timelimit, 57);  // the key's pass counted the third
}

// A headless door (nobody sees the console) with the status line on and
// the default timeout wakes once a minute; the refresh never runs, and a
// console that becomes visible gets it in the next pass.
TEST(GetKey, HeadlessWakesOnceAMinute)
{
    kernel_setup(2400);
    fake().con_visible = false;
    fake().idle_tick_step = 100000;
    fake().on_idle = [] {
        if (fake().idle_waits == 3) {
            fake().con_visible = true;
            fake().rx.push_back('k');
        }
    };
    uint32_t statup_before = wk_kit.last_statup;
    int16_t key = 0;
    EXPECT_EQ(run_door([&] { key = wk_get_key(1); }), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(fake().wait_until, (std::vector<uint32_t>{2093, 3186, 4279}));
    EXPECT_NE(wk_kit.last_statup, statup_before) << "refreshed once seen";
    EXPECT_EQ(wk_kit.last_statup, fake().ticks);
}

TEST(ClearKeybuffer, EmptiesRingAndDriverThenMakesOnePass)
{
    kernel_setup(2400);
    wk_ring_add('a');
    wk_ring_add('b');
    fake().rx = {'c', 'd'};
    fake().keys = {0x1E61};
    wk_clear_keybuffer();
    EXPECT_EQ(fake().calls, std::vector<std::string>{"purge 0"});
    EXPECT_TRUE(fake().rx.empty());
    EXPECT_EQ(ring_contents(), "a");  // the waiting sysop key, from the pass
    EXPECT_EQ(wk_kit.b_tail, 0);

    kernel_setup(0);
    wk_ring_add('a');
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
        std::string typed;   // from the caller
        uint16_t sysop_key;  // one local key first, 0 for none
        int16_t max_length;
        uint8_t min_char, max_char;
        std::string line;  // left in the buffer
        std::string sent;  // what the caller saw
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
        // DEL (7Fh), what today's terminals send for Backspace, acts as 08h.
        {"5, DEL, 7 gives 7",
         "5\x7F"
         "7\r",
         0, 10, 32, 126, "7", "5\b \b7\n\r"},
        {"DEL at start, out of range",
         "\x7F"
         "ab\r",
         0, 10, 32, 126, "ab", "ab\n\r"},
        {"DEL at start, in range as 08h",
         "\x7F"
         "a\r",
         0, 10, 1, 126, "\ba", "\ba\n\r"},
        {"DEL and BS mixed erase two",
         "abc\b\x7F"
         "d\r",
         0, 10, 32, 255, "ad", "abc\b \b\b \bd\n\r"},
        {"DEL at a full line still erases",
         "abc\x7F"
         "d\r",
         0, 3, 32, 126, "abd", "abc\b \bd\n\r"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        if (k.sysop_key)
            fake().keys = {k.sysop_key};
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        ASSERT_EQ(run_door([&] { wk_input_str(buffer, k.max_length, k.min_char, k.max_char); }),
                  -1);
        EXPECT_EQ(std::string(buffer), k.line);
        EXPECT_EQ(fake().tx, k.sent);
    }
}

TEST(InputStr, APastedLineLongerThanTheRingArrivesWhole)
{
    // 100 characters and Enter in one packet, a field with room for 200:
    // the ring takes 63 at a time and fills again from the link as the
    // line editor empties it.
    kernel_setup(2400);
    std::string line;
    for (int i = 0; i < 100; i++)
        line += (char)('!' + i % 90);
    std::string typed = line + "\r";
    fake().rx.assign(typed.begin(), typed.end());
    char buffer[201];
    ASSERT_EQ(run_door([&] { wk_input_str(buffer, 200, 32, 126); }), -1);
    EXPECT_EQ(std::string(buffer), line);
    EXPECT_EQ(fake().tx, line + "\n\r") << "every character echoed";
    EXPECT_TRUE(fake().rx.empty());
    EXPECT_FALSE(fake().rx_held) << "the ring has room again";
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

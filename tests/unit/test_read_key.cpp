// wk_read_key: one code per key from the caller's terminals and the
// sysop's keyboard, sequences split across reads, the lone Escape.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every key wk_read_key gives until the ring is empty and nothing waits,
// polling without wait while the clock moves on a tick at a time.
std::vector<int> read_all()
{
    std::vector<int> keys;
    for (int polls = 0; polls < 1000; polls++) {
        int16_t key = wk_read_key(0);
        if (key)
            keys.push_back(key);
        else if (wk_kit.b_head == wk_kit.b_tail && fake().rx.empty())
            break;
        else
            fake().ticks++;
    }
    return keys;
}

}  // namespace

// What each terminal sends for its keys, all bytes arriving at once.
TEST(ReadKey, SequencesOfTodaysTerminals)
{
    const int ESC = 0x1B;
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"plain characters and controls", "a\r\b\x7F", {'a', '\r', '\b', 0x7F}},
        {"ANSI and xterm cursor keys",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {WK_KEY_UP, WK_KEY_DOWN, WK_KEY_RIGHT, WK_KEY_LEFT}},
        {"VT100 application cursor keys",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {WK_KEY_UP, WK_KEY_DOWN, WK_KEY_RIGHT, WK_KEY_LEFT}},
        {"xterm Home and End",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {WK_KEY_HOME, WK_KEY_END, WK_KEY_HOME, WK_KEY_END}},
        {"VT220, PuTTY and Linux editing keys",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {WK_KEY_HOME, WK_KEY_INS, WK_KEY_DEL, WK_KEY_END, WK_KEY_PGUP, WK_KEY_PGDN}},
        {"rxvt Home and End", "\x1b[7~\x1b[8~", {WK_KEY_HOME, WK_KEY_END}},
        {"ANSI-BBS (SyncTERM) End, PgUp, PgDn, Insert",
         "\x1b[K\x1b[V\x1b[U\x1b[@",
         {WK_KEY_END, WK_KEY_PGUP, WK_KEY_PGDN, WK_KEY_INS}},
        {"VT100 and xterm F1-F4",
         "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {WK_KEY_F1, WK_KEY_F2, WK_KEY_F3, WK_KEY_F4}},
        {"PuTTY F1-F5",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {WK_KEY_F1, WK_KEY_F2, WK_KEY_F3, WK_KEY_F4, WK_KEY_F5}},
        {"F6-F12",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {WK_KEY_F6, WK_KEY_F7, WK_KEY_F8, WK_KEY_F9, WK_KEY_F10, WK_KEY_F11, WK_KEY_F12}},
        {"SyncTERM F5", "\x1bOt", {WK_KEY_F5}},
        {"Linux console F1-F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {WK_KEY_F1, WK_KEY_F2, WK_KEY_F3, WK_KEY_F4, WK_KEY_F5}},
        {"keys with Shift, Ctrl or Alt are the keys",
         "\x1b[1;5C\x1b[3;2~\x1b[15;2~\x1b[1;2P",
         {WK_KEY_RIGHT, WK_KEY_DEL, WK_KEY_F5, WK_KEY_F1}},
        {"Shift-Tab", "\x1b[Z", {WK_KEY_SHIFT_TAB}},
        {"an unknown key is taken out whole", "\x1b[99~x\x1bOzy", {'x', 'y'}},
        {"reports are no keys", "\x1b[12;40R\x1b[?1;2c\x1b[>0;95;0cz", {'z'}},
        {"a paste's brackets go, its text stays", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
        {"Escape, then a key of its own", "\x1bx\x1b\x1b[A", {ESC, 'x', ESC, WK_KEY_UP}},
        {"a control inside a sequence ends it and stays", "\x1b[1\r", {'\r'}},
        {"a PC key code from a DOORWAY terminal",
         std::string("\0\x49\0\x2D", 4),
         {WK_KEY_PGUP, 0x12D}},
        {"a lone Escape at the end", "ab\x1b", {'a', 'b', ESC}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        fake().rx.assign(k.bytes.begin(), k.bytes.end());
        std::vector<int> keys;
        ASSERT_EQ(run_door([&] { keys = read_all(); }), -1);
        EXPECT_EQ(keys, k.keys);
        EXPECT_EQ(wk_read_key(0), 0);
    }
}

// The bytes of one key arrive a tick apart, in separate reads of the
// link: still one key, and nothing of it given as typing.
TEST(ReadKey, SequenceSplitAcrossReads)
{
    struct Case {
        const char *what;
        std::vector<std::string> pieces;  // one piece per idle wait
        std::vector<int> keys;
    } cases[] = {
        {"Up in three reads", {"\x1b", "[", "A"}, {WK_KEY_UP}},
        {"F12 in five reads", {"\x1b[", "2", "4", "~", "q"}, {WK_KEY_F12, 'q'}},
        {"SS3 F1 in two reads", {"\x1bO", "P"}, {WK_KEY_F1}},
        {"a pause of three ticks inside", {"\x1b[", "", "", "B"}, {WK_KEY_DOWN}},
        // Broken off for five ticks: dropped whole, then the rest is typing.
        {"a pause of five ticks breaks it", {"\x1b[", "", "", "", "", "C"}, {'C'}},
        {"Escape broken off, then an arrow", {"\x1b", "", "", "", "\x1b[D"}, {0x1B, WK_KEY_LEFT}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        size_t next = 0;
        fake().on_idle = [&] {
            if (next < k.pieces.size()) {
                const std::string &p = k.pieces[next++];
                fake().rx.insert(fake().rx.end(), p.begin(), p.end());
            }
        };
        std::vector<int> keys;
        ASSERT_EQ(run_door([&] {
                      while (keys.size() < k.keys.size())
                          keys.push_back(wk_read_key(1));
                  }),
                  -1);
        EXPECT_EQ(keys, k.keys);
        EXPECT_EQ(wk_kit.b_head, wk_kit.b_tail);
    }
}

// A lone Escape is the Escape key once four ticks (under 220 ms) pass with
// nothing after it; the wait blocks in the idle wait up to that tick.
TEST(ReadKey, LoneEscapeAfterAShortBlockingWait)
{
    kernel_setup(2400);
    fake().rx = {0x1B};
    uint32_t start = fake().ticks;
    int16_t key = 0;
    ASSERT_EQ(run_door([&] { key = wk_read_key(1); }), -1);
    EXPECT_EQ(key, 0x1B);
    EXPECT_EQ(fake().ticks - start, 4u);
    EXPECT_EQ(fake().wait_until, std::vector<uint32_t>(4, start + 4));

    // The sysop's Escape is whole as it comes: no wait at all.
    kernel_setup(2400);
    fake().keys = {0x011B};
    ASSERT_EQ(run_door([&] { key = wk_read_key(1); }), -1);
    EXPECT_EQ(key, 0x1B);
    EXPECT_EQ(fake().idle_waits, 0);
}

// Without wait, a key still arriving stays in the ring for the next call.
TEST(ReadKey, WithoutWaitAPartialKeyStays)
{
    kernel_setup(2400);
    fake().rx = {0x1B, '['};
    EXPECT_EQ(wk_read_key(0), 0);
    EXPECT_EQ(wk_kit.b_head - wk_kit.b_tail, 2);
    fake().rx.push_back('A');
    EXPECT_EQ(wk_read_key(0), WK_KEY_UP);

    fake().rx.push_back(0x1B);
    for (int tick = 0; tick < 4; tick++) {
        EXPECT_EQ(wk_read_key(0), 0) << tick;
        fake().ticks++;
    }
    EXPECT_EQ(wk_read_key(0), 0x1B);
    EXPECT_EQ(fake().idle_waits, 0);
}

// The kernel keeps running while the rest of a sequence is awaited.
TEST(ReadKey, KernelRunsWhileASequenceIsAwaited)
{
    kernel_setup(2400);
    fake().rx = {0x1B, '['};
    fake().on_idle = [] { fake().carrier = false; };
    EXPECT_EQ(run_door([] { wk_read_key(1); }), 1);
}

// The sysop's keys without a character come as the same codes as the
// caller's; wk_get_key still gives the caller's bytes one by one.
TEST(ReadKey, SysopKeysAndBytesForOldDoors)
{
    struct Case {
        uint16_t key;
        int want;
    } cases[] = {
        {0x4700, WK_KEY_HOME},      {0x4F00, WK_KEY_END},  {0x4B00, WK_KEY_LEFT},
        {0x4D00, WK_KEY_RIGHT},     {0x4900, WK_KEY_PGUP}, {0x5100, WK_KEY_PGDN},
        {0x5200, WK_KEY_INS},       {0x5300, WK_KEY_DEL},  {0x4100, WK_KEY_F7},
        {0x4200, WK_KEY_F8},        {0x8500, WK_KEY_F11},  {0x8600, WK_KEY_F12},
        {0x0F00, WK_KEY_SHIFT_TAB}, {0x1E61, 'a'},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        kernel_setup(2400);
        fake().keys = {k.key};
        EXPECT_EQ(wk_read_key(0), k.want);
        EXPECT_EQ(wk_kit.b_head, wk_kit.b_tail);
    }
    // Up and Down are the sysop's more and less time, but reach the door
    // where those stop.
    kernel_setup(2400);
    wk_control.user_timelimit = 1440;
    fake().keys = {0x4800};
    EXPECT_EQ(wk_read_key(0), WK_KEY_UP);

    kernel_setup(2400);
    fake().rx = {0x1B, '[', 'A'};
    EXPECT_EQ(wk_get_key(0), 0x1B);
    EXPECT_EQ(wk_get_key(0), '[');
    EXPECT_EQ(wk_get_key(0), 'A');
}

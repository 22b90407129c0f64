/*
 * test_keys.cpp - the key decoder, fed the escape sequences of real terminal
 * descriptions (read through ncurses' terminfo) and hand-made input.
 */
#include "pf_console.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <term.h>
#include <unistd.h>
#include <vector>

namespace {

/* Decode a byte string fed in one go at t=0, then settled at t=1000. */
std::vector<uint16_t> decode(pf_keys *k, const std::string &bytes, uint32_t at = 0)
{
    pf_keys_feed(k, (const uint8_t *)bytes.data(), (int)bytes.size(), at);
    std::vector<uint16_t> out;
    while (pf_keys_count(k, at + 1000) > 0)
        out.push_back(pf_keys_take(k, at + 1000));
    return out;
}

std::vector<uint16_t> decode(const std::string &bytes)
{
    pf_keys k;
    pf_keys_init(&k);
    return decode(&k, bytes);
}

struct TerminfoKey {
    const char *cap;
    uint16_t code;
};

const TerminfoKey terminfo_keys[] = {
    {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},   {"kf5", 0x3F00},
    {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},   {"kf9", 0x4300},   {"kf10", 0x4400},
    {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"khome", 0x4700},
    {"kend", 0x4F00},  {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kcbt", 0x0F00},  {"kpp", 0x4900},
    {"knp", 0x5100},
};

class TerminfoKeys : public ::testing::TestWithParam<const char *> { };

/* Every key the terminal describes decodes to its PC code, whole or byte by
   byte, with typing around it. */
TEST_P(TerminfoKeys, SequencesOfTheTerminalDecode)
{
    const char *name = GetParam();
    int null_fd = open("/dev/null", O_WRONLY);
    TERMINAL *before = cur_term;
    int err = 0;
    if (setupterm((char *)name, null_fd, &err) != OK) {
        close(null_fd);
        GTEST_SKIP() << name << " is not installed";
    }
    pf_keys k;
    pf_keys_init(&k);
    EXPECT_GT(pf_keys_bind_terminfo(&k), 10);
    int checked = 0;
    for (const TerminfoKey &t : terminfo_keys) {
        const char *seq = tigetstr((char *)t.cap);
        if (!seq || seq == (char *)-1)
            continue;
        checked++;
        std::string bytes = std::string("x") + seq + "y";
        EXPECT_EQ(decode(&k, bytes), (std::vector<uint16_t>{0x2D78, t.code, 0x1579}))
            << name << " " << t.cap;
        for (size_t i = 0; i < bytes.size(); i++)
            pf_keys_feed(&k, (const uint8_t *)&bytes[i], 1, (uint32_t)i * 5);
        std::vector<uint16_t> got;
        while (pf_keys_count(&k, 5000) > 0)
            got.push_back(pf_keys_take(&k, 5000));
        EXPECT_EQ(got, (std::vector<uint16_t>{0x2D78, t.code, 0x1579}))
            << name << " " << t.cap << " byte by byte";
    }
    EXPECT_GE(checked, 10) << name;
    del_curterm(cur_term);
    set_curterm(before);
    close(null_fd);
}

INSTANTIATE_TEST_SUITE_P(Installed, TerminfoKeys,
                         ::testing::Values("xterm", "xterm-256color", "linux", "screen", "tmux",
                                           "rxvt", "vt220"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return n;
                         });

/* Cursor keys in normal mode (no keypad_xmit sent) decode without terminfo. */
TEST(Keys, BuiltInSequencesOfCommonTerminals)
{
    struct {
        const char *bytes;
        uint16_t code;
    } cases[] = {
        {"\x1b[A", 0x4800},   {"\x1b[B", 0x5000},  {"\x1b[D", 0x4B00},  {"\x1b[C", 0x4D00},
        {"\x1b[H", 0x4700},   {"\x1b[F", 0x4F00},  {"\x1b[1~", 0x4700}, {"\x1b[4~", 0x4F00},
        {"\x1b[2~", 0x5200},  {"\x1b[3~", 0x5300}, {"\x1b[Z", 0x0F00},  {"\x1bOP", 0x3B00},
        {"\x1b[21~", 0x4400}, {"\x1b[[A", 0x3B00},
    };
    for (auto &c : cases)
        EXPECT_EQ(decode(c.bytes), std::vector<uint16_t>{c.code}) << c.bytes + 1;
}

/* Plain bytes with their PC scan codes. */
TEST(Keys, PlainCharactersAndControls)
{
    struct {
        uint8_t byte;
        uint16_t code;
    } cases[] = {
        {'\r', 0x1C0D}, {0x7F, 0x0E08}, {0x08, 0x0E08}, {'\t', 0x0F09}, {'a', 0x1E61},
        {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221},  {' ', 0x3920},  {'/', 0x352F},
        {0x03, 0x2E03}, {'\n', 0x1C0A}, {'~', 0x297E},  {0x00, 0x0300},
    };
    for (auto &c : cases)
        EXPECT_EQ(decode(std::string(1, (char)c.byte)), std::vector<uint16_t>{c.code})
            << (int)c.byte;
}

/* ESC and a letter is Alt with the letter's scan code, either case. */
TEST(Keys, EscapeAndLetterIsAlt)
{
    const uint8_t scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; i++) {
        uint16_t want = (uint16_t)(scan[i] << 8);
        EXPECT_EQ(decode(std::string("\x1b") + (char)('a' + i)), std::vector<uint16_t>{want});
        EXPECT_EQ(decode(std::string("\x1b") + (char)('A' + i)), std::vector<uint16_t>{want});
    }
    EXPECT_EQ(decode("\x1b"
                     "c"),
              std::vector<uint16_t>{0x2E00});
    EXPECT_EQ(decode("\x1b"
                     "1\x1b"
                     "0"),
              (std::vector<uint16_t>{0x7800, 0x8100}));
    /* Alt-O and Alt-[ begin escape sequences: settled when nothing follows. */
    EXPECT_EQ(decode("\x1bO"), std::vector<uint16_t>{0x1800});
    EXPECT_EQ(decode("\x1b["), std::vector<uint16_t>{0x1A00});
}

/* A lone ESC waits for the timeout, then is Escape; a letter that comes
   after the timeout is typing, not Alt. */
TEST(Keys, LoneEscapeSettlesAfterTimeout)
{
    pf_keys k;
    pf_keys_init(&k);
    pf_keys_feed(&k, (const uint8_t *)"\x1b", 1, 1000);
    EXPECT_EQ(pf_keys_count(&k, 1010), 0);
    EXPECT_EQ(pf_keys_deadline(&k, 1020), PF_KEYS_ESC_MS - 20);
    EXPECT_EQ(pf_keys_count(&k, 1000 + PF_KEYS_ESC_MS), 1);
    EXPECT_EQ(pf_keys_take(&k, 1100), 0x011B);
    EXPECT_EQ(pf_keys_deadline(&k, 1100), -1);

    pf_keys_feed(&k, (const uint8_t *)"\x1b", 1, 2000);
    EXPECT_EQ(decode(&k, "c", 2200), (std::vector<uint16_t>{0x011B, 0x2E63}));

    EXPECT_EQ(decode("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
    /* Wrap of the millisecond clock does not stall the timeout. */
    pf_keys_feed(&k, (const uint8_t *)"\x1b", 1, 0xFFFFFFF0u);
    EXPECT_EQ(pf_keys_take(&k, 0xFFFFFFF0u + 100), 0x011B);
}

/* Sequences the table does not know are swallowed whole. */
TEST(Keys, UnknownSequencesAreNotTyping)
{
    EXPECT_EQ(decode("\x1b[200~x\x1b[201~"), std::vector<uint16_t>{0x2D78});
    EXPECT_EQ(decode("\x1b[I\x1b[O\x1bOzq"), std::vector<uint16_t>{0x1071});
    EXPECT_EQ(decode("\x1b[1;5A"), std::vector<uint16_t>{});
    /* A CSI that never finishes is dropped after the timeout. */
    EXPECT_EQ(decode("\x1b[12;"), std::vector<uint16_t>{});
}

/* UTF-8 arrives as the CP437 byte; what CP437 lacks or is not UTF-8 is dropped. */
TEST(Keys, Utf8BecomesCp437)
{
    EXPECT_EQ(decode("\xc3\xa9"), std::vector<uint16_t>{0x0082});     /* é */
    EXPECT_EQ(decode("\xe2\x95\x94"), std::vector<uint16_t>{0x00C9}); /* ╔ */
    EXPECT_EQ(decode("\xe2\x82\xac"
                     "a"),
              std::vector<uint16_t>{0x1E61}); /* € */
    EXPECT_EQ(decode("\xff\xc3"
                     "a"),
              std::vector<uint16_t>{0x1E61});
    EXPECT_EQ(decode("\xf0\x9f\x98\x80"), std::vector<uint16_t>{});
}

/* Type-ahead beyond the queue is lost, never overrun. */
TEST(Keys, QueueHoldsItsSizeAndNoMore)
{
    pf_keys k;
    pf_keys_init(&k);
    std::string many(PF_KEYS_QUEUE * 3, 'z');
    std::vector<uint16_t> got = decode(&k, many);
    EXPECT_EQ(got.size(), (size_t)PF_KEYS_QUEUE);
    EXPECT_EQ(got.back(), 0x2C7A);
}

/* Random input never wedges the decoder: after a pause nothing is pending,
   and a real key then decodes. */
TEST(Keys, FuzzedInputAlwaysSettles)
{
    std::mt19937 rng(1234);
    const char alphabet[] = "\x1b[O;0123456789~ABCDHPZa\xc3\xa9\xe2\x95\xff\x7f\r";
    pf_keys k;
    pf_keys_init(&k);
    uint32_t now = 0;
    for (int round = 0; round < 2000; round++) {
        int n = (int)(rng() % 40);
        for (int i = 0; i < n; i++) {
            uint8_t b =
                rng() % 4 == 0 ? (uint8_t)rng() : (uint8_t)alphabet[rng() % (sizeof alphabet - 1)];
            now += rng() % 30;
            pf_keys_feed(&k, &b, 1, now);
            ASSERT_LE(pf_keys_count(&k, now), PF_KEYS_QUEUE);
        }
        now += PF_KEYS_ESC_MS;
        while (pf_keys_take(&k, now))
            ;
        ASSERT_EQ(pf_keys_deadline(&k, now), -1) << "round " << round;
        EXPECT_EQ(decode(&k, "\x1b[A", now), std::vector<uint16_t>{0x4800}) << "round " << round;
        now += 1000;
    }
}

}  // namespace

/*
 * test_sysop_client.cpp - the sysop's client's text filter and the number
 * reader both ends of the node socket share: tables of what a door may
 * send and what may reach the sysop's terminal.
 */
#include "sysop_client.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

/* Filter text for a UTF-8 terminal (utf8) or an ASCII one. */
static std::string printable(const std::string &text, int utf8, size_t room = 128)
{
    char out[256];
    sc_printable(text.data(), text.size(), out, room, utf8);
    return out;
}

TEST(SysopClientText, ControlsAndBadUtf8BecomeQuestionMarks)
{
    struct {
        const char *from, *utf8, *ascii;
    } cases[] = {
        {"John Smith", "John Smith", "John Smith"},
        {"\xc3\x84RNI \xe2\x96\x93 \xf0\x9f\x98\x80", "\xc3\x84RNI \xe2\x96\x93 \xf0\x9f\x98\x80",
         "?RNI ? ?"},
        {"a\x1b]2;X\x07z", "a?]2;X?z", "a?]2;X?z"},                    // C0
        {"a\x7f\xc2\x80\xc2\x9b\xc2\x9fz", "a????z", "a????z"},        // DEL, C1 as UTF-8
        {"a\x80\x9b\x9f\xffz", "a????z", "a????z"},                    // C1 and others as bytes
        {"a\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8z", "a???z", "a???z"},  // reordering, line breaks
        {"a\xc0\x9b\xe0\x80\x9b\xed\xa0\x80\xf4\x90\x80\x80z",         // overlong, surrogate,
         "a????????????z", "a????????????z"},                          // past U+10FFFF: a ? a byte
        {"a\xe2\x96", "a??", "a??"},                                   // cut short
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printable(c.from, 1), c.utf8) << c.from;
        EXPECT_EQ(printable(c.from, 0), c.ascii) << c.from;
    }
}

TEST(SysopClientText, WhatDoesNotFitIsLeftOutWhole)
{
    // A character never goes out cut in two; the zero always fits.
    EXPECT_EQ(printable("ab\xc3\x84", 1, 4), "ab");
    EXPECT_EQ(printable("ab\xc3\x84", 1, 5), "ab\xc3\x84");
    EXPECT_EQ(printable("abc", 1, 1), "");
}

TEST(SysopProtoNumbers, ReadWholeAndInRange)
{
    struct {
        const char *text;
        long min, max;
        size_t took;
        long value;
    } cases[] = {
        {"255", 0, 255, 3, 255},
        {"256", 0, 255, 0, 0},
        {"-1", 0, 255, 0, 0},
        {"-1", -32768, 32767, 2, -1},
        {"+1", 0, 255, 0, 0},
        {"", 0, 255, 0, 0},
        {"12 rest", 0, 255, 2, 12},
        {"999999999999999999", 0, 0x7FFFFFFFFFFFFFFFL, 18, 999999999999999999L},
        {"9999999999999999999", 0, 0x7FFFFFFFFFFFFFFFL, 0, 0},  // 19 digits: refused, not wrapped
        {"00000000000000000001", 0, 255, 0, 0},
    };
    for (const auto &c : cases) {
        long value = 0;
        EXPECT_EQ(sysop_number(c.text, strlen(c.text), c.min, c.max, &value), c.took) << c.text;
        if (c.took) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    std::string thousand(1000, '9');
    long value;
    EXPECT_EQ(sysop_number(thousand.data(), thousand.size(), 0, 255, &value), 0u);
}

TEST(SysopProtoRequest, AttachSizesAndTypeInRange)
{
    struct {
        const char *line;
        int ask, rows, cols;
    } cases[] = {
        {"ATTACH 25 80 1 xterm-256color", SYSOP_ASK_ATTACH, 25, 80},
        {"ATTACH 65535 65535 0", SYSOP_ASK_ATTACH, 65535, 65535},
        {"ATTACH 65536 80 1 xterm", SYSOP_ASK_BAD, 0, 0},
        {"ATTACH 0 80 1 xterm", SYSOP_ASK_BAD, 0, 0},
        {"ATTACH 25 80 2 xterm", SYSOP_ASK_BAD, 0, 0},
        {"ATTACH 25 80 1 x;rm", SYSOP_ASK_BAD, 0, 0},
        {"ATTACH 25  80 1 xterm", SYSOP_ASK_BAD, 0, 0},
        {"INFO", SYSOP_ASK_INFO, 0, 0},
        {"INFO ", SYSOP_ASK_UNKNOWN, 0, 0},
    };
    for (const auto &c : cases) {
        sysop_request req;
        sysop_parse_request(c.line, &req);
        EXPECT_EQ(req.ask, c.ask) << c.line;
        EXPECT_EQ(req.rows, c.rows) << c.line;
        EXPECT_EQ(req.cols, c.cols) << c.line;
    }
}

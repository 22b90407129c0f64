// Terminal control: colour, cursor, repeat and clear-line, byte for byte
// for ANSI, AVATAR and plain callers, and their effect on the local screen.
#include "pf_console.h"
#include "fake_platform.h"
#include "kernel_setup.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A started remote kit with nothing due in the kernel and the status line off.
void kit_ready(uint8_t ansi, uint8_t avatar)
{
    // This leaves wk_kit.cur_attrib at 0FFh, colour unknown, so tests that start from a known
    // colour set it themselves.
    output_setup(ansi, avatar);
}

// Takes ints so that values above 127, such as 0xC8, can be listed without a narrowing error.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}

}  // namespace

TEST(SequenceAttrib, AnsiParametersAsTabled)
{
    // SGR can switch bold and blink on singly, but the kit switches them off with 0, which resets
    // the colours too, so these are sent again: 8Fh to 0Fh gives 0;1;37;40. Without a reset only
    // differences go out: 07h to 1Eh gives 1 for bold, 33 for yellow and 44 for blue. From 0FFh
    // both colours are sent, and the 0 is left out only when bold and blink are both wanted.
    struct Case {
        uint8_t from, to;
        const char *sent;
    } cases[] = {
        {0xFF, 0x07, "\x1b[0;37;40m"},
        {0x07, 0x0A, "\x1b[1;32m"},
        {0x07, 0x1E, "\x1b[1;33;44m"},
        {0x0F, 0x07, "\x1b[0;37;40m"},
        {0x8F, 0x0F, "\x1b[0;1;37;40m"},
        {0x07, 0x87, "\x1b[5m"},
        {0xFF, 0x8F, "\x1b[1;5;37;40m"},
        {0xFF, 0x0F, "\x1b[0;1;37;40m"},
        {0x07, 0x07, ""},
        {0x07, 0x70, "\x1b[30;47m"},
        {0xFF, 0x40, "\x1b[0;30;41m"},
        {0x70, 0xF0, "\x1b[5m"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)k.from << " -> " << (int)k.to);
        kit_ready(1, 0);
        wk_kit.cur_attrib = k.from;
        // 0FFh is a marker in cur_attrib only; the local screen starts from a real colour instead.
        pf_con_set_attr(k.from == 0xFF ? 0x07 : k.from);
        wk_set_attrib(k.to);
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(wk_kit.cur_attrib, k.to);
        EXPECT_EQ(console().attr, k.to);
    }
}

TEST(SequenceAttrib, AvatarSendsTheAttributeAndOnlyChanges)
{
    kit_ready(0, 1);
    wk_set_attrib(0x07);  // the end of start-up
    // The colour was unknown, so even plain 07h is sent once.
    EXPECT_EQ(fake().tx, bytes({0x16, 0x01, 0x07}));
    wk_set_attrib(0x1E);
    wk_set_attrib(0x1E);  // the same again sends nothing
    EXPECT_EQ(fake().tx, bytes({0x16, 0x01, 0x07, 0x16, 0x01, 0x1E}));
    EXPECT_EQ(wk_kit.cur_attrib, 0x1E);
    EXPECT_EQ(console().attr, 0x1E);
}

TEST(SequenceAttrib, BothFlagsSendAvatarOnly)
{
    // With both flags a colour goes out in AVATAR form only, while wk_set_cursor sends both forms.
    kit_ready(1, 1);
    wk_kit.cur_attrib = 0x07;
    wk_set_attrib(0x8A);
    EXPECT_EQ(fake().tx, bytes({0x16, 0x01, 0x8A}));
    EXPECT_EQ(wk_kit.cur_attrib, 0x8A);
    wk_set_attrib(0x8A);
    EXPECT_EQ(fake().tx, bytes({0x16, 0x01, 0x8A}));
}

TEST(SequenceAttrib, NeitherFlagChangesNothingAnywhere)
{
    kit_ready(0, 0);
    pf_con_set_attr(0x07);
    wk_set_attrib(0x1E);
    EXPECT_EQ(fake().tx, "");
    // Nothing was sent, so the kit must not claim to know the caller's colour, and the local
    // screen keeps its own to match what the caller sees.
    EXPECT_EQ(wk_kit.cur_attrib, 0xFF);
    EXPECT_EQ(console().attr, 0x07);
    EXPECT_EQ(fake().status_calls, 0);  // not even a kernel pass
}

TEST(SequenceCursor, BothFormsAndTheLocalCursor)
{
    // Both forms give the row first: row 5, column 10 is 05h 0Ah in AVATAR. With both flags the
    // AVATAR bytes come before the ANSI ones. For a plain caller the local cursor stays too, or
    // the two screens would drift apart.
    struct Case {
        uint8_t ansi, avatar;
        std::string sent;
        bool moves;
    } cases[] = {
        {1, 0, "\x1b[5;10H", true},
        {0, 1, bytes({0x16, 0x08, 0x05, 0x0A}), true},
        {1, 1, bytes({0x16, 0x08, 0x05, 0x0A}) + "\x1b[5;10H", true},
        {0, 0, "", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "ansi " << (int)k.ansi << " avatar " << (int)k.avatar);
        kit_ready(k.ansi, k.avatar);
        pf_con_goto(3, 2);
        wk_set_cursor(5, 10);
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(console().curx, k.moves ? 10 : 3);
        EXPECT_EQ(console().cury, k.moves ? 5 : 2);
    }
    kit_ready(1, 0);
    // A column beyond 80 goes to the caller as asked, not cut to the local width.
    wk_set_cursor(23, 132);
    EXPECT_EQ(fake().tx, "\x1b[23;132H");
}

TEST(SequenceRepeat, AvatarCompactOthersInFull)
{
    kit_ready(0, 1);
    // A count of zero returns before any output and before the kernel pass.
    wk_repeat('-', 0);
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(screen_row(1), std::string(80, ' '));
    EXPECT_EQ(fake().status_calls, 0);

    for (int avatar = 0; avatar <= 1; avatar++) {
        // ANSI is on in both rounds, so the second shows that AVATAR takes precedence. 200 is C8h
        // in the count byte, and locally it fills rows 1 and 2 and 40 columns of row 3.
        kit_ready(1, avatar);
        wk_repeat('-', 200);
        EXPECT_EQ(fake().tx, avatar ? bytes({0x19, 0x2D, 0xC8}) : std::string(200, '-'));
        EXPECT_EQ(screen_row(1), std::string(80, '-'));
        EXPECT_EQ(screen_row(2), std::string(80, '-'));
        EXPECT_EQ(screen_row(3), std::string(40, '-') + std::string(40, ' '));
    }
    kit_ready(0, 0);
    // 255 is the most that one AVATAR count byte holds; a plain caller gets the characters one by
    // one.
    wk_repeat('=', 255);
    EXPECT_EQ(fake().tx, std::string(255, '='));
}

TEST(SequenceClrLine, BlanksToColumn79AndTellsTheCaller)
{
    struct Case {
        uint8_t ansi, avatar;
        std::string sent;
    } cases[] = {
        {0, 1, bytes({0x16, 0x07})},
        {1, 0, "\x1b[K"},
        {1, 1, bytes({0x16, 0x07})},
        {0, 0, std::string(70, ' ') + std::string(70, '\b')},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "ansi " << (int)k.ansi << " avatar " << (int)k.avatar);
        kit_ready(k.ansi, k.avatar);
        // From column 10 there are 80 - 10 = 70 cells to blank, columns 10 to 79, and the x in
        // column 80 stays. A plain caller gets 70 spaces and then 70 backspaces, which bring the
        // cursor back to column 10. With both flags only the AVATAR form is sent.
        pf_con_goto(1, 2);
        pf_con_puts(std::string(80, 'x').c_str());
        pf_con_goto(10, 2);
        wk_clr_line();
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(screen_row(2), std::string(9, 'x') + std::string(70, ' ') + "x");
        EXPECT_EQ(console().curx, 10);
        EXPECT_EQ(console().cury, 2);
    }

    kit_ready(0, 0);
    pf_con_goto(1, 2);
    pf_con_puts(std::string(80, 'x').c_str());
    // In the last column the count is 80 - 80 = 0: nothing is sent and the x there is kept.
    pf_con_goto(80, 2);
    wk_clr_line();
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(screen_row(2), std::string(80, 'x'));
    EXPECT_EQ(console().curx, 80);
}

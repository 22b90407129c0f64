// The output road: wk_disp, wk_putch, wk_disp_str, wk_printf's colour codes
// and wk_clr_scr, seen from the caller's byte stream and the local screen.
#include "pf_console.h"
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A started kit with nothing due in the kernel and the status line off.
void kit_ready(uint16_t baud)
{
    fake_reset();
    wk_default_texts();
    wk_kit.inited = 1;
    WK_SYS_S &c = wk_control;
    c.baud = baud;
    c.port = 0;
    c.user_timelimit = 60;
    c.wk_user_keyboard_on = 1;
    c.wk_colour_char = '@';
    wk_kit.last_minute = wk_kit.last_activity = wk_kit.last_statup = fake().ticks;
}

// Kernel passes seen so far: on a remote call each pass asks the link's
// status twice (carrier, then received bytes).
int kernel_passes()
{
    return fake().status_calls / 2;
}

uint8_t local_attr()
{
    pf_con_state s;
    pf_con_query(&s);
    return s.attr;
}

}  // namespace

// The length of 4 includes the bell. It goes to the link like any other byte, but on the local
// screen it rings and takes up no cell.
TEST(OutputDisp, EchoAndLinkFollowTheFlagAndTheRate)
{
    struct Case {
        uint16_t baud;
        uint8_t echo;
        const char *sent;
        const char *shown;
    } cases[] = {
        {0, 1, "", "Hi!"},  // a local call: shown only, no link call at all
        {2400, 0, "Hi!\a", ""},
        {2400, 1, "Hi!\a", "Hi!"},
    };
    for (const Case &k : cases) {
        kit_ready(k.baud);
        wk_disp("Hi!\a", 4, k.echo);
        SCOPED_TRACE(testing::Message() << "baud " << k.baud << " echo " << (int)k.echo);
        EXPECT_EQ(fake().tx, k.sent);
        std::string shown = k.shown;
        // Padded to four cells, so the check also proves that the cell after "Hi!" is still blank.
        shown.resize(4, ' ');
        EXPECT_EQ(screen_row(1).substr(0, 4), shown);
        EXPECT_EQ(pf_grid_take_bells(), k.echo ? 1 : 0);
        if (k.baud == 0)
            EXPECT_EQ(fake().status_calls, 0);
        else
            EXPECT_EQ(kernel_passes(), 2);
    }
}

// The length is signed, and the smallest int16_t value is tried so that it cannot be taken for a
// large count. The kernel still runs before and after the empty block.
TEST(OutputDisp, NoBytesForLengthZeroOrLessButTwoKernelPasses)
{
    for (int16_t len : {0, -1, -32768}) {
        kit_ready(2400);
        wk_disp("abc", len, 1);
        EXPECT_EQ(fake().tx, "") << len;
        EXPECT_EQ(screen_row(1), std::string(80, ' ')) << len;
        EXPECT_EQ(kernel_passes(), 2) << len;
    }
}

TEST(OutputDisp, StartsTheKitFirst)
{
    fake_reset();
    wk_control.wk_disable = 0x01;  // no drop file: a local run with defaults
    wk_control.user_timelimit = 60;
    EXPECT_EQ(run_door([] { wk_disp("", 0, 1); }), -1) << fake().fatal;
    EXPECT_EQ(wk_kit.inited, 1);
}

TEST(OutputPrintf, FirstCallStartsTheKitBeforeReadingTheColourCharacter)
{
    fake_reset();
    wk_control.wk_disable = 0x01;  // no drop file: a plain caller on port 1
    wk_control.port = 1;
    wk_control.baud = 2400;
    wk_control.user_timelimit = 60;
    ASSERT_EQ(run_door([] { wk_printf("@\x0eHello"); }), -1) << fake().fatal;
    EXPECT_EQ(wk_kit.inited, 1);
    EXPECT_EQ(fake().tx, "Hello") << "the colour code is taken, not sent";
    pf_con_state s;
    pf_con_query(&s);
    int row = s.top + s.cury - 1;
    EXPECT_EQ(screen_row(row).substr(0, 5), "Hello");
}

// A single character costs one pass, where a block through wk_disp costs two.
TEST(OutputPutch, ShowsAndSendsWithOneKernelPass)
{
    kit_ready(2400);
    wk_putch('Z');
    EXPECT_EQ(fake().tx, "Z");
    EXPECT_EQ(pf_grid_cell(1, 1).ch, 'Z');
    EXPECT_EQ(kernel_passes(), 1);

    kit_ready(0);
    wk_putch('Q');
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(pf_grid_cell(1, 1).ch, 'Q');
}

// The line feed moves down and the carriage return goes back to column 1, so "next" starts row 2.
// Two passes show that the text went out as one block and not character by character.
TEST(OutputDispStr, WholeTextInOneBlockWithEcho)
{
    kit_ready(2400);
    wk_disp_str("line\n\rnext");
    EXPECT_EQ(fake().tx, "line\n\rnext");
    EXPECT_EQ(screen_row(1).substr(0, 5), "line ");
    EXPECT_EQ(screen_row(2).substr(0, 5), "next ");
    EXPECT_EQ(kernel_passes(), 2);
}

// Colour codes for an ANSI caller whose colour is 07h: what the caller gets,
// what the local screen shows and the colour left set; however many pieces
// a text has, the call runs the kernel once before and once after them.
TEST(OutputPrintf, ColourCodesAsTabled)
{
    struct Case {
        const char *name;
        uint8_t colour_char;
        const char *format;
        const char *arg;
        std::string sent;
        std::string shown;
        uint8_t attr_after;
    } cases[] = {
        {"code then word", '@', "@\x0FHello", "", "\x1b[1mHello", "Hello", 0x0F},
        {"trailing colour char", '@', "abc@", "", "abc", "abc", 0x07},
        {"colour char and one byte at the end", '@', "abc@\x0E", "", "abc\x1b[1;33m", "abc", 0x0E},
        {"two colour chars in a row", '@', "@@x", "", "\x1b[30;41mx", "x", 0x40},
        {"at-sign and blank in a value", '@', "%s", "left@ right", "left\x1b[30;42mright",
         "leftright", 0x20},
        {"runs between codes, each once", '@',
         "ab@\x0E"
         "cd@\x07"
         "ef",
         "", "ab\x1b[1;33mcd\x1b[0;37;40mef", "abcdef", 0x07},
        {"colour codes off", 0, "@\x0F%s", "x@y", "@\x0Fx@y", "@\x0Fx@y", 0x07},
        {"no colour char met", '@', "plain %s", "text", "plain text", "plain text", 0x07},
        {"another colour char", '#',
         "a@b#\x0E"
         "c",
         "", "a@b\x1b[1;33mc", "a@bc", 0x0E},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kit_ready(2400);
        wk_control.user_ansi = 1;
        wk_control.wk_colour_char = k.colour_char;
        wk_kit.cur_attrib = 0x07;
        wk_printf(k.format, k.arg);
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(screen_row(1).substr(0, k.shown.size() + 1), k.shown + " ");
        EXPECT_EQ(wk_kit.cur_attrib, k.attr_after);
        EXPECT_EQ(kernel_passes(), 2);
    }
}

TEST(OutputPrintf, PlainCallerGetsTextOnlyAndLocalColourStays)
{
    kit_ready(2400);
    wk_kit.cur_attrib = 0x07;
    pf_con_set_attr(0x07);
    wk_printf("@\x0Fhi@\x1Eyo");
    EXPECT_EQ(fake().tx, "hiyo");
    EXPECT_EQ(screen_attr(1, 1), 0x07);
    EXPECT_EQ(screen_attr(3, 1), 0x07);
    EXPECT_EQ(local_attr(), 0x07);
    EXPECT_EQ(wk_kit.cur_attrib, 0x07);
}

TEST(OutputPrintf, LongTextCutAt254Characters)
{
    kit_ready(2400);
    std::string longer(300, 'a');
    wk_printf("%s", longer.c_str());
    EXPECT_EQ(fake().tx, std::string(254, 'a'));

    kit_ready(2400);
    wk_control.user_ansi = 1;
    wk_kit.cur_attrib = 0x07;
    std::string coded = std::string(250, 'b') + "@\x0E" + "cdefgh";
    wk_printf("%s", coded.c_str());
    EXPECT_EQ(fake().tx, std::string(250, 'b') + "\x1b[1;33m" + "cd");
}

// A door hook that prints while chat runs inside one of wk_printf's own
// blocks must not disturb the text the outer call is still scanning.
TEST(OutputPrintf, HookPrintingInsideChatLeavesOuterTextWhole)
{
    kit_ready(2400);
    WK_SYS_S &c = wk_control;
    c.key_chat = 0x2E00;
    c.wk_before_chat = nullptr;
    c.wk_after_chat = nullptr;
    c.wk_cbefore_chat = [] { wk_printf("%s", "hook@\x0Ein "); };
    fake().keys = {0x2E00, 0x2E00};  // chat on during the first block, then off
    wk_printf("abc@\x0F"
              "def");
    EXPECT_EQ(fake().tx, "hookin abcdef");
    EXPECT_TRUE(fake().keys.empty());
}

TEST(OutputClrScr, ClearsUnlessAnExitinfoCallerSaysNo)
{
    struct Case {
        int8_t type;
        uint8_t attribute;
        bool clears;
    } cases[] = {
        {1, 0x04, false}, {2, 0x00, false}, {1, 0x02, true}, {2, 0x06, true},
        {0, 0x00, true},  {3, 0x00, true},  {6, 0x00, true}, {-1, 0x00, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << (int)k.type << " attribute " << (int)k.attribute);
        kit_ready(2400);
        wk_control.wk_info_type = k.type;
        wk_control.user_attribute = k.attribute;
        pf_con_goto(1, 24);
        pf_con_puts("status");
        pf_con_window(1, 1, 80, 23);
        pf_con_puts("caller text");
        pf_con_set_attr(0x1E);
        wk_clr_scr();
        pf_con_state s;
        pf_con_query(&s);
        if (k.clears) {
            EXPECT_EQ(fake().tx, "\f");
            EXPECT_EQ(screen_row(1), std::string(80, ' '));
            EXPECT_EQ(screen_attr(1, 1), 0x1E);
            EXPECT_EQ(screen_attr(80, 23), 0x1E);
            EXPECT_EQ(s.curx, 1);
            EXPECT_EQ(s.cury, 1);
        } else {
            EXPECT_EQ(fake().tx, "");
            EXPECT_EQ(screen_row(1).substr(0, 11), "caller text");
            EXPECT_EQ(kernel_passes(), 0);
        }
        EXPECT_EQ(screen_row(24).substr(0, 6), "status");
    }
}

TEST(OutputClrScr, EachKindOfCallerGetsItsClearingBytes)
{
    struct Case {
        const char *name;
        uint8_t ansi, avatar;
        std::string sent;
    } cases[] = {
        {"no graphics: the form feed alone", 0, 0, "\f"},
        {"ANSI: form feed, then clear and home", 1, 0, "\f\x1b[2J\x1b[H"},
        {"AVATAR: form feed and colour again", 0, 1, "\f\x16\x01\x1e"},
        {"AVATAR and ANSI: as AVATAR", 1, 1, "\f\x16\x01\x1e"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kit_ready(2400);
        wk_control.user_ansi = k.ansi;
        wk_control.user_avatar = k.avatar;
        wk_kit.cur_attrib = 0x1E;
        wk_clr_scr();
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(screen_row(1), std::string(80, ' ')) << "the local window is cleared too";
    }
}

TEST(OutputClrScr, AvatarCallerGetsItsColourAgain)
{
    kit_ready(2400);
    wk_control.user_avatar = 1;
    wk_kit.cur_attrib = 0x1E;
    wk_clr_scr();
    EXPECT_EQ(fake().tx, std::string("\f\x16\x01\x1E"));
    EXPECT_EQ(wk_kit.cur_attrib, 0x1E);

    kit_ready(2400);
    wk_control.user_avatar = 1;
    wk_clr_scr();  // no colour set yet: nothing to send again
    EXPECT_EQ(fake().tx, "\f");
    EXPECT_EQ(wk_kit.cur_attrib, 0xFF);
}

// wk_printf_exact: colour codes only where the format wrote them; every
// value goes out as it is, for an ANSI caller whose colour is 07h.
TEST(OutputPrintfExact, ValuesAreExactAndFormatCodesAct)
{
    struct Case {
        const char *name;
        uint8_t colour_char;
        const char *format;
        const char *arg;
        std::string sent;
        uint8_t attr_after;
    } cases[] = {
        {"a caller's at-sign and blank stay", '@', "Hi %s!", "left@ right", "Hi left@ right!",
         0x07},
        {"a value holding a whole code", '@', "@\x0F%s",
         "a@\x0E"
         "b",
         "\x1b[1ma@\x0E"
         "b",
         0x0F},
        {"doubled colour char is one", '@', "joe@@example.org %s", "@@", "joe@example.org @@",
         0x07},
        {"code after a doubled one", '@', "@@@\x0Ex", "", "@\x1b[1;33mx", 0x0E},
        {"the attribute may come from a value", '@', "@%s", "\x0Erest", "\x1b[1;33mrest", 0x0E},
        {"format's colour char, value's at-sign: attribute 40h", '@', "@%s", "@x", "\x1b[30;41mx",
         0x40},
        {"trailing colour char", '@', "abc@", "", "abc", 0x07},
        {"colour codes off", 0, "@\x0F%s", "x@y", "@\x0Fx@y", 0x07},
        {"another colour char", '#', "#\x0E%s", "#\x0F@", "\x1b[1;33m#\x0F@", 0x0E},
        {"percent is never a code", '%',
         "a%%\x0E"
         "b",
         "",
         "a%\x0E"
         "b",
         0x07},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kit_ready(2400);
        wk_control.user_ansi = 1;
        wk_control.wk_colour_char = k.colour_char;
        wk_kit.cur_attrib = 0x07;
        wk_printf_exact(k.format, k.arg);
        EXPECT_EQ(fake().tx, k.sent);
        EXPECT_EQ(wk_kit.cur_attrib, k.attr_after);
        EXPECT_EQ(kernel_passes(), 2);
    }
}

// The conversions format as the C library's printf does, '*' and length
// modifiers included; %n writes nothing; a zero byte from %c is sent.
TEST(OutputPrintfExact, ConversionsFormatAsPrintf)
{
    kit_ready(2400);
    char want[256];
    int n = 77;
    wk_printf_exact("[%-6s|%*d|%.*s|%5.2f|%lu|%lld|%zu|%#x|%c|%+i|%hhu|%Lg|%ncd]", "ab", 4, 42, -1,
                    "whole", 3.14159, 123456789UL, -5LL, (size_t)7, 255, 'q', 3, 300, 2.5L, &n);
    snprintf(want, sizeof want, "[%-6s|%*d|%.*s|%5.2f|%lu|%lld|%zu|%#x|%c|%+i|%hhu|%Lg|cd]", "ab",
             4, 42, -1, "whole", 3.14159, 123456789UL, -5LL, (size_t)7, 255, 'q', 3, 300, 2.5L);
    EXPECT_EQ(fake().tx, want);
    EXPECT_EQ(n, 77) << "nothing is written through %n";

    kit_ready(2400);
    wk_printf_exact("a%cb", 0);
    EXPECT_EQ(fake().tx, std::string("a\0b", 3));
}

// A formatted text longer than 254 bytes is cut there, as wk_printf's is,
// and a code past the cut does nothing.
TEST(OutputPrintfExact, CutAt254Bytes)
{
    kit_ready(2400);
    wk_control.user_ansi = 1;
    wk_kit.cur_attrib = 0x07;
    std::string longer(300, 'a');
    wk_printf_exact("%s@\x0E"
                    "b",
                    longer.c_str());
    EXPECT_EQ(fake().tx, std::string(254, 'a'));
    EXPECT_EQ(wk_kit.cur_attrib, 0x07);
}

// The named colours are single bytes that end their literal.
TEST(OutputPrintfExact, NamedColoursAreSeparateLiterals)
{
    EXPECT_EQ(std::string("@" WK_WHITE "Cannot"), std::string("@\x0F") + "Cannot");
    EXPECT_EQ(sizeof(WK_LIGHT_RED), 2u);
    EXPECT_EQ(WK_YELLOW[0], 0x0E);
    kit_ready(2400);
    wk_control.user_ansi = 1;
    wk_kit.cur_attrib = 0x07;
    wk_printf_exact("@" WK_LIGHT_RED "Cannot@" WK_GREY);
    EXPECT_EQ(fake().tx, "\x1b[1;31mCannot\x1b[0;37;40m");
}

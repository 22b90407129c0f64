// wk_get_choice and wk_yes_no: one key among a set, and the yes/no question.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <string>

// The result is the character as the set spells it, not as it was typed: "q" against "YNQ" gives
// 'Q', and "Y" against "yn" gives 'y'. In "\x1b[Ab" the arrow is taken whole, so its A does not
// match the set and the b decides.
TEST(GetChoice, OneKeyAmongTheSet)
{
    struct Case {
        const char *what;
        const char *choices;
        uint8_t dflt;
        std::string typed;
        int want;
        std::string left;  // still in the ring afterwards
    } cases[] = {
        {"either case, others passed over", "YNQ", 0, "xqz", 'Q', "z"},
        {"the character as choices writes it", "yn", 0, "Y", 'y', ""},
        {"Enter gives the default", "YN", 'N', "\r", 'N', ""},
        {"Enter without a default is passed over", "YN", 0, "\rn", 'N', ""},
        {"an arrow is one key, never its letter", "AB", 0, "\x1b[Ab", 'B', ""},
        {"Enter in the set is a choice", "12\r", 'x', "\r", '\r', ""},
        {"digits", "123", 0, "5 2", '2', ""},
        {"a CP437 letter", "\x81\x94", 0, "\x94", 0x94, ""},
        {"no set, only a default", nullptr, 'Y', "n\r", 'Y', ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        int got = -1;
        // -1 means the call came back by itself and the door was not ended.
        ASSERT_EQ(run_door([&] { got = wk_get_choice(k.choices, k.dflt); }), -1);
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(fake().tx, "") << "nothing echoed";
        std::string left;
        // Unread keys can sit in the kit's ring or still wait on the fake line, so both must be
        // empty before the rest is compared.
        while (wk_kit.b_head != wk_kit.b_tail || !fake().rx.empty())
            left += (char)wk_get_key(0);
        EXPECT_EQ(left, k.left);
    }
}

// With no set and no default no key could ever end the wait, so the call must return at once and
// leave the pending 'a' alone.
TEST(GetChoice, NothingToWaitForGivesZeroAtOnce)
{
    kernel_setup(2400);
    fake().rx = {'a'};
    EXPECT_EQ(wk_get_choice("", 0), 0);
    EXPECT_EQ(wk_get_choice(nullptr, 0), 0);
    EXPECT_EQ(fake().idle_waits, 0);
    EXPECT_EQ(wk_get_key(0), 'a') << "no key taken";
}

TEST(YesNo, QuestionAnswerAndEcho)
{
    struct Case {
        const char *what;
        const char *prompt;
        // 1 is yes, 0 is no, and -1 means Enter is passed over until a real answer comes.
        int16_t dflt;
        std::string typed;
        int want;
        std::string sent;
    } cases[] = {
        {"Enter takes yes", "Again? [Y/n] ", 1, "\r", 1, "Again? [Y/n] Y\n\r"},
        {"Enter takes no", "Again? [y/N] ", 0, "\r", 0, "Again? [y/N] N\n\r"},
        {"a typed n", "Again? ", 1, "xn", 0, "Again? N\n\r"},
        {"no default: Enter is no answer", "Sure? ", -1, "\r\ry", 1, "Sure? Y\n\r"},
        {"a percent sign is a byte", "100% sure? ", 1, "Y", 1, "100% sure? Y\n\r"},
        {"colour codes in the prompt", "@\x0EOk?@@ ", 1, "\r", 1, "\x1b[1;33mOk?@ Y\n\r"},
        {"no prompt", nullptr, 0, "y", 1, "Y\n\r"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        // Colours are on for each case, not just the one that uses them. From 07h, "@\x0E" sends
        // "\x1b[1;33m", while a doubled "@@" sends one plain @.
        wk_control.user_ansi = 1;
        wk_control.wk_colour_char = '@';
        wk_kit.cur_attrib = 0x07;
        fake().rx.assign(k.typed.begin(), k.typed.end());
        int got = -1;
        ASSERT_EQ(run_door([&] { got = wk_yes_no(k.prompt, k.dflt); }), -1);
        // Only the accepted answer is echoed, as a capital with a line end: the x in "xn" leaves
        // no trace.
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(fake().tx, k.sent);
    }
}

// Chat mode: both sides on one line, word wrap, colours, and the loop's timing.
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kBefore = "\n\rSysop breaking in for chat...\n\r\n\r";
const std::string kAfter = "\n\rChat mode ended...\n\r\n\r";
const uint16_t kEscape = 0x011B;

// The sysop types text at the local keyboard (character codes, no scan code).
void sysop_types(const std::string &text)
{
    for (char c : text)
        fake().keys.push_back((uint8_t)c);
}

// The sysop types text in short bursts whenever chat falls idle, then
// presses Escape.  Every pass reads a key, and chat's echo makes passes too,
// so a long burst would overrun the input ring or reach Escape early.
void sysop_types_then_leaves(const std::string &text)
{
    static std::string pending;
    pending = text;
    fake().on_idle = [] {
        if (!fake().keys.empty())
            return;
        if (pending.empty()) {
            fake().keys.push_back(kEscape);
            return;
        }
        size_t n = std::min<size_t>(pending.size(), 16);
        sysop_types(pending.substr(0, n));
        pending.erase(0, n);
    };
}

// Run chat as the chat hot key does: guard released, in_chat set.
int run_chat()
{
    wk_kit.in_chat = 1;
    wk_kit.kernal_active = 0;
    return run_door([] { wk_chat_mode(); });
}

// What the caller saw between the chat texts.
std::string chat_body(const std::string &tx)
{
    size_t from = tx.find(kBefore);
    size_t to = tx.rfind(kAfter);
    if (from == std::string::npos || to == std::string::npos || to < from)
        return "<no chat texts in: " + tx + ">";
    return tx.substr(from + kBefore.size(), to - from - kBefore.size());
}

std::string wipe(int n)
{
    return std::string(n, '\b') + std::string(n, ' ');
}

std::string rep(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

}  // namespace

TEST(Chat, WordWrap)
{
    // 70 counted columns of short words, so the next 5 end a line at 75.
    const std::string words70 = rep("abcd ", 14);
    const std::string words69 = rep("abcd ", 13) + "abc ";
    struct Case {
        const char *name;
        std::string typed;
        std::string seen;
    } cases[] = {
        {"a word is carried to the next line", words70 + "abcdef" + "g",
         words70 + "abcdef" + wipe(6) + "\n\r" + "abcdef" + "g"},
        {"a 69-character word is carried", "abcdef " + std::string(69, 'w'),
         "abcdef " + std::string(69, 'w') + wipe(69) + "\n\r" + std::string(69, 'w')},
        {"a 70-character word is broken", "abcde " + std::string(70, 'w') + "x",
         "abcde " + std::string(70, 'w') + "\n\r" + "x"},
        {"a longer word is broken at the line end", std::string(80, 'w'),
         std::string(76, 'w') + "\n\r" + std::string(4, 'w')},
        {"a blank at column 76 breaks the line", words70 + "abcde" + " " + "z",
         words70 + "abcde" + " " + "\n\r" + "z"},
        {"backspace at column 0 leaves the count at 0", "\b" + words70 + "abcdef",
         "\b \b" + words70 + "abcdef" + wipe(6) + "\n\r" + "abcdef"},
        {"backspace takes a character off the word and the count", words70 + "abcdx\befg",
         words70 + "abcdx" + "\b \b" + "ef" + wipe(6) + "\n\r" + "abcdef" + "g"},
        {"Enter starts a new line", "abc\r" + words70 + "abcdef",
         "abc\n\r" + words70 + "abcdef" + wipe(6) + "\n\r" + "abcdef"},
        {"control characters are ignored",
         "a\x01\x07\x1a"
         "b",
         "ab"},
        {"DEL takes back a character as backspace does",
         "5\x7F"
         "7",
         "5\b \b7"},
        {"DEL counts back like backspace",
         words70 + "abcdx\x7F"
                   "efg",
         words70 + "abcdx" + "\b \b" + "ef" + wipe(6) + "\n\r" + "abcdef" + "g"},
        {"after a carry the word starts afresh", words69 + "abcdefg" + rep("x", 69),
         words69 + "abcdefg" + wipe(7) + "\n\r" + "abcdefg" + rep("x", 69) + wipe(69) + "\n\r" +
             rep("x", 69)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake_start_remote_kit();
        sysop_types_then_leaves(k.typed);
        EXPECT_EQ(run_chat(), -1);
        EXPECT_EQ(chat_body(fake().tx), k.seen);
    }
}

TEST(Chat, WordAndColumnStartAfreshEachChat)
{
    fake_start_remote_kit();
    sysop_types_then_leaves("abc");
    EXPECT_EQ(run_chat(), -1);
    fake().tx.clear();
    const std::string line = rep("abcd ", 14) + "abcdef";
    sysop_types_then_leaves(line);
    EXPECT_EQ(run_chat(), -1);
    EXPECT_EQ(chat_body(fake().tx), line + wipe(6) + "\n\r" + "abcdef");
}

TEST(Chat, BothSidesShareTheLineEachInItsColour)
{
    fake_start_remote_kit();
    wk_control.user_ansi = 1;
    wk_set_attrib(0x07);
    wk_clr_scr();
    fake().tx.clear();
    // Sysop "ab", caller "cd", caller Escape (ignored), sysop "e", then the sysop leaves.
    int step = 0;
    fake().on_idle = [&] {
        switch (step++) {
        case 0:
            fake().rx = {'c', 'd', 0x1B};
            break;
        case 1:
            fake().keys = {0x1265};
            break;
        case 2:
            fake().keys = {kEscape};
            break;
        }
    };
    sysop_types("ab");
    EXPECT_EQ(run_chat(), -1);
    EXPECT_EQ(step, 3);

    // Locally: each character in its side's colour on one line.
    int row = -1;
    for (int r = 1; r <= 23 && row < 0; r++)
        if (screen_row(r).compare(0, 5, "abcde") == 0)
            row = r;
    ASSERT_GT(row, 0) << "no line reads abcde";
    const uint8_t attrs[5] = {0x0C, 0x0C, 0x0F, 0x0F, 0x0C};
    for (int col = 1; col <= 5; col++)
        EXPECT_EQ(screen_attr(col, row), attrs[col - 1]) << "column " << col;

    // To the caller: one colour change per change of side, none per key.
    std::string body = chat_body(fake().tx);
    size_t c = body.find('c'), e = body.find('e');
    ASSERT_NE(c, std::string::npos) << body;
    ASSERT_NE(e, std::string::npos) << body;
    EXPECT_EQ(body.substr(0, 2), "ab");
    int escapes = 0;
    for (char ch : body)
        escapes += ch == '\x1b';
    EXPECT_EQ(escapes, 2) << body;
    EXPECT_EQ(body.find('\x1b', c), body.find("d") + 1)
        << "the switch back comes after the caller's last key";
    EXPECT_EQ(wk_kit.cur_attrib, 0x0C);
    EXPECT_EQ(wk_kit.in_chat, 0);
}

TEST(Chat, StartAndEndTextsHooksAndFlags)
{
    fake_start_remote_kit();
    static std::vector<std::string> order;
    order.clear();
    wk_control.wk_cbefore_chat = [] { order.push_back("before:" + fake().tx); };
    wk_control.wk_cafter_chat = [] { order.push_back("after:" + fake().tx); };
    wk_control.user_wantchat = 1;
    wk_kit.chatted = 0;
    sysop_types_then_leaves("hi");
    EXPECT_EQ(run_chat(), -1);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "before:") << "the hook runs before anything is sent";
    EXPECT_EQ(order[1], "after:" + kBefore + "hi" + kAfter);
    EXPECT_EQ(wk_control.user_wantchat, 0);
    EXPECT_EQ(wk_kit.chatted, 1);

    // Absent texts send nothing.
    fake_start_remote_kit();
    wk_control.wk_before_chat = nullptr;
    wk_control.wk_after_chat = nullptr;
    sysop_types_then_leaves("hi");
    EXPECT_EQ(run_chat(), -1);
    EXPECT_EQ(fake().tx, "hi");
}

TEST(Chat, SilentChatSleepsAndKeepsTheMinute)
{
    fake_start_remote_kit();
    // Two quiet sides for 2000 ticks: more than a minute, less than the timeout.
    fake().idle_tick_step = 100;
    fake().on_idle = [] {
        if (fake().idle_waits == 20)
            fake().keys.push_back(kEscape);
    };
    int passes_before = fake().status_calls;
    EXPECT_EQ(run_chat(), -1);
    EXPECT_EQ(fake().idle_waits, 20);
    EXPECT_EQ(wk_control.user_timelimit, 60) << "no minute is counted during chat";
    EXPECT_EQ(wk_kit.last_minute, fake().ticks);
    // Every turn still ran a full kernel pass, which asks the link.
    EXPECT_GE(fake().status_calls - passes_before, 21);
}

TEST(Chat, SilenceStillEndsTheCallAtTheInactivityTimeout)
{
    fake_start_remote_kit();
    fake().idle_tick_step = 100;
    EXPECT_EQ(run_chat(), 4);
    EXPECT_LT(fake().idle_waits, 40);
}

TEST(Chat, AltCFromTheKeyboardStartsAndEndsChat)
{
    fake_start_remote_kit();
    fake().keys = {0x2E00};
    int step = 0;
    fake().on_idle = [&] {
        if (step == 0)
            fake().keys = {0x2368, 0x1769};  // "hi"
        else if (step == 1)
            fake().keys = {0x2E00};
        step++;
    };
    EXPECT_EQ(run_door([] { wk_kernal(); }), -1);
    EXPECT_EQ(step, 2);
    fake().keys = {0x1E61};
    EXPECT_EQ(fake().tx, kBefore + "hi" + kAfter);
    EXPECT_EQ(wk_kit.in_chat, 0);
    EXPECT_EQ(wk_kit.kernal_active, 0);
    EXPECT_EQ(wk_get_key(0), 'a') << "keys after chat reach the door";
}

// Output re-entered from chat: a kernel pass inside an output call reads
// the sysop's chat key, and chat sends text and colours of its own.  The
// caller's screen is modelled from the bytes sent (ANSI colour sequences,
// AVATAR's colour code, printable characters): the door's text must arrive
// whole, each character in the colour the door gave it, and the colour the
// kit believes in must be the one the caller has.  (caller_screen.h reads
// rows and leaves colours out; this reads colours and leaves rows out.)
#include "fake_platform.h"
#include "kernel_setup.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One character the caller sees, in the colour it came in.
struct Shown {
    char ch;
    uint8_t attr;
};

// The caller's terminal: the characters shown and the colour at the end.
struct ColouredScreen {
    std::vector<Shown> shown;
    uint8_t attr = 0x07;

    std::string text() const
    {
        std::string s;
        for (const Shown &c : shown)
            s += c.ch;
        return s;
    }
};

// Apply one ANSI colour parameter to an IBM attribute.
void sgr(uint8_t &attr, int p)
{
    static const uint8_t ibm_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (p == 0)
        attr = 0x07;
    else if (p == 1)
        attr |= 0x08;
    else if (p == 5)
        attr |= 0x80;
    else if (p >= 30 && p <= 37)
        attr = (uint8_t)((attr & 0xF8) | ibm_of_ansi[p - 30]);
    else if (p >= 40 && p <= 47)
        attr = (uint8_t)((attr & 0x8F) | ibm_of_ansi[p - 40] << 4);
}

// Read what the caller received as its terminal would.
ColouredScreen coloured_screen(const std::string &tx)
{
    ColouredScreen screen;
    for (size_t i = 0; i < tx.size(); i++) {
        uint8_t b = (uint8_t)tx[i];
        if (b == 0x1B && i + 1 < tx.size() && tx[i + 1] == '[') {
            size_t end = tx.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
            EXPECT_NE(end, std::string::npos) << "unterminated sequence";
            if (end == std::string::npos)
                break;
            if (tx[end] == 'm') {
                int p = 0;
                for (size_t j = i + 2; j <= end; j++) {
                    if (tx[j] >= '0' && tx[j] <= '9') {
                        p = p * 10 + (tx[j] - '0');
                    } else {
                        sgr(screen.attr, p);
                        p = 0;
                    }
                }
            }
            i = end;
        } else if (b == 0x16 && i + 2 < tx.size() && tx[i + 1] == 0x01) {
            screen.attr = (uint8_t)tx[i + 2];
            i += 2;
        } else if (b >= 32) {
            screen.shown.push_back({(char)b, screen.attr});
        }
    }
    return screen;
}

// A started remote kit whose caller has colour 07h, with the sysop's chat
// key pressed twice (chat on, and at once off again) once the caller has
// keys_from_tx bytes; chat shows its texts in its own colours.
void kit_ready(uint8_t ansi, uint8_t avatar, size_t keys_from_tx)
{
    output_setup(ansi, avatar);
    WK_SYS_S &c = wk_control;
    c.wk_colour_char = '@';
    c.key_chat = 0x2E00;
    c.wk_chat_colour1 = 0x0C;
    c.wk_chat_colour2 = 0x0F;
    c.wk_before_chat = "[chat]";
    c.wk_after_chat = "[end]";
    wk_kit.cur_attrib = 0x07;
    fake().keys = {0x2E00, 0x2E00};
    fake().keys_from_tx = keys_from_tx;
}

// The colour of each character of word where it first shows, "" when the
// caller never saw it whole.
std::vector<uint8_t> colours_of(const ColouredScreen &screen, const std::string &word)
{
    size_t at = screen.text().find(word);
    if (at == std::string::npos)
        return {};
    std::vector<uint8_t> attrs;
    for (size_t i = 0; i < word.size(); i++)
        attrs.push_back(screen.shown[at + i].attr);
    return attrs;
}

struct Caller {
    const char *name;
    uint8_t ansi, avatar;
};
const Caller kCallers[] = {{"ANSI", 1, 0}, {"AVATAR", 0, 1}};

}  // namespace

// The door sets a colour; chat comes in the pass before its sequence or
// in one after its first byte.  Either way the caller ends in the colour
// the kit believes in, and the door's next text shows in it.
TEST(Reentry, ChatDuringAColourChangeLeavesTheCallerInTheKitsColour)
{
    for (const Caller &caller : kCallers) {
        for (size_t from : {0, 1}) {
            SCOPED_TRACE(testing::Message() << caller.name << ", chat key from byte " << from);
            kit_ready(caller.ansi, caller.avatar, from);
            wk_set_attrib(0x87);
            ASSERT_TRUE(fake().keys.empty()) << "chat did not run";
            wk_disp_str("door");
            ColouredScreen screen = coloured_screen(fake().tx);
            EXPECT_NE(screen.text().find("[chat][end]door"), std::string::npos) << screen.text();
            EXPECT_EQ(screen.attr, wk_kit.cur_attrib);
            EXPECT_EQ(colours_of(screen, "door"), std::vector<uint8_t>(4, wk_kit.cur_attrib));
            EXPECT_EQ(console().attr, wk_kit.cur_attrib);
            if (from == 0) {
                EXPECT_EQ(wk_kit.cur_attrib, 0x87)
                    << "chat came first: the door's colour is the last";
            }
        }
    }
}

// Chat's key comes while wk_printf is sending its text (after its first
// run): the door's text reaches the caller whole, each part in its colour,
// and chat follows it.
TEST(Reentry, ChatDuringAFormattedTextComesAfterTheWholeText)
{
    for (const Caller &caller : kCallers) {
        for (size_t from : {0, 3}) {
            SCOPED_TRACE(testing::Message() << caller.name << ", chat key from byte " << from);
            kit_ready(caller.ansi, caller.avatar, from);
            wk_printf("abc@\x0F%s@\x1Eghi", "def");
            ASSERT_TRUE(fake().keys.empty()) << "chat did not run";
            ColouredScreen screen = coloured_screen(fake().tx);
            std::string text = screen.text();
            EXPECT_EQ(text, from == 0 ? "[chat][end]abcdefghi" : "abcdefghi[chat][end]");
            std::vector<uint8_t> want = {0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x1E, 0x1E, 0x1E};
            if (from == 0)  // chat left its own colour, in which the first run shows
                want[0] = want[1] = want[2] = 0x0C;
            EXPECT_EQ(colours_of(screen, "abcdefghi"), want);
            EXPECT_EQ(screen.attr, wk_kit.cur_attrib);
        }
    }
}

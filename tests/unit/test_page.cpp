// The caller pages the sysop: the reason, the beats, and the sysop answering.
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs wk_page against a fake remote caller and checks the text sent, the stored reason and the
// flags left in wk_control and wk_kit. A test starts the kit, changes settings on top of it,
// queues the caller's keys in fake().rx and then calls the page through run_door, which must give
// -1. Timing tests hook fake().on_idle, which runs during the page's waits, and count the bells in
// fake().tx to learn which beat is under way. The sysop's answer is played through the same hook.
const std::string kDashFrame = "[" + std::string(77, '-') + "]\n\r ";
// C4h is the horizontal line of code page 437. Both frames are 77 wide, as long as the longest
// reason the page keeps.
const std::string kLineFrame = "[" + std::string(77, '\xC4') + "]\n\r ";
const std::string kPaging = "\n\rPaging Sysop for Chat.";
const std::string kNoResponse = " No response.\n\r\n\r";

void caller_types(const std::string &text)
{
    for (char c : text)
        fake().rx.push_back((uint8_t)c);
}

std::string beats(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\a.";
    return s;
}

int count_of(const std::string &hay, const std::string &needle)
{
    int n = 0;
    // Going on from at + 1 counts overlapping matches as well: "aa" is found twice in "aaa".
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test must come first: with a longer tail the subtraction would wrap and compare
    // would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(Page, NotAllowedSaysSoAndWaitsForOneKey)
{
    fake_start_remote_kit();
    wk_control.wk_okaytopage = 0;
    // Two keys are queued so that the one left over shows how many the page took.
    caller_types("xy");
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    const std::string &tx = fake().tx;
    size_t sorry = tx.find("\n\rI'm afraid the sysop is not available at this time.\n\r"
                           "Press any key to continue...\n\r\n\r");
    EXPECT_NE(sorry, std::string::npos) << tx;
    EXPECT_EQ(tx.find("Why would you like to chat?"), std::string::npos);
    EXPECT_EQ(wk_get_key(0), 'y') << "the page takes exactly one key";
    EXPECT_EQ(wk_control.user_numpages, 0);
    EXPECT_EQ(wk_control.user_wantchat, 0);
}

TEST(Page, EmptyReasonEndsSilently)
{
    fake_start_remote_kit();
    // A count that starts above zero shows that an empty reason leaves it alone, rather than
    // resetting it.
    wk_control.user_numpages = 4;
    caller_types("\r");
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    const std::string &tx = fake().tx;
    EXPECT_NE(tx.find("                          Why would you like to chat?\n\r" + kDashFrame),
              std::string::npos)
        << tx;
    EXPECT_EQ(tx.find(kPaging), std::string::npos);
    EXPECT_EQ(tx.find('\a'), std::string::npos);
    EXPECT_EQ(wk_control.user_wantchat, 0);
    EXPECT_EQ(wk_control.user_numpages, 4);
    EXPECT_STREQ(wk_control.user_reasonforchat, "");
}

TEST(Page, DelInTheReasonIsBackspace)
{
    fake_start_remote_kit();
    // A page length of 0 gives no beats, so the test goes from the reason straight to the end.
    wk_control.wk_page_len = 0;
    caller_types("Helq\x7Fp\r");
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    EXPECT_STREQ(wk_control.user_reasonforchat, "Help");
    // The caller sees the q wiped by backspace, space, backspace before the p lands in its place.
    EXPECT_NE(fake().tx.find("Helq\b \bp\n\r"), std::string::npos) << fake().tx;
}

TEST(Page, ReasonIsCutAt77AndRefusesControlCharacters)
{
    fake_start_remote_kit();
    wk_control.wk_page_len = 0;
    // In two bursts, each within what the input ring holds.
    caller_types("\x01" + std::string(40, 'a') + "\x07");
    // The second burst goes in from an idle wait, when the page has used up the first; the
    // idle_waits test sends it just once.
    fake().on_idle = [] {
        if (fake().idle_waits == 1)
            caller_types(std::string(50, 'b') + "\r");
    };
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    // Of 40 a's and 50 b's, 77 characters fit: all the a's and 77 - 40 = 37 b's. The 01h and 07h
    // take up no room.
    EXPECT_EQ(std::string(wk_control.user_reasonforchat),
              std::string(40, 'a') + std::string(37, 'b'));
    // No beats: the no-response text follows the paging text at once.
    EXPECT_TRUE(ends_with(fake().tx, kPaging + kNoResponse)) << fake().tx;
    EXPECT_EQ(wk_control.user_wantchat, 1);
    EXPECT_EQ(wk_control.user_numpages, 1);
    EXPECT_EQ(wk_kit.status_line, 6);
}

TEST(Page, AnsiCallerGetsTheLineFrameInTheCallerColour)
{
    fake_start_remote_kit();
    wk_control.user_ansi = 1;
    wk_set_attrib(0x07);
    // Drops what setting 07h sent, so that a colour sequence found later comes from the page
    // itself.
    fake().tx.clear();
    // A negative length acts like 0: no beats, and the no-response text follows at once.
    wk_control.wk_page_len = -3;
    caller_types("Hello\r");
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    const std::string &tx = fake().tx;
    size_t reason = tx.find("Why would you like to chat?\n\r");
    size_t frame = tx.find(kLineFrame);
    // These must be assertions that stop the test, since substr below throws if the question was
    // not found.
    ASSERT_NE(reason, std::string::npos) << tx;
    ASSERT_NE(frame, std::string::npos) << tx;
    // Between the question and the frame: the colour change to 0Fh.
    std::string between = tx.substr(reason, frame - reason);
    EXPECT_NE(between.find("\x1b["), std::string::npos) << between;
    EXPECT_EQ(tx.find(kDashFrame), std::string::npos);
    EXPECT_TRUE(ends_with(tx, kPaging + kNoResponse)) << tx;
}

TEST(Page, FifteenBeatsOneSecondApartThenNoResponse)
{
    fake_start_remote_kit();
    caller_types("Need help\r");
    // Idle waits seen after each number of bells sent.
    std::vector<int> waits_after(16, 0);
    fake().on_idle = [&] {
        int bells = count_of(fake().tx, "\a");
        // Slot 0 holds waits before the first bell; the limit keeps a surplus bell from writing
        // past the 16 slots.
        if (bells <= 15)
            waits_after[bells]++;
    };
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    EXPECT_TRUE(ends_with(fake().tx, kPaging + beats(15) + kNoResponse)) << fake().tx;
    // A beat sleeps until more than 18 ticks have passed: 19 one-tick waits.
    for (int bell = 1; bell <= 15; bell++)
        EXPECT_EQ(waits_after[bell], 19) << "after bell " << bell;
    EXPECT_EQ(wk_control.user_wantchat, 1) << "still wants chat";
    EXPECT_EQ(wk_control.user_numpages, 1);
    EXPECT_STREQ(wk_control.user_reasonforchat, "Need help");
    EXPECT_EQ(wk_kit.status_line, 6);
    // The reason may stand on either of the two bottom rows.
    bool shown = screen_row(24).find("Need help") != std::string::npos ||
                 screen_row(25).find("Need help") != std::string::npos;
    EXPECT_TRUE(shown) << screen_row(24) << "\n" << screen_row(25);
}

TEST(Page, StatusLineSwitchedOffStaysOff)
{
    fake_start_remote_kit();
    wk_kernal();  // the first pass draws page 1 again
    wk_set_statusline(10);
    wk_control.wk_page_len = 0;
    caller_types("x\r");
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    // A page with the status line on ends at 6; here 10 must survive it.
    EXPECT_EQ(wk_kit.status_line, 10);
    EXPECT_EQ(wk_control.user_wantchat, 1);
}

TEST(Page, BeatEndsWhenTheTickCountJumpsOrWraps)
{
    struct Case {
        const char *name;
        // The wrapping case starts 31 ticks short of zero, and three beats take 3 * 19 = 57 waits,
        // so the count passes zero during the beats.
        uint32_t start;
        int64_t jump;    // added to the count at the first wait of the first beat
        int first_beat;  // waits that beat takes
    } cases[] = {
        {"steady", 100000, 0, 19},
        {"wraps past zero", 0xFFFFFFFFu - 30, 0, 19},
        {"restarts at zero", 100000, -99990, 1},
        {"leaps ahead", 100000, 50000, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake_start_remote_kit();
        wk_control.wk_inactivity = 0;  // the kernel's own timers stay out of it
        wk_control.wk_disable |= 4;
        wk_control.wk_page_len = 3;
        caller_types("x\r");
        fake().ticks = k.start;
        // The kernel's time marks move along with the clock, or they would lie far from the new
        // start.
        wk_kit.last_activity = wk_kit.last_minute = wk_kit.last_statup = k.start;
        std::vector<int> waits_after(4, 0);
        bool jumped = false;
        fake().on_idle = [&] {
            int bells = count_of(fake().tx, "\a");
            if (bells == 1 && !jumped) {
                jumped = true;
                // The sum is made in 64 bits because the jump may be negative: 100000 - 99990
                // leaves 10. Less the beat's start, that is a huge unsigned number, well over 18,
                // so the beat ends after one wait.
                fake().ticks = (uint32_t)((int64_t)fake().ticks + k.jump);
            }
            if (bells <= 3)
                waits_after[bells]++;
        };
        EXPECT_EQ(run_door([] { wk_page(); }), -1);
        EXPECT_EQ(waits_after[1], k.first_beat);
        // Later beats are back at full length, so a jump shortens only the beat it falls in.
        EXPECT_EQ(waits_after[2], 19);
        EXPECT_EQ(waits_after[3], 19);
        EXPECT_TRUE(ends_with(fake().tx, beats(3) + kNoResponse));
    }
}

TEST(Page, SysopAnswersWithTheChatKeyAtTheNextBeat)
{
    fake_start_remote_kit();
    caller_types("Hi\r");
    // The hook moves one phase at a time, so each sysop key is queued only once the page has
    // reacted to the one before.
    enum { PAGING, PRESSED, CHATTING, LEAVING, DONE } phase = PAGING;
    bool taken_during_wait = false;
    fake().on_idle = [&] {
        int bells = count_of(fake().tx, "\a");
        switch (phase) {
        case PAGING:
            if (bells == 3) {
                fake().keys = {0x2E00};  // Alt-C during the third beat's wait
                phase = PRESSED;
            }
            break;
        case PRESSED:
            if (wk_kit.in_chat) {
                fake().keys = {0x186F, 0x256B};  // the sysop types "ok"
                phase = CHATTING;
            } else if (fake().keys.empty()) {
                // An empty queue before chat is on would mean that the wait itself had read the
                // key.
                taken_during_wait = true;
            }
            break;
        case CHATTING:
            fake().keys = {0x011B};  // and leaves with Escape
            phase = LEAVING;
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(run_door([] { wk_page(); }), -1);
    EXPECT_FALSE(taken_during_wait) << "the wait runs no kernel pass";
    EXPECT_EQ(phase, LEAVING);
    EXPECT_TRUE(fake().keys.empty());
    // Chat opens after the third beat's wait. Once it ends, one more beat is sent and the paging
    // stops without the no-response text.
    const std::string expect = kPaging + beats(3) + "\n\rSysop breaking in for chat...\n\r\n\r" +
                               "ok" + "\n\rChat mode ended...\n\r\n\r" + beats(1);
    EXPECT_TRUE(ends_with(fake().tx, expect)) << fake().tx;
    EXPECT_EQ(fake().tx.find(kNoResponse), std::string::npos);
    // Unlike an unanswered page, which leaves this at 1, a chat that took place clears the
    // request.
    EXPECT_EQ(wk_control.user_wantchat, 0);
    EXPECT_EQ(wk_kit.chatted, 1);
    EXPECT_EQ(wk_kit.in_chat, 0);
    EXPECT_EQ(wk_kit.kernal_active, 0);
}

// The door's warning hooks: minutes left falling to a mark, and the
// inactivity warning; run after the pass, around a line being edited.
#include "caller_screen.h"
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

int hook_calls;
uint8_t pass_running_in_hook;

void count_hook()
{
    hook_calls++;
    pass_running_in_hook = wk_kit.kernal_active;
}

}  // namespace

TEST(TimeHook, RunsOnceEachTimeTheMinutesFallToTheMark)
{
    kernel_setup(2400);
    hook_calls = 0;
    pass_running_in_hook = 1;
    WK_SYS_S &c = wk_control;
    c.user_timelimit = 6;
    wk_on_time_left(5, count_hook);
    struct Step {
        int16_t minutes;
        int calls;
    } steps[] = {{6, 0}, {5, 1}, {5, 1}, {4, 1}, {5, 1}, {6, 1}, {5, 2}, {2, 2}};
    for (const Step &s : steps) {
        c.user_timelimit = s.minutes;
        EXPECT_EQ(wk_get_key(0), 0);
        EXPECT_EQ(hook_calls, s.calls) << "at " << s.minutes;
    }
    EXPECT_EQ(pass_running_in_hook, 0) << "the hook runs outside the kernel pass";

    // The minute the kernel counts down runs it in the same wait.
    kernel_setup(2400);
    hook_calls = 0;
    c.user_timelimit = 6;
    wk_on_time_left(5, count_hook);
    EXPECT_EQ(wk_get_key(0), 0);
    fake().ticks += 1093;
    EXPECT_EQ(wk_get_key(0), 0);
    EXPECT_EQ(c.user_timelimit, 5);
    EXPECT_EQ(hook_calls, 1);

    // Off: a mark of 0, a null hook, or no time limit at all.
    for (int off = 0; off < 3; off++) {
        kernel_setup(2400);
        hook_calls = 0;
        c.user_timelimit = 1;
        if (off == 0)
            wk_on_time_left(0, count_hook);
        else if (off == 1)
            wk_on_time_left(5, nullptr);
        else {
            wk_on_time_left(5, count_hook);
            c.wk_disable = 4;
        }
        EXPECT_EQ(wk_get_key(0), 0);
        EXPECT_EQ(hook_calls, 0) << off;
    }
}

TEST(TimeHook, WaitsWhileChatRunsAndNeverInsideAPass)
{
    kernel_setup(2400);
    hook_calls = 0;
    wk_control.user_timelimit = 5;
    wk_on_time_left(5, count_hook);
    wk_kit.in_chat = 1;
    wk_get_key(0);
    EXPECT_EQ(hook_calls, 0);
    wk_kit.in_chat = 0;
    wk_kit.kernal_active = 1;  // a kit hook waiting inside a pass
    warn_run_due();
    EXPECT_EQ(hook_calls, 0);
    wk_kit.kernal_active = 0;
    wk_read_key(0);
    EXPECT_EQ(hook_calls, 1);
}

// The caller is asked in the inactivity hook and answers: the answer is
// the hook's, the call goes on, and the line being edited is drawn again
// and takes the next keys.
TEST(InactivityHook, AKeyTypedDuringTheWarningIsAnswered)
{
    static int16_t answer;
    kernel_setup(2400);
    WK_SYS_S &c = wk_control;
    c.wk_inactivity = 10;  // 180 ticks; the warning after 90
    c.wk_status_on = 0;
    fake().idle_tick_step = 100000;  // each wait runs to its deadline
    answer = -1;
    wk_on_inactivity([] {
        fake().idle_tick_step = 1;  // from here on the caller is quick
        answer = wk_yes_no("Still there? ", 0);
    });
    bool asked = false;
    fake().on_idle = [&] {
        if (!asked && fake().tx.find("Still there? ") != std::string::npos) {
            asked = true;
            fake().rx = {'y'};
        } else if (answer == 1 && fake().rx.empty()) {
            fake().rx = {'d', '\r'};
        }
    };
    char buffer[16] = "abc";
    int16_t got = 0;
    ASSERT_EQ(run_door([&] { got = wk_edit_str(buffer, 10, 0, 0); }), -1) << fake().tx;
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(got, 4);
    EXPECT_STREQ(buffer, "abcd");
    std::vector<std::string> seen = CallerScreen(fake().tx).lines();
    ASSERT_GE(seen.size(), 5u) << fake().tx;
    EXPECT_EQ(seen[0], "abc");
    EXPECT_EQ(seen[1], "Inactivity timeout in 5 seconds...");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Still there? Y"), seen.end()) << fake().tx;
    EXPECT_EQ(seen[seen.size() - 2], "abcd") << "the line drawn again, then edited";
}

// A hook that only prints: a key typed at the warning's moment is not
// lost, and goes into the line.
TEST(InactivityHook, AKeyTypedAtTheWarningReachesTheLine)
{
    kernel_setup(2400);
    WK_SYS_S &c = wk_control;
    c.wk_inactivity = 10;
    c.wk_status_on = 0;
    fake().idle_tick_step = 100000;
    hook_calls = 0;
    wk_on_inactivity([] {
        hook_calls++;
        wk_disp_str("Game saved.\n\r");
    });
    fake().on_idle = [] {
        // The wait that ends at the warning's tick brings keys with it.
        if (fake().idle_waits == 1)
            fake().rx = {'d', '\r'};
    };
    char buffer[16] = "abc";
    ASSERT_EQ(run_door([&] { wk_edit_str(buffer, 10, 0, 0); }), -1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(hook_calls, 1);
    std::vector<std::string> seen = CallerScreen(fake().tx).lines();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Game saved."), seen.end()) << fake().tx;
    EXPECT_EQ(seen[seen.size() - 2], "abcd");
}

// Unanswered, the hook's own wait ends at the timeout: the kernel runs.
TEST(InactivityHook, UnansweredTheCallStillEnds)
{
    kernel_setup(2400);
    wk_control.wk_inactivity = 10;
    fake().idle_tick_step = 100000;
    wk_on_inactivity([] { wk_get_key(1); });
    EXPECT_EQ(run_door([] { wk_get_key(1); }), 4);
    EXPECT_NE(fake().tx.find("User sleeping at keyboard"), std::string::npos);
}

// The kit's own time warning leaves the line being edited and draws it again.
TEST(TimeWarning, LeavesTheEditedLineAndDrawsItAgain)
{
    kernel_setup(2400);
    wk_control.user_timelimit = 4;
    wk_control.wk_status_on = 0;
    wk_control.wk_inactivity = 0;
    fake().idle_tick_step = 100000;
    fake().on_idle = [] {
        if (fake().idle_waits == 1)
            fake().rx = {'d', '\r'};
    };
    char buffer[16] = "abc";
    ASSERT_EQ(run_door([&] { wk_edit_str(buffer, 10, 0, 0); }), -1);
    EXPECT_STREQ(buffer, "abcd");
    std::vector<std::string> seen = CallerScreen(fake().tx).lines();
    ASSERT_EQ(seen.size(), 5u) << fake().tx;
    EXPECT_EQ(seen[0], "abc");
    EXPECT_EQ(seen[1], "Warning, only 3 minute(s) remaining today...");
    EXPECT_EQ(seen[3], "abcd");
}

// The kernel pass: guard, carrier, inactivity, minutes, keys, status, link.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstring>

// Run one pass at tick t; the exit code, or -1 when the pass returned.
static int pass_at(uint32_t t)
{
    // The test sets the clock by hand. kernel_setup() leaves the activity, minute and status
    // stamps at 1000, so a pass at 1050 sees 50 ticks gone by on each of them.
    fake().ticks = t;
    return run_door([] { wk_kernal(); });
}

TEST(Kernel, GuardedPassDoesNothingAtAll)
{
    // Lost carrier and used-up time would each end the call, and a normal pass would take the byte
    // and the key, so a pass that ignored the guard fails several checks here. The flag must stay
    // 1: a refused pass may not clear it for the one still running.
    kernel_setup(2400);
    wk_kit.kernal_active = 1;
    fake().carrier = false;
    fake().rx = {'a'};
    fake().keys = {0x2300};
    wk_control.user_timelimit = 0;
    EXPECT_EQ(pass_at(100000), -1);
    EXPECT_EQ(fake().status_calls, 0);
    EXPECT_EQ(fake().rx.size(), 1u);
    EXPECT_EQ(fake().keys.size(), 1u);
    EXPECT_EQ(wk_kit.kernal_active, 1);
    EXPECT_EQ(ring_contents(), "");
}

TEST(Kernel, QuietPassAsksTheLinkTwiceAndChangesNothing)
{
    kernel_setup(2400);
    EXPECT_EQ(pass_at(1050), -1);
    // One question comes from the carrier check, the other from the drain. At 50 ticks no clock is
    // due, so the three stamps stay at 1000.
    EXPECT_EQ(fake().status_calls, 2);
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(wk_kit.kernal_active, 0);
    EXPECT_EQ(wk_kit.last_activity, 1000u);
    EXPECT_EQ(wk_kit.last_minute, 1000u);
    EXPECT_EQ(wk_kit.last_statup, 1000u);
}

TEST(Kernel, CarrierLossEndsWithOneWithoutHangingUp)
{
    kernel_setup(2400);
    fake().carrier = false;
    EXPECT_EQ(pass_at(1001), 1);
    // The link is released with no "dtr 0" before it, unlike the inactivity timeout, which drops
    // the line first.
    EXPECT_EQ(fake().calls, std::vector<std::string>{"release 0"});

    // Not watched with value 2 of wk_disable: only the drain asks the link.
    kernel_setup(2400);
    wk_control.wk_disable = 0x02;
    fake().carrier = false;
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().status_calls, 1);

    // A local call never asks the link, so it cannot lose carrier.
    kernel_setup(0);
    fake().carrier = false;
    fake().rx = {'a'};
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().status_calls, 0);
    EXPECT_EQ(ring_contents(), "");
}

TEST(Kernel, HostSignalEndsTheCallLikeLostCarrier)
{
    // Local calls too, and with the carrier check off: the host wants the door gone.
    for (uint16_t baud : {0, 2400})
        for (uint8_t disable : {0x00, 0x02}) {
            kernel_setup(baud);
            wk_control.wk_disable = disable;
            // kernel_setup() leaves the carrier up, so exit code 1 can come here from the host's
            // request alone, whatever the baud and the disable bits are.
            fake().end_requested = true;
            EXPECT_EQ(pass_at(1001), 1) << "baud " << baud << " disable " << (int)disable;
            EXPECT_EQ(fake().tx, "");
        }
}

TEST(Kernel, InactivityWarnsOncePerIdlePeriodThenTimesOut)
{
    kernel_setup(2400);
    const std::string warning = wk_control.wk_inactivity_warning;
    // The limit in this setup is 3600 idle ticks, and the warning is due once fewer than 90 are
    // left: at 3510 exactly 90 remain, at 3511 only 89.
    EXPECT_EQ(pass_at(1000 + 3510), -1);
    EXPECT_EQ(wk_kit.warned, 0);
    EXPECT_EQ(pass_at(1000 + 3511), -1);
    EXPECT_EQ(wk_kit.warned, 1);
    EXPECT_EQ(fake().tx, warning);
    EXPECT_EQ(pass_at(1000 + 3550), -1);
    EXPECT_EQ(fake().tx, warning);  // once

    // The caller types: warned is cleared on the next pass, and the next
    // idle period warns again.
    fake().rx = {'a'};
    // Tick 4600 is 3600 after the last activity, the last one the call survives. Without this byte
    // the pass at 4601 would be 3601 ticks idle and end with 4.
    EXPECT_EQ(pass_at(4600), -1);  // just in time
    EXPECT_EQ(wk_kit.last_activity, 4600u);
    EXPECT_EQ(pass_at(4601), -1);
    EXPECT_EQ(wk_kit.warned, 0);
    fake().tx.clear();
    // Idle time now counts from 4600: the warning comes at 8111, the call is still alive at 8200
    // and ends at 8201.
    EXPECT_EQ(pass_at(4600 + 3511), -1);
    EXPECT_EQ(fake().tx, warning);
    EXPECT_EQ(pass_at(4600 + 3600), -1);
    fake().tx.clear();
    EXPECT_EQ(pass_at(4600 + 3601), 4);
    EXPECT_EQ(fake().tx, wk_control.wk_inactivity_timeout);
    // The vector compares the order too: the line is dropped before the link is released.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"dtr 0", "release 0"}));
}

TEST(Kernel, InactivityThresholdsForOtherTimeouts)
{
    // The limit is seconds * 18 ticks and the warning comes after limit - 90. For 2000 seconds
    // that is 36000 and 35910. For 32767 it is 589806, too large for 16 bits, so the product needs
    // a wider type. For 1 second 18 - 90 is -72, and the warning must still come at the first idle
    // tick instead of wrapping to a huge unsigned threshold.
    struct Case {
        int16_t seconds;
        uint32_t last_quiet, warn_at, last_alive, end_at;
    } cases[] = {
        {2000, 35910, 35911, 36000, 36001},       // beyond 32767 ticks
        {32767, 589716, 589717, 589806, 589807},  // the largest timeout
        {5, 0, 1, 90, 91},                        // warns right after input
        {1, 0, 1, 18, 19},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.seconds);
        kernel_setup(0);
        wk_control.wk_inactivity = k.seconds;
        wk_control.wk_disable = 0x04;  // keep the minutes out of it
        // A last_quiet of 0 means that the first idle tick already warns, so there is no quiet
        // pass to check beforehand.
        if (k.last_quiet > 0) {
            EXPECT_EQ(pass_at(1000 + k.last_quiet), -1);
            EXPECT_EQ(wk_kit.warned, 0);
        }
        EXPECT_EQ(pass_at(1000 + k.warn_at), -1);
        EXPECT_EQ(wk_kit.warned, 1);
        EXPECT_EQ(pass_at(1000 + k.last_alive), -1);
        EXPECT_EQ(pass_at(1000 + k.end_at), 4);
    }
}

TEST(Kernel, InactivityZeroNeverWarnsNorEndsNorTouchesWarned)
{
    // Both start values are needed: with one alone, a pass that forced the flag to that value
    // would look the same as a pass that leaves it alone.
    for (uint8_t start : {0, 1}) {
        kernel_setup(2400);
        wk_control.wk_inactivity = 0;
        wk_control.wk_disable = 0x04;
        wk_kit.warned = start;
        EXPECT_EQ(pass_at(1000 + 1000000), -1);
        EXPECT_EQ(pass_at(1000 + 1000001), -1);
        EXPECT_EQ(wk_kit.warned, start);
        EXPECT_EQ(fake().tx, "");
    }
}

TEST(Kernel, MinutesCountDownWithWarningsToTheEnd)
{
    kernel_setup(2400);
    // The run lasts 4 * 1093 = 4372 ticks without input, past the 3600-tick idle limit, so
    // inactivity has to be off.
    wk_control.wk_inactivity = 0;
    wk_control.user_timelimit = 4;
    // A minute counts once more than 1092 ticks have gone by, which is why the loop below steps by
    // 1093.
    EXPECT_EQ(pass_at(1000 + 1092), -1);
    EXPECT_EQ(wk_control.user_timelimit, 4);
    uint32_t t = 1000;
    for (int left = 3; left >= 1; left--) {
        t += 1093;
        EXPECT_EQ(pass_at(t), -1);
        EXPECT_EQ(wk_kit.last_minute, t);
        EXPECT_EQ(wk_control.user_timelimit, left);
        char expect[80];
        snprintf(expect, sizeof expect, "Warning, only %d minute(s) remaining today...\n\r\n\r",
                 left);
        EXPECT_EQ(fake().tx, expect);
        fake().tx.clear();
        EXPECT_EQ(pass_at(t + 500), -1);  // mid-minute: nothing
        EXPECT_EQ(fake().tx, "");
    }
    // The last minute takes the limit from 1 to 0. The warning with 0 still goes out, then the
    // no-time text, and then the pass ends with 3.
    EXPECT_EQ(pass_at(t + 1093), 3);
    EXPECT_EQ(fake().tx, std::string("Warning, only 0 minute(s) remaining today...\n\r\n\r") +
                             wk_control.wk_no_time);
    EXPECT_EQ(fake().calls, std::vector<std::string>{"release 0"});
}

TEST(Kernel, MinutesAboveThreeAreCountedSilently)
{
    kernel_setup(2400);
    wk_control.wk_inactivity = 0;
    // Warnings start at 3 minutes left, so the step from 5 to 4 sends nothing.
    wk_control.user_timelimit = 5;
    EXPECT_EQ(pass_at(1000 + 1093), -1);
    EXPECT_EQ(wk_control.user_timelimit, 4);
    EXPECT_EQ(fake().tx, "");
}

TEST(Kernel, NoTimeLimitWithValueFour)
{
    kernel_setup(2400);
    wk_control.wk_inactivity = 0;
    wk_control.wk_disable = 0x04;
    wk_control.user_timelimit = 1;
    uint32_t t = 1000;
    // Value 0x04 stops the warnings and the ending, but not the count: the limit runs 1, 0, -1,
    // -2, so the field has to be signed.
    for (int i = 0; i < 3; i++) {
        t += 1093;
        EXPECT_EQ(pass_at(t), -1);
    }
    EXPECT_EQ(wk_control.user_timelimit, -2);
    EXPECT_EQ(fake().tx, "");
}

TEST(Kernel, TimeAlreadyUsedUpEndsWithThree)
{
    kernel_setup(0);
    // One tick after the setup no minute is due, so code 3 comes from the limit standing at 0 and
    // not from a count-down.
    wk_control.user_timelimit = 0;
    EXPECT_EQ(pass_at(1001), 3);
}

TEST(Kernel, LongTimeWarningIsCutToItsBuffer)
{
    kernel_setup(2400);
    wk_control.wk_inactivity = 0;
    wk_control.user_timelimit = 3;
    // static keeps the text alive after the test has returned, because wk_time_warning is given a
    // pointer into it.
    static const std::string format = std::string(100, '=') + "%d";
    wk_control.wk_time_warning = format.c_str();
    EXPECT_EQ(pass_at(1000 + 1093), -1);
    // 79 characters and the terminator make 80 bytes. The cut falls inside the 100 signs, so the
    // number is never reached.
    EXPECT_EQ(fake().tx, std::string(79, '='));
}

TEST(Kernel, LocalKeyCountsAsActivityAndEntersTheRing)
{
    kernel_setup(2400);
    // The low byte of the key word is the character: 0x1E61 holds 0x61, 'a', and 0x3062 holds
    // 0x62, 'b'.
    fake().keys = {0x1E61, 0x3062};
    EXPECT_EQ(pass_at(3000), -1);
    EXPECT_EQ(wk_kit.last_activity, 3000u);
    EXPECT_EQ(ring_contents(), "a");  // one key a pass
    EXPECT_EQ(wk_kit.sysop_key, 1);
    fake().rx = {'c'};
    // sysop_key follows the last writer: 'b' comes from the keyboard, then the drained 'c' clears
    // the flag in the same pass. ring_contents() took nothing out above, so 'a' is still in front.
    EXPECT_EQ(pass_at(3001), -1);
    EXPECT_EQ(ring_contents(), "abc");  // the sysop's key, then the caller's
    EXPECT_EQ(wk_kit.sysop_key, 0);
}

TEST(Kernel, LinkDrainsCompletelyZeroBytesIncluded)
{
    kernel_setup(2400);
    wk_kit.sysop_key = 1;
    fake().rx = {'x', 0, 'y'};
    EXPECT_EQ(pass_at(2000), -1);
    EXPECT_TRUE(fake().rx.empty());
    // The length 3 is needed: built from the literal alone, the string would stop at the zero byte
    // and hold just "x".
    EXPECT_EQ(ring_contents(), std::string("x\0y", 3));
    EXPECT_EQ(wk_kit.sysop_key, 0);
    EXPECT_EQ(wk_kit.last_activity, 2000u);
}

TEST(Kernel, WhatTheRingCannotTakeWaitsInTheLink)
{
    kernel_setup(2400);
    std::string sent(100, 'p');
    // The ring holds 63 bytes, so 100 - 63 = 37 stay in the link. After ten reads ten more move
    // over, which leaves 27.
    fake().rx.assign(sent.begin(), sent.end());
    EXPECT_EQ(pass_at(2000), -1);
    EXPECT_EQ(ring_contents(), std::string(63, 'p'));
    EXPECT_EQ(fake().rx.size(), 37u) << "kept in the link, not dropped";
    EXPECT_TRUE(fake().rx_held) << "the link is told the ring is full";
    EXPECT_EQ(wk_kit.last_activity, 2000u);
    // The door reads ten: the next pass takes ten more.
    for (int i = 0; i < 10; i++)
        wk_ring_take();
    EXPECT_EQ(pass_at(2001), -1);
    EXPECT_EQ(ring_contents().size(), 63u);
    EXPECT_EQ(fake().rx.size(), 27u);
    // All read: the rest fits, and the link hears that there is room.
    while (wk_kit.b_head != wk_kit.b_tail)
        wk_ring_take();
    EXPECT_EQ(pass_at(2002), -1);
    EXPECT_EQ(ring_contents().size(), 27u);
    EXPECT_TRUE(fake().rx.empty());
    EXPECT_FALSE(fake().rx_held);
}

TEST(Kernel, KeyboardOffDropsTheCallersBytesButKeepsTheCallAlive)
{
    kernel_setup(2400);
    wk_control.wk_user_keyboard_on = 0;
    wk_kit.sysop_key = 1;
    // The bytes leave the link but do not enter the ring. sysop_key keeps its 1 because no byte of
    // the caller was stored.
    fake().rx = {'a', 'b'};
    EXPECT_EQ(pass_at(1000 + 3000), -1);
    EXPECT_TRUE(fake().rx.empty());
    EXPECT_EQ(ring_contents(), "");
    EXPECT_EQ(wk_kit.sysop_key, 1);
    EXPECT_EQ(wk_kit.last_activity, 4000u);
    // Tick 4601 is 3601 after 1000, which would end the call, but just 601 after the typing at
    // 4000.
    EXPECT_EQ(pass_at(1000 + 3601), -1);  // counted from the typing, not from 1000
}

TEST(Kernel, StatusRefreshIsDueAfterMoreThanHundredTicks)
{
    kernel_setup(0);
    // At 1100 exactly 100 ticks have passed and nothing is due yet. The refresh at 1101 moves the
    // stamp, so 1201 is again exactly 100 later.
    EXPECT_EQ(pass_at(1100), -1);
    EXPECT_EQ(wk_kit.last_statup, 1000u);
    EXPECT_EQ(pass_at(1101), -1);
    EXPECT_EQ(wk_kit.last_statup, 1101u);
    EXPECT_EQ(pass_at(1201), -1);
    EXPECT_EQ(wk_kit.last_statup, 1101u);
}

// Nobody sees the console: the due refresh waits, leaving the status line
// untouched, and runs in the first pass once someone sees it.
TEST(Kernel, StatusRefreshOnlyWhileSeen)
{
    kernel_setup(0);
    wk_kit.status_line = 1;
    fake().con_visible = false;
    wk_control.user_timelimit = 42;
    std::string before = screen_row(25);
    EXPECT_EQ(pass_at(1101), -1);
    EXPECT_EQ(pass_at(1500), -1);
    // The stamp stays at 1000 while the console is hidden. The refresh therefore remains due and
    // runs at once at 1501, not 100 ticks after the console comes back.
    EXPECT_EQ(wk_kit.last_statup, 1000u);
    EXPECT_EQ(screen_row(25), before);
    fake().con_visible = true;
    EXPECT_EQ(pass_at(1501), -1);
    EXPECT_EQ(wk_kit.last_statup, 1501u);
    EXPECT_NE(screen_row(25).find("42 mins"), std::string::npos) << screen_row(25);
}

TEST(Kernel, StatusSwitchedOnDrawsPageOne)
{
    kernel_setup(0);
    wk_control.wk_status_on = 0;
    EXPECT_EQ(pass_at(1001), -1);
    // last_status remembers the switch as the last pass saw it, and the change from 0 to 1 draws
    // the page. At 1002 just two ticks have passed since the last refresh, so the timer cannot
    // have drawn it.
    EXPECT_EQ(wk_kit.last_status, 0);
    EXPECT_EQ(wk_kit.status_line, 0);
    wk_control.wk_status_on = 1;
    EXPECT_EQ(pass_at(1002), -1);
    EXPECT_EQ(wk_kit.last_status, 1);
    EXPECT_EQ(wk_kit.status_line, 1);
    EXPECT_NE(screen_row(24).find("[Node: 1]"), std::string::npos);
}

TEST(Kernel, RefreshRedrawsPageOneFields)
{
    kernel_setup(0);
    // The page is drawn before the fields change, so the new texts can come only from the refresh
    // due at 1101.
    wk_set_statusline(1);
    wk_control.user_timelimit = 42;
    wk_control.user_wantchat = 1;
    EXPECT_EQ(pass_at(1101), -1);
    // substr() counts from 0: the minutes start in column 24 of the bottom row, the chat mark in
    // column 57.
    EXPECT_EQ(screen_row(25).substr(23, 7), "42 mins");
    EXPECT_EQ(screen_row(25).substr(56, 11), "[WantsChat]");
}

TEST(Kernel, NoexitLetsThePassGoOn)
{
    kernel_setup(2400);
    wk_control.wk_noexit = 1;
    fake().carrier = false;
    fake().rx = {'a'};
    EXPECT_EQ(pass_at(1001), -1);
    // The carrier-loss path still releases the link, but with wk_noexit set it comes back to the
    // pass, which drains the byte and clears the guard at its end.
    EXPECT_EQ(fake().calls, std::vector<std::string>{"release 0"});
    EXPECT_EQ(ring_contents(), "a");  // the rest of the pass ran
    EXPECT_EQ(wk_kit.kernal_active, 0);
}

// The sysop's socket is told the call's facts as values: the minutes and
// the page at once, a name changed by the door within the next tick, and
// a pass in the same tick that changed nothing tells nothing.
TEST(Kernel, SysopSocketIsToldTheCallsFactsAsTheyChange)
{
    kernel_setup(2400);
    strcpy(wk_control.user_name, "Ann Caller");
    wk_control.user_timelimit = 30;
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().told_caller, "Ann Caller");
    EXPECT_EQ(fake().told_minutes, 30);
    EXPECT_EQ(fake().told_paging, 0);
    int told = fake().facts_told;
    // The tick stays at 1001 for the next passes, so a message there is caused by a changed value
    // and not by time going on.
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().facts_told, told) << "nothing changed, yet it was told again";

    wk_control.user_wantchat = 1;
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().told_paging, 1);
    wk_control.user_timelimit = 29;
    EXPECT_EQ(pass_at(1001), -1);
    EXPECT_EQ(fake().told_minutes, 29);

    strcpy(wk_control.user_name, "Bob Other");
    EXPECT_EQ(pass_at(1002), -1);
    EXPECT_EQ(fake().told_caller, "Bob Other");
}

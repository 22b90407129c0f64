// The sysop's hot keys as one kernel pass sees them: a table of cases.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each table row feeds one local key to a single kernel pass and states everything that pass may
// change: the exit code, the link calls, the ring, the refresh stamp and any extra state its check
// looks at. run_case builds a fresh kernel with fixed defaults, lets the row's setup alter them,
// runs the pass through run_door and then compares. The first test covers the keys one by one, the
// second gives two functions the same key to pin down which is tried first. The last test does
// without the table, since it needs input to arrive while chat is already running.
struct HotCase {
    const char *name;
    // Scan code in the upper byte, character in the lower: 0x2368 types "h", while 0x2300 hangs
    // up.
    uint16_t key;
    // Runs after run_case has set its defaults and queued the key, so it can override them or push
    // a second key behind the first.
    std::function<void()> setup;  // may be empty
    int exit_code;                // -1: the pass returned
    const char *calls;            // link calls, joined by ','
    // A std::string because zero bytes count here: F7 leaves one 0 byte, which a plain C string
    // would show as empty.
    std::string ring;             // what reached the door
    bool refresh;                 // went straight to the status refresh
    std::function<void()> check;  // may be empty
};

std::string joined_calls()
{
    std::string s;
    for (const std::string &c : fake().calls)
        s += (s.empty() ? "" : ",") + c;
    return s;
}

// Kept outside run_case so that the captureless exit hook can write it; the lock-out row reads it
// to see the security level at the moment of exit.
uint16_t security_at_exit;

void run_case(const HotCase &k)
{
    SCOPED_TRACE(k.name);
    kernel_setup(2400);
    wk_control.user_time_used = 5;
    wk_control.wk_before_exit = [] { security_at_exit = wk_control.user_security; };
    wk_set_statusline(1);
    fake().keys = {k.key};
    if (k.setup)
        k.setup();
    fake().ticks = 1050;  // no refresh due by the clock
    EXPECT_EQ(run_door([] { wk_kernal(); }), k.exit_code);
    EXPECT_EQ(joined_calls(), k.calls);
    EXPECT_EQ(ring_contents(), k.ring);
    EXPECT_EQ(wk_kit.last_statup, k.refresh ? 1050u : 1000u);
    EXPECT_EQ(wk_kit.last_activity, 1050u);
    if (k.check)
        k.check();
}

std::function<void()> ring_from_sysop = [] { EXPECT_EQ(wk_kit.sysop_key, 1); };

}  // namespace

TEST(HotKeys, EveryRow)
{
    const HotCase cases[] = {
        {"hang-up", 0x2300, {}, 2, "dtr 0,release 0", "", false, {}},
        {"drop to BBS", 0x2000, {}, 5, "release 0", "", false, {}},
        {"shell",
         0x2400,
         {},
         -1,
         "purge 0",
         "",
         false,
         [] { EXPECT_EQ(fake().spawned.size(), 1u); }},
        {"chat, ended by Escape", 0x2E00, [] { fake().keys.push_back(0x011B); }, -1, "", "", false,
         [] {
             EXPECT_EQ(wk_kit.chatted, 1);
             EXPECT_EQ(wk_kit.in_chat, 0);
             EXPECT_EQ(wk_kit.kernal_active, 0);
             EXPECT_NE(fake().tx.find("Sysop breaking in"), std::string::npos);
         }},
        {"chat, ended by the chat key", 0x2E00, [] { fake().keys.push_back(0x2E00); }, -1, "", "",
         false,
         [] {
             EXPECT_EQ(wk_kit.in_chat, 0);
             EXPECT_EQ(wk_kit.chatted, 1);
         }},
        {"chat key while chatting ends it", 0x2E00, [] { wk_kit.in_chat = 1; }, -1, "", "", false,
         [] {
             EXPECT_EQ(wk_kit.in_chat, 0);
             EXPECT_EQ(wk_kit.chatted, 0);
         }},
        {"sysop next",
         0x3100,
         {},
         -1,
         "",
         "",
         true,
         [] {
             EXPECT_EQ(wk_control.sysop_next, 1);
             EXPECT_EQ(screen_row(25).substr(34, 5), "[SN] ");
         }},
        {"Escape in chat", 0x011B, [] { wk_kit.in_chat = 1; }, -1, "", "", false,
         [] { EXPECT_EQ(wk_kit.in_chat, 0); }},
        {"Escape, any scan code, in chat", 0x001B, [] { wk_kit.in_chat = 1; }, -1, "", "", false,
         [] { EXPECT_EQ(wk_kit.in_chat, 0); }},
        {"Escape outside chat is typing", 0x011B, {}, -1, "", "\x1B", false, ring_from_sysop},
        {"lock-out",
         0x2600,
         {},
         2,
         "dtr 0,release 0",
         "",
         false,
         [] { EXPECT_EQ(security_at_exit, 0); }},
        {"F2", 0x3C00, {}, -1, "", "", false, [] { EXPECT_EQ(wk_kit.status_line, 2); }},
        {"F6", 0x4000, {}, -1, "", "", false, [] { EXPECT_EQ(wk_kit.status_line, 6); }},
        {"F9", 0x4300, {}, -1, "", "", false, [] { EXPECT_EQ(wk_kit.status_line, 9); }},
        {"F10", 0x4400, {}, -1, "", "", false, [] { EXPECT_EQ(wk_kit.status_line, 10); }},
        {"F1 on page 1 redraws nothing", 0x3B00,
         [] {
             pf_con_window(1, 1, 80, 25);
             pf_con_clear();
         },
         -1, "", "", false, [] { EXPECT_EQ(screen_row(24), std::string(80, ' ')); }},
        {"F3 with the status line off", 0x3D00,
         [] {
             wk_control.wk_status_on = 0;
             wk_kit.last_status = 0;
         },
         -1, "", "", false, [] { EXPECT_EQ(wk_kit.status_line, 1); }},
        {"keyboard off",
         0x2500,
         {},
         -1,
         "",
         "",
         true,
         [] {
             EXPECT_EQ(wk_control.wk_user_keyboard_on, 0);
             EXPECT_EQ(screen_row(24).substr(57, 10), "[Keyboard]");
         }},
        {"more time at 1439", 0x4800, [] { wk_control.user_timelimit = 1439; }, -1, "", "", true,
         [] {
             EXPECT_EQ(wk_control.user_timelimit, 1440);
             EXPECT_EQ(wk_control.user_time_used, 4);
             EXPECT_EQ(screen_row(25).substr(23, 9), "1440 mins");
         }},
        {"more time at 1440 is typing", 0x4800, [] { wk_control.user_timelimit = 1440; }, -1, "",
         std::string("\0\x48", 2), false, [] { EXPECT_EQ(wk_control.user_timelimit, 1440); }},
        {"more time wraps minutes used", 0x4800, [] { wk_control.user_time_used = 0; }, -1, "", "",
         true, [] { EXPECT_EQ(wk_control.user_time_used, 65535); }},
        {"less time at 1 leaves none, and the pass ends the call", 0x5000,
         [] { wk_control.user_timelimit = 1; }, 3, "release 0", "", true,
         [] {
             EXPECT_EQ(wk_control.user_timelimit, 0);
             EXPECT_EQ(wk_control.user_time_used, 6);
         }},
        {"less time at 2", 0x5000, [] { wk_control.user_timelimit = 2; }, -1, "", "", true,
         [] { EXPECT_EQ(wk_control.user_timelimit, 1); }},
        {"less time at 0 is typing", 0x5000,
         [] {
             wk_control.user_timelimit = 0;
             wk_control.wk_disable = 4;
         },
         -1, "", std::string("\0\x50", 2), false, [] { EXPECT_EQ(wk_control.user_timelimit, 0); }},
        {"door hot key", 0x1E00,
         [] {
             wk_control.wk_num_keys = 2;
             wk_control.wk_hot_key[1] = 0x1E00;
             wk_kit.sysop_key = 0;
         },
         -1, "", "", false,
         [] {
             EXPECT_EQ(wk_control.wk_last_hot, 0x1E00);
             EXPECT_EQ(wk_kit.sysop_key, 0);
         }},
        {"door hot key 2300h never fires", 0x2300,
         [] {
             wk_control.wk_num_keys = 1;
             wk_control.wk_hot_key[0] = 0x2300;
         },
         2, "dtr 0,release 0", "", false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0); }},
        {"door hot key 4800h below 1440", 0x4800,
         [] {
             wk_control.wk_num_keys = 1;
             wk_control.wk_hot_key[0] = 0x4800;
         },
         -1, "", "", true, [] { EXPECT_EQ(wk_control.wk_last_hot, 0); }},
        {"door hot key 4800h at 1440", 0x4800,
         [] {
             wk_control.wk_num_keys = 1;
             wk_control.wk_hot_key[0] = 0x4800;
             wk_control.user_timelimit = 1440;
         },
         -1, "", "", false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0x4800); }},
        {"door hot key past the count", 0x1E00,
         [] {
             wk_control.wk_num_keys = 1;
             wk_control.wk_hot_key[1] = 0x1E00;
         },
         -1, "", std::string("\0\x1E", 2), false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0); }},
        {"a count of 17 searches all 16", 0x1E00,
         [] {
             wk_control.wk_num_keys = 17;
             wk_control.wk_hot_key[15] = 0x1E00;
         },
         -1, "", "", false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0x1E00); }},
        {"a count of 17 reads no 17th entry", 0x1F00, [] { wk_control.wk_num_keys = 17; }, -1, "",
         std::string("\0\x1F", 2), false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0); }},
        {"a count of -1 searches none", 0x1E00,
         [] {
             wk_control.wk_num_keys = -1;
             wk_control.wk_hot_key[0] = 0x1E00;
         },
         -1, "", std::string("\0\x1E", 2), false, [] { EXPECT_EQ(wk_control.wk_last_hot, 0); }},
        {"Left arrow", 0x4B00, {}, -1, "", std::string("\0\x4B", 2), false, ring_from_sysop},
        {"Shift-Tab", 0x0F00, {}, -1, "", std::string("\0\x0F", 2), false, ring_from_sysop},
        {"Delete", 0x5300, {}, -1, "", std::string("\0\x53", 2), false, ring_from_sysop},
        // Every key without a character comes as 0 and its scan code.
        {"F7", 0x4100, {}, -1, "", std::string("\0\x41", 2), false, ring_from_sysop},
        {"F12", 0x8600, {}, -1, "", std::string("\0\x86", 2), false, ring_from_sysop},
        {"PgUp", 0x4900, {}, -1, "", std::string("\0\x49", 2), false, ring_from_sysop},
        {"unassigned Alt-A", 0x1E00, {}, -1, "", std::string("\0\x1E", 2), false, ring_from_sysop},
        {"letter h is not Alt-H", 0x2368, {}, -1, "", "h", false, ring_from_sysop},
        {"Ctrl-Left is not Left",
         0x7300,
         {},
         -1,
         "",
         std::string("\0\x73", 2),
         false,
         ring_from_sysop},
    };
    for (const HotCase &k : cases)
        run_case(k);
}

TEST(HotKeys, EarlierRowWinsWhenKeysCollide)
{
    const HotCase cases[] = {
        {"hang-up over drop",
         0x2000,
         [] { wk_control.key_hangup = 0x2000; },
         2,
         "dtr 0,release 0",
         "",
         false,
         {}},
        {"sysop next over Escape in chat", 0x011B,
         [] {
             wk_control.key_sysopnext = 0x011B;
             wk_kit.in_chat = 1;
         },
         -1, "", "", true,
         [] {
             EXPECT_EQ(wk_kit.in_chat, 1);
             EXPECT_EQ(wk_control.sysop_next, 1);
         }},
        {"status key over more time", 0x4800, [] { wk_control.key_status[1] = 0x4800; }, -1, "", "",
         false,
         [] {
             EXPECT_EQ(wk_kit.status_line, 2);
             EXPECT_EQ(wk_control.user_timelimit, 60);
         }},
    };
    for (const HotCase &k : cases)
        run_case(k);
}

TEST(HotKeys, CallersEscapeNeverEndsChat)
{
    kernel_setup(2400);
    fake().keys = {0x2E00};
    int in_chat_after_escape = -1;
    fake().on_idle = [&] {
        if (fake().idle_waits == 1)
            fake().rx.push_back(0x1B);
        if (fake().idle_waits == 5) {
            in_chat_after_escape = wk_kit.in_chat;
            fake().keys.push_back(0x2E00);
        }
    };
    fake().ticks = 1050;
    EXPECT_EQ(run_door([] { wk_kernal(); }), -1);
    EXPECT_EQ(in_chat_after_escape, 1);
    EXPECT_EQ(wk_kit.in_chat, 0);
    EXPECT_EQ(wk_kit.kernal_active, 0);
}

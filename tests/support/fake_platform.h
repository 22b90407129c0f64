/*
 * fake_platform.h - a scripted stand-in for the Linux platform layer.
 *
 * Kit tests link the real kit, the real console grid and the real file
 * services against this fake of the link, keyboard, clock, idle wait and
 * process services.  A test scripts ticks, bytes from the caller and sysop
 * keys, then reads what the caller received (tx), the link calls made, the
 * lines meant for the sysop's log and the local screen as cells.
 *
 * pf_exit does not end the test process: run_door() catches it and gives the
 * exit code back.
 */
#ifndef FAKE_PLATFORM_H
#define FAKE_PLATFORM_H

#include "wk_platform.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakePlatform {
    // Caller's link.
    uint16_t init_answer = 0x1954;  // what pf_link_init answers
    bool carrier = true;
    std::deque<uint8_t> rx;          // bytes from the caller, not yet taken
    bool rx_held = false;            // the kit said its ring is full
    std::string tx;                  // bytes sent to the caller
    std::vector<std::string> calls;  // link calls other than tx/status/rx
    int status_calls = 0;
    int default_fd = -2;                   // what pf_link_default_fd was told; -2 never
    std::string default_fd_where;          // ... and which line named it
    std::string default_fd_refusal;        // why it refuses the handle; empty: taken
    int charset = -1, charset_ansi = -1;   // what pf_link_terminal was told; -1 never
    std::string tx_at_dtr;                 // what the caller had when DTR was dropped
    std::string tx_at_release;             // ... and when the link was released
    size_t carrier_lost_at = SIZE_MAX;     // carrier drops once the caller has this many bytes
    int screen_cols = 0, screen_rows = 0;  // the caller's screen as the link knows it, 0 unknown
    uint32_t size_changes = 0;             // the link's count of size news
    std::deque<int> size_wait_ms;          // what pf_link_size_wait answers, in turn; then 0
    int size_waits = 0;                    // pf_link_size_wait calls

    // Sysop's keyboard, and whether anyone sees the console.
    std::deque<uint16_t> keys;
    size_t keys_from_tx = 0;  // no key waits before the caller has this many bytes
    bool con_visible = true;
    bool no_local_display = false;  // pf_con_no_local_display was called

    // Clock.
    uint32_t ticks = 1000;
    uint32_t idle_tick_step = 1;  // ticks that pass in one idle wait
    int hours = 12, minutes = 34;
    uint32_t calendar = 0x12345678;

    // Idle wait.  pf_idle_wait moves the clock on by idle_tick_step;
    // pf_idle_wait_until by as much, or to its tick when that comes first.
    int idle_waits = 0;                // waits of either kind
    int idle_limit = 200000;           // a door that never gets input fails here
    std::function<void()> on_idle;     // scripted events, run at each idle wait
    std::vector<uint32_t> wait_until;  // the tick each pf_idle_wait_until named

    // Doors on other nodes: what the list answers, the lines that came
    // (taken in order), each line sent and what a send answers.
    std::vector<pf_node> nodes;
    int lists = 0;
    std::deque<pf_line> lines;
    struct Sent {
        int to, same_door;
        pf_line line;
    };
    std::vector<Sent> sent;
    int send_answer = 1;
    int sleeps = 0;  // pf_idle_sleep_until calls
    // What the sysop's socket was last told of the call, and how often.
    int facts_told = 0;
    std::string told_caller;
    int told_minutes = -1, told_paging = -1, told_chatting = -1;

    // Process.
    std::map<std::string, std::string> env;
    std::function<int(const char *)> spawn;  // absent: interpreter starts and returns
    std::vector<std::string> spawned;
    std::string fatal;     // lines meant for the sysop's log
    std::string warnings;  // lines on standard error
    int log_node = -1;     // what pf_log_node was told last
    int exit_code = -1;
    bool end_requested = false;  // the host sent SIGTERM, SIGHUP or SIGINT
};

// The fake's state; reset by fake_reset().
FakePlatform &fake();

// A freshly loaded kit, console and fake.
void fake_reset();

// A kit started by wk_init on a remote line (port 1, 2400 bps) without a
// drop file; the caller has an hour; nothing sent or called yet.
void fake_start_remote_kit();

// Run body; the exit code when the kit ended the process, -1 when body returned.
int run_door(const std::function<void()> &body);

// Row r of the local screen as text (1-based), and one cell's attribute.
std::string screen_row(int row);
uint8_t screen_attr(int col, int row);

// The local console's window, attribute and cursor now.
pf_con_state console();

// The console's window and attribute as text ("1,1-80,25 attr 07"), to
// compare whole.
std::string console_window();

#endif

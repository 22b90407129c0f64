/*
 * fake_platform.cpp - the scripted link, keyboard, clock and process
 * services behind fake_platform.h.
 */
#include "fake_platform.h"

#include "pf_console.h"
#include "pf_os.h"
#include "wk_kit.h"
#include "wk_platform.h"
#include "wk_testing.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Answers the kit's platform calls from one scripted state object, so a door runs without a real
// link, keyboard or clock. A test fills queues and settings through fake(); the kit's calls then
// take from the front of those queues or append to records the test reads afterwards. Idle waits
// move the clock on and run the test's scripted events. pf_exit, or a door that waits too long,
// jumps back to the innermost run_door. The state outlives a single test, so fake_reset has to
// come before each new script.
static FakePlatform state;
// Target of the innermost run_door still running, null outside one.
static std::jmp_buf *exit_jump;

FakePlatform &fake()
{
    return state;
}

void fake_reset()
{
    // Assigned in place, so references from fake() stay valid. This also drops on_idle and spawn
    // callbacks, which may refer to locals of a finished test.
    state = FakePlatform();
    pf_grid_reset();
    pf_files_close_all();
    pf_locks_release_all();
    wk_kit_reset();
}

void fake_start_remote_kit()
{
    fake_reset();
    wk_control.wk_disable = 1;
    wk_control.port = 1;
    wk_control.baud = 2400;
    wk_init();
    wk_control.user_timelimit = 60;
    // Only tx and calls are emptied: other records, such as status_calls, keep whatever wk_init
    // caused.
    state.tx.clear();
    state.calls.clear();
}

int run_door(const std::function<void()> &body)
{
    std::jmp_buf here;
    // Saved so that run_door can nest; both ways out put it back. It is not changed after setjmp,
    // so its value still holds after the jump.
    std::jmp_buf *outer = exit_jump;
    exit_jump = &here;
    if (setjmp(here) == 0) {
        body();
        exit_jump = outer;
        return -1;
    }
    exit_jump = outer;
    // Either 0 to 255 from pf_exit or -99 from the idle limit, so it cannot be mistaken for the -1
    // of a normal return.
    return state.exit_code;
}

std::string screen_row(int row)
{
    // The row keeps its trailing blanks and raw cell bytes: the result is PF_COLS characters long.
    std::string s;
    for (int col = 1; col <= PF_COLS; col++)
        s += (char)pf_grid_cell(col, row).ch;
    return s;
}

uint8_t screen_attr(int col, int row)
{
    return pf_grid_cell(col, row).attr;
}

pf_con_state console()
{
    pf_con_state s;
    pf_con_query(&s);
    return s;
}

std::string console_window()
{
    pf_con_state s = console();
    char text[32];
    snprintf(text, sizeof text, "%d,%d-%d,%d attr %02X", s.left, s.top, s.right, s.bottom, s.attr);
    return text;
}

static std::string hex(unsigned v)
{
    char b[16];
    snprintf(b, sizeof b, "%02X", v);
    return b;
}

extern "C" {

// Only noted: the fake's link is whatever the test scripts; the handle is
// taken as the caller's unless the test says it is not.
int pf_link_default_fd(int handle, const char *where, char *why, int why_size)
{
    state.default_fd = handle;
    state.default_fd_where = where ? where : "";
    // Written on acceptance too, as an empty string; a longer reason is cut to fit why_size.
    if (why && why_size > 0)
        snprintf(why, (size_t)why_size, "%s", state.default_fd_refusal.c_str());
    return state.default_fd_refusal.empty();
}

void pf_link_terminal(int charset, int ansi)
{
    state.charset = charset;
    state.charset_ansi = ansi;
}

uint16_t pf_link_init(int port)
{
    state.calls.push_back("init " + std::to_string(port));
    return state.init_answer;
}

void pf_link_set_rate(int port, uint8_t code)
{
    state.calls.push_back("rate " + std::to_string(port) + " " + hex(code));
}

void pf_link_tx(int, uint8_t byte)
{
    state.tx += (char)byte;
    // The byte that reaches the limit is still recorded: with carrier_lost_at 3, the third byte is
    // stored and then carrier drops. Later bytes are recorded as well.
    if (state.tx.size() >= state.carrier_lost_at)
        state.carrier = false;
}

void pf_link_tx_block(int, const uint8_t *bytes, int len)
{
    if (len > 0)
        state.tx.append((const char *)bytes, (size_t)len);
    // Checked after the whole block, so tx can pass the limit: 8 bytes held, a limit of 10 and a
    // block of 5 leave 13.
    if (state.tx.size() >= state.carrier_lost_at)
        state.carrier = false;
}

void pf_link_hold(int)
{
}

uint16_t pf_link_status(int)
{
    state.status_calls++;
    // The two bits are independent, so bytes left in rx still show as ready after carrier is lost.
    return (state.carrier ? PF_STATUS_CARRIER : 0) | (state.rx.empty() ? 0 : PF_STATUS_RXREADY);
}

uint8_t pf_link_rx(int)
{
    // Zero is also a valid byte; only PF_STATUS_RXREADY tells the two apart.
    if (state.rx.empty())
        return 0;
    uint8_t b = state.rx.front();
    state.rx.pop_front();
    return b;
}

void pf_link_rx_hold(int, int full)
{
    state.rx_held = full != 0;
}

void pf_link_purge(int port)
{
    state.calls.push_back("purge " + std::to_string(port));
    state.rx.clear();
}

void pf_link_lower_dtr(int port)
{
    state.calls.push_back("dtr " + std::to_string(port));
    // A copy, because tx may still grow; comparing the two shows what was sent after the drop.
    state.tx_at_dtr = state.tx;
}

void pf_link_release(int port)
{
    state.calls.push_back("release " + std::to_string(port));
    state.tx_at_release = state.tx;
}

int pf_link_screen_size(int, int *cols, int *rows)
{
    // The size is unknown only when both are 0; cols and rows are then left untouched.
    if (state.screen_cols == 0 && state.screen_rows == 0)
        return 0;
    *cols = state.screen_cols;
    *rows = state.screen_rows;
    return 1;
}

uint32_t pf_link_size_changes(int)
{
    return state.size_changes;
}

int pf_link_size_wait(int)
{
    state.size_waits++;
    if (state.size_wait_ms.empty())
        return 0;
    int ms = state.size_wait_ms.front();
    state.size_wait_ms.pop_front();
    return ms;
}

void pf_con_no_local_display(void)
{
    state.no_local_display = true;
}

int pf_con_visible(void)
{
    return state.con_visible;
}

int pf_key_waiting(void)
{
    // The keys_from_tx threshold holds back this answer only; pf_key_read takes the front key
    // regardless.
    return !state.keys.empty() && state.tx.size() >= state.keys_from_tx;
}

uint16_t pf_key_read(void)
{
    if (state.keys.empty())
        return 0;
    uint16_t k = state.keys.front();
    state.keys.pop_front();
    return k;
}

uint32_t pf_ticks(void)
{
    return state.ticks;
}

/* The fake has no sources to serve: its link and keys are scripted. */
void pf_serve_while_busy(uint32_t)
{
}

void pf_time_of_day(int *hours, int *minutes)
{
    *hours = state.hours;
    *minutes = state.minutes;
}

uint32_t pf_calendar_time(void)
{
    return state.calendar;
}

// One idle wait that lets step ticks pass, then the scripted events.
static void fake_idle(uint32_t step)
{
    state.idle_waits++;
    // Exactly idle_limit waits pass and the next one fails the test. The jump needs a run_door in
    // progress.
    if (state.idle_waits > state.idle_limit) {
        ADD_FAILURE() << "the door waited for input that never came";
        state.exit_code = -99;
        std::longjmp(*exit_jump, 1);
    }
    // The clock moves first, so on_idle sees the new tick.
    state.ticks += step;
    if (state.on_idle)
        state.on_idle();
}

void pf_idle_wait(void)
{
    fake_idle(state.idle_tick_step);
}

// Woken by the step's end (standing for input or any other event) or by the
// tick asked for, whichever comes first; a tick already reached returns at once.
void pf_idle_wait_until(uint32_t tick)
{
    state.wait_until.push_back(tick);
    // The signed difference survives clock wrap: from FFFFFFF0h to 10h is 32 ahead. A tick already
    // passed gives a step of 0, yet still counts as a wait and runs on_idle.
    int32_t ahead = (int32_t)(tick - state.ticks);
    uint32_t step = ahead <= 0 ? 0 : (uint32_t)ahead;
    fake_idle(step < state.idle_tick_step ? step : state.idle_tick_step);
}

int pf_end_requested(void)
{
    return state.end_requested;
}

const char *pf_getenv(const char *name)
{
    auto it = state.env.find(name);
    // The pointer refers to the map's own string, valid until that entry changes or the fake is
    // reset.
    return it == state.env.end() ? nullptr : it->second.c_str();
}

void pf_sysop_open(int)
{
}

void pf_sysop_facts(const char *caller, const char *, int minutes_left, int paging, int chatting)
{
    state.facts_told++;
    state.told_caller = caller ? caller : "";
    state.told_minutes = minutes_left;
    state.told_paging = paging;
    state.told_chatting = chatting;
}

int pf_nodes_list(pf_node *out, int max)
{
    state.lists++;
    int n = 0;
    // Nodes beyond max are dropped, and the result counts those copied, not those scripted.
    for (const pf_node &node : state.nodes)
        if (n < max)
            out[n++] = node;
    return n;
}

int pf_nodes_send(int to, int same_door, const pf_line *line)
{
    state.sent.push_back({to, same_door, *line});
    return state.send_answer;
}

int pf_line_take(pf_line *line)
{
    if (state.lines.empty())
        return 0;
    *line = state.lines.front();
    state.lines.pop_front();
    return 1;
}

// A sleep that input does not end: the clock goes to the tick asked for,
// by one step at most, and the scripted events run.
void pf_idle_sleep_until(uint32_t tick)
{
    // Counted here and again in idle_waits, but the tick is not added to wait_until.
    state.sleeps++;
    int32_t ahead = (int32_t)(tick - state.ticks);
    uint32_t step = ahead <= 0 ? 0 : (uint32_t)ahead;
    fake_idle(step < state.idle_tick_step ? step : state.idle_tick_step);
}

int pf_spawn(const char *command)
{
    state.spawned.push_back(command ? command : "");
    return state.spawn ? state.spawn(command) : 1;
}

int pf_getcwd(char *buf, int size)
{
    return getcwd(buf, size) != nullptr;
}

int pf_chdir(const char *path)
{
    // Moves the real test process, so later relative paths resolve from there.
    return chdir(path) == 0;
}

void pf_fatal_line(const char *text)
{
    state.fatal += text;
    state.fatal += "\n";
}

void pf_warn_line(const char *text)
{
    state.warnings += text;
    state.warnings += "\n";
}

void pf_log_node(int node)
{
    state.log_node = node;
}

void pf_exit(int code)
{
    // Keeps the low eight bits, as a Unix exit status does: -1 becomes 255 and 256 becomes 0.
    state.exit_code = code & 0xFF;
    if (!exit_jump) {
        ADD_FAILURE() << "the kit ended the process outside run_door";
        std::abort();
    }
    std::longjmp(*exit_jump, 1);
}

}  // extern "C"

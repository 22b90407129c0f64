/*
 * keys_terminfo.cpp - teaching the key decoder the running terminal's keys.
 *
 * terminfo names the sequences a terminal sends for its function, cursor and
 * editing keys (kf1, kcuu1, khome ...); each is bound to its PC key code.
 * The entry read is ncurses' current one (after setupterm or newterm).
 */
#include "pf_console.h"

#include <curses.h>
#include <stdio.h>
#include <term.h>

struct terminfo_key {
    const char *cap;
    uint16_t code;
};
static const terminfo_key terminfo_keys[] = {
    {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"khome", 0x4700},
    {"kend", 0x4F00},  {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kpp", 0x4900},   {"knp", 0x5100},
    {"kcbt", 0x0F00},  {"kent", 0x1C0D},  {"ka1", 0x4700},   {"ka3", 0x4900},   {"kb2", 0x4C00},
    {"kc1", 0x4F00},   {"kc3", 0x5100},   {"kbs", 0x0E08},
};

/* PC code of terminfo function key n (kf1..kf60): plain, shift, ctrl, alt. */
static uint16_t function_key_code(int n)
{
    static const uint8_t f11_f12[4][2] = {{0x85, 0x86}, {0x87, 0x88}, {0x89, 0x8A}, {0x8B, 0x8C}};
    static const uint8_t f1_base[4] = {0x3B, 0x54, 0x5E, 0x68};
    int group = (n - 1) / 12, key = (n - 1) % 12;
    /* kf37..kf48 are Ctrl-Shift in xterm, which the PC does not have. */
    if (group == 3)
        return 0;
    int pc_group = group == 4 ? 3 : group;
    if (key >= 10)
        return (uint16_t)(f11_f12[pc_group][key - 10] << 8);
    return (uint16_t)((f1_base[pc_group] + key) << 8);
}

/* The string capability, or 0 when the entry lacks it. */
static const char *capability(const char *name)
{
    char cap[16];
    snprintf(cap, sizeof cap, "%s", name);
    char *value = tigetstr(cap);
    if (value == 0 || value == (char *)-1)
        return 0;
    return value;
}

/* Bind the running terminal's own key sequences; how many were bound. */
int pf_keys_bind_terminfo(pf_keys *k)
{
    if (!cur_term)
        return 0;
    int bound = 0;
    for (const terminfo_key &t : terminfo_keys)
        bound += pf_keys_bind(k, capability(t.cap), t.code);
    for (int n = 1; n <= 60; n++) {
        uint16_t code = function_key_code(n);
        char cap[8];
        snprintf(cap, sizeof cap, "kf%d", n);
        if (code)
            bound += pf_keys_bind(k, capability(cap), code);
    }
    return bound;
}

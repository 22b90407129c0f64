/*
 * wk_hotkeys.cpp - the sysop's hot keys, dispatched from a kernel pass.
 *
 * The kernel reads at most one local key per pass and hands it here.  The
 * key is tried against the kit's keys in a fixed order, then the door's own
 * hot keys; the first that takes it acts.  Any other key is the sysop typing
 * for the caller and goes into the input ring: a key with a character as
 * that byte, a cursor, function or Alt key as 0 and its scan code, which
 * wk_read_key gives as one code.  Codes compare on all 16 bits (scan code
 * high, character low).
 */
#include "wk_kit.h"

extern "C" {

/* Status page shown by each key_status entry. */
static const uint8_t hotkey_pages[8] = {1, 2, 3, 4, 5, 6, 9, 10};

/* Chat on, or off when it runs; chat polls with the guard released. */
static void hotkey_chat(void)
{
    if (wk_kit.in_chat) {
        wk_kit.in_chat = 0;
        return;
    }
    wk_kit.kernal_active = 0;
    wk_kit.in_chat = 1;
    wk_chat_mode();
    wk_kit.kernal_active = 1;
}

/* Show a status page unless it is on show or the status line is off. */
static void hotkey_status(uint8_t page)
{
    if (!wk_control.wk_status_on || wk_kit.status_line == page)
        return;
    wk_set_statusline(page);
}

/* Index of the door hot key matching key, or -1. */
static int hotkey_door(uint16_t key)
{
    /* A count above 16 is taken as 16 and a negative one as 0. */
    int n = wk_control.wk_num_keys;
    if (n > 16)
        n = 16;
    for (int i = 0; i < n; i++)
        if ((uint16_t)wk_control.wk_hot_key[i] == key)
            return i;
    return -1;
}

/* Act on one sysop key; 1 when the kernel goes straight to the refresh. */
int wk_hotkey_dispatch(uint16_t key)
{
    WK_SYS_S &c = wk_control;
    if (key == c.key_hangup) {
        wk_exit(2, 1);
        return 0;
    }
    if (key == c.key_drop2bbs) {
        wk_exit(5, 0);
        return 0;
    }
    if (key == c.key_dosshell) {
        wk_shell_key();
        return 0;
    }
    if (key == c.key_chat) {
        hotkey_chat();
        return 0;
    }
    if (key == c.key_sysopnext) {
        c.sysop_next = !c.sysop_next;
        return 1;
    }
    if ((key & 0xFF) == 0x1B && wk_kit.in_chat) {
        wk_kit.in_chat = 0;
        return 0;
    }
    if (key == c.key_lockout) {
        c.user_security = 0;
        wk_exit(2, 1);
        return 0;
    }
    for (int i = 0; i < 8; i++) {
        if (key == c.key_status[i]) {
            hotkey_status(hotkey_pages[i]);
            return 0;
        }
    }
    if (key == c.key_keyboardoff) {
        c.wk_user_keyboard_on = !c.wk_user_keyboard_on;
        return 1;
    }
    if (key == c.key_moretime && c.user_timelimit < 1440) {
        c.user_timelimit++;
        c.user_time_used--;
        return 1;
    }
    if (key == c.key_lesstime && c.user_timelimit > 0) {
        c.user_timelimit--;
        c.user_time_used++;
        return 1;
    }
    if (hotkey_door(key) >= 0) {
        c.wk_last_hot = (int16_t)key;
        return 0;
    }
    /* A key without a character (cursor, function and Alt keys) reaches
       the door as 0 and its scan code, never as a 0 alone. */
    if ((key & 0xFF) == 0 && (key >> 8) != 0) {
        wk_ring_add(0);
        wk_ring_add((uint8_t)(key >> 8));
        wk_kit.sysop_key = 1;
        return 0;
    }
    wk_ring_add((uint8_t)(key & 0xFF));
    wk_kit.sysop_key = 1;
    return 0;
}
}

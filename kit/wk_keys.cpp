/*
 * wk_keys.cpp - decoded keys: one code for each key the caller or the
 * sysop presses.
 *
 * wk_read_key reads the input ring as wk_get_key does, but gives a cursor,
 * editing or function key as one code (WK_KEY_*: 100h plus its PC scan
 * code) whichever way it came: as the escape sequence an ANSI-BBS terminal
 * (SyncTERM, NetRunner), a VT100 or VT220, xterm, PuTTY, rxvt or the Linux
 * console sends, or as the 0 and scan code that the sysop's keyboard and
 * DOORWAY-mode terminals put in the ring.  The bytes stay in the ring until
 * a whole key stands there, so a sequence split across reads is waited
 * for, in the kit's idle wait with the kernel running; a sequence broken
 * off for KEYS_SETTLE_TICKS is settled as it stands (a lone Escape is the
 * Escape key), and one that is no key the kit knows is taken out whole.
 */
#include "wk_kit.h"

/* A pending sequence settles when this many ticks pass with no byte
   added: 3 to 4 ticks, 165 to 220 ms, under a quarter of a second. */
#define KEYS_SETTLE_TICKS 4
/* Bytes looked at: the whole ring. */
#define KEYS_LOOK 64
#define KEYS_ESC 0x1B

/* What the bytes at the front of the ring make: used 0 while they may
   still grow into a key; code 0 for bytes taken out as no key. */
typedef struct keys_found {
    int used;
    int16_t code;
} keys_found;

/* The key of a VT220-style "ESC [ n ~" sequence, 0 when n is none. */
static int16_t keys_tilde(int n)
{
    static const int16_t f1_f5[] = {WK_KEY_F1, WK_KEY_F2, WK_KEY_F3, WK_KEY_F4, WK_KEY_F5};
    static const int16_t f6_f10[] = {WK_KEY_F6, WK_KEY_F7, WK_KEY_F8, WK_KEY_F9, WK_KEY_F10};
    switch (n) {
    case 1:
    case 7: /* rxvt */
        return WK_KEY_HOME;
    case 2:
        return WK_KEY_INS;
    case 3:
        return WK_KEY_DEL;
    case 4:
    case 8: /* rxvt */
        return WK_KEY_END;
    case 5:
        return WK_KEY_PGUP;
    case 6:
        return WK_KEY_PGDN;
    case 23:
        return WK_KEY_F11;
    case 24:
        return WK_KEY_F12;
    }
    if (n >= 11 && n <= 15) /* PuTTY's and rxvt's F1-F4, everyone's F5 */
        return f1_f5[n - 11];
    if (n >= 17 && n <= 21)
        return f6_f10[n - 17];
    return 0;
}

/* The key of a final letter that CSI (ESC [) and SS3 (ESC O) share. */
static int16_t keys_letter(uint8_t final)
{
    switch (final) {
    case 'A':
        return WK_KEY_UP;
    case 'B':
        return WK_KEY_DOWN;
    case 'C':
        return WK_KEY_RIGHT;
    case 'D':
        return WK_KEY_LEFT;
    case 'H':
        return WK_KEY_HOME;
    case 'F':
        return WK_KEY_END;
    case 'P':
        return WK_KEY_F1;
    case 'Q':
        return WK_KEY_F2;
    case 'S':
        return WK_KEY_F4;
    }
    return 0;
}

/* The key of a CSI sequence by its final byte and first number. */
static int16_t keys_csi_key(uint8_t final, int first)
{
    switch (final) {
    case '~':
        return keys_tilde(first);
    case 'K': /* ANSI-BBS End */
        return WK_KEY_END;
    case 'V': /* ANSI-BBS PgUp and PgDn */
        return WK_KEY_PGUP;
    case 'U':
        return WK_KEY_PGDN;
    case '@': /* ANSI-BBS Insert */
        return WK_KEY_INS;
    case 'Z':
        return WK_KEY_SHIFT_TAB;
    case 'R': /* a cursor position report, never xterm's Shift-F3 */
        return 0;
    }
    /* A modified key ("ESC [ 1 ; 5 A") is the key itself. */
    return keys_letter(final);
}

/* Decode "ESC [ ..." at the front of n bytes. */
static keys_found keys_csi(const uint8_t *b, int n)
{
    keys_found none = {0, 0};
    if (n < 3)
        return none;
    /* The Linux console's F1-F5: ESC [ [ A to E. */
    if (b[2] == '[') {
        if (n < 4)
            return none;
        if (b[3] < 0x20 || b[3] > 0x7E)
            return keys_found{3, 0};
        static const int16_t f1_f5[] = {WK_KEY_F1, WK_KEY_F2, WK_KEY_F3, WK_KEY_F4, WK_KEY_F5};
        int16_t code = b[3] >= 'A' && b[3] <= 'E' ? f1_f5[b[3] - 'A'] : 0;
        return keys_found{4, code};
    }
    /* Parameters, intermediates, then a final byte; a private marker
       (< = > ?) or an intermediate makes it a report, not a key. */
    int first = 0, in_first = 1, odd = b[2] >= 0x3C && b[2] <= 0x3F;
    for (int i = 2; i < n; i++) {
        uint8_t c = b[i];
        if (c >= 0x30 && c <= 0x3F) {
            if (c >= '0' && c <= '9') {
                if (in_first && first < 1000)
                    first = first * 10 + (c - '0');
            } else {
                in_first = 0;
            }
        } else if (c >= 0x20 && c <= 0x2F) {
            odd = 1;
        } else if (c >= 0x40 && c <= 0x7E) {
            return keys_found{i + 1, odd ? (int16_t)0 : keys_csi_key(c, first)};
        } else {
            /* A control inside: what came before it is dropped, the
               control stays a key of its own. */
            return keys_found{i, 0};
        }
    }
    return none;
}

/* Decode "ESC O ..." at the front of n bytes. */
static keys_found keys_ss3(const uint8_t *b, int n)
{
    keys_found none = {0, 0};
    int i = 2;
    /* An old xterm's modifier digits before the final letter. */
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F)
        i++;
    if (i >= n)
        return none;
    uint8_t c = b[i];
    if (c < 0x40 || c > 0x7E)
        return keys_found{i, 0};
    int16_t code;
    if (c == 'R')
        code = WK_KEY_F3;
    else if (c == 't') /* SyncTERM's F5 */
        code = WK_KEY_F5;
    else if (c == 'M') /* the keypad's Enter */
        code = '\r';
    else
        code = keys_letter(c);
    return keys_found{i + 1, code};
}

/* What the n bytes at the front of the ring make; settled: nothing more
   will come, so a part of a key is taken as it stands. */
static keys_found keys_decode(const uint8_t *b, int n, int settled)
{
    keys_found found = {1, (int16_t)b[0]};
    if (b[0] == 0) {
        /* A PC key: 0 and its scan code. */
        if (n >= 2)
            found = keys_found{2, b[1] ? (int16_t)(0x100 + b[1]) : (int16_t)0};
        else
            found = keys_found{0, 0};
    } else if (b[0] == KEYS_ESC) {
        if (n < 2)
            found = keys_found{0, 0};
        else if (b[1] == '[')
            found = keys_csi(b, n);
        else if (b[1] == 'O')
            found = n < 3 ? keys_found{0, 0} : keys_ss3(b, n);
        else
            found = keys_found{1, KEYS_ESC}; /* Escape, then a key of its own */
    }
    if (found.used == 0 && settled) {
        /* A lone Escape is the key; a part of a sequence is no key. */
        if (n == 1 && b[0] == KEYS_ESC)
            found = keys_found{1, KEYS_ESC};
        else
            found = keys_found{n, 0};
    }
    return found;
}

/* The pending sequence at the ring's front: how many bytes it had when
   its last byte came, and that tick. */
static int16_t keys_pending;
static uint32_t keys_since;

extern "C" {

/* Forget a sequence under way, as at load time. */
void keys_forget(void)
{
    keys_pending = 0;
    keys_since = 0;
}

/* The next key, decoded: a character 1-255, or a WK_KEY_* code; 0 when
   wait is 0 and no whole key is there yet. */
int16_t wk_read_key(int16_t wait)
{
    if (!wk_kit.inited)
        wk_init();
    for (;;) {
        wk_key_pass();
        uint8_t b[KEYS_LOOK];
        int16_t n = wk_ring_peek(b, KEYS_LOOK);
        if (n == 0) {
            keys_pending = 0;
            if (!wait)
                return 0;
            wk_idle();
            continue;
        }
        uint32_t now = pf_ticks();
        if (n != keys_pending) {
            keys_pending = n;
            keys_since = now;
        }
        /* The sysop's Escape comes alone and whole; a full ring will
           take no more bytes. */
        int settled = (uint32_t)(now - keys_since) >= KEYS_SETTLE_TICKS ||
                      n >= (int16_t)sizeof wk_kit.input_buffer - 1 ||
                      (n == 1 && b[0] == KEYS_ESC && wk_kit.sysop_key);
        keys_found k = keys_decode(b, n, settled);
        if (k.used == 0) {
            if (!wait)
                return 0;
            wk_idle_until(keys_since + KEYS_SETTLE_TICKS);
            continue;
        }
        wk_ring_drop((int16_t)k.used);
        keys_pending = 0;
        if (k.code)
            return k.code;
    }
}
}

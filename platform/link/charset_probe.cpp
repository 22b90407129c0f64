/*
 * charset_probe.cpp - asking the caller's terminal whether it speaks UTF-8
 * (WK_CHARSET=auto, when the drop file names no set).
 *
 * Right after the link opens, before the door sends anything, the door
 * saves the cursor and asks where it is, writes one character in UTF-8
 * (two bytes) and asks again.  A UTF-8 terminal moves one column, a CP437
 * (or any 8-bit) terminal two.  The door then goes back to the saved
 * place, blanks what the character covered (cells right of the cursor,
 * which a host leaves empty as a rule) and puts the cursor back there.  The answers never reach the door as keys (charset.c
 * takes them out of the input, late ones too for a while); a terminal that
 * does not answer within a bounded wait keeps CP437.  The wait is a turn
 * of the event loop like any other: the host's end signal and a lost
 * carrier end it.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"

#include <signal.h>
#include <string.h>

#define PROBE_WAIT_MS 1000 /* a terminal answers within a second or not at all */
#define PROBE_LATE_MS 5000 /* a late answer is still taken out this long after */

/* Save the cursor, where is it, e-acute in UTF-8, where is it now. */
static const char probe_ask[] = "\0337\033[6n\xC3\xA9\033[6n";

/* Wait until both answers came, the time is up, or the call ends. */
static void probe_wait(void)
{
    sigset_t before;
    pf_end_signals_hold(0, &before);
    int64_t give_up = pf_now_ms() + PROBE_WAIT_MS;
    int col[2], row[2];
    while (!pf_end_signal && lk_has_carrier() && cs_answers(col, row, 2) < 2) {
        int64_t left = give_up - pf_now_ms();
        if (left <= 0 || pf_loop_turn((int)left, &before) < 0)
            break;
    }
    sigprocmask(SIG_SETMASK, &before, 0);
}

extern "C" {

/* Ask the terminal what it speaks and use what it shows. */
void cs_probe(void)
{
    if (!cs_probe_wanted() || !lk_link.open)
        return;
    cs_expect_answers(2, pf_now_ms() + PROBE_WAIT_MS + PROBE_LATE_MS, 1);
    lk_tx_raw((const uint8_t *)probe_ask, sizeof probe_ask - 1);
    pf_link_flush();
    probe_wait();
    /* An answer half come is input after all; later ones are still taken
       out whole. */
    cs_expect_answers(2 - cs_answers(0, 0, 0), pf_now_ms() + PROBE_LATE_MS, 0);
    cs_rx(lk_link.rx, lk_link.rx_tail, &lk_link.rx_tail, LK_RX_SIZE);
    int col[2] = {0, 0}, row[2] = {0, 0};
    int moved = 2;
    if (cs_answers(col, row, 2) >= 2) {
        cs_expect_answers(0, 0, 0);
        if (row[0] == row[1] && col[1] - col[0] == 1) {
            /* What the caller typed meanwhile was UTF-8 too. */
            cs_use(CS_UTF8);
            lk_link.rx_tail =
                lk_link.rx_head + (int)cs_decode(lk_link.rx + lk_link.rx_head,
                                                 (size_t)(lk_link.rx_tail - lk_link.rx_head));
            moved = 1;
        }
    }
    /* Back to the saved place, saved again (some terminals keep a stack),
       what the character covered blanked, and back once more. */
    uint8_t clean[8];
    size_t n = 0;
    clean[n++] = 0x1B;
    clean[n++] = '8';
    clean[n++] = 0x1B;
    clean[n++] = '7';
    for (int i = 0; i < moved; i++)
        clean[n++] = ' ';
    clean[n++] = 0x1B;
    clean[n++] = '8';
    lk_tx_raw(clean, n);
    pf_link_flush();
}
}

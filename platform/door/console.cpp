/*
 * console.cpp - the sysop's console as the kit asks about it: who sees it,
 * and the sysop's keys.
 *
 * Two rooms serve the console: the sysop's own terminal (term_view.cpp)
 * and a sysop attached over the node's socket (sysop_door.cpp).  Each keeps
 * its keys decoded as the loop read them; the questions here only ask
 * both, the local keyboard first, and neither room calls the other.
 */
#include "pf_console.h"
#include "pf_sysop.h"
#include "wk_platform.h"

extern "C" {

/* Non-zero when a key the loop has read waits from the local or the
   attached sysop (no clock read when neither can have one). */
int pf_key_waiting(void)
{
    return pf_term_key_wait_ms() == 0 || pf_sysop_key_wait_ms() == 0;
}

/* The next sysop key the loop has read, the local keyboard's first. */
uint16_t pf_key_read(void)
{
    uint16_t key = pf_term_key_take();
    return key ? key : pf_sysop_key_take();
}

/* Someone sees the console: the sysop's terminal, painted, an attached
   sysop or a watcher. */
int pf_con_visible(void)
{
    return pf_term_visible() || pf_sysop_attached() || pf_sysop_watched();
}
}

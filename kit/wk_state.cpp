/*
 * wk_state.cpp - the control block and the kit's shared state.
 *
 * wk_control (the door's view) and wk_kit (what the rooms share) are
 * defined here with their load-time values, and wk_kit_reset puts them
 * back, each room forgetting its own state too, so that a fresh kit can be
 * had without a fresh process.
 */
#include "wk_kit.h"

#include <string.h>

WK_SYS_S wk_control;

/* The kit's shared state as at load time: all zero but the attribute
   last set for the caller, which is none. */
static constexpr wk_kit_state kit_at_load(void)
{
    wk_kit_state k{};
    k.cur_attrib = 0xFF;
    return k;
}

wk_kit_state wk_kit = kit_at_load();

/* Put every kit global back to its load-time value (tests: wk_testing.h). */
void wk_kit_reset(void)
{
    memset(&wk_control, 0, sizeof wk_control);
    wk_kit = kit_at_load();
    dl_forget();
    bd_forget();
    xi_forget();
    keys_forget();
    le_forget();
    warn_forget();
    scr_forget();
    seq_forget();
    nodes_forget();
}

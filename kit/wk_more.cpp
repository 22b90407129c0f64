/*
 * wk_more.cpp - the "more" prompt of paged output.
 *
 * wk_more shows wk_more_prompt, waits for one key through wk_read_key (so
 * the kernel runs while the caller reads: carrier, time limit, sysop keys,
 * and an arrow key is one key, none of its bytes left for later), wipes
 * the prompt off the line and says whether to go on.  Escape goes on.
 */
#include "wk_kit.h"

#include <string.h>

/* Non-zero for a key that answers "no more". */
static int more_stop_key(int16_t key)
{
    return key == 'N' || key == 'n' || key == 'Q' || key == 'q' || key == 0x03 || key == 0x0B;
}

extern "C" {

/* Show the more prompt and wait for a key; 0 when the caller stops. */
int16_t wk_more(void)
{
    if (!wk_kit.inited)
        wk_init();
    const char *prompt = wk_control.wk_more_prompt ? wk_control.wk_more_prompt : "";
    wk_disp_str(prompt);
    int16_t key = wk_read_key(1);
    /* Over the prompt with blanks, back to the start of the line. */
    size_t len = strlen(prompt);
    wk_disp_str("\r");
    wk_repeat(' ', len > 65535 ? 65535 : (uint16_t)len);
    wk_disp_str("\r");
    return more_stop_key(key) ? 0 : 1;
}
}

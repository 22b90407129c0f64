/*
 * wk_choice.cpp - one key out of a set, and the yes/no question on it.
 *
 * wk_get_choice waits through wk_read_key (the kernel running) for a key
 * among the door's characters, letters in either case, Enter giving the
 * default when there is one; cursor and function keys and every other key
 * are passed over without a sound.  wk_yes_no shows the door's question,
 * takes Y or N (Enter for its default) and echoes the answer's letter and
 * a line end.
 */
#include "wk_kit.h"

#include <string.h>

/* A letter in upper case; any other byte as it is. */
static uint8_t choice_upper(uint8_t ch)
{
    return ch >= 'a' && ch <= 'z' ? (uint8_t)(ch - 'a' + 'A') : ch;
}

extern "C" {

/* Wait for a key among choices, letters in either case; Enter gives dflt
   when it is not 0.  The character as choices writes it; 0 at once when
   there is nothing to wait for. */
int16_t wk_get_choice(const char *choices, uint8_t dflt)
{
    if (!wk_kit.inited)
        wk_init();
    if ((!choices || !*choices) && !dflt)
        return 0;
    if (!choices)
        choices = "";
    for (;;) {
        int16_t key = wk_read_key(1);
        if (key <= 0 || key > 0xFF)
            continue;
        for (const char *c = choices; *c; c++)
            if (choice_upper((uint8_t)*c) == choice_upper((uint8_t)key))
                return (uint8_t)*c;
        if (key == '\r' && dflt)
            return dflt;
    }
}

/* Ask a yes/no question: 1 for Y, 0 for N, Enter giving dflt (1 or 0; any
   other value: Enter is no answer).  The answer's letter and a line end
   are echoed. */
int16_t wk_yes_no(const char *prompt, int16_t dflt)
{
    if (!wk_kit.inited)
        wk_init();
    if (prompt)
        wk_disp_codes(prompt);
    uint8_t enter = dflt == 1 ? 'Y' : dflt == 0 ? 'N' : 0;
    int16_t answer = wk_get_choice("YN", enter);
    wk_disp_str(answer == 'Y' ? "Y\n\r" : "N\n\r");
    return answer == 'Y' ? 1 : 0;
}
}

/*
 * hello_door.c - a whole door in C on the Greyfell door kit.
 *
 * The BBS starts it with the drop-file folder as its argument.  It greets
 * the caller by first name, says how many minutes are left, waits for a
 * key, names it, and ends with errorlevel 10.  Build it against the
 * installed kit with pkg-config or CMake (see CMakeLists.txt here).
 */
#include <stdio.h>
#include <string.h>

#include "wk_door.h"

int main(int argc, char **argv)
{
    char first[36];
    int16_t key;

    /* The drop-file folder (or file), before the first kit call starts
       the kit; a path too long is refused at start-up, never cut. */
    if (argc > 1)
        wk_set_info_path(argv[1]);

    wk_clr_scr();
    /* In wk_printf, "@" and an attribute byte set the colour: 0Fh white. */
    wk_printf("@\x0fHello, %s!@\x07 You have %d minutes left.\n\r",
              first_word(wk_control.user_name, first), wk_control.user_timelimit);
    wk_disp_str("Press any key to leave... ");

    /* Waits (the kit watches carrier and the time limit meanwhile). */
    key = wk_get_key(1);
    wk_printf("\n\rYou pressed '%c'. Goodbye.\n\r", (char)key);

    wk_exit(10, 0);
    return 0;
}

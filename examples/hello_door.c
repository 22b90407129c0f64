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
    /* In a format, "@" and an attribute byte set the colour (WK_WHITE is
       0Fh, WK_GREY the normal 07h).  wk_printf_exact reads colour codes in
       the format only: the caller's name and key go out as they are. */
    wk_printf_exact("@" WK_WHITE "Hello, %s!@" WK_GREY " You have %d minutes left.\n\r",
                    first_word(wk_control.user_name, first), wk_control.user_timelimit);
    wk_disp_str("Press any key to leave... ");

    /* Waits (the kit watches carrier and the time limit meanwhile). */
    key = wk_get_key(1);
    wk_printf_exact("\n\rYou pressed '%c'. Goodbye.\n\r", (char)key);

    wk_exit(10, 0);
    return 0;
}

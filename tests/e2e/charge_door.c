/*
 * charge_door.c - a door for the end-to-end tests that sends N coloured
 * lines like flood and ends with errorlevel 10, and charges the caller one
 * minute of time when the call ends, however it ends (its hook before the
 * write-back).  Its write-back changes exactly the time-left line of the
 * drop file.
 *
 *     charge_door DIR [N]
 */
#include "wk_door.h"

#include <stdlib.h>

/* Charge the minute, just before the kit writes the drop file back. */
static void charge(void)
{
    wk_control.user_timelimit--;
}

int main(int argc, char **argv)
{
    long lines = 1;
    if (argc > 1)
        wk_set_info_path(argv[1]);
    if (argc > 2)
        lines = strtol(argv[2], NULL, 10);
    wk_control.wk_before_exit = charge;
    wk_clr_scr();
    for (long i = 0; i < lines; i++)
        wk_printf("@%c%-78.78s\n\r", (char)(1 + i % 15), "A turn of the game, charged one minute");
    wk_exit(10, 0);
    return 0;
}

/*
 * charged_quotes.cpp - the quote door, charged one minute when it ends.
 *
 *     charged_quotes [--unchanged] FOLDER [NODE]
 *
 * A real call lasts more than a minute, so the minutes left change and the
 * door writes its drop file back at the end.  This is the quote door with
 * that minute taken in its last hook, just before the write-back; with
 * --unchanged it takes nothing, so the two calls of one program differ by
 * the write-back alone.
 */
#include "quotes.h"
#include "wk_door.h"

#include <string.h>

/* The minute a call of more than a minute has used. */
static void charge_a_minute(void)
{
    wk_control.user_timelimit--;
}

/* Run the quote door, charged unless told --unchanged. */
int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--unchanged") == 0) {
        argv[1] = argv[0];
        return quotes_main(argc - 1, argv + 1);
    }
    wk_control.wk_before_exit = charge_a_minute;
    return quotes_main(argc, argv);
}

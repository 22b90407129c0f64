/*
 * flood.cpp - a second example door, and the kit's bulk-output benchmark.
 *
 *     flood DIR [N]
 *
 * Reads the drop file in DIR like any door, then sends N lines (default
 * 12,800, about 1 MB) of 80 bytes through wk_printf: each line starts with a
 * colour code, holds 78 characters and ends in "\n\r".  It ends with
 * errorlevel 10 without waiting for a key.
 */
#include "wk_door.h"

#include <stdlib.h>
#include <string.h>

/* Send the caller N coloured lines, then end with errorlevel 10. */
int main(int argc, char **argv)
{
    long lines = 12800;
    if (argc > 1)
        wk_set_info_path(argv[1]);
    if (argc > 2)
        lines = strtol(argv[2], NULL, 10);

    wk_clr_scr();
    static const char text[] =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs";
    for (long i = 0; i < lines; i++) {
        uint8_t colour = (uint8_t)(1 + i % 15); /* never 0: a zero byte ends the text */
        wk_printf("@%c%-78.78s\n\r", colour, text);
    }
    wk_exit(10, 0);
    return 0;
}

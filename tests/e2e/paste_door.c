/*
 * paste_door.c - a door for the end-to-end test of a caller's paste: it
 * reads one line of up to ROOM characters with wk_input_str, says how
 * long it was and the sum of its bytes, and ends with errorlevel 10.
 *
 *     paste_door DROPFILE ROOM
 */
#include "wk_door.h"

#include <stdlib.h>
#include <string.h>

static char line[30001];

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    int room = argc > 2 ? atoi(argv[2]) : 200;
    if (room < 0 || room > (int)sizeof line - 1)
        room = (int)sizeof line - 1;
    wk_disp_str("Line: ");
    wk_input_str(line, (int16_t)room, 32, 126);
    unsigned sum = 0;
    for (const char *p = line; *p; p++)
        sum += (unsigned char)*p;
    wk_printf_exact("\n\rGot %d, sum %u.\n\r", (int)strlen(line), sum);
    wk_exit(10, 0);
    return 0;
}

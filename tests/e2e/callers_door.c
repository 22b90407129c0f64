/*
 * callers_door.c - a door for the end-to-end tests of the newer door
 * calls: after one key it says the caller's screen size, sends FILE with
 * wk_send_file, asks "more" and says the answer, then ends with
 * errorlevel 10.
 *
 *     callers_door DIR FILE
 */
#include "wk_door.h"

#include <string.h>

int main(int argc, char **argv)
{
    int cols = 0, rows = 0;
    if (argc > 1) {
        wk_set_info_path(argv[1]);
    }
    wk_disp_str("Press a key.\n\r");
    wk_get_key(1);
    wk_screen_size(&cols, &rows);
    wk_printf("Screen %dx%d\n\r", cols, rows);
    wk_printf("Sent %d\n\r", (int)wk_send_file(argc > 2 ? argv[2] : ""));
    wk_printf("More %d\n\r", (int)wk_more());
    wk_exit(10, 0);
    return 0;
}

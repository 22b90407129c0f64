/*
 * tile_door.c - a door for the web console's tests: it shows each line the
 * caller types ("You said: ..."), pages the sysop on "page" and ends with
 * errorlevel 7 on "quit".
 *
 *     tile_door DIR [NODE]
 */
#include "wk_door.h"

#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    char line[72];
    if (argc > 1)
        wk_set_info_path(argv[1]);
    if (argc > 2)
        wk_control.wk_node = (int16_t)atoi(argv[2]);
    wk_clr_scr();
    wk_disp_str("Line door ready.\n\r");
    for (;;) {
        wk_disp_str("> ");
        wk_input_str(line, 70, 1, 255);
        wk_disp_str("\n\r");
        if (strcmp(line, "page") == 0) {
            wk_page();
            continue;
        }
        if (strcmp(line, "quit") == 0)
            break;
        wk_disp_str("You said: ");
        wk_disp_str(line);
        wk_disp_str("\n\r");
    }
    wk_exit(7, 0);
    return 0;
}

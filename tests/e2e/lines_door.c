/*
 * lines_door.c - a door for the end-to-end tests of decoded keys and
 * lines: in "keys" mode it shows the code of each key wk_read_key gives,
 * as <148>, until a q, then ends with errorlevel 10.
 *
 *     lines_door DROPFILE keys
 */
#include "wk_door.h"

#include <string.h>

/* Show every decoded key until q. */
static void show_keys(void)
{
    wk_disp_str("Keys:\n\r");
    for (;;) {
        int key = wk_read_key(1);
        wk_printf_exact("<%X>", key);
        if (key == 'q')
            return;
    }
}

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    const char *mode = argc > 2 ? argv[2] : "keys";
    if (strcmp(mode, "keys") == 0)
        show_keys();
    wk_exit(10, 0);
    return 0;
}

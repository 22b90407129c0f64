/*
 * keys_door.c - a door for the end-to-end tests of the caller's line:
 * it shows the code of each key the caller sends, as [0D], until a q,
 * then ends with errorlevel 10.
 *
 *     keys_door DROPFILE
 */
#include "wk_door.h"

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    wk_disp_str("Keys:\n\r");
    for (;;) {
        int key = wk_get_key(1) & 0xFF;
        wk_printf("[%02X]", key);
        if (key == 'q')
            break;
    }
    wk_exit(10, 0);
    return 0;
}

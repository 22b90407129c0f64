/*
 * echo_door.c - the web console's benchmark door: it shows every key the
 * caller sends, as it comes, until a q.
 *
 *     echo_door DIR
 */
#include "wk_door.h"

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    wk_clr_scr();
    wk_disp_str("Echo door ready.\n\r");
    for (;;) {
        int key = wk_get_key(1) & 0xFF;
        if (key == 'q')
            break;
        wk_putch((uint8_t)key);
    }
    wk_exit(10, 0);
    return 0;
}

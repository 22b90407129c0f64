/*
 * paint_door.c - a door for the end-to-end tests whose screen is costly to
 * paint: every cell of the caller's window in a colour of its own, so that
 * one repaint of the sysop's view is tens of kilobytes.  It then waits for
 * a key and ends with errorlevel 10.
 *
 *     paint_door DIR
 */
#include "wk_door.h"

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    wk_clr_scr();
    wk_hold_output(1);
    for (int row = 0; row < 22; row++) {
        for (int col = 0; col < 79; col++) {
            /* Foreground and background both change from cell to cell. */
            wk_set_attrib((uint8_t)(((row + col) % 7 + 1) << 4 | ((row * 3 + col) % 15 + 1)));
            wk_putch((uint8_t)(0xB0 + col % 3));
        }
        wk_set_attrib(0x07);
        wk_disp_str("\n\r");
    }
    wk_hold_output(0);
    wk_disp_str("Press a key.");
    wk_get_key(1);
    wk_exit(10, 0);
    return 0;
}

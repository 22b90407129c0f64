/*
 * page_door.c - a door for the end-to-end tests that lets the caller page
 * the sysop, says when the page is over and ends with errorlevel 10 after
 * one more key.
 *
 *     page_door DIR
 */
#include "wk_door.h"

#include <string.h>

int main(int argc, char **argv)
{
    if (argc > 1) {
        wk_set_info_path(argv[1]);
    }
    wk_clr_scr();
    wk_page();
    wk_disp_str("Page over.\n\r");
    wk_get_key(1);
    wk_exit(10, 0);
    return 0;
}

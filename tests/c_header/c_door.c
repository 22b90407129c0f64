/*
 * c_door.c - a door written in C against the kit's one public header.
 *
 * It runs without a drop file (wk_disable bit 0) as a local call, says
 * hello, and leaves through wk_exit with wk_noexit set, so it can check
 * what the kit left in the control block.
 */
#include "wk_door.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    char first[36];
    wk_control.wk_disable = 1;
    wk_control.baud = 0;
    wk_control.user_timelimit = 60;
    wk_clr_scr();
    wk_control.wk_noexit = 1;
    wk_printf("@\x0eHello from C, %s\n\r", "sysop");
    wk_printf_exact("@" WK_YELLOW "Exactly from C, %s@" WK_GREY "\n\r", "a@b");
    if ((uint8_t)wk_control.wk_info_type != 0xFF) {
        printf("wk_info_type %d, expected 255\n", wk_control.wk_info_type);
        return 1;
    }
    if (strcmp(first_word("John Smith", first), "John") != 0 ||
        strcmp(other_words("John  Smith"), "Smith") != 0) {
        printf("name helpers gave %s / %s\n", first, other_words("John  Smith"));
        return 1;
    }
    {
        int cols = 0, rows = 0;
        wk_screen_size(&cols, &rows);
        if (cols != 80 || rows != 24 || wk_send_file("/nonexistent/ART.ANS") != 0 ||
            strcmp(wk_control.wk_more_prompt, "More? [Y/n] ") != 0) {
            printf("local screen %dx%d, or a missing file sent, or no more prompt\n", cols, rows);
            return 1;
        }
    }
    wk_on_time_left(0, 0);
    wk_on_inactivity(0);
    /* The calls of decoded keys, in C: nothing waits in a local call. */
    if (wk_read_key(0) != 0 || wk_get_choice("", 0) != 0 || WK_KEY_F12 != 0x186 ||
        wk_edit_str(first, 0, 0, WK_EDIT_UPPER) != WK_EDIT_BAD ||
        wk_menu((const wk_menu_item *)0, 1, 0, 7, 0x70) != WK_MENU_BAD) {
        printf("a key where none was typed\n");
        return 1;
    }
    wk_exit(10, 0);
    printf("ok\n");
    return 0;
}

/*
 * lines_door.c - a door for the end-to-end tests of decoded keys and
 * lines: in "keys" mode it shows the code of each key wk_read_key gives,
 * as <148>, until a q; in "edit" mode it lets the caller edit a name (the
 * default Guest, 10 characters) and a PIN (4 digits, masked), showing each
 * result as [text] length; in "warn" mode the call times out after 6
 * idle seconds and its inactivity hook asks "Still there?" while a line is
 * edited; in "menu" mode it offers a menu of four items at column 5 and
 * shows the pick as (picked N); then it ends with errorlevel 10.
 *
 *     lines_door DROPFILE keys|edit|warn|menu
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

/* A name and a PIN, each shown as the editor left it. */
static void edit_lines(void)
{
    char name[11] = "Guest", pin[5] = "";
    wk_disp_str("Name: ");
    int16_t n = wk_edit_str(name, 10, 0, 0);
    wk_printf_exact("[%s] %d\n\r", name, n);
    wk_disp_str("PIN: ");
    n = wk_edit_str(pin, 4, '*', WK_EDIT_DIGITS);
    wk_printf_exact("[%s] %d\n\r", pin, n);
}

/* The inactivity hook: ask, and say the answer. */
static void still_there(void)
{
    int16_t yes = wk_yes_no("Still there? [y/N] ", 0);
    wk_printf_exact("(answer %d)\n\r", yes);
}

/* A line edited while the inactivity warning comes. */
static void warned_line(void)
{
    char text[21] = "";
    wk_disp_str("Say: ");
    /* After the kit's start-up, which sets the default of 200. */
    wk_control.wk_inactivity = 6;
    wk_on_inactivity(still_there);
    int16_t n = wk_edit_str(text, 20, 0, 0);
    wk_printf_exact("[%s] %d\n\r", text, n);
}

/* A menu of four items, the bar starting on the second. */
static void pick(void)
{
    static const wk_menu_item items[] = {
        {"Read mail", 'R'}, {"Write a letter", 'W'}, {"Who is on", 'O'}, {"Quit", 'Q'}};
    wk_disp_str("Menu:\n\r    ");
    int16_t n = wk_menu(items, 4, 1, 0x07, 0x1F);
    wk_printf_exact("(picked %d)\n\r", n);
}

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    const char *mode = argc > 2 ? argv[2] : "keys";
    if (strcmp(mode, "keys") == 0)
        show_keys();
    else if (strcmp(mode, "edit") == 0)
        edit_lines();
    else if (strcmp(mode, "warn") == 0)
        warned_line();
    else if (strcmp(mode, "menu") == 0)
        pick();
    wk_exit(10, 0);
    return 0;
}

/*
 * tour_door.c - a door that uses the kit's newer calls, built against the
 * installed kit like hello_door.c.
 *
 * It draws a frame round the caller's whole screen (and again when the
 * caller's window changes size), a centred title and a lightbar menu: Keys
 * shows the name of each key pressed (arrows and function keys as one key
 * each) until Escape, Edit lets the caller edit the handle shown in the
 * title, Frame colour takes one of three keys, Quit (or Escape) asks
 * whether to leave, and yes ends with errorlevel 10.  Under an hour left,
 * and before an idle call ends, a note shows at the foot of the frame.
 * Text from the drop file goes out with wk_printf_exact, so a caller's "@"
 * is shown, never read as a colour.
 */
#include <stdio.h>
#include <string.h>

#include "wk_door.h"

static int cols, rows;
static char handle[21];
static uint8_t frame = 0x0B; /* the frame's colour, WK_LIGHT_CYAN */

/* A key's name: the decoded keys by name, characters as themselves. */
static const char *key_name(int16_t key, char *buf, size_t size)
{
    static const struct {
        int16_t code;
        const char *name;
    } names[] = {
        {WK_KEY_UP, "Up"},       {WK_KEY_DOWN, "Down"}, {WK_KEY_LEFT, "Left"},
        {WK_KEY_RIGHT, "Right"}, {WK_KEY_HOME, "Home"}, {WK_KEY_END, "End"},
        {WK_KEY_PGUP, "PgUp"},   {WK_KEY_PGDN, "PgDn"}, {WK_KEY_INS, "Insert"},
        {WK_KEY_DEL, "Delete"},  {WK_KEY_F1, "F1"},     {WK_KEY_F12, "F12"},
        {'\r', "Enter"},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (names[i].code == key)
            return names[i].name;
    if (key >= 0x100)
        snprintf(buf, size, "key %03Xh", (unsigned)key);
    else if (key < 32)
        snprintf(buf, size, "Ctrl-%c", (char)(key + '@'));
    else
        snprintf(buf, size, "'%c'", (char)key);
    return buf;
}

/* The whole screen for the caller's size now; also the resize hook. */
static void draw(void)
{
    char title[80];
    wk_screen_size(&cols, &rows);
    wk_hold_output(1);
    wk_set_attrib(WK_GREY[0]);
    wk_clr_scr();
    wk_set_attrib(frame);
    wk_draw_box(1, 1, (int16_t)rows, (int16_t)cols, 1);
    wk_set_attrib(WK_WHITE[0]);
    wk_set_cursor(2, 1);
    snprintf(title, sizeof title, "The Greyfell tour for %s", handle);
    wk_centre_str(title);
    wk_set_attrib(frame);
    wk_set_cursor(3, 2);
    wk_repeat(wk_control.wk_box_chars[1], (uint16_t)(cols - 2));
    wk_set_cursor(4, 3);
    wk_printf_exact("@" WK_GREY "Your screen is %dx%d; you have %d minutes.", cols, rows,
                    wk_control.user_timelimit);
    /* The library this door runs with, and the header it was built with. */
    long running = (long)wk_version();
    wk_set_cursor(5, 3);
    wk_printf_exact("Kit %ld.%ld.%ld (built with " WK_VERSION_STRING ")", running / 10000,
                    running / 100 % 100, running % 100);
    wk_hold_output(0);
}

/* The menu: a lightbar at row 7 (a lettered list for a caller without
   ANSI or AVATAR); the item picked, or -1 for Escape. */
static int menu(int start)
{
    static const wk_menu_item items[] = {
        {"Keys by name", 'K'},
        {"Edit your handle", 'E'},
        {"Frame colour", 'F'},
        {"Quit", 'Q'},
    };
    wk_set_cursor(7, 3);
    return wk_menu(items, 4, (int16_t)start, WK_GREY[0], 0x1F);
}

/* The message area under the menu, blanked. */
static void wipe_messages(void)
{
    for (int16_t row = 12; row <= 14; row++) {
        wk_set_cursor(row, 3);
        wk_repeat(' ', (uint16_t)(cols - 4));
    }
    wk_set_cursor(12, 3);
}

/* A note on the screen's last row inside the frame, the caller's cursor
   kept where it was. */
static void note(const char *text)
{
    wk_save_cursor();
    wk_set_cursor((int16_t)(rows - 1), 3);
    wk_printf_exact("@" WK_LIGHT_RED "%s@" WK_GREY, text);
    wk_restore_cursor();
}

/* The warning hooks: they run at the door's next wait for a key, so they
   may print (and could save a game). */
static void time_short(void)
{
    char text[60];
    snprintf(text, sizeof text, "Under an hour left (%d minutes).", wk_control.user_timelimit);
    note(text);
}

static void idle_warning(void)
{
    note("Still there? Press a key.");
}

/* K: name each key on the line under the menu until Escape. */
static void show_keys(void)
{
    char buf[16];
    wipe_messages();
    wk_disp_str("Press keys, Escape to stop.");
    wk_hide_cursor();
    for (;;) {
        int16_t key = wk_read_key(1);
        if (key == 0x1B)
            break;
        /* The name in its place, the cursor back where it stood. */
        wk_save_cursor();
        wk_set_cursor(13, 3);
        wk_printf_exact("Key: %-12s", key_name(key, buf, sizeof buf));
        wk_restore_cursor();
    }
    wk_show_cursor();
    wipe_messages();
}

/* E: edit the handle in place, Escape keeping the old one. */
static void edit_handle(void)
{
    char field[sizeof handle];
    memcpy(field, handle, sizeof field);
    wipe_messages();
    wk_disp_str("Your handle: ");
    if (wk_edit_str(field, (int16_t)(sizeof field - 1), 0, WK_EDIT_STAY) >= 0) {
        memcpy(handle, field, sizeof handle);
        memcpy(wk_control.user_handle, handle, sizeof handle);
    }
    draw();
    wk_set_cursor(12, 3);
    wk_printf_exact("Handle: %s", handle);
}

/* F: one key out of three picks the frame's colour. */
static void frame_colour(void)
{
    wipe_messages();
    wk_printf_exact("Frame: @" WK_LIGHT_CYAN "[C]@" WK_GREY "yan, @" WK_LIGHT_GREEN "[G]@" WK_GREY
                    "reen or @" WK_WHITE "[W]@" WK_GREY "hite? ");
    int16_t c = wk_get_choice("CGW", 'C');
    frame = c == 'G' ? WK_LIGHT_GREEN[0] : c == 'W' ? WK_WHITE[0] : WK_LIGHT_CYAN[0];
    draw();
}

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    /* The library the door runs with may be newer than the header it was
       built with, never older. */
    if (wk_version() < WK_VERSION)
        wk_sysop_line("tour_door: the kit library is older than the door");
    char first[sizeof wk_control.user_name];
    wk_hold_output(1); /* starts the kit: the drop file is read */
    first_word(wk_control.user_handle[0] ? wk_control.user_handle : wk_control.user_name, first);
    snprintf(handle, sizeof handle, "%.20s", first);
    wk_hold_output(0);
    draw();
    wk_control.wk_on_resize = draw;
    wk_on_time_left(60, time_short);
    wk_on_inactivity(idle_warning);
    int item = 0;
    for (;;) {
        int picked = menu(item);
        if (picked >= 0)
            item = picked;
        if (picked == 0) {
            show_keys();
        } else if (picked == 1) {
            edit_handle();
        } else if (picked == 2) {
            frame_colour();
        } else { /* Quit, or Escape */
            wipe_messages();
            if (wk_yes_no("Leave the tour? [Y/n] ", 1))
                break;
            draw();
        }
    }
    wk_set_cursor((int16_t)rows, 1);
    wk_printf_exact("\n\rGoodbye, %s.\n\r", handle);
    wk_exit(10, 0);
    return 0;
}

/*
 * screen_door.c - a door for the end-to-end tests of the caller's screen:
 * it asks the caller's size at once, draws a box round the whole screen
 * and says the size inside it; when the size changes its wk_on_resize hook
 * draws everything again for the new size ("Resized WxH") and puts the
 * cursor home.  Keys: "b"
 * moves the cursor to the bottom right corner, "q" ends with errorlevel 10.
 *
 *     screen_door DIR
 */
#include "wk_door.h"

static int cols, rows;

/* The whole screen for the caller's size now. */
static void draw(const char *what)
{
    wk_screen_size(&cols, &rows);
    wk_hold_output(1);
    wk_clr_scr();
    wk_draw_box(1, 1, (int16_t)rows, (int16_t)cols, 1);
    wk_set_cursor(2, 3);
    wk_printf("%s %dx%d", what, cols, rows);
    /* The cursor home: the part of a larger screen that a console shows
       then holds row 1, whenever the console looked during the drawing. */
    wk_set_cursor(1, 1);
    wk_hold_output(0);
}

static void resized(void)
{
    draw("Resized");
}

int main(int argc, char **argv)
{
    if (argc > 1)
        wk_set_info_path(argv[1]);
    draw("Screen");
    wk_control.wk_on_resize = resized;
    for (;;) {
        int16_t key = wk_get_key(1);
        if (key == 'b')
            wk_set_cursor((int16_t)rows, (int16_t)cols);
        else if (key == 'q')
            wk_exit(10, 0);
    }
}

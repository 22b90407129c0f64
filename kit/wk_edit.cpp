/*
 * wk_edit.cpp - the line editor, and the line it shows while it waits.
 *
 * wk_edit_str lets the caller edit a default text in a field of at most
 * max_length characters: typing inserts at the cursor, the cursor keys,
 * Home and End move, Backspace (08h or 7Fh) takes the character before the
 * cursor and Delete the one under it; Enter takes the line, Escape gives
 * up and leaves the door's buffer as it was.  It draws by printing and
 * backspacing only, which every terminal does alike, so the same bytes
 * serve ANSI, AVATAR and plain callers; each key's echo leaves as one
 * write.  While it (or wk_input_str) waits for a key, le_waiting names
 * the line on show, so that text from elsewhere (a warning, a door's hook,
 * a line from another node) can leave the line first (le_break) and draw
 * it again afterwards (le_redraw).
 */
#include "wk_kit.h"

#include <string.h>

/* The line on show while its editor waits for a key. */
static const le_line *le_shown;

/* Room for one key's echo: a whole line, blanks over its old tail and the
   backspaces home, twice over. */
#define EDIT_OUT (4 * WK_EDIT_MAX + 8)

/* One key's echo, gathered to leave as one write. */
typedef struct edit_out {
    char bytes[EDIT_OUT];
    int len;
} edit_out;

/* Add n copies of a byte to the echo. */
static void out_fill(edit_out *o, char ch, int n)
{
    for (; n > 0 && o->len < EDIT_OUT; n--)
        o->bytes[o->len++] = ch;
}

/* Add the line's characters from index from up to to, masked when asked. */
static void out_text(edit_out *o, const le_line *l, int from, int to)
{
    for (int i = from; i < to && o->len < EDIT_OUT; i++)
        o->bytes[o->len++] = l->mask ? (char)l->mask : l->text[i];
}

/* Send the echo to the caller and the local screen. */
static void out_send(edit_out *o)
{
    if (o->len > 0)
        wk_disp(o->bytes, (int16_t)o->len, 1);
    o->len = 0;
}

extern "C" {

/* Name the line on show while its editor waits for a key; null: none. */
void le_waiting(const le_line *line)
{
    le_shown = line;
}

/* Non-zero while an editor waits for a key on a line it shows. */
int le_active(void)
{
    return le_shown != 0;
}

/* The line on show while its editor waits for a key, null when none. */
const le_line *le_on_show(void)
{
    return le_shown;
}

/* Leave the line on show: the cursor to its end and a new line, so that
   other text starts on a line of its own; the line left, null for none. */
const le_line *le_break(void)
{
    const le_line *l = le_shown;
    if (!l)
        return 0;
    le_shown = 0;
    edit_out o;
    o.len = 0;
    out_text(&o, l, l->cursor, l->len);
    memcpy(o.bytes + o.len, "\n\r", 2);
    o.len += 2;
    out_send(&o);
    return l;
}

/* Draw a line that le_break left again, the cursor where it was; it is on
   show again (null: nothing). */
void le_redraw(const le_line *l)
{
    if (!l)
        return;
    edit_out o;
    o.len = 0;
    out_text(&o, l, 0, l->len);
    out_fill(&o, '\b', l->len - l->cursor);
    out_send(&o);
    le_shown = l;
}

/* Send a text exactly; a line on show is left first and drawn again
   after it. */
void le_say(const char *text)
{
    const le_line *line = le_break();
    wk_disp_str(text);
    le_redraw(line);
}

/* Forget the line on show, as at load time. */
void le_forget(void)
{
    le_shown = 0;
}
}

/* The character a key puts in the line under the flags, 0 when none. */
static char edit_accept(int16_t key, uint16_t flags)
{
    if (key < 0x20 || key > 0xFF || key == 0x7F)
        return 0;
    if ((flags & WK_EDIT_DIGITS) && (key < '0' || key > '9'))
        return 0;
    if ((flags & WK_EDIT_UPPER) && key >= 'a' && key <= 'z')
        key = (int16_t)(key - 'a' + 'A');
    return (char)key;
}

/* The screen shows the line up to index at, the cursor there; show the
   rest as it now stands, blanks over what is gone (the line was old_len
   long), and put the cursor at index cursor. */
static void edit_show(edit_out *o, le_line *l, int at, int old_len)
{
    out_text(o, l, at, l->len);
    int gone = old_len > l->len ? old_len - l->len : 0;
    out_fill(o, ' ', gone);
    out_fill(o, '\b', l->len + gone - l->cursor);
}

/* The end of an edit: the cursor to the end of the text shown, then the
   line end unless the door keeps the line. */
static void edit_finish(edit_out *o, le_line *l, uint16_t flags)
{
    out_text(o, l, l->cursor, l->len);
    if (!(flags & WK_EDIT_STAY)) {
        memcpy(o->bytes + o->len, "\n\r", 2);
        o->len += 2;
    }
    out_send(o);
}

extern "C" {

/* Let the caller edit buffer's text (at most max_length characters); the
   length taken with Enter, WK_EDIT_CANCELLED for Escape (buffer as it
   was), WK_EDIT_BAD for arguments it cannot take. */
int16_t wk_edit_str(char *buffer, int16_t max_length, uint8_t mask, uint16_t flags)
{
    if (!wk_kit.inited)
        wk_init();
    if (!buffer || max_length < 1 || max_length > WK_EDIT_MAX)
        return WK_EDIT_BAD;
    char text[WK_EDIT_MAX + 1], first[WK_EDIT_MAX + 1];
    le_line line = {text, 0, 0, mask};
    /* The default is taken as if typed: what the flags refuse is left out. */
    for (const char *p = buffer; *p && line.len < max_length; p++) {
        char ch = edit_accept((uint8_t)*p, flags);
        if (ch)
            text[line.len++] = ch;
    }
    int16_t first_len = line.len;
    memcpy(first, text, (size_t)first_len);
    line.cursor = line.len;

    edit_out o;
    o.len = 0;
    out_text(&o, &line, 0, line.len);
    out_send(&o);

    for (;;) {
        le_waiting(&line);
        int16_t key = wk_read_key(1);
        le_waiting(0);
        int at = line.cursor, old_len = line.len;
        switch (key) {
        case '\r':
            edit_finish(&o, &line, flags);
            memcpy(buffer, text, (size_t)line.len);
            buffer[line.len] = 0;
            return line.len;
        case 0x1B:
            /* Back to the start, the default over the line, and out. */
            out_fill(&o, '\b', line.cursor);
            memcpy(text, first, (size_t)first_len);
            line.len = line.cursor = first_len;
            edit_show(&o, &line, 0, old_len);
            edit_finish(&o, &line, flags);
            return WK_EDIT_CANCELLED;
        case '\b':
        case 0x7F:
            if (line.cursor == 0)
                break;
            memmove(text + at - 1, text + at, (size_t)(line.len - at));
            line.len--;
            line.cursor--;
            out_fill(&o, '\b', 1);
            edit_show(&o, &line, at - 1, old_len);
            break;
        case WK_KEY_DEL:
            if (line.cursor == line.len)
                break;
            memmove(text + at, text + at + 1, (size_t)(line.len - at - 1));
            line.len--;
            edit_show(&o, &line, at, old_len);
            break;
        case WK_KEY_LEFT:
            if (line.cursor > 0) {
                line.cursor--;
                out_fill(&o, '\b', 1);
            }
            break;
        case WK_KEY_RIGHT:
            if (line.cursor < line.len) {
                out_text(&o, &line, at, at + 1);
                line.cursor++;
            }
            break;
        case WK_KEY_HOME:
            out_fill(&o, '\b', line.cursor);
            line.cursor = 0;
            break;
        case WK_KEY_END:
            out_text(&o, &line, at, line.len);
            line.cursor = line.len;
            break;
        default: {
            char ch = edit_accept(key, flags);
            /* A full field takes no more: a paste's rest is passed over. */
            if (!ch || line.len >= max_length)
                break;
            memmove(text + at + 1, text + at, (size_t)(line.len - at));
            text[at] = ch;
            line.len++;
            line.cursor++;
            edit_show(&o, &line, at, old_len);
            break;
        }
        }
        out_send(&o);
    }
}
}

/*
 * wk_chat.cpp - chat mode, the sysop and the caller typing to each other.
 *
 * The chat hot key (wk_hotkeys.cpp) releases the kernel guard, sets wk_kit.in_chat
 * and calls chat; every turn of chat's loop reads a key with wk_get_key,
 * whose full kernel pass brings in both sides' typing and ends chat when the
 * sysop presses the chat key again or Escape.  Both sides share one line of
 * 75 counted columns, each in its own colour, with word wrap.
 */
#include "wk_kit.h"

#include <string.h>

/* Counted columns of a chat line; the next character wraps it. */
#define CHAT_COLUMNS 75
/* Longest chat word; a word this long is broken where it stands. */
#define CHAT_WORD_MAX 70

/* The word being typed on the current line and the line's column count. */
typedef struct chat_line {
    char word[CHAT_WORD_MAX + 1];
    int len;
    int column;
} chat_line;

/* Send one character as a string. */
static void chat_echo(uint8_t ch)
{
    char out[2] = {(char)ch, 0};
    wk_disp_str(out);
}

/* Break the line after its 76th character, carrying a short word along. */
static void chat_wrap(chat_line *line)
{
    if (line->len >= 1 && line->len < CHAT_WORD_MAX) {
        char out[160];
        memset(out, '\b', line->len);
        memset(out + line->len, ' ', line->len);
        out[2 * line->len] = 0;
        wk_disp_str(out);
        wk_disp_str("\n\r");
        line->word[line->len] = 0;
        wk_disp_str(line->word);
        line->column = line->len;
    } else {
        wk_disp_str("\n\r");
        line->column = 0;
    }
    line->len = 0;
}

/* Show a printable key and count it on the line. */
static void chat_printable(chat_line *line, uint8_t ch)
{
    chat_echo(ch);
    if (ch == ' ')
        line->len = 0;
    else if (line->len < CHAT_WORD_MAX)
        line->word[line->len++] = (char)ch;
    if (line->column < CHAT_COLUMNS)
        line->column++;
    else
        chat_wrap(line);
}

/* Take back the last character. */
static void chat_backspace(chat_line *line)
{
    wk_disp_str(tx_backspace);
    if (line->len > 0)
        line->len--;
    if (line->column > 0)
        line->column--;
}

/* Start a new line. */
static void chat_enter(chat_line *line)
{
    wk_disp_str("\n\r");
    line->len = 0;
    line->column = 0;
}

/* Set the typing side's colour when the side has changed. */
static void chat_side(void)
{
    uint8_t sysop = wk_kit.sysop_key ? 1 : 0;
    if (sysop == wk_kit.sysop_color)
        return;
    wk_set_attrib(sysop ? wk_control.wk_chat_colour1 : wk_control.wk_chat_colour2);
    wk_kit.sysop_color = sysop;
}

extern "C" {

/* Chat mode, run by the chat hot key with the kernel guard released. */
void wk_chat_mode(void)
{
    chat_line line;
    memset(&line, 0, sizeof line);
    wk_kit.chatted = 1;
    wk_control.user_wantchat = 0;
    if (wk_control.wk_cbefore_chat)
        wk_control.wk_cbefore_chat();
    wk_set_attrib(wk_control.wk_chat_colour1);
    if (wk_control.wk_before_chat)
        wk_disp_str(wk_control.wk_before_chat);
    wk_kit.sysop_color = 1;

    while (wk_kit.in_chat) {
        wk_kit.last_minute = pf_ticks();
        uint8_t key = (uint8_t)wk_get_key(0);
        chat_side();
        if (key == 0x7F)
            key = '\b'; /* DEL is Backspace on today's terminals */
        if (key >= 32)
            chat_printable(&line, key);
        else if (key == '\b')
            chat_backspace(&line);
        else if (key == '\r')
            chat_enter(&line);
        else if (key == 0 && wk_kit.in_chat)
            pf_idle_wait(); /* both sides silent: sleep until input or a tick */
    }

    wk_set_attrib(wk_control.wk_chat_colour1);
    if (wk_control.wk_after_chat)
        wk_disp_str(wk_control.wk_after_chat);
    if (wk_control.wk_cafter_chat)
        wk_control.wk_cafter_chat();
}
}

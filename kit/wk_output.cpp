/*
 * wk_output.cpp - the one road by which bytes reach the caller.
 *
 * wk_disp mirrors a block on the local screen (when echo is asked for)
 * and sends it over the link (unless the call is local), one platform call
 * each, with one kernel pass before and one after the block.  Beside it: a
 * single character, a terminated text, formatted text with in-band colour
 * codes, the clearing of both screens, and the door's hold on its output.
 * Bytes go out untranslated (a UTF-8 caller's link translates them in the
 * platform).
 */
#include "wk_kit.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Non-zero while wk_printf sends its pieces: it runs the kernel once
   before and once after them all, not around each piece. */
static int in_pieces;

extern "C" {

/* Send bytes to the caller, and to the local screen when echo is set. */
void wk_disp(const char *buf, int16_t len, uint8_t echo)
{
    if (!inited)
        wk_init();
    int passes = !in_pieces;
    if (passes)
        wk_kernal();
    if (len > 0 && echo)
        pf_con_write((const uint8_t *)buf, len);
    if (len > 0 && wk_control.baud != 0)
        pf_link_tx_block(wk_control.port, (const uint8_t *)buf, len);
    if (passes)
        wk_kernal();
}

/* Show one character locally and send it to the caller. */
void wk_putch(uint8_t ch)
{
    if (!inited)
        wk_init();
    wk_kernal();
    pf_con_putc(ch);
    if (wk_control.baud != 0)
        pf_link_tx(wk_control.port, ch);
}

/* Send a terminated text, with local echo. */
void wk_disp_str(const char *text)
{
    size_t len = strlen(text);
    /* A text too long for one length goes in several blocks. */
    do {
        int16_t n = len > 32767 ? 32767 : (int16_t)len;
        wk_disp(text, n, 1);
        text += n;
        len -= (size_t)n;
    } while (len > 0);
}

/* Send a formatted text: runs between colour codes go out whole; each code
   is the colour character and the attribute byte after it. */
static void printf_runs(const char *buf, uint8_t colour)
{
    const char *run = buf;
    const char *mark = colour ? strchr(buf, (char)colour) : 0;
    if (!mark) {
        wk_disp_str(buf);
        return;
    }
    for (; mark; mark = strchr(run, (char)colour)) {
        if (mark > run)
            wk_disp(run, (int16_t)(mark - run), 1);
        if (!mark[1])
            return;
        wk_set_attrib((uint8_t)mark[1]);
        if (!mark[2])
            return;
        run = mark + 2;
    }
    if (*run)
        wk_disp(run, (int16_t)strlen(run), 1);
}

/* Format and send a text; the colour character and a byte set the colour.
   Its pieces leave the door as one output, with one kernel pass before and
   one after. */
void wk_printf(const char *format, ...)
{
    /* In this call's frame, so that a door hook run by chat inside one of
       our wk_disp calls may print without overwriting the text we scan.
       A longer formatted text is cut at 254 characters. */
    char buf[255];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);

    /* The colour character is set at start-up. */
    if (!inited)
        wk_init();
    wk_kernal();
    pf_link_hold(1);
    in_pieces++;
    printf_runs(buf, wk_control.wk_colour_char);
    in_pieces--;
    pf_link_hold(0);
    wk_kernal();
}

/* Hold the caller's output (on 1) or let one hold go (on 0); a first
   hold starts the kit inside it, so start-up's colour goes with the rest. */
void wk_hold_output(int on)
{
    pf_link_hold(on ? 1 : 0);
    if (!inited)
        wk_init();
}

/* Clear the caller's screen and the local caller window. */
void wk_clr_scr(void)
{
    WK_SYS_S &c = wk_control;
    if (!inited)
        wk_init();
    /* EXITINFO callers (types 1 and 2) are cleared only when they ask. */
    if (!(c.user_attribute & 0x02) && (c.wk_info_type == 1 || c.wk_info_type == 2))
        return;
    /* The form feed clears BBS terminals; an ANSI terminal that ignores
       it is cleared and homed by ESC sequences.  AVATAR callers get the
       form feed and their colour again. */
    pf_link_hold(1);
    if (c.user_ansi && !c.user_avatar)
        wk_disp(ansi_clear_screen, (int16_t)sizeof ansi_clear_screen, 0);
    else
        wk_disp(clearit, 1, 0);
    pf_con_clear();
    if (c.user_avatar && cur_attrib != 0xFF) {
        const char seq[3] = {0x16, 0x01, (char)cur_attrib};
        wk_disp(seq, 3, 0);
    }
    pf_link_hold(0);
}
}

/*
 * wk_output.cpp - the one road by which bytes reach the caller.
 *
 * wk_disp mirrors a block on the local screen (when echo is asked for)
 * and sends it over the link (unless the call is local), one platform call
 * each, with one kernel pass before and one after the block (the depth
 * rule of wk_kit.h: inside another output call, none).  Beside it: a
 * single character, a terminated text, formatted text with in-band colour
 * codes, the clearing of both screens, and the door's hold on its output.
 * wk_printf reads colour codes in the whole formatted text, values included;
 * wk_printf_exact reads them only in the format's own text, so that a value
 * (a caller's name, a line typed) goes out exactly as it is.  Bytes go out
 * untranslated (a UTF-8 caller's link translates them in the platform).
 */
#include "wk_kit.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

extern "C" {

/* Send bytes to the caller, and to the local screen when echo is set. */
void wk_disp(const char *buf, int16_t len, uint8_t echo)
{
    if (!wk_kit.inited)
        wk_init();
    wk_out_begin();
    if (len > 0 && echo)
        pf_con_write((const uint8_t *)buf, len);
    if (len > 0 && wk_control.baud != 0)
        pf_link_tx_block(wk_control.port, (const uint8_t *)buf, len);
    wk_out_end(1);
}

/* Show one character locally and send it to the caller. */
void wk_putch(uint8_t ch)
{
    if (!wk_kit.inited)
        wk_init();
    wk_out_begin();
    pf_con_putc(ch);
    if (wk_control.baud != 0)
        pf_link_tx(wk_control.port, ch);
    wk_out_end(0);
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
    /* The text ends at its first zero byte (at most 254 bytes). */
    size_t len = strlen(buf);
    const char *run = buf, *end = buf + len;
    const char *mark = colour ? (const char *)memchr(buf, colour, len) : 0;
    if (!mark) {
        wk_disp(buf, (int16_t)len, 1);
        return;
    }
    for (; mark; mark = (const char *)memchr(run, colour, (size_t)(end - run))) {
        if (mark > run)
            wk_disp(run, (int16_t)(mark - run), 1);
        if (!mark[1])
            return;
        wk_set_attrib((uint8_t)mark[1]);
        if (!mark[2])
            return;
        run = mark + 2;
    }
    if (run < end)
        wk_disp(run, (int16_t)(end - run), 1);
}

/* Begin an output call of pieces (a formatted text): the kit started (it
   sets the colour character), the kernel's pass, the pieces held so that
   they leave the door as one output. */
static void pieces_begin(void)
{
    if (!wk_kit.inited)
        wk_init();
    wk_out_begin();
    pf_link_hold(1);
}

/* End an output call of pieces: let them go, then the kernel's pass. */
static void pieces_end(void)
{
    pf_link_hold(0);
    wk_out_end(1);
}

/* Format and send a text; the colour character and a byte set the colour.
   Its pieces leave the door as one output, with one kernel pass before and
   one after. */
void wk_printf(const char *format, ...)
{
    pieces_begin();
    /* A longer formatted text is cut at 254 characters. */
    char buf[255];
    va_list args;
    va_start(args, format);
    fmt_vformat(buf, sizeof buf, format, args);
    va_end(args);
    printf_runs(buf, wk_control.wk_colour_char);
    pieces_end();
}

/* A formatted text with, for each byte, whether the format's own text
   wrote it (1) or a conversion made it (0); at most 254 bytes, zeros
   included. */
typedef struct exact_text {
    char bytes[255];
    uint8_t from_format[255];
    int len;
} exact_text;

/* Append n bytes to the text, marked as the format's own or a value's. */
static void exact_put(exact_text *t, const char *bytes, int n, uint8_t own)
{
    int room = (int)sizeof t->bytes - 1 - t->len;
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    memcpy(t->bytes + t->len, bytes, (size_t)n);
    memset(t->from_format + t->len, own, (size_t)n);
    t->len += n;
}

/* Format one conversion whose spec has no '*' left (spec is "%...c"),
   taking its value from args by type; the bytes made into out (at most
   size - 1 kept), the count it would make. */
static int exact_convert(char *out, size_t size, const char *spec, char length, char conv,
                         va_list *args)
{
    switch (conv) {
    case 'd':
    case 'i':
        switch (length) {
        case 'l':
            return fmt_format(out, size, spec, va_arg(*args, long));
        case 'q':
            return fmt_format(out, size, spec, va_arg(*args, long long));
        case 'j':
            return fmt_format(out, size, spec, va_arg(*args, intmax_t));
        case 'z':
            return fmt_format(out, size, spec, va_arg(*args, ptrdiff_t));
        case 't':
            return fmt_format(out, size, spec, va_arg(*args, ptrdiff_t));
        default:
            return fmt_format(out, size, spec, va_arg(*args, int));
        }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        switch (length) {
        case 'l':
            return fmt_format(out, size, spec, va_arg(*args, unsigned long));
        case 'q':
            return fmt_format(out, size, spec, va_arg(*args, unsigned long long));
        case 'j':
            return fmt_format(out, size, spec, va_arg(*args, uintmax_t));
        case 'z':
            return fmt_format(out, size, spec, va_arg(*args, size_t));
        case 't':
            return fmt_format(out, size, spec, va_arg(*args, size_t));
        default:
            return fmt_format(out, size, spec, va_arg(*args, unsigned));
        }
    case 'c':
        if (length == 'l')
            return fmt_format(out, size, spec, va_arg(*args, wint_t));
        return fmt_format(out, size, spec, va_arg(*args, int));
    case 's':
        if (length == 'l')
            return fmt_format(out, size, spec, va_arg(*args, const wchar_t *));
        return fmt_format(out, size, spec, va_arg(*args, const char *));
    case 'p':
        return fmt_format(out, size, spec, va_arg(*args, void *));
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == 'L')
            return fmt_format(out, size, spec, va_arg(*args, long double));
        return fmt_format(out, size, spec, va_arg(*args, double));
    case 'n':
        /* Nothing is ever written through a value: the pointer is passed over. */
        (void)va_arg(*args, void *);
        return 0;
    }
    return -1;
}

/* Format like vsnprintf, noting which bytes the format's own text wrote. */
static void exact_format(exact_text *t, const char *format, va_list *args)
{
    t->len = 0;
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            const char *run = p;
            while (*p && *p != '%')
                p++;
            exact_put(t, run, (int)(p - run), 1);
            continue;
        }
        /* One conversion: flags, width, precision, length, conversion; a
           '*' takes its number from the values and is written into spec
           (a negative precision is as if none were given). */
        const char *start = p++;
        char spec[48];
        size_t n = 0;
        spec[n++] = '%';
        for (; *p && strchr("-+ #0'", *p); p++)
            if (n < 9)
                spec[n++] = *p;
        for (int part = 0; part < 2; part++) {
            size_t mark = n;
            if (part == 1) {
                if (*p != '.')
                    break;
                spec[n++] = *p++;
            }
            if (*p == '*') {
                int value = va_arg(*args, int);
                p++;
                if (part == 1 && value < 0)
                    n = mark;
                else
                    n += (size_t)snprintf(spec + n, sizeof spec - n, "%d", value);
                continue;
            }
            /* Four digits are plenty for a text of 254 bytes. */
            for (size_t digits = 0; *p >= '0' && *p <= '9'; p++, digits++)
                if (digits < 4)
                    spec[n++] = *p;
        }
        char length = 0;
        if (*p == 'h' || *p == 'l') {
            length = *p;
            spec[n++] = *p++;
            if (*p == length) {
                length = length == 'l' ? 'q' : 'h';
                spec[n++] = *p++;
            }
        } else if (*p && strchr("jztLq", *p)) {
            length = *p;
            spec[n++] = *p++;
        }
        char conv = *p;
        if (conv == '%') {
            p++;
            exact_put(t, "%", 1, 0);
            continue;
        }
        if (!conv) {
            exact_put(t, start, (int)(p - start), 1);
            break;
        }
        spec[n++] = conv;
        spec[n] = 0;
        p++;
        char out[255];
        int made = exact_convert(out, sizeof out, spec, length, conv, args);
        if (made < 0) {
            /* A conversion the kit does not know: its text as written. */
            exact_put(t, start, (int)(p - start), 1);
            continue;
        }
        exact_put(t, out, made < (int)sizeof out ? made : (int)sizeof out - 1, 0);
    }
}

/* Send a text whose colour codes are only where the format wrote them: the
   format's colour character and the byte after it (the format's or a
   value's) set the colour; the colour character written twice is itself. */
static void exact_runs(const exact_text *t, uint8_t colour)
{
    const char *b = t->bytes;
    int run = 0;
    for (int i = 0; i < t->len;) {
        if (!colour || (uint8_t)b[i] != colour || !t->from_format[i]) {
            i++;
            continue;
        }
        if (i + 1 < t->len && (uint8_t)b[i + 1] == colour && t->from_format[i + 1]) {
            wk_disp(b + run, (int16_t)(i + 1 - run), 1);
            i += 2;
            run = i;
            continue;
        }
        if (i > run)
            wk_disp(b + run, (int16_t)(i - run), 1);
        if (i + 1 >= t->len)
            return;
        wk_set_attrib((uint8_t)b[i + 1]);
        i += 2;
        run = i;
    }
    if (t->len > run)
        wk_disp(b + run, (int16_t)(t->len - run), 1);
}

/* Format and send a text whose values go out exactly; colour codes are
   read in the format's own text only. */
void wk_printf_exact(const char *format, ...)
{
    pieces_begin();
    exact_text text;
    va_list args;
    va_start(args, format);
    exact_format(&text, format, &args);
    va_end(args);
    exact_runs(&text, wk_control.wk_colour_char);
    pieces_end();
}

/* Send a door's own text with its colour codes read as in a format of
   wk_printf_exact (no conversions: '%' is a byte like any other), cut at
   254 bytes. */
void wk_disp_codes(const char *text)
{
    pieces_begin();
    exact_text t;
    t.len = 0;
    exact_put(&t, text, (int)strnlen(text, sizeof t.bytes), 1);
    exact_runs(&t, wk_control.wk_colour_char);
    pieces_end();
}

/* Hold the caller's output (on 1) or let one hold go (on 0); a first
   hold starts the kit inside it, so start-up's colour goes with the rest. */
void wk_hold_output(int on)
{
    pf_link_hold(on ? 1 : 0);
    if (!wk_kit.inited)
        wk_init();
}

/* Clear the caller's screen and the local caller window. */
void wk_clr_scr(void)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    /* EXITINFO callers (types 1 and 2) are cleared only when they ask. */
    if (!(c.user_attribute & 0x02) && (c.wk_info_type == 1 || c.wk_info_type == 2))
        return;
    /* The form feed clears BBS terminals; an ANSI terminal that ignores
       it is cleared and homed by ESC sequences.  AVATAR callers get the
       form feed and their colour again, in one output call. */
    pieces_begin();
    if (c.user_ansi && !c.user_avatar)
        wk_disp(tx_ansi_clear_screen, (int16_t)sizeof tx_ansi_clear_screen, 0);
    else
        wk_disp(tx_form_feed, 1, 0);
    pf_con_clear();
    if (c.user_avatar && wk_kit.cur_attrib != 0xFF) {
        const char seq[3] = {0x16, 0x01, (char)wk_kit.cur_attrib};
        wk_disp(seq, 3, 0);
    }
    pieces_end();
}
}

/*
 * charset.cpp - CP437 to the caller's set on the way out, the caller's set
 * to CP437 on the way in, and which set that is.
 *
 * For a UTF-8 caller the glyphs are the console's own (cp437.cpp), box
 * lines and blocks included; for a plain ASCII caller each byte of the
 * upper half has a stand-in.  Bytes below 80h go out as they are, so
 * control codes and ANSI sequences keep their meaning.  On the way in a
 * character the set holds in its upper half becomes that byte; anything
 * else that is not plain ASCII (a character CP437 lacks, a control-range
 * picture such as U+263A, malformed or overlong UTF-8, an ASCII caller's
 * eighth bit) is dropped, so no typed symbol can turn into a control key.
 * While the terminal has been asked where its cursor is, its answers
 * (ESC [ row ; col R) are taken out before anything else sees the input.
 * One link per process: the state is global.
 */
#include "pf_link.h"

#include "pf_os.h"
#include "wk_platform.h"

#include <string.h>

static int cs_set_now = CS_CP437;
static uint32_t cs_code;  /* the character being read */
static int cs_need;       /* continuation bytes still to come */
static uint32_t cs_least; /* smallest code its length may carry */

/* What the drop file said of the terminal (pf_link_terminal). */
static int cs_file_set = PF_CHARSET_NONE;
static int cs_file_ansi;
static int cs_want_probe;

/* The terminal's answers to cursor-position requests. */
#define CS_HELD_MAX 12 /* ESC [ 4 digits ; 4 digits */
static struct {
    int expected;     /* answers still to take out */
    int64_t until_ms; /* none is taken after this */
    int hold;         /* an answer cut between reads may be held */
    int count;        /* answers taken */
    int col[2], row[2];
    uint8_t held[CS_HELD_MAX]; /* the start of a possible answer */
    int held_len;
} cs_cpr;

/* Forget a half-read character. */
static void cs_forget(void)
{
    cs_code = 0;
    cs_need = 0;
    cs_least = 0;
}

/* Start a character at a lead byte; a byte that leads nothing is dropped. */
static void cs_lead(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) {
        cs_code = b & 0x1F;
        cs_need = 1;
        cs_least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cs_code = b & 0x0F;
        cs_need = 2;
        cs_least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        cs_code = b & 0x07;
        cs_need = 3;
        cs_least = 0x10000;
    }
}

/* The CP437 byte for a whole character, -1 when it is dropped. */
static int cs_finish(void)
{
    uint32_t code = cs_code;
    uint32_t least = cs_least;
    cs_forget();
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    int ch = pf_cp437_from_unicode(code);
    return ch >= 0x80 ? ch : -1;
}

/* How far bytes[0..len) go as an answer ESC [ row ; col R: its length
   when whole (row and column stored), 0 when it may yet become one, -1
   when it is none. */
static int cs_answer_at(const uint8_t *bytes, int len, int *row, int *col)
{
    static const int most_digits = 4;
    int i = 1, field = 0, digits = 0, value[2] = {0, 0};
    if (len < 1 || bytes[0] != 0x1B)
        return -1;
    if (len < 2)
        return 0;
    if (bytes[1] != '[')
        return -1;
    for (i = 2; i < len; i++) {
        uint8_t b = bytes[i];
        if (b >= '0' && b <= '9' && digits < most_digits) {
            value[field] = value[field] * 10 + (b - '0');
            digits++;
        } else if (b == ';' && field == 0 && digits > 0) {
            field = 1;
            digits = 0;
        } else if (b == 'R' && field == 1 && digits > 0) {
            *row = value[0];
            *col = value[1];
            return i + 1;
        } else {
            return -1;
        }
    }
    return 0;
}

/* Take the terminal's answers out of buf[from..*tail), in place. */
static void cs_take_answers(uint8_t *buf, int from, int *tail, int size)
{
    int end = *tail;
    /* What was held back comes first, when there is room for it. */
    if (cs_cpr.held_len > 0) {
        if (end + cs_cpr.held_len <= size) {
            memmove(buf + from + cs_cpr.held_len, buf + from, (size_t)(end - from));
            memcpy(buf + from, cs_cpr.held, (size_t)cs_cpr.held_len);
            end += cs_cpr.held_len;
        }
        cs_cpr.held_len = 0;
    }
    int active = cs_cpr.expected > 0 && pf_now_ms() <= cs_cpr.until_ms;
    int w = from;
    for (int r = from; r < end;) {
        int row = 0, col = 0;
        int n = active && buf[r] == 0x1B ? cs_answer_at(buf + r, end - r, &row, &col) : -1;
        if (n > 0) {
            if (cs_cpr.count < 2) {
                cs_cpr.row[cs_cpr.count] = row;
                cs_cpr.col[cs_cpr.count] = col;
            }
            cs_cpr.count++;
            active = --cs_cpr.expected > 0;
            r += n;
        } else if (n == 0 && cs_cpr.hold && end - r <= CS_HELD_MAX) {
            memcpy(cs_cpr.held, buf + r, (size_t)(end - r));
            cs_cpr.held_len = end - r;
            r = end;
        } else {
            buf[w++] = buf[r++];
        }
    }
    *tail = w;
}

extern "C" {

/* Parse a WK_CHARSET value; -1 when it names no set. */
int cs_parse(const char *value)
{
    if (!value || !*value || strcmp(value, "cp437") == 0)
        return CS_CP437;
    if (strcmp(value, "utf8") == 0)
        return CS_UTF8;
    if (strcmp(value, "ascii") == 0)
        return CS_ASCII;
    if (strcmp(value, "auto") == 0)
        return CS_AUTO;
    return -1;
}

/* What the drop file says of the caller's terminal. */
void pf_link_terminal(int charset, int ansi)
{
    cs_file_set = charset;
    cs_file_ansi = ansi;
}

/* Take the set for the link being opened: the sysop's, else the drop
   file's, else CP437 (until the probe says otherwise); 0 with the reason
   for a bad value. */
int cs_open(const char *value)
{
    cs_forget();
    memset(&cs_cpr, 0, sizeof cs_cpr);
    cs_want_probe = 0;
    int set = cs_parse(value);
    if (set < 0) {
        char line[200];
        size_t n = strnlen(value, 60);
        memcpy(line, "WK_CHARSET: ", 12);
        memcpy(line + 12, value, n);
        strcpy(line + 12 + n,
               " is not a character set this door knows (cp437, utf8, ascii or auto)");
        pf_warn_line(line);
        cs_set_now = CS_CP437;
        return 0;
    }
    int named = value && *value && set != CS_AUTO;
    if (!named) {
        static const int from_file[] = {CS_CP437, CS_CP437, CS_UTF8, CS_ASCII};
        int file =
            cs_file_set >= PF_CHARSET_NONE && cs_file_set <= PF_CHARSET_ASCII ? cs_file_set : 0;
        cs_want_probe = set == CS_AUTO && file == PF_CHARSET_NONE && cs_file_ansi;
        set = from_file[file];
    }
    cs_set_now = set;
    return 1;
}

/* The set in force now. */
int cs_current(void)
{
    return cs_set_now;
}

/* Use a set from now on. */
void cs_use(int set)
{
    cs_set_now = set;
    cs_forget();
}

/* Non-zero when the terminal is to be asked what it speaks. */
int cs_probe_wanted(void)
{
    return cs_want_probe;
}

/* Take up to count answers out of the input until until_ms, holding one
   cut between reads back only while hold is set. */
void cs_expect_answers(int count, int64_t until_ms, int hold)
{
    cs_cpr.expected = count;
    cs_cpr.until_ms = until_ms;
    cs_cpr.hold = hold;
}

/* Answers taken so far, with their columns and rows (up to max, 2 kept). */
int cs_answers(int *col, int *row, int max)
{
    for (int i = 0; i < max && i < cs_cpr.count && i < 2; i++) {
        col[i] = cs_cpr.col[i];
        row[i] = cs_cpr.row[i];
    }
    return cs_cpr.count;
}

/* Encode CP437 bytes as UTF-8; the count written. */
size_t cs_encode(const uint8_t *in, size_t len, uint8_t *out)
{
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = in[i];
        if (b < 0x80) {
            out[n++] = b;
            continue;
        }
        uint32_t u = pf_cp437_to_unicode(b);
        if (u < 0x800) {
            out[n++] = (uint8_t)(0xC0 | (u >> 6));
            out[n++] = (uint8_t)(0x80 | (u & 0x3F));
        } else {
            out[n++] = (uint8_t)(0xE0 | (u >> 12));
            out[n++] = (uint8_t)(0x80 | ((u >> 6) & 0x3F));
            out[n++] = (uint8_t)(0x80 | (u & 0x3F));
        }
    }
    return n;
}

/* Non-zero when bytes must go out translated: a UTF-8 or ASCII caller and
   a byte of the upper half among them (plain ASCII goes as it is). */
int cs_translates(const uint8_t *bytes, int len)
{
    if (cs_set_now == CS_CP437)
        return 0;
    for (int i = 0; i < len; i++)
        if (bytes[i] >= 0x80)
            return 1;
    return 0;
}

/* Translate CP437 bytes for the caller's set; the count written. */
size_t cs_translate(const uint8_t *in, size_t len, uint8_t *out)
{
    if (cs_set_now == CS_UTF8)
        return cs_encode(in, len, out);
    for (size_t i = 0; i < len; i++)
        out[i] = cs_set_now == CS_ASCII ? pf_cp437_to_ascii(in[i]) : in[i];
    return len;
}

/* Decode UTF-8 in place into CP437; the count kept. */
size_t cs_decode(uint8_t *bytes, size_t len)
{
    size_t kept = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = bytes[i];
        if (cs_need > 0) {
            if ((b & 0xC0) == 0x80) {
                cs_code = (cs_code << 6) | (b & 0x3F);
                if (--cs_need == 0) {
                    int ch = cs_finish();
                    if (ch >= 0)
                        bytes[kept++] = (uint8_t)ch;
                }
                continue;
            }
            cs_forget(); /* cut short: the new byte starts afresh */
        }
        if (b < 0x80)
            bytes[kept++] = b;
        else
            cs_lead(b);
    }
    return kept;
}

/* Forget a character half received, and an answer half held back. */
void cs_rx_forget(void)
{
    cs_forget();
    cs_cpr.held_len = 0;
}

/* Take the received bytes buf[from..*tail) in place: the terminal's
   answers out, then the caller's set into CP437. */
void cs_rx(uint8_t *buf, int from, int *tail, int size)
{
    if (cs_cpr.expected > 0 || cs_cpr.held_len > 0)
        cs_take_answers(buf, from, tail, size);
    if (*tail <= from)
        return;
    if (cs_set_now == CS_UTF8) {
        *tail = from + (int)cs_decode(buf + from, (size_t)(*tail - from));
    } else if (cs_set_now == CS_ASCII) {
        int w = from;
        for (int r = from; r < *tail; r++)
            if (buf[r] < 0x80)
                buf[w++] = buf[r];
        *tail = w;
    }
}
}

/*
 * charset.cpp - CP437 to UTF-8 on the way out, UTF-8 to CP437 on the way
 * in, for a caller whose terminal speaks UTF-8.
 *
 * The glyphs are the console's own (cp437.cpp), box lines and blocks
 * included.  Bytes below 80h go out as they are, so control codes and
 * ANSI sequences keep their meaning.  On the way in a character the set
 * holds in its upper half becomes that byte; anything else that is not
 * plain ASCII (a character CP437 lacks, a control-range picture such as
 * U+263A, malformed or overlong UTF-8) is dropped, so no typed symbol can
 * turn into a control key.  One link per process: the state is global.
 */
#include "charset.h"

#include "cp437.h"
#include "wk_platform.h"

#include <string.h>


static int cs_set_now = CS_CP437;
static uint32_t cs_code;        /* the character being read */
static int cs_need;             /* continuation bytes still to come */
static uint32_t cs_least;       /* smallest code its length may carry */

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

extern "C" {

/* Parse a WK_CHARSET value; -1 when it names no set. */
int cs_parse(const char *value)
{
    if (!value || !*value || strcmp(value, "cp437") == 0)
        return CS_CP437;
    if (strcmp(value, "utf8") == 0)
        return CS_UTF8;
    return -1;
}

/* Take the set for the link being opened; 0 with the reason for a bad one. */
int cs_open(const char *value)
{
    cs_forget();
    int set = cs_parse(value);
    if (set < 0) {
        char line[200];
        size_t n = strnlen(value, 60);
        memcpy(line, "WK_CHARSET: ", 12);
        memcpy(line + 12, value, n);
        strcpy(line + 12 + n, " is not a character set this door knows (cp437 or utf8)");
        pf_warn_line(line);
        cs_set_now = CS_CP437;
        return 0;
    }
    cs_set_now = set;
    return 1;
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

/* Non-zero when bytes must go out translated: a UTF-8 caller and a byte
   of the upper half among them (plain ASCII goes as it is). */
int cs_translates(const uint8_t *bytes, int len)
{
    if (cs_set_now != CS_UTF8)
        return 0;
    for (int i = 0; i < len; i++)
        if (bytes[i] >= 0x80)
            return 1;
    return 0;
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
            cs_forget();   /* cut short: the new byte starts afresh */
        }
        if (b < 0x80)
            bytes[kept++] = b;
        else
            cs_lead(b);
    }
    return kept;
}

/* Forget a character half received. */
void cs_rx_forget(void)
{
    cs_forget();
}

/* Translate the received bytes buf[from..*tail) in place. */
void cs_rx(uint8_t *buf, int from, int *tail)
{
    if (cs_set_now != CS_UTF8 || *tail <= from)
        return;
    *tail = from + (int)cs_decode(buf + from, (size_t)(*tail - from));
}
}

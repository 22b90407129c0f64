/*
 * web_text.cpp - the web console's messages: JSON built by hand into one
 * fixed buffer, with every text from a door checked on the way.
 *
 * Text from a door (the caller's name, the door's name) is UTF-8 that the
 * door made, and screen cells are CP437 bytes; both become JSON strings in
 * which every character that JSON or HTML treats specially is escaped and
 * no control character survives.  The page puts them into text nodes only.
 */
#include "web.h"

#include "pf_link.h"

#include <stdio.h>
#include <string.h>

/* Begin a new message. */
void msg_start(web_msg *m)
{
    m->len = 0;
    m->failed = 0;
}

/* Append bytes as they are. */
static void msg_bytes(web_msg *m, const char *bytes, int len)
{
    if (m->failed || m->len + len > WEB_MSG_MAX) {
        m->failed = 1;
        return;
    }
    memcpy(m->text + m->len, bytes, (size_t)len);
    m->len += len;
}

/* Append a piece of JSON that is written in this program. */
void msg_raw(web_msg *m, const char *text)
{
    msg_bytes(m, text, (int)strlen(text));
}

/* Append a number. */
void msg_int(web_msg *m, long value)
{
    char text[24];
    int n = snprintf(text, sizeof text, "%ld", value);
    msg_bytes(m, text, n);
}

/* One code point inside a JSON string: quotes, backslashes, controls and
   the characters of markup are escaped, the rest written as UTF-8. */
void msg_code(web_msg *m, uint32_t code)
{
    char out[8];
    int n = 0;
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
        code = '?';
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        code = 0xFFFD;
    if (code == '"' || code == '\\' || code == '<' || code == '>' || code == '&' ||
        code == 0x2028 || code == 0x2029) {
        n = snprintf(out, sizeof out, "\\u%04x", (unsigned)code);
    } else if (code < 0x80) {
        out[n++] = (char)code;
    } else if (code < 0x800) {
        out[n++] = (char)(0xC0 | code >> 6);
        out[n++] = (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out[n++] = (char)(0xE0 | code >> 12);
        out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
        out[n++] = (char)(0x80 | (code & 0x3F));
    } else {
        out[n++] = (char)(0xF0 | code >> 18);
        out[n++] = (char)(0x80 | ((code >> 12) & 0x3F));
        out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
        out[n++] = (char)(0x80 | (code & 0x3F));
    }
    msg_bytes(m, out, n);
}

/* The first UTF-8 character of text: its code point and its length in
   bytes; an invalid or cut sequence is U+FFFD of one byte. */
uint32_t utf8_next(const uint8_t *text, int len, int *used)
{
    *used = 1;
    if (len <= 0)
        return 0xFFFD;
    uint8_t b = text[0];
    if (b < 0x80)
        return b;
    int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (more < 0 || b >= 0xF5 || more >= len)
        return 0xFFFD;
    uint32_t code = b & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0xFFFD;
        code = code << 6 | (text[i] & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0xFFFD;
    *used = 1 + more;
    return code;
}

/* A JSON string of UTF-8 text from a door. */
void msg_text(web_msg *m, const char *utf8, int len)
{
    const uint8_t *at = (const uint8_t *)utf8;
    msg_bytes(m, "\"", 1);
    while (len > 0) {
        int used;
        uint32_t code = utf8_next(at, len, &used);
        msg_code(m, code);
        at += used;
        len -= used;
    }
    msg_bytes(m, "\"", 1);
}

/* A JSON string of CP437 screen bytes, each as the glyph the PC showed
   (controls as their pictures, so nothing acts). */
void msg_cp437(web_msg *m, const uint8_t *bytes, int len)
{
    msg_bytes(m, "\"", 1);
    for (int i = 0; i < len; i++) {
        uint32_t code = pf_cp437_to_unicode(bytes[i]);
        /* 7Fh's picture is a house; 00h a blank. */
        msg_code(m, code);
    }
    msg_bytes(m, "\"", 1);
}

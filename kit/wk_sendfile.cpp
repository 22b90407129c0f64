/*
 * wk_sendfile.cpp - a text or ANSI art file to the caller and the local
 * screen.
 *
 * wk_send_file reads the file through the platform's record files, finds
 * where its text ends (before a SAUCE record, its comment block and the
 * Ctrl-Z before them, or at the first Ctrl-Z), and sends the text in
 * blocks through wk_disp, so every block runs kernel passes: carrier, the
 * time limit and the sysop's keys act while a long file goes out.  The
 * colour character means nothing here; a line feed without a carriage
 * return before it gets one, as the caller's raw terminal needs.  The
 * caller's terminal reads ANSI itself; for the local screen the common
 * ANSI sequences (colour, cursor position and moves, clears, save and
 * restore) are played on the console and the others are left out.
 */
#include "wk_kit.h"

#include <string.h>

#define SAUCE_SIZE 128
#define SAUCE_COMMENTS_AT 104 /* count of 64-byte comment lines */
#define COMNT_LINE 64
#define SEND_BLOCK 512
#define CTRL_Z 0x1A

/* ANSI colour numbers to the PC's. */
static const uint8_t ansi2ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/* Where the local screen is in an ANSI sequence. */
typedef struct sf_ansi {
    int state; /* SF_TEXT, SF_ESC, SF_CSI */
    int params[8];
    int count; /* parameters begun */
    uint8_t saved_x, saved_y;
} sf_ansi;

enum { SF_TEXT, SF_ESC, SF_CSI };

/* The end of a file's text: before its SAUCE record, the comment block
   and the Ctrl-Z that stand before it, when it has one. */
static int32_t sf_text_end(int file, int32_t length)
{
    if (length < SAUCE_SIZE)
        return length;
    uint8_t sauce[SAUCE_SIZE];
    if (!pf_rec_seek(file, length - SAUCE_SIZE) ||
        pf_rec_read(file, sauce, SAUCE_SIZE) != SAUCE_SIZE || memcmp(sauce, "SAUCE00", 7) != 0)
        return length;
    int32_t end = length - SAUCE_SIZE;
    int32_t tx_block = 5 + COMNT_LINE * (int32_t)sauce[SAUCE_COMMENTS_AT];
    char id[5];
    if (sauce[SAUCE_COMMENTS_AT] > 0 && end >= tx_block && pf_rec_seek(file, end - tx_block) &&
        pf_rec_read(file, id, 5) == 5 && memcmp(id, "COMNT", 5) == 0)
        end -= tx_block;
    /* The Ctrl-Z before the record is found with the rest of the text. */
    return end;
}

/* Apply the SGR parameters to an attribute. */
static uint8_t sf_colour(const sf_ansi *a, uint8_t attr)
{
    int count = a->count ? a->count : 1;
    for (int i = 0; i < count; i++) {
        int p = a->params[i];
        if (p == 0)
            attr = 0x07;
        else if (p == 1)
            attr |= 0x08;
        else if (p == 5)
            attr |= 0x80;
        else if (p == 7)
            attr = (uint8_t)((attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
        else if (p == 22)
            attr &= (uint8_t)~0x08;
        else if (p == 25)
            attr &= (uint8_t)~0x80;
        else if (p >= 30 && p <= 37)
            attr = (uint8_t)((attr & 0xF8) | ansi2ibm[p - 30]);
        else if (p == 39)
            attr = (uint8_t)((attr & 0xF8) | 0x07);
        else if (p >= 40 && p <= 47)
            attr = (uint8_t)((attr & 0x8F) | (ansi2ibm[p - 40] << 4));
        else if (p == 49)
            attr &= 0x8F;
    }
    return attr;
}

/* Play one finished CSI sequence on the local screen. */
static void sf_csi(sf_ansi *a, uint8_t final)
{
    pf_con_state s;
    pf_con_query(&s);
    int rows = s.bottom - s.top + 1, cols = s.right - s.left + 1;
    int p1 = a->count > 0 ? a->params[0] : 0;
    int p2 = a->count > 1 ? a->params[1] : 0;
    int n = p1 > 0 ? p1 : 1;
    int x = s.curx, y = s.cury;
    switch (final) {
    case 'm':
        pf_con_set_attr(sf_colour(a, s.attr));
        return;
    case 'H':
    case 'f':
        y = p1 > 0 ? p1 : 1;
        x = p2 > 0 ? p2 : 1;
        break;
    case 'A':
        y -= n;
        break;
    case 'B':
        y += n;
        break;
    case 'C':
        x += n;
        break;
    case 'D':
        x -= n;
        break;
    case 'J':
        if (p1 == 2)
            pf_con_clear();
        return;
    case 'K':
        if (p1 == 0)
            pf_con_clear_eol();
        return;
    case 's':
        a->saved_x = s.curx;
        a->saved_y = s.cury;
        return;
    case 'u':
        x = a->saved_x ? a->saved_x : 1;
        y = a->saved_y ? a->saved_y : 1;
        break;
    default:
        return;
    }
    x = x < 1 ? 1 : x > cols ? cols : x;
    y = y < 1 ? 1 : y > rows ? rows : y;
    pf_con_goto(x, y);
}

/* Show bytes on the local screen, playing ANSI sequences. */
static void sf_show(sf_ansi *a, const uint8_t *bytes, int len)
{
    int run = 0; /* start of plain text not yet written */
    for (int i = 0; i < len; i++) {
        uint8_t b = bytes[i];
        if (a->state == SF_TEXT) {
            if (b != 0x1B)
                continue;
            pf_con_write(bytes + run, i - run);
            a->state = SF_ESC;
        } else if (a->state == SF_ESC) {
            a->state = b == '[' ? SF_CSI : SF_TEXT;
            a->count = 0;
            memset(a->params, 0, sizeof a->params);
        } else if (b >= '0' && b <= '9') {
            if (a->count == 0)
                a->count = 1;
            int *p = &a->params[a->count - 1];
            if (*p < 1000)
                *p = *p * 10 + (b - '0');
        } else if (b == ';') {
            if (a->count == 0)
                a->count = 1;
            if (a->count < 8)
                a->params[a->count++] = 0;
        } else if (b >= 0x40 && b <= 0x7E) {
            sf_csi(a, b);
            a->state = SF_TEXT;
        }
        /* Other parameter and intermediate bytes ('?', '=', ' ') are read
           past; the sequence ends at its final byte. */
        run = i + 1;
    }
    if (a->state == SF_TEXT && run < len)
        pf_con_write(bytes + run, len - run);
}

/* Give every line feed without a carriage return before it one; the
   count in out (room for twice len). */
static int sf_line_ends(const uint8_t *in, int len, uint8_t *out, uint8_t *last)
{
    int n = 0;
    for (int i = 0; i < len; i++) {
        if (in[i] == '\n' && *last != '\r')
            out[n++] = '\r';
        out[n++] = in[i];
        *last = in[i];
    }
    return n;
}

extern "C" {

/* Send a text or ANSI art file to the caller and the local screen. */
int16_t wk_send_file(const char *path)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    int file = pf_rec_open(path, 0);
    if (file < 0)
        return 0;
    int32_t left = sf_text_end(file, pf_rec_length(file));
    int16_t result = pf_rec_seek(file, 0) ? 1 : 0;
    sf_ansi ansi;
    memset(&ansi, 0, sizeof ansi);
    uint8_t last = 0;
    while (result == 1 && left > 0) {
        uint8_t in[SEND_BLOCK];
        uint8_t out[SEND_BLOCK * 2];
        int n = pf_rec_read(file, in, left < SEND_BLOCK ? (int)left : SEND_BLOCK);
        if (n <= 0)
            break;
        left -= n;
        const uint8_t *eof = (const uint8_t *)memchr(in, CTRL_Z, (size_t)n);
        if (eof) {
            n = (int)(eof - in);
            left = 0;
        }
        int m = sf_line_ends(in, n, out, &last);
        if (m > 0)
            wk_disp((const char *)out, (int16_t)m, 0);
        sf_show(&ansi, out, m);
        if (c.baud != 0 && !wk_carrier())
            result = -1;
    }
    pf_rec_close(file);
    /* The file may have left the caller in colours of its own. */
    wk_kit.cur_attrib = 0xFF;
    return result;
}
}

/*
 * keys.cpp - the key decoder: terminal bytes in, PC key codes out.
 *
 * Bytes collect in a pending buffer while they may still grow into a known
 * escape sequence; a complete sequence becomes its key, ESC and a letter
 * becomes Alt and the letter, and a sequence that stays broken off for
 * PF_KEYS_ESC_MS is settled as it stands (a lone ESC is Escape).  Unknown
 * CSI and SS3 sequences are swallowed whole so that their bytes never pose
 * as typing.  UTF-8 characters become their CP437 byte.  The terminfo
 * loader that fills the table from the running terminal is keys_terminfo.cpp.
 */
#include "pf_console.h"
#include "pf_link.h"

#include <string.h>

#define ESC 0x1B

/* Rows of the US keyboard by scan code, unshifted and shifted. */
struct key_row {
    uint8_t first_scan;
    const char *plain;
    const char *shifted;
};
static const key_row key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

/* Sequences common terminals send whatever their terminfo entry says. */
struct builtin_seq {
    const char *bytes;
    uint16_t code;
};
static const builtin_seq builtin_seqs[] = {
    {"\x1b[A", 0x4800},   {"\x1b[B", 0x5000},   {"\x1b[C", 0x4D00},   {"\x1b[D", 0x4B00},
    {"\x1bOA", 0x4800},   {"\x1bOB", 0x5000},   {"\x1bOC", 0x4D00},   {"\x1bOD", 0x4B00},
    {"\x1b[H", 0x4700},   {"\x1b[F", 0x4F00},   {"\x1bOH", 0x4700},   {"\x1bOF", 0x4F00},
    {"\x1b[1~", 0x4700},  {"\x1b[4~", 0x4F00},  {"\x1b[7~", 0x4700},  {"\x1b[8~", 0x4F00},
    {"\x1b[2~", 0x5200},  {"\x1b[3~", 0x5300},  {"\x1b[5~", 0x4900},  {"\x1b[6~", 0x5100},
    {"\x1b[E", 0x4C00},   {"\x1b[G", 0x4C00},   {"\x1bOE", 0x4C00},   {"\x1bOM", 0x1C0D},
    {"\x1b[Z", 0x0F00},   {"\x1bOP", 0x3B00},   {"\x1bOQ", 0x3C00},   {"\x1bOR", 0x3D00},
    {"\x1bOS", 0x3E00},   {"\x1b[11~", 0x3B00}, {"\x1b[12~", 0x3C00}, {"\x1b[13~", 0x3D00},
    {"\x1b[14~", 0x3E00}, {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000}, {"\x1b[18~", 0x4100},
    {"\x1b[19~", 0x4200}, {"\x1b[20~", 0x4300}, {"\x1b[21~", 0x4400}, {"\x1b[23~", 0x8500},
    {"\x1b[24~", 0x8600}, {"\x1b[[A", 0x3B00},  {"\x1b[[B", 0x3C00},  {"\x1b[[C", 0x3D00},
    {"\x1b[[D", 0x3E00},  {"\x1b[[E", 0x3F00},
};

/* The scan code of a printable ASCII byte, 0 when it has none. */
static uint8_t scan_of(uint8_t ch)
{
    if (ch == ' ')
        return 0x39;
    if (ch <= ' ' || ch >= 0x7F)
        return 0;
    for (const key_row &row : key_rows) {
        const char *at = strchr(row.plain, ch);
        if (at)
            return (uint8_t)(row.first_scan + (at - row.plain));
        at = strchr(row.shifted, ch);
        if (at)
            return (uint8_t)(row.first_scan + (at - row.shifted));
    }
    return 0;
}

/* The PC key code of one plain byte: scan code high, character low. */
uint16_t pf_keys_plain(uint8_t ch)
{
    switch (ch) {
    case 0x00:
        return 0x0300;
    case 0x08:
    case 0x7F:
        return 0x0E08;
    case 0x09:
        return 0x0F09;
    case 0x0A:
        return 0x1C0A;
    case 0x0D:
        return 0x1C0D;
    case 0x1B:
        return 0x011B;
    case 0x1C:
        return 0x2B1C;
    case 0x1D:
        return 0x1B1D;
    case 0x1E:
        return 0x071E;
    case 0x1F:
        return 0x0C1F;
    }
    if (ch >= 0x01 && ch <= 0x1A)
        return (uint16_t)(scan_of((uint8_t)('a' + ch - 1)) << 8 | ch);
    if (ch >= 0x80)
        return ch;
    return (uint16_t)(scan_of(ch) << 8 | ch);
}

/* The PC key code of Alt and a byte, 0 when the PC keyboard has none. */
uint16_t pf_keys_alt(uint8_t ch)
{
    if (ch >= '1' && ch <= '9')
        return (uint16_t)((0x78 + ch - '1') << 8);
    switch (ch) {
    case '0':
        return 0x8100;
    case '-':
        return 0x8200;
    case '=':
        return 0x8300;
    case 0x08:
    case 0x7F:
        return 0x0E00;
    case 0x09:
        return 0xA500;
    case 0x0D:
        return 0x1C00;
    }
    if (ch >= 'A' && ch <= 'Z')
        ch = (uint8_t)(ch - 'A' + 'a');
    if (ch <= ' ' || ch >= 0x7F)
        return 0;
    /* Alt with a shifted symbol has no code of its own on the PC. */
    for (const key_row &row : key_rows)
        if (strchr(row.plain, ch))
            return (uint16_t)(scan_of(ch) << 8);
    return 0;
}

/* Teach the decoder one ESC-led sequence; 0 when it cannot be kept. */
int pf_keys_bind(pf_keys *k, const char *seq, uint16_t code)
{
    size_t len = seq ? strlen(seq) : 0;
    if (len < 2 || len > PF_KEYS_SEQ_MAX || (uint8_t)seq[0] != ESC)
        return 0;
    for (int i = 0; i < k->nseq; i++)
        if (k->seq[i].len == len && memcmp(k->seq[i].bytes, seq, len) == 0) {
            k->seq[i].code = code;
            return 1;
        }
    if (k->nseq == PF_KEYS_SEQS)
        return 0;
    pf_key_seq *s = &k->seq[k->nseq++];
    s->len = (uint8_t)len;
    memcpy(s->bytes, seq, len);
    s->code = code;
    return 1;
}

/* Forget the bytes of a sequence under way and the keys not taken. */
void pf_keys_clear(pf_keys *k)
{
    k->npend = 0;
    k->qhead = k->qcount = 0;
}

/* An empty decoder that knows the built-in sequences. */
void pf_keys_init(pf_keys *k)
{
    memset(k, 0, sizeof *k);
    for (const builtin_seq &b : builtin_seqs)
        pf_keys_bind(k, b.bytes, b.code);
}

/* Queue a decoded key; type-ahead beyond the queue is lost. */
static void push_key(pf_keys *k, uint16_t code)
{
    if (k->qcount == PF_KEYS_QUEUE)
        return;
    k->queue[(k->qhead + k->qcount) % PF_KEYS_QUEUE] = code;
    k->qcount++;
}

/* Drop n bytes from the front of the pending buffer. */
static void consume(pf_keys *k, int n)
{
    memmove(k->pend, k->pend + n, (size_t)(k->npend - n));
    k->npend -= n;
}

/* Look the pending bytes up: exact match (or -1), and whether a longer
   sequence starts with them. */
static int match_pending(const pf_keys *k, int *longer)
{
    int exact = -1;
    *longer = 0;
    for (int i = 0; i < k->nseq; i++) {
        const pf_key_seq *s = &k->seq[i];
        if (s->len < k->npend || memcmp(s->bytes, k->pend, (size_t)k->npend) != 0)
            continue;
        if (s->len == k->npend)
            exact = i;
        else
            *longer = 1;
    }
    return exact;
}

/* Settle an ESC-led pending buffer that matches no known sequence; 0 when
   it must wait for more bytes. */
static int settle_unknown_escape(pf_keys *k, int timed_out)
{
    if (k->npend == 1) {
        if (!timed_out)
            return 0;
        push_key(k, 0x011B);
        consume(k, 1);
        return 1;
    }
    uint8_t second = k->pend[1];
    if ((second == '[' || second == 'O') && k->npend == 2) {
        if (!timed_out)
            return 0;
        uint16_t alt = pf_keys_alt(second);
        push_key(k, alt ? alt : 0x011B);
        consume(k, alt ? 2 : 1);
        return 1;
    }
    if (second == 'O') {
        consume(k, 3);
        return 1;
    }
    if (second == '[') {
        for (int i = 2; i < k->npend; i++)
            if (k->pend[i] >= 0x40 && k->pend[i] <= 0x7E) {
                consume(k, i + 1);
                return 1;
            }
        /* An unfinished CSI waits for its final byte, or is dropped. */
        if (!timed_out && k->npend < PF_KEYS_PENDING)
            return 0;
        k->npend = 0;
        return 1;
    }
    uint16_t alt = second == ESC ? 0 : pf_keys_alt(second);
    if (alt) {
        push_key(k, alt);
        consume(k, 2);
    } else {
        push_key(k, 0x011B);
        consume(k, 1);
    }
    return 1;
}

/* Settle a pending UTF-8 character; 0 when it must wait for more bytes. */
static int settle_utf8(pf_keys *k, int timed_out)
{
    uint8_t lead = k->pend[0];
    int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t code = lead & (need == 4 ? 0x07 : need == 3 ? 0x0F : 0x1F);
    for (int i = 1; i < need && i < k->npend; i++) {
        if ((k->pend[i] & 0xC0) != 0x80) {
            consume(k, i);
            return 1;
        }
        code = code << 6 | (k->pend[i] & 0x3F);
    }
    if (k->npend < need) {
        if (timed_out)
            k->npend = 0;
        return timed_out;
    }
    consume(k, need);
    int ch = pf_cp437_from_unicode(code);
    if (ch >= 0)
        push_key(k, pf_keys_plain((uint8_t)ch));
    return 1;
}

/* Turn pending bytes into keys as far as they go. */
static void settle(pf_keys *k, int timed_out)
{
    while (k->npend > 0) {
        uint8_t first = k->pend[0];
        if (first == ESC) {
            int longer;
            int exact = match_pending(k, &longer);
            if (longer && !timed_out)
                return;
            if (exact >= 0) {
                push_key(k, k->seq[exact].code);
                consume(k, k->npend);
                continue;
            }
            if (!settle_unknown_escape(k, timed_out))
                return;
        } else if (first >= 0xC2 && first <= 0xF4) {
            if (!settle_utf8(k, timed_out))
                return;
        } else if (first >= 0x80) {
            consume(k, 1); /* not UTF-8: dropped */
        } else {
            push_key(k, pf_keys_plain(first));
            consume(k, 1);
        }
    }
}

/* Whether the pending bytes have waited long enough to be settled. */
static int pending_timed_out(const pf_keys *k, uint32_t now_ms)
{
    return k->npend > 0 && (uint32_t)(now_ms - k->pend_ms) >= PF_KEYS_ESC_MS;
}

/* Decode bytes the sysop's terminal sent at now_ms into keys. */
void pf_keys_feed(pf_keys *k, const uint8_t *bytes, int n, uint32_t now_ms)
{
    /* What waited too long before these bytes came is settled on its own. */
    if (pending_timed_out(k, now_ms))
        settle(k, 1);
    for (int i = 0; i < n; i++) {
        if (k->npend == PF_KEYS_PENDING)
            settle(k, 1);
        k->pend[k->npend++] = bytes[i];
        settle(k, 0);
    }
    if (n > 0)
        k->pend_ms = now_ms;
}

/* Keys ready to take, settling a sequence broken off long enough. */
int pf_keys_count(pf_keys *k, uint32_t now_ms)
{
    if (pending_timed_out(k, now_ms))
        settle(k, 1);
    return k->qcount;
}

/* The next ready key, 0 when there is none. */
uint16_t pf_keys_take(pf_keys *k, uint32_t now_ms)
{
    if (!pf_keys_count(k, now_ms))
        return 0;
    uint16_t code = k->queue[k->qhead];
    k->qhead = (k->qhead + 1) % PF_KEYS_QUEUE;
    k->qcount--;
    return code;
}

/* Milliseconds until a broken-off sequence settles, -1 when none waits. */
int pf_keys_deadline(const pf_keys *k, uint32_t now_ms)
{
    if (k->npend == 0)
        return -1;
    uint32_t waited = now_ms - k->pend_ms;
    return waited >= PF_KEYS_ESC_MS ? 0 : (int)(PF_KEYS_ESC_MS - waited);
}

/*
 * fuzz_keys.cpp - libFuzzer target: the sysop terminal's key decoder on
 * any bytes, arriving at any times, with sequences taught on the way.
 *
 * The input is a script of steps; the low two bits of a step's first byte
 * say what it is: feed the next bytes, let time pass, take the keys, or
 * bind a new ESC-led sequence (as terminfo would).  The decoder's queue
 * and pending buffer must stay in bounds, a printable byte fed with
 * nothing pending must come out as itself, and once a sequence has waited
 * past the settle time nothing may remain pending.
 */
#include "pf_console.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static pf_keys k;

static void fz_bounds(void)
{
    if (k.npend < 0 || k.npend > PF_KEYS_PENDING || k.qcount < 0 || k.qcount > PF_KEYS_QUEUE ||
        k.qhead < 0 || k.qhead >= PF_KEYS_QUEUE || k.nseq < 0 || k.nseq > PF_KEYS_SEQS) {
        fprintf(stderr, "decoder out of bounds: %d pending, %d queued at %d, %d sequences\n",
                k.npend, k.qcount, k.qhead, k.nseq);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf_keys_init(&k);
    uint32_t now = 1000;
    size_t at = 0;
    while (at < size) {
        uint8_t op = data[at++];
        size_t n = (size_t)((op >> 2) & 15) + 1;
        if (n > size - at)
            n = size - at;
        switch (op & 3) {
        case 0: {
            uint8_t single = n == 1 ? data[at] : 0;
            int before = k.qcount, idle = k.npend == 0;
            uint16_t last_before = before ? k.queue[(k.qhead + before - 1) % PF_KEYS_QUEUE] : 0;
            pf_keys_feed(&k, data + at, (int)n, now);
            if (idle && single >= 0x20 && single < 0x7F && before < PF_KEYS_QUEUE) {
                uint16_t last = k.queue[(k.qhead + k.qcount - 1) % PF_KEYS_QUEUE];
                if (k.qcount != before + 1 || (last & 0xFF) != single) {
                    fprintf(stderr, "byte %02X gave %d keys, last %04X (was %04X)\n", single,
                            k.qcount - before, last, last_before);
                    abort();
                }
            }
            at += n;
            break;
        }
        case 1:
            now += (uint32_t)(op >> 2) * 4;
            if ((op >> 2) * 4 >= PF_KEYS_ESC_MS) {
                pf_keys_count(&k, now);
                if (k.npend != 0 || pf_keys_deadline(&k, now) != -1) {
                    fprintf(stderr, "%d bytes still pending after the settle time\n", k.npend);
                    abort();
                }
            } else if (pf_keys_deadline(&k, now) > PF_KEYS_ESC_MS) {
                fprintf(stderr, "deadline beyond the settle time\n");
                abort();
            }
            break;
        case 2:
            while (pf_keys_take(&k, now))
                ;
            break;
        default: {
            char seq[PF_KEYS_SEQ_MAX + 2];
            size_t len = n < sizeof seq - 2 ? n : sizeof seq - 2;
            seq[0] = 0x1B;
            memcpy(seq + 1, data + at, len);
            seq[len + 1] = 0;
            uint16_t code = (uint16_t)(op << 8 | (at + n < size ? data[at + n] : 0));
            pf_keys_bind(&k, seq, code);
            at += n;
            break;
        }
        }
        fz_bounds();
    }
    pf_keys_clear(&k);
    return 0;
}

/*
 * keys.h - decoding what a terminal sends into PC key codes.
 *
 * A decoder is fed the bytes read from the sysop's terminal with the time
 * they arrived, and hands back 16-bit key codes as the PC keyboard service
 * gave them: scan code high, character low.  Escape sequences come from a
 * table (built-in forms of the common terminals, plus the running
 * terminal's own from terminfo); ESC and a letter is Alt and the letter; an
 * ESC that nothing follows within PF_KEYS_ESC_MS is the Escape key.  UTF-8
 * characters arrive as their CP437 byte.  The decoder never blocks and
 * makes no system call: time is whatever the caller says it is.
 */
#ifndef PF_KEYS_H
#define PF_KEYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_KEYS_ESC_MS 50  /* a sequence broken off this long is settled */
#define PF_KEYS_SEQS 160   /* escape sequences in the table */
#define PF_KEYS_SEQ_MAX 15 /* bytes in one sequence */
#define PF_KEYS_PENDING 32 /* bytes of a sequence being collected */
#define PF_KEYS_QUEUE 64   /* decoded keys not yet taken */

typedef struct pf_key_seq {
    uint8_t len;
    uint8_t bytes[PF_KEYS_SEQ_MAX];
    uint16_t code;
} pf_key_seq;

typedef struct pf_keys {
    pf_key_seq seq[PF_KEYS_SEQS];
    int nseq;
    uint8_t pend[PF_KEYS_PENDING];
    int npend;
    uint32_t pend_ms; /* when the last pending byte arrived */
    uint16_t queue[PF_KEYS_QUEUE];
    int qhead, qcount;
} pf_keys;

/* An empty decoder knowing the built-in sequences. */
void pf_keys_init(pf_keys *k);
/* Teach one ESC-led sequence (a later binding of the same bytes wins);
   0 when it is not ESC-led, too long or the table is full. */
int pf_keys_bind(pf_keys *k, const char *seq, uint16_t code);
/* Teach the key sequences of the current terminfo entry (ncurses'
   cur_term); the count bound. */
int pf_keys_bind_terminfo(pf_keys *k);
/* Feed bytes read at now_ms. */
void pf_keys_feed(pf_keys *k, const uint8_t *bytes, int n, uint32_t now_ms);
/* Keys ready at now_ms; a sequence broken off long enough is settled. */
int pf_keys_count(pf_keys *k, uint32_t now_ms);
/* Take the next key, 0 when none is ready. */
uint16_t pf_keys_take(pf_keys *k, uint32_t now_ms);
/* Milliseconds until a pending sequence settles, -1 when none waits. */
int pf_keys_deadline(const pf_keys *k, uint32_t now_ms);
/* Forget pending bytes and keys. */
void pf_keys_clear(pf_keys *k);

/* The key code of one plain byte (a CP437 character or control). */
uint16_t pf_keys_plain(uint8_t ch);
/* The key code of Alt and a byte, 0 when the PC has none. */
uint16_t pf_keys_alt(uint8_t ch);

#ifdef __cplusplus
}
#endif

#endif

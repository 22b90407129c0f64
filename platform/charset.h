/*
 * charset.h - the caller's character set on the link.
 *
 * The kit speaks CP437.  A caller whose terminal speaks UTF-8 gets each
 * byte 80h-FFh as its CP437 character in UTF-8, and what such a caller
 * types comes back as CP437 where the character is in the set; a caller
 * with plain ASCII gets a stand-in for each byte of the upper half and
 * types ASCII.  The set is WK_CHARSET's when the sysop names one, else
 * the drop file's (pf_link_terminal), else, with WK_CHARSET=auto, what
 * the terminal shows itself to be when asked (charset_probe.cpp), else
 * CP437.  The link calls cs_open when it opens, cs_translates and
 * cs_translate in its transmit step (so translation comes before telnet
 * escaping) and cs_rx on what it has just received (after telnet
 * decoding), which also takes the terminal's answers to the question out.
 */
#ifndef PF_CHARSET_H
#define PF_CHARSET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sets a caller's terminal may speak, and WK_CHARSET=auto. */
enum cs_set { CS_CP437 = 0, CS_UTF8 = 1, CS_ASCII = 2, CS_AUTO = 3 };

/* Parse a WK_CHARSET value (CS_CP437 for unset); -1 when it names no set. */
int cs_parse(const char *value);
/* Take the set for the link being opened and forget any half-read
   character; 0, with the reason on standard error, for a bad value. */
int cs_open(const char *value);
/* The set in force now. */
int cs_current(void);
/* Use a set from now on (the probe's finding). */
void cs_use(int set);
/* Non-zero when the terminal is to be asked what it speaks (WK_CHARSET=auto,
   no set from the drop file, an ANSI terminal). */
int cs_probe_wanted(void);
/* Ask the open link's terminal what it speaks and use what it shows; a
   terminal that does not answer in time keeps CP437 (charset_probe.cpp). */
void cs_probe(void);

/* Bytes translated in one go on the way out (cs_translate writes up to 3
   bytes for each). */
#define CS_CHUNK 512
/* Non-zero when bytes must go out translated (a UTF-8 or ASCII caller, a
   byte of the upper half among them). */
int cs_translates(const uint8_t *bytes, int len);
/* Translate CP437 bytes for the caller's set into out (room for 3 bytes
   each); the count written. */
size_t cs_translate(const uint8_t *in, size_t len, uint8_t *out);
/* Take the received bytes buf[from..*tail) in place: the terminal's
   answers to the probe out, then the caller's set into CP437, setting
   *tail to the end; size is the buffer's room (a possible answer cut
   between reads is held back, and put back when it is none). */
void cs_rx(uint8_t *buf, int from, int *tail, int size);
/* Forget a character whose first bytes came and whose rest has not (the
   link dropped what was received). */
void cs_rx_forget(void);

/* The answers to cursor-position requests to take out of the input: up to
   count more of them until the monotonic clock reads until_ms; while hold
   is set, one cut between reads is held back until its rest comes (or,
   once hold is cleared, the next cs_rx puts it back as input). */
void cs_expect_answers(int count, int64_t until_ms, int hold);
/* Answers taken out so far (at most 2 kept), and the column and row of
   answer i. */
int cs_answers(int *col, int *row, int max);

/* Encode CP437 bytes as UTF-8 into out (room for 3 bytes each); the count
   written. */
size_t cs_encode(const uint8_t *in, size_t len, uint8_t *out);
/* Decode UTF-8 in place into CP437, carrying a split character over in
   the link's state; the count kept. */
size_t cs_decode(uint8_t *bytes, size_t len);

#ifdef __cplusplus
}
#endif

#endif

/*
 * charset.h - the caller's character set on the link.
 *
 * The kit speaks CP437.  A caller whose terminal speaks UTF-8
 * (WK_CHARSET=utf8) gets each byte 80h-FFh as its CP437 character in UTF-8,
 * and what such a caller types comes back as CP437 where the character is
 * in the set.  The link calls cs_open when it opens, cs_translates and
 * cs_encode in its transmit step (so translation comes before telnet
 * escaping) and cs_rx on what it has just received (after telnet
 * decoding).
 */
#ifndef PF_CHARSET_H
#define PF_CHARSET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sets a caller's terminal may speak. */
enum cs_set { CS_CP437 = 0, CS_UTF8 = 1 };

/* Parse a WK_CHARSET value (0 for unset); -1 when it names no set. */
int cs_parse(const char *value);
/* Take the set for the link being opened and forget any half-read
   character; 0, with the reason on standard error, for a bad value. */
int cs_open(const char *value);
/* Bytes translated in one go on the way out (cs_encode writes up to 3
   bytes for each). */
#define CS_CHUNK 512
/* Non-zero when bytes must go out translated (a UTF-8 caller, a byte of
   the upper half among them). */
int cs_translates(const uint8_t *bytes, int len);
/* Translate the received bytes buf[from..*tail) in place, setting *tail
   to the end of the translation; a character split across reads is kept
   until its last byte comes. */
void cs_rx(uint8_t *buf, int from, int *tail);
/* Forget a character whose first bytes came and whose rest has not (the
   link dropped what was received). */
void cs_rx_forget(void);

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

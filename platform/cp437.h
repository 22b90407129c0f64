/*
 * cp437.h - CP437, the PC's character set, to Unicode and back.
 */
#ifndef PF_CP437_H
#define PF_CP437_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Unicode glyph of a CP437 byte (00h shows as a blank). */
uint32_t pf_cp437_to_unicode(uint8_t ch);
/* The CP437 byte showing a Unicode character, -1 when none does. */
int pf_cp437_from_unicode(uint32_t code);
/* The plain ASCII character standing in for a CP437 byte. */
uint8_t pf_cp437_to_ascii(uint8_t ch);

#ifdef __cplusplus
}
#endif

#endif

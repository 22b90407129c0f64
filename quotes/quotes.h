/*
 * quotes.h - the quote door's flow and its random choice, apart from the
 * process entry so that tests can drive them.
 */
#ifndef QUOTES_H
#define QUOTES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The door's whole run; returns only when it printed its usage, or the
   kit was told not to exit. */
int quotes_main(int argc, char **argv);
/* The same with the generator seeded from seed (quotes_main gives it the
   calendar time). */
int quotes_run(int argc, char **argv, uint32_t seed);
/* Seed the generator with the low 16 bits of a number. */
void quote_seed(uint32_t seed);
/* The generator's next number, 0 to 32767. */
int16_t quote_rand(void);
/* A number from 1 to maxdie (1 when maxdie is 0). */
int16_t roll_die(int16_t maxdie);

#ifdef __cplusplus
}
#endif

#endif

/*
 * naws.cpp - the window size a telnet client told (NAWS, option 31).
 *
 * The telnet filter hands every subnegotiation it decodes to
 * tn_naws_record; a NAWS one carries the client's columns and rows, sent
 * again whenever its window changes, and each new size moves a count on.
 * A client's refusal (WONT NAWS) comes through tn_naws_refuse, so that
 * nobody waits for a size that will not come.  screen_size.cpp answers
 * the kit's questions from here on a telnet link.  Apart from the link,
 * so that the filter can be built and fuzzed on its own.
 */
#include "pf_link.h"

#define TN_OPTION_NAWS 31

/* The last window size a telnet client told, 0 when none. */
static int naws_cols, naws_rows;
/* The client has told a size (0 by 0 too) or refused to. */
static int naws_answered;
/* New sizes told, in all. */
static uint32_t naws_changes;

extern "C" {

/* Keep the window size of a NAWS subnegotiation (other options ignored). */
void tn_naws_record(int option, const uint8_t *data, size_t len)
{
    if (option != TN_OPTION_NAWS || len != 4)
        return;
    int cols = data[0] << 8 | data[1];
    int rows = data[2] << 8 | data[3];
    if (cols != naws_cols || rows != naws_rows)
        naws_changes++;
    naws_cols = cols;
    naws_rows = rows;
    naws_answered = 1;
}

/* The client will not tell its window size (WONT for option). */
void tn_naws_refuse(int option)
{
    if (option == TN_OPTION_NAWS)
        naws_answered = 1;
}

/* The window size a client told; 0 when none has (or it was 0 by 0). */
int tn_naws_size(int *cols, int *rows)
{
    if (naws_cols <= 0 || naws_rows <= 0)
        return 0;
    *cols = naws_cols;
    *rows = naws_rows;
    return 1;
}

/* Non-zero once the client has told a size or refused to. */
int tn_naws_answered(void)
{
    return naws_answered;
}

/* New sizes the client told, in all. */
uint32_t tn_naws_changes(void)
{
    return naws_changes;
}
}

/* Forget the window size a client told (tests: wk_testing.h). */
void tn_naws_forget(void)
{
    naws_cols = naws_rows = 0;
    naws_answered = 0;
}

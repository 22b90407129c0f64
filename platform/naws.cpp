/*
 * naws.cpp - the window size a telnet client told (NAWS, option 31).
 *
 * The telnet filter hands every subnegotiation it decodes to
 * tn_naws_record; a NAWS one carries the client's columns and rows, sent
 * again whenever its window changes.  screen_size.cpp answers the kit's
 * question from here on a telnet link.  Apart from the link, so that the
 * filter can be built and fuzzed on its own.
 */
#include "telnet.h"

#define TN_OPTION_NAWS 31

/* The last window size a telnet client told, 0 when none. */
static int naws_cols, naws_rows;

extern "C" {

/* Keep the window size of a NAWS subnegotiation (other options ignored). */
void tn_naws_record(int option, const uint8_t *data, size_t len)
{
    if (option != TN_OPTION_NAWS || len != 4)
        return;
    naws_cols = data[0] << 8 | data[1];
    naws_rows = data[2] << 8 | data[3];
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

/* Forget the window size a client told (tests). */
void tn_naws_forget(void)
{
    naws_cols = naws_rows = 0;
}
}

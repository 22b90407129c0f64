/*
 * screen_size.cpp - the caller's screen size, as far as the link knows it.
 *
 * A telnet client that agrees to NAWS tells its window size in a
 * subnegotiation, again whenever the window changes; the telnet filter
 * hands each one to tn_naws_record.  A terminal link (the host's
 * pseudo-terminal, a device) has a window size of its own.  Anything
 * else knows nothing, and the kit then assumes 80x24.
 */
#include "link.h"
#include "telnet.h"
#include "wk_platform.h"

#include <sys/ioctl.h>
#include <unistd.h>

#define TN_OPTION_NAWS 31

/* The last window size a telnet client told, 0 when none. */
static int naws_cols, naws_rows;

/* A terminal descriptor's window size; 0 when it has none. */
static int tty_size(int fd, int *cols, int *rows)
{
    struct winsize ws;
    if (fd < 0 || !isatty(fd) || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return 0;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return 1;
}

extern "C" {

/* Keep the window size of a NAWS subnegotiation (other options ignored). */
void tn_naws_record(int option, const uint8_t *data, size_t len)
{
    if (option != TN_OPTION_NAWS || len != 4)
        return;
    naws_cols = data[0] << 8 | data[1];
    naws_rows = data[2] << 8 | data[3];
}

/* Forget what a telnet client told (tests). */
void tn_naws_forget(void)
{
    naws_cols = naws_rows = 0;
}

/* The caller's screen size when the link knows it; 0 when it does not. */
int pf_link_screen_size(int, int *cols, int *rows)
{
    if (!lk.open)
        return 0;
    if (lk.tn && naws_cols > 0 && naws_rows > 0) {
        *cols = naws_cols;
        *rows = naws_rows;
        return 1;
    }
    if (tty_size(lk.rfd, cols, rows))
        return 1;
    return lk.wfd != lk.rfd && tty_size(lk.wfd, cols, rows);
}
}

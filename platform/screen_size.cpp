/*
 * screen_size.cpp - the caller's screen size, as far as the link knows it.
 *
 * On a telnet link it is what the client told through NAWS (naws.cpp),
 * when it has; a terminal link (the host's pseudo-terminal, a device) has
 * a window size of its own.  Anything else knows nothing, and the kit
 * then assumes 80x24.
 */
#include "link.h"
#include "telnet.h"
#include "wk_platform.h"

#include <sys/ioctl.h>
#include <unistd.h>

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

/* The caller's screen size when the link knows it; 0 when it does not. */
int pf_link_screen_size(int, int *cols, int *rows)
{
    if (!lk.open)
        return 0;
    if (lk.tn && tn_naws_size(cols, rows))
        return 1;
    if (tty_size(lk.rfd, cols, rows))
        return 1;
    return lk.wfd != lk.rfd && tty_size(lk.wfd, cols, rows);
}
}

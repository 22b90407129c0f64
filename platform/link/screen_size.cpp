/*
 * screen_size.cpp - the caller's screen size, as far as the link knows it,
 * and the news that it changed.
 *
 * On a telnet link it is what the client told through NAWS (naws.cpp),
 * when it has; a terminal link (the host's pseudo-terminal, a device) has
 * a window size of its own.  Anything else knows nothing, and the kit
 * then assumes 80x24.  A change is a count the kit compares: every new
 * NAWS size, and every SIGWINCH while the link is the door's controlling
 * terminal (the host's pseudo-terminal; the signal is then the caller's
 * alone).  The door's own listener asks the client for its window size
 * as it opens, and the first answer may wait a little for it.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"

#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* How long the first answer waits for a client's window size, from the
   moment the listener asked: a round trip on a slow line. */
#define SZ_NAWS_WAIT_MS 500

/* When the listener asked for the window size (milliseconds), -1 never. */
static int64_t sz_asked_at = -1;
/* Window changes of the link's terminal, counted in the signal handler. */
static volatile sig_atomic_t sz_winches;

/* A terminal descriptor's window size; 0 when it has none. */
static int tty_size(int fd, int *cols, int *rows)
{
    struct winsize ws;
    if (fd < 0 || !isatty(fd) || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 ||
        ws.ws_row == 0)
        return 0;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return 1;
}

/* The link's terminal changed its window. */
static void sz_on_winch(int)
{
    sz_winches = sz_winches + 1;
}

extern "C" {

/* The link has opened: note when the listener asked for the window size,
   and hear SIGWINCH when the link is the door's controlling terminal
   (unless the door handles the signal itself). */
void pf_size_watch_start(void)
{
    sz_asked_at = lk_link.open && lk_link.tn && lk_link.kind == LK_LISTEN ? pf_now_ms() : -1;
    if (!lk_link.open || !isatty(lk_link.rfd) || tcgetsid(lk_link.rfd) != getsid(0))
        return;
    struct sigaction act, before;
    if (sigaction(SIGWINCH, 0, &before) != 0 || before.sa_handler != SIG_DFL ||
        (before.sa_flags & SA_SIGINFO))
        return;
    memset(&act, 0, sizeof act);
    sigemptyset(&act.sa_mask);
    act.sa_handler = sz_on_winch;
    act.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &act, 0);
}

/* The caller's screen size when the link knows it; 0 when it does not. */
int pf_link_screen_size(int, int *cols, int *rows)
{
    if (!lk_link.open)
        return 0;
    if (lk_link.tn && tn_naws_size(cols, rows))
        return 1;
    if (tty_size(lk_link.rfd, cols, rows))
        return 1;
    return lk_link.wfd != lk_link.rfd && tty_size(lk_link.wfd, cols, rows);
}

/* A count that moves on with each possible change of the caller's size. */
uint32_t pf_link_size_changes(int)
{
    return tn_naws_changes() + (uint32_t)sz_winches;
}

/* Milliseconds the first size may still be awaited from a telnet client
   the listener asked; 0 when nothing is awaited. */
int pf_link_size_wait(int)
{
    if (!lk_link.open || !lk_link.tn || sz_asked_at < 0 || tn_naws_answered())
        return 0;
    int64_t left = sz_asked_at + SZ_NAWS_WAIT_MS - pf_now_ms();
    return left > 0 ? (int)left : 0;
}
}

/*
 * wk_screen.cpp - the caller's screen: its size, the local model that
 * follows it, and the door's notice that it changed.
 *
 * The size is what the link knows (a telnet client's window, the window
 * of the host's pseudo-terminal), else the drop file's (BBSDEV.DRP), else
 * 80x24, each at most 255.  On a
 * remote call the local caller window models the caller's screen at that
 * size (pf_con_caller_screen), so the sysop sees the part of it around the
 * caller's cursor.  Every kernel pass compares the link's count of size
 * news (no system call when it stands still) and takes a new size when it
 * moved; the door's wk_on_resize then runs once at the door's next wait
 * for input, unless wk_screen_size has told the door the new size
 * meanwhile.  Where the door's listener has asked a telnet client for its
 * window size, the first wk_screen_size waits briefly for the answer.
 */
#include "wk_kit.h"

#define SCR_MAX 255
#define SCR_DEFAULT_COLS 80
#define SCR_DEFAULT_ROWS 24

static int scr_cols = SCR_DEFAULT_COLS, scr_rows = SCR_DEFAULT_ROWS;
static uint32_t scr_news;   /* the link's count of size news when last looked */
static uint8_t scr_told;    /* the door knows the size: nothing owed to its hook */
static uint8_t scr_in_hook; /* wk_on_resize is running */

/* The size the link tells, else the drop file's (BBSDEV.DRP), else
   80x24; each cut to 255. */
static void scr_link_size(int *cols, int *rows)
{
    int c = 0, r = 0;
    if (wk_control.baud == 0 || !pf_link_screen_size(wk_control.port, &c, &r) || c <= 0 || r <= 0) {
        int file = dl_screen_cols > 0 && dl_screen_rows > 0;
        c = file ? dl_screen_cols : SCR_DEFAULT_COLS;
        r = file ? dl_screen_rows : SCR_DEFAULT_ROWS;
    }
    *cols = c > SCR_MAX ? SCR_MAX : c;
    *rows = r > SCR_MAX ? SCR_MAX : r;
}

/* Take the link's size now: a new one goes to the local model and is owed
   to the door's hook. */
static void scr_take(void)
{
    int c, r;
    scr_news = pf_link_size_changes(wk_control.port);
    scr_link_size(&c, &r);
    if (c == scr_cols && r == scr_rows)
        return;
    scr_cols = c;
    scr_rows = r;
    pf_con_caller_screen(c, r);
    scr_told = 0;
}

/* Wait, briefly, for the window size a telnet client was asked for; the
   kernel runs meanwhile, so typing lands in the input ring. */
static void scr_await(void)
{
    WK_SYS_S &c = wk_control;
    if (c.baud == 0)
        return;
    for (;;) {
        int ms = pf_link_size_wait(c.port);
        if (ms <= 0)
            return;
        wk_kernal();
        /* A tick is 10000/182 ms; rounded up. */
        pf_idle_wait_until(pf_ticks() + (uint32_t)(((int64_t)ms * 182 + 9999) / 10000));
    }
}

extern "C" {

/* At start-up on a remote call: the caller's screen as the link knows it,
   modelled by the local caller window. */
void scr_start(void)
{
    scr_news = pf_link_size_changes(wk_control.port);
    scr_link_size(&scr_cols, &scr_rows);
    pf_con_caller_screen(scr_cols, scr_rows);
    pf_con_state s;
    pf_con_query(&s);
    pf_con_caller_window(s.bottom);
    scr_told = 1;
}

/* The kernel's look at the link's size news. */
void scr_follow(void)
{
    if (pf_link_size_changes(wk_control.port) != scr_news)
        scr_take();
}

/* The door's hook for a size it has not been told, at a wait for input. */
int scr_notify(void)
{
    /* Chat's own waits leave it for after chat. */
    if (scr_told || scr_in_hook || wk_kit.kernal_active || wk_kit.in_chat)
        return 0;
    scr_told = 1;
    if (!wk_control.wk_on_resize)
        return 0;
    /* A line being edited is left before the hook and drawn again after
       it, where the hook left the cursor. */
    const le_line *line = le_break();
    scr_in_hook = 1;
    wk_control.wk_on_resize();
    scr_in_hook = 0;
    le_redraw(line);
    return 1;
}

/* The caller's size as the kit knows it now. */
void scr_size(int *cols, int *rows)
{
    *cols = scr_cols;
    *rows = scr_rows;
}

/* Forget the caller's size, as at load time. */
void scr_forget(void)
{
    scr_cols = SCR_DEFAULT_COLS;
    scr_rows = SCR_DEFAULT_ROWS;
    scr_news = 0;
    scr_told = 1;
    scr_in_hook = 0;
}

/* The caller's screen in columns and rows: what the link knows, else
   80x24; the first answer on a telnet link may wait for the client. */
void wk_screen_size(int *cols, int *rows)
{
    if (!wk_kit.inited)
        wk_init();
    scr_await();
    if (wk_control.baud != 0)
        scr_take();
    scr_told = 1;
    *cols = scr_cols;
    *rows = scr_rows;
}
}

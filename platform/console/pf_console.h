/*
 * pf_console.h - the sysop's local console, as its rooms and the rooms
 * above meet it: the grid of cells (console_grid.cpp), the key decoder
 * (keys.cpp, keys_terminfo.cpp) and the terminal view that paints the grid
 * and reads the keys (term_view.cpp).  The console asks the link only which
 * terminal is the caller's, and calls nothing above it.
 */
#ifndef PF_CONSOLE_H
#define PF_CONSOLE_H

#include "pf_os.h"
#include "pf_link.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The console's cells (console_grid.cpp) ------------------------------ */

/*
 * The local console's cells, as the terminal view and the
 * tests see them.
 *
 * The grid is the truth about the sysop's screen: 25 rows of 80 cells, each
 * a character byte (CP437) and an attribute byte.  The kit changes it with
 * the pf_con_* operations; a view asks which rows changed since it last
 * looked and paints them.  On a remote call the caller window's rows show
 * the part of the caller's screen around the caller's cursor, brought up
 * to date by each of the calls below before it answers.
 */

typedef struct pf_cell {
    uint8_t ch;
    uint8_t attr;
} pf_cell;

/* A copy of the cells in screen order; cell (col, row) is at
   [(row-1)*80 + col-1].  Valid until the next call. */
const pf_cell *pf_grid_cells(void);
/* The 80 cells of screen row row (1-based), valid until the grid changes. */
const pf_cell *pf_grid_row(int row);
/* One cell, 1-based screen coordinates. */
pf_cell pf_grid_cell(int col, int row);
/* Rows changed since the last call, bit r-1 for row r; clears the marks. */
uint32_t pf_grid_take_dirty(void);
/* Bells rung since the last call; clears the count. */
int pf_grid_take_bells(void);
/* The cursor in screen coordinates. */
void pf_grid_cursor(int *col, int *row);
/* Mark every row changed (the view lost its picture). */
void pf_grid_touch_all(void);

/* ---- Key decoding (keys.cpp, keys_terminfo.cpp) -------------------------- */

/*
 * Decoding what a terminal sends into PC key codes.
 *
 * A decoder is fed the bytes read from the sysop's terminal with the time
 * they arrived, and hands back 16-bit key codes as the PC keyboard service
 * gave them: scan code high, character low.  Escape sequences come from a
 * table (built-in forms of the common terminals, plus the running
 * terminal's own from terminfo); ESC and a letter is Alt and the letter; an
 * ESC that nothing follows within PF_KEYS_ESC_MS is the Escape key.  UTF-8
 * characters arrive as their CP437 byte.  The decoder never blocks and
 * makes no system call: time is whatever the caller says it is.
 */

#define PF_KEYS_ESC_MS 50  /* a sequence broken off this long is settled */
#define PF_KEYS_SEQS 160   /* escape sequences in the table */
#define PF_KEYS_SEQ_MAX 15 /* bytes in one sequence */
#define PF_KEYS_PENDING 32 /* bytes of a sequence being collected */
#define PF_KEYS_QUEUE 64   /* decoded keys not yet taken */

typedef struct pf_key_seq {
    uint8_t len;
    uint8_t bytes[PF_KEYS_SEQ_MAX];
    uint16_t code;
} pf_key_seq;

typedef struct pf_keys {
    pf_key_seq seq[PF_KEYS_SEQS];
    int nseq;
    uint8_t pend[PF_KEYS_PENDING];
    int npend;
    uint32_t pend_ms; /* when the last pending byte arrived */
    uint16_t queue[PF_KEYS_QUEUE];
    int qhead, qcount;
} pf_keys;

/* An empty decoder knowing the built-in sequences. */
void pf_keys_init(pf_keys *k);
/* Teach one ESC-led sequence (a later binding of the same bytes wins);
   0 when it is not ESC-led, too long or the table is full. */
int pf_keys_bind(pf_keys *k, const char *seq, uint16_t code);
/* Teach the key sequences of the current terminfo entry (ncurses'
   cur_term); the count bound. */
int pf_keys_bind_terminfo(pf_keys *k);
/* Feed bytes read at now_ms. */
void pf_keys_feed(pf_keys *k, const uint8_t *bytes, int n, uint32_t now_ms);
/* Keys ready at now_ms; a sequence broken off long enough is settled. */
int pf_keys_count(pf_keys *k, uint32_t now_ms);
/* Take the next key, 0 when none is ready. */
uint16_t pf_keys_take(pf_keys *k, uint32_t now_ms);
/* Milliseconds until a pending sequence settles, -1 when none waits. */
int pf_keys_deadline(const pf_keys *k, uint32_t now_ms);
/* Forget pending bytes and keys. */
void pf_keys_clear(pf_keys *k);

/* The key code of one plain byte (a CP437 character or control). */
uint16_t pf_keys_plain(uint8_t ch);
/* The key code of Alt and a byte, 0 when the PC has none. */
uint16_t pf_keys_alt(uint8_t ch);

/* ---- The terminal view (term_view.cpp) ----------------------------------- */

/*
 * The terminal view's calls for the rooms above it (the
 * node's socket, the console's questions, the process room) and tests.
 *
 * The view picks its terminal lazily (standard input and output, or the
 * controlling terminal when WK_CONSOLE=terminal), never one the caller's
 * link owns.
 */

/* Non-zero while the view paints a terminal (chosen, not suspended, not
   restored, not lost). */
int pf_term_active(void);
/* Non-zero when the view was chosen and has a terminal, even suspended. */
int pf_term_has_terminal(void);
/* The view's terminal descriptors; 0 when headless. */
int pf_term_fds(int *in_fd, int *out_fd);
/* Put the terminal's modes and screen back with async-signal-safe calls
   only (fatal signal path). */
void pf_term_restore_signal(void);

/* The attached sysop's terminal (sysop_door.cpp): a second view painted
   from the same grid, with curses writing to out.  Its key sequences are
   bound into remote_keys.  0 when no description loads. */
int pf_remote_view_open(const char *type, FILE *out, FILE *in, int rows, int cols, int utf8,
                        pf_keys *remote_keys);
/* The attached terminal's window changed size; all is painted anew. */
void pf_remote_view_resize(int rows, int cols);
/* Paint what changed on the attached terminal; 0 when nothing did. */
int pf_remote_view_paint(void);
/* The bytes that put the attached terminal back (colours, cursor, normal
   screen), for the client to write should the door vanish; the count. */
int pf_remote_view_restore_bytes(char *buf, int size);
/* Give the attached terminal to the sysop's shell, and take it back. */
void pf_remote_view_suspend(void);
void pf_remote_view_resume(void);
/* Let go of the attached terminal (its modes are the client's to restore). */
void pf_remote_view_close(void);

/* ---- Sysop's terminal (term_view.cpp, keys.cpp) ------------------------ */

/* Descriptor to watch for the sysop's keys, -1 when headless. */
int pf_term_poll_fd(void);
/* The loop saw the terminal ready (revents as poll gave them): read and
   decode what is there. */
void pf_term_on_ready(short revents);
/* Milliseconds until the local keyboard's decoder has a key to give: 0
   when one waits or a broken-off sequence is due to be settled, -1 when
   it holds nothing. */
int pf_term_key_wait_ms(void);
/* The local keyboard's next key, 0 when none. */
uint16_t pf_term_key_take(void);
/* Non-zero while the sysop's terminal shows the console. */
int pf_term_visible(void);
/* Paint what changed in the grid since the last paint on the sysop's
   terminal. */
void pf_term_present(void);
/* Give the terminal to another program (the shell), and take it back. */
void pf_term_suspend(void);
void pf_term_resume(void);
/* Put the sysop's terminal back as it was found (exit and signal paths). */
void pf_term_restore(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * term_view.h - the terminal view's calls for the rooms above it (the
 * node's socket, the console's questions, the process room) and tests.
 *
 * The view picks its terminal lazily (standard input and output, or the
 * controlling terminal when WK_CONSOLE=terminal), never one the caller's
 * link owns.
 */
#ifndef PF_TERM_VIEW_H
#define PF_TERM_VIEW_H

#include "keys.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif

/*
 * term_view.h - the terminal view's calls for the process room and tests.
 *
 * The view picks its terminal lazily (standard input and output, or the
 * controlling terminal when WK_CONSOLE=terminal), never one the caller's
 * link owns.  Tests can hand it other descriptors and their own answer to
 * the ownership question.
 */
#ifndef PF_TERM_VIEW_H
#define PF_TERM_VIEW_H

#ifdef __cplusplus
extern "C" {
#endif

/* Test seam: use these descriptors as the terminal (-1: standard input and
   output) and this ownership answer (0: pf_link_owns_terminal).  The view
   is put back (restored, undecided) first. */
void pf_term_seam(int in_fd, int out_fd, int (*owns_terminal)(int fd));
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

#ifdef __cplusplus
}
#endif

#endif

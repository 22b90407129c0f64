/*
 * wk_testing.h - the calls the kit and the platform offer only to tests.
 *
 * Each puts a room back as it was at load time, or hands it descriptors of
 * the test's own, so that one test process can run many cases; none is
 * called by the library itself, and no production header names them.
 * They have C++ linkage, so a definition that drifts from its line here
 * fails to link.  The system-call counter exists only in the platform
 * tests' build of the platform (PF_COUNT_SYS_CALLS); in the library it
 * compiles to nothing.
 */
#ifndef WK_TESTING_H
#define WK_TESTING_H

/* Put every kit global back to its load-time value (wk_state.cpp). */
void wk_kit_reset(void);

/* Forget the link, closing what the door opened (link.cpp). */
void pf_link_reset_for_test(void);

/* Forget the window size a telnet client told, and its answer (naws.cpp). */
void tn_naws_forget(void);

/* Use these descriptors as the sysop's terminal (-1: standard input and
   output) and this answer to whether the link owns a terminal (0: the
   link's own); the view is put back (restored, undecided) first
   (term_view.cpp). */
void pf_term_seam(int in_fd, int out_fd, int (*owns_terminal)(int fd));

/* Back to the power-on screen: blank in 07h, whole-screen window, every
   row to paint (console_grid.cpp). */
void pf_grid_reset(void);

/* Let go of every shared-data lock (shared_data.cpp). */
void pf_locks_release_all(void);

#ifdef PF_COUNT_SYS_CALLS
/* System calls the door's thread made in the link and the loop: a pass
   with nothing due makes none (reactor.cpp). */
extern "C" unsigned long pf_sys_calls;
#endif

#endif

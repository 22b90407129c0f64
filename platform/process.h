/*
 * process.h - the process room's calls for the terminal view.
 */
#ifndef PF_PROCESS_H
#define PF_PROCESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Print the warning lines held back while the view painted the terminal. */
void pf_warn_flush_held(void);

#ifdef __cplusplus
}
#endif

#endif

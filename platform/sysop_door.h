/*
 * sysop_door.h - the node's socket for the sysop's client, as the rest of
 * the platform meets it (sysop_door.cpp).
 *
 * A headless door listens on a Unix socket named for its node; the listener
 * and each connection are entries of the platform's event loop.  This room
 * drives a second view of the console (term_view.h: open, paint, resize,
 * close) for the attached sysop's terminal, and keeps that sysop's keys,
 * which the console's questions (console.cpp) take after the local ones;
 * the terminal view never calls this room.
 */
#ifndef PF_SYSOP_DOOR_H
#define PF_SYSOP_DOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Run the interpreter on a pseudo-terminal of its own shown on the
   attached sysop's terminal; the door's screen comes back after.  0 when
   no sysop is attached or it could not start. */
int pf_sysop_spawn(const char *command);
/* Non-zero while a sysop is attached (a terminal, or a watcher that took
   the console). */
int pf_sysop_attached(void);
/* Non-zero while a watcher sees the screen as cells. */
int pf_sysop_watched(void);
/* Milliseconds until the attached sysop's decoder has a key: 0 when one
   waits, -1 when it holds nothing (no clock read with nobody attached). */
int pf_sysop_key_wait_ms(void);
/* The attached sysop's next key, 0 when none. */
uint16_t pf_sysop_key_take(void);
/* The door ends with this errorlevel: tell the client, close, remove the socket. */
void pf_sysop_end(int errorlevel);
/* Close everything and remove the socket (normal exit paths). */
void pf_sysop_close(void);
/* Make the node's socket now when it is still to be made (the door asks
   who is on, or sends a line). */
void pf_sysop_listen_due(void);
/* Remove the socket's name with async-signal-safe calls (fatal signals). */
void pf_sysop_unlink_signal(void);

#ifdef __cplusplus
}
#endif

#endif

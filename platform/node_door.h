/*
 * node_door.h - the door's own place among the doors of other nodes
 * (node_door.cpp), as the node socket's room (sysop_door.cpp) meets it.
 */
#ifndef PF_NODE_DOOR_H
#define PF_NODE_DOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a listing or a send, listen_due is called: the door's own socket
   is made then if it is still to be made. */
void nd_on_first_ask(void (*listen_due)(void));
/* The door's socket listens at path: enter it in the registry. */
void nd_join(const char *path, int node, const char *door, uint32_t since, const char *name,
             const char *handle, int paging);
/* Rewrite the door's entry when the caller's name, handle or page differ
   from what it says (no system call when nothing does). */
void nd_refresh(const char *name, const char *handle, int paging);
/* Let go of the registry slot (the socket closes). */
void nd_leave(void);
/* Lines the queue still has room for. */
int nd_room(void);
/* Milliseconds for which new lines are to wait in the socket's backlog
   (the queue is full, but the kit is emptying it); 0: take them now. */
int nd_hold_ms(int64_t now_ms);
/* A line frame's payload came on the socket: queue it for the kit, the
   oldest dropped when the queue is full; 0 when it is not a line. */
int nd_line_frame(const uint8_t *payload, int len);

#ifdef __cplusplus
}
#endif

#endif

/*
 * node_registry.h - the list of a user's running doors (node_registry.cpp),
 * shared by the doors and the wk-sysop client.
 *
 * Each folder that may hold a user's node sockets (sysop_proto.h) also
 * holds one registry file, "nodes", of fixed slots.  A door takes a free
 * slot (an open file description lock makes it its own), writes what it is
 * into it and holds the slot's robust mutex while it runs; a slot whose
 * mutex no living thread holds belongs to no living door, whatever it
 * still says.  Reading the list wakes no door and asks none.  Only the C
 * library is used, so the client links this room too.
 */
#ifndef PF_NODE_REGISTRY_H
#define PF_NODE_REGISTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NR_FILE "nodes" /* the registry's name in the socket folder */
#define NR_SLOTS 1024   /* doors one user may run at once */
#define NR_PATH_MAX 108 /* a socket path, its end included */

/* One running door. */
typedef struct nr_entry {
    int node;
    int pid;
    uint32_t since; /* calendar seconds at the door's start */
    int paging;
    int self;               /* the reading process's own entry */
    char door[32];          /* program name */
    char name[36];          /* caller's name */
    char handle[36];        /* caller's handle, often empty */
    char path[NR_PATH_MAX]; /* the door's node socket */
} nr_entry;

/* The registry of a checked socket folder (the user's own, closed to
   others), opened for reading and, with create, writing; -1 when the
   folder or the file is not the user's or cannot be opened. */
int nr_open(const char *folder, int create);
/* Take a free slot in an open registry, trying the node's own first; the
   slot, or -1 when every slot is held. */
int nr_take(int fd, int node);
/* Claim a slot taken with nr_take for this process's door: its entry
   written and its mutex held until the process ends (or nr_release); one
   slot per process.  0 when it failed. */
int nr_claim(int fd, int slot, const nr_entry *entry);
/* Rewrite the claimed slot's entry in place. */
void nr_update(const nr_entry *entry);
/* Let go of the claimed slot. */
void nr_release(void);
/* Called with each living door, and the context given. */
typedef void (*nr_visit)(const nr_entry *entry, void *ctx);
/* Visit each living door of an open registry, in slot order. */
void nr_each_in(int fd, nr_visit visit, void *ctx);
/* Visit each living door of this user in every socket folder; own_fd, when
   not -1, is the registry of own_folder already open (read through it). */
void nr_each(int own_fd, const char *own_folder, nr_visit visit, void *ctx);

#ifdef __cplusplus
}
#endif

#endif

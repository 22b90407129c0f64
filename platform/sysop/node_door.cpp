/*
 * node_door.cpp - the door among the doors of other nodes: its registry
 * entry, the lines it receives and the lines it sends.
 *
 * When the node socket listens (sysop_door.cpp), the door takes a slot in
 * the registry of its socket folder (node_registry.cpp) and keeps it to
 * the end; the entry is rewritten in place only when the caller's name,
 * handle or page changes.  Lines that come on the socket wait in a queue of
 * ND_QUEUE until the kit takes them at a safe point; when the queue is
 * full the oldest goes, and the next line kept carries the count of those
 * lost.  Sending lists the registry and hands the line to each chosen
 * door's socket without waiting (node_send.cpp).
 */
#include "pf_sysop.h"
#include "pf_os.h"

#include "wk_platform.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define ND_QUEUE 16
/* A full queue that the kit emptied this recently is a door taking its
   lines: new ones wait in the socket's backlog meanwhile.  Full longer,
   the door is busy, and new lines push the oldest out. */
#define ND_BUSY_MS 500

static int nd_fd = -1; /* the registry, holding our slot's lock */
static int nd_slot = -1;
static char nd_folder[256]; /* the registry's folder */
static nr_entry nd_entry;   /* what the slot says */
/* Makes the node's socket now when it is still to be made (sysop_door.cpp
   hands it over, so that this room never calls that one). */
static void (*nd_listen_due)(void);

PF_COLD static pf_line nd_queue[ND_QUEUE]; /* touched only when lines come */
static int nd_head, nd_count;
static int64_t nd_moved_ms; /* the kit last took a line, or the queue filled */

/* This program's name, as doors are told apart. */
static const char *nd_door(void)
{
    extern char *program_invocation_short_name;
    return program_invocation_short_name;
}

/* Copy a live text into an entry's field, cut to fit. */
static void nd_copy(char *field, size_t size, const char *text)
{
    size_t n = text ? strnlen(text, size - 1) : 0;
    memcpy(field, text ? text : "", n);
    memset(field + n, 0, size - n);
}

extern "C" {

/* A door that asks who is on, or sends a line, is on the list from then
   on: listen_due makes its socket now. */
void nd_on_first_ask(void (*listen_due)(void))
{
    nd_listen_due = listen_due;
}

/* Enter the door in its socket folder's registry. */
void nd_join(const char *path, int node, const char *door, uint32_t since, const char *name,
             const char *handle, int paging)
{
    if (nd_fd >= 0 || !sysop_folder(nd_folder, sizeof nd_folder))
        return;
    nd_fd = nr_open(nd_folder, 1);
    if (nd_fd < 0)
        return;
    nd_slot = nr_take(nd_fd, node);
    if (nd_slot < 0) {
        close(nd_fd);
        nd_fd = -1;
        pf_warn_line(
            "WK_SYSOP: every slot of the door registry is taken; not listed for other nodes");
        return;
    }
    memset(&nd_entry, 0, sizeof nd_entry);
    nd_entry.node = node;
    nd_entry.pid = (int)getpid();
    nd_entry.since = since;
    nd_copy(nd_entry.door, sizeof nd_entry.door, door);
    nd_copy(nd_entry.path, sizeof nd_entry.path, path);
    nd_copy(nd_entry.name, sizeof nd_entry.name, name);
    nd_copy(nd_entry.handle, sizeof nd_entry.handle, handle);
    nd_entry.paging = paging != 0;
    if (!nr_claim(nd_fd, nd_slot, &nd_entry)) {
        close(nd_fd);
        nd_fd = -1;
        nd_slot = -1;
    }
}

/* Rewrite the entry when what it says has changed. */
void nd_refresh(const char *name, const char *handle, int paging)
{
    if (nd_fd < 0)
        return;
    paging = paging != 0;
    if (paging == nd_entry.paging && strncmp(name, nd_entry.name, sizeof nd_entry.name - 1) == 0 &&
        strncmp(handle, nd_entry.handle, sizeof nd_entry.handle - 1) == 0)
        return;
    nd_entry.paging = paging;
    nd_copy(nd_entry.name, sizeof nd_entry.name, name);
    nd_copy(nd_entry.handle, sizeof nd_entry.handle, handle);
    nr_update(&nd_entry);
}

/* Let go of the slot: its mutex, and its file lock with the registry. */
void nd_leave(void)
{
    if (nd_fd < 0)
        return;
    nr_release();
    close(nd_fd);
    nd_fd = -1;
    nd_slot = -1;
}

/* Lines the queue still has room for. */
int nd_room(void)
{
    return ND_QUEUE - nd_count;
}

/* Milliseconds for which new lines are to wait in the backlog: while the
   queue is full but the kit took a line a moment ago; 0 otherwise. */
int nd_hold_ms(int64_t now_ms)
{
    if (nd_count < ND_QUEUE)
        return 0;
    int64_t left = nd_moved_ms + ND_BUSY_MS - now_ms;
    return left > 0 ? (int)left : 0;
}

/* Queue a line that came on the socket. */
int nd_line_frame(const uint8_t *payload, int len)
{
    pf_line line;
    if (!ns_parse(payload, len, &line))
        return 0;
    if (nd_count == ND_QUEUE) {
        /* Full: the oldest goes, and the next one says so. */
        int lost = nd_queue[nd_head].lost + 1;
        nd_head = (nd_head + 1) % ND_QUEUE;
        nd_count--;
        int16_t &next = nd_queue[nd_head].lost;
        next = (int16_t)(next + lost > 32767 ? 32767 : next + lost);
    }
    nd_queue[(nd_head + nd_count) % ND_QUEUE] = line;
    if (++nd_count == ND_QUEUE)
        nd_moved_ms = pf_now_ms();
    return 1;
}

/* What a listing keeps: the lowest nodes, at most max. */
typedef struct nd_listing {
    pf_node *out;
    int count, max;
} nd_listing;

/* Keep a living door among the lowest nodes of a listing. */
static void nd_keep(const nr_entry *e, void *ctx)
{
    nd_listing *l = (nd_listing *)ctx;
    int at = l->count;
    if (l->count == l->max) {
        at = -1;
        for (int i = 0; i < l->count; i++)
            if (at < 0 || l->out[i].node > l->out[at].node)
                at = i;
        if (at < 0 || e->node >= l->out[at].node)
            return;
    } else {
        l->count++;
    }
    pf_node *p = &l->out[at];
    memset(p, 0, sizeof *p);
    p->node = (int16_t)e->node;
    p->self = (uint8_t)e->self;
    p->paging = (uint8_t)e->paging;
    p->since = e->since;
    memcpy(p->door, e->door, sizeof p->door);
    memcpy(p->name, e->name, sizeof p->name);
    memcpy(p->handle, e->handle, sizeof p->handle);
}

/* The doors running now, by node. */
int pf_nodes_list(pf_node *out, int max)
{
    if (nd_listen_due)
        nd_listen_due();
    nd_listing l = {out, 0, max > 0 ? max : 0};
    nr_each(nd_fd, nd_folder, nd_keep, &l);
    /* Insertion sort: slots follow nodes, so the list is nearly sorted. */
    for (int i = 1; i < l.count; i++) {
        pf_node p = out[i];
        int j = i;
        for (; j > 0 && out[j - 1].node > p.node; j--)
            out[j] = out[j - 1];
        out[j] = p;
    }
    return l.count;
}

/* A line on its way: the request and whom it is for. */
typedef struct nd_sending {
    int to, same_door, taken, len;
    const char *door;
    uint8_t request[NS_REQUEST_MAX];
} nd_sending;

/* Hand the line to a living door when it is one of those chosen. */
static void nd_offer(const nr_entry *e, void *ctx)
{
    nd_sending *s = (nd_sending *)ctx;
    int chosen =
        s->to > 0 ? e->node == s->to : !e->self && (!s->same_door || strcmp(e->door, s->door) == 0);
    if (chosen)
        s->taken += ns_send(e->path, s->request, s->len);
}

/* Hand a line to the door on node to, or to every other door. */
int pf_nodes_send(int to, int same_door, const pf_line *line)
{
    if (nd_listen_due)
        nd_listen_due();
    pf_line out = *line;
    nd_copy(out.from_door, sizeof out.from_door, nd_door());
    nd_sending s;
    s.to = to;
    s.same_door = same_door;
    s.taken = 0;
    s.door = out.from_door;
    s.len = ns_request(&out, s.request);
    nr_each(nd_fd, nd_folder, nd_offer, &s);
    return s.taken;
}

/* The oldest line received, 1 when one was there. */
int pf_line_take(pf_line *line)
{
    if (nd_count == 0)
        return 0;
    *line = nd_queue[nd_head];
    nd_head = (nd_head + 1) % ND_QUEUE;
    if (nd_count-- == ND_QUEUE)
        nd_moved_ms = pf_now_ms();
    return 1;
}
}

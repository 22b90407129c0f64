/*
 * fuzz_nodes.cpp - libFuzzer target: what one door reads that another (or
 * a program of the same user) wrote: a line's frame from the node socket
 * and the registry file of running doors.
 *
 * The first byte chooses.  A frame: ns_parse takes any payload or refuses
 * it; a line it takes has every text terminated within its field, a node
 * in range and at most PF_LINE_MAX bytes of text, and sent again
 * (ns_request) it reads back the same.  A registry: the rest is written as
 * the file and every door its reader lists must have a node of 1 or more,
 * an absolute socket path and terminated texts.
 */
#include "pf_sysop.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Stop with a message: an invariant did not hold. */
static void fz_fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

/* A text of a fixed field is terminated inside it. */
static void fz_terminated(const char *field, size_t size, const char *what)
{
    if (!memchr(field, 0, size))
        fz_fail(what);
}

/* Check a frame's line, and that it goes out and comes back the same. */
static void fz_frame(const uint8_t *data, size_t size)
{
    pf_line line;
    if (!ns_parse(data, (int)(size > 255 ? 255 : size), &line))
        return;
    fz_terminated(line.from_name, sizeof line.from_name, "name not terminated");
    fz_terminated(line.from_door, sizeof line.from_door, "door not terminated");
    fz_terminated(line.text, sizeof line.text, "text not terminated");
    if (line.from_node < 0 || strlen(line.text) > PF_LINE_MAX || line.lost != 0)
        fz_fail("a line out of range");
    uint8_t request[NS_REQUEST_MAX];
    int len = ns_request(&line, request);
    if (len < 7 || len > NS_REQUEST_MAX || request[6] != len - 7)
        fz_fail("a request of the wrong length");
    pf_line again;
    if (!ns_parse(request + 7, request[6], &again) || again.from_node != line.from_node ||
        again.cut != line.cut || strcmp(again.from_name, line.from_name) != 0 ||
        strcmp(again.from_door, line.from_door) != 0 || strcmp(again.text, line.text) != 0)
        fz_fail("a line sent again reads back otherwise");
}

/* Each door a reader lists is whole. */
static void fz_listed(const nr_entry *e, void *)
{
    fz_terminated(e->door, sizeof e->door, "door not terminated");
    fz_terminated(e->name, sizeof e->name, "name not terminated");
    fz_terminated(e->handle, sizeof e->handle, "handle not terminated");
    fz_terminated(e->path, sizeof e->path, "path not terminated");
    if (e->node < 1 || e->pid <= 0 || e->path[0] != '/')
        fz_fail("a door listed out of range");
}

/* Read data as a registry file. */
static void fz_registry(const uint8_t *data, size_t size)
{
    static char path[64];
    if (!path[0])
        snprintf(path, sizeof path, "/tmp/wk-fuzz-nodes-%d", (int)getpid());
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    if (write(fd, data, size) == (ssize_t)size)
        nr_each_in(fd, fz_listed, 0);
    close(fd);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        fz_registry(data + 1, size - 1);
    else
        fz_frame(data + 1, size - 1);
    return 0;
}

/*
 * bulk_lines.h - the bytes of the bulk-output baselines (rawloop.cpp,
 * bulk_ref.c): flood's line as a caller without ANSI gets it, written
 * whole, or gathered into writes of a fixed size.  C and C++ alike.
 */
#ifndef BENCH_BULK_LINES_H
#define BENCH_BULK_LINES_H

#include <stddef.h>
#include <string.h>
#include <unistd.h>

#define BULK_LINE_LEN 80

/* Flood's line without colours: 78 characters and "\n\r". */
static inline void bulk_line(char line[BULK_LINE_LEN])
{
    static const char text[] =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs ";
    memcpy(line, text, 78);
    line[78] = '\n';
    line[79] = '\r';
}

/* Write all len bytes; 0 when the descriptor refuses. */
static inline int bulk_write_all(int fd, const char *p, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n <= 0)
            return 0;
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

/* Bytes gathered for fd into writes of size bytes each. */
typedef struct bulk_out {
    int fd;
    char *buf;
    size_t size, used;
} bulk_out;

/* Add bytes, writing each time the buffer is full; 0 when the descriptor
   refuses. */
static inline int bulk_put(bulk_out *out, const char *p, size_t len)
{
    while (len > 0) {
        size_t fit = out->size - out->used < len ? out->size - out->used : len;
        memcpy(out->buf + out->used, p, fit);
        out->used += fit;
        p += fit;
        len -= fit;
        if (out->used == out->size) {
            if (!bulk_write_all(out->fd, out->buf, out->used))
                return 0;
            out->used = 0;
        }
    }
    return 1;
}

/* Write what is gathered; 0 when the descriptor refuses. */
static inline int bulk_flush(bulk_out *out)
{
    size_t used = out->used;
    out->used = 0;
    return bulk_write_all(out->fd, out->buf, used);
}

#endif

/*
 * fuzz_sysop_door.cpp - libFuzzer target: what a sysop's client may send a
 * door on the node socket, read as the door reads it.
 *
 * The first byte of the input chooses how the rest is cut into reads; the
 * rest is the client's first line and the frames after it.  The request
 * parser must give sizes, flags and a terminal type only in their ranges;
 * the frame splitter, fed through a buffer of the door's size that refills
 * as it empties (as sysop_door.cpp does), must never stall with the buffer
 * full, must take only whole frames inside what it holds, and must give
 * the same frames however the stream was cut.
 */
#include "pf_sysop.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#define FZ_DOOR_IN (2 + 255) /* the door's frame buffer */

/* One frame as seen: type, length and a sum of its body. */
struct fz_seen {
    uint8_t type;
    int len;
    unsigned sum;
    bool operator==(const fz_seen &o) const
    {
        return type == o.type && len == o.len && sum == o.sum;
    }
};

/* Stop the run with a reason. */
static void fz_fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

/* Note a frame split from [buf, buf + len) and check it lies inside. */
static void fz_note(const sysop_frame &f, const uint8_t *buf, int len, int took,
                    std::vector<fz_seen> &seen)
{
    if (took != 2 + f.len || f.len > 255 || f.body != buf + 2 || took > len)
        fz_fail("a client frame reaches past what the door holds");
    unsigned sum = 0;
    for (int i = 0; i < f.len; i++)
        sum = sum * 31 + f.body[i];
    int rows, cols;
    if (f.type == SYSOP_SIZE && sysop_size_frame(&f, &rows, &cols) &&
        (rows < 0 || rows > 65535 || cols < 0 || cols > 65535))
        fz_fail("a size frame gave a size out of 16 bits");
    seen.push_back({f.type, f.len, sum});
}

/* The frames of the whole stream at once. */
static std::vector<fz_seen> fz_whole(const uint8_t *data, int size)
{
    std::vector<fz_seen> seen;
    int at = 0, took;
    sysop_frame f;
    while ((took = sysop_frame_split(data + at, size - at, 0, &f)) > 0) {
        fz_note(f, data + at, size - at, took, seen);
        at += took;
    }
    return seen;
}

/* The frames as the door reads them: reads of a size chosen by step into
   its buffer, whole frames taken, the rest moved to the front. */
static std::vector<fz_seen> fz_as_door(const uint8_t *data, int size, unsigned step)
{
    std::vector<fz_seen> seen;
    uint8_t in[FZ_DOOR_IN];
    int in_len = 0, at_data = 0;
    unsigned turn = 0;
    while (at_data < size) {
        int room = FZ_DOOR_IN - in_len;
        if (room == 0)
            fz_fail("the door's buffer is full and holds no whole frame");
        int chunk = 1 + (int)((step * ++turn) % 23);
        if (chunk > room)
            chunk = room;
        if (chunk > size - at_data)
            chunk = size - at_data;
        memcpy(in + in_len, data + at_data, (size_t)chunk);
        in_len += chunk;
        at_data += chunk;
        int at = 0, took;
        sysop_frame f;
        while ((took = sysop_frame_split(in + at, in_len - at, 0, &f)) > 0) {
            fz_note(f, in + at, in_len - at, took, seen);
            at += took;
        }
        memmove(in, in + at, (size_t)(in_len - at));
        in_len -= at;
    }
    return seen;
}

/* Check what the request parser made of a line. */
static void fz_check_request(const char *line)
{
    sysop_request req;
    sysop_parse_request(line, &req);
    if (req.ask == SYSOP_ASK_ATTACH) {
        if (req.rows < 1 || req.rows > 65535 || req.cols < 1 || req.cols > 65535 ||
            (req.utf8 != 0 && req.utf8 != 1))
            fz_fail("an attach request gave a size or flag out of range");
        size_t n = strnlen(req.term, sizeof req.term);
        if (n >= sizeof req.term)
            fz_fail("the terminal type is not terminated");
        for (size_t i = 0; i < n; i++)
            if (!strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+-_",
                        req.term[i]))
                fz_fail("the terminal type holds a character it may not");
        if (strncmp(line, "ATTACH ", 7) != 0)
            fz_fail("a line not starting ATTACH was read as one");
    }
    if ((req.ask == SYSOP_ASK_INFO) != (strcmp(line, "INFO") == 0) ||
        (req.ask == SYSOP_ASK_WAIT) != (strcmp(line, "WAIT") == 0))
        fz_fail("INFO or WAIT was misread");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    unsigned step = data[0] | 1;
    data++;
    size--;
    /* The first line, as the door takes it: up to its end, within its room. */
    const uint8_t *end = (const uint8_t *)memchr(data, '\n', size);
    size_t line_len = end ? (size_t)(end - data) : size;
    if (line_len < SYSOP_LINE_MAX - 1) {
        char line[SYSOP_LINE_MAX];
        memcpy(line, data, line_len);
        line[line_len] = 0;
        fz_check_request(line);
    }
    if (!end)
        return 0;
    const uint8_t *frames = end + 1;
    int n = (int)(size - (size_t)(frames - data));
    if (!(fz_whole(frames, n) == fz_as_door(frames, n, step)))
        fz_fail("the door's frames depend on how the stream was cut");
    return 0;
}

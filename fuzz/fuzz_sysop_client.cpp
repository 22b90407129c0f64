/*
 * fuzz_sysop_client.cpp - libFuzzer target: what a door, or anything that
 * poses as one, may send the sysop's client, read as the client reads it.
 *
 * The first byte chooses how the stream is cut into reads and the size of
 * the buffers text is filtered into.  Each line before the frames is read
 * as every answer the client knows (INFO, ATTACHED, WAITING, PAGE, an END
 * errorlevel): the numbers must lie in their ranges.  Every text, in both
 * character modes and at any buffer size, must come out of sc_printable
 * terminated inside its buffer, as valid UTF-8 (or ASCII) with no control
 * and no mark that reorders text (checked here by a decoder of its own).
 * The frames after the first empty line, split with the client's 16-bit
 * lengths, must be the same however the stream was cut.
 */
#include "sysop_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

/* Stop the run with a reason. */
static void fz_fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

/* Check that out (room bytes) holds printable text only: a decoder that
   shares no code with the client's. */
static void fz_check_printable(const char *out, size_t room, int utf8)
{
    size_t len = strnlen(out, room);
    if (len >= room)
        fz_fail("the filtered text is not terminated inside its buffer");
    const uint8_t *t = (const uint8_t *)out;
    for (size_t i = 0; i < len;) {
        uint32_t c = t[i];
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > len || (!utf8 && n > 1))
            fz_fail("the filtered text is not valid for the terminal");
        if (n > 1) {
            c &= 0x7F >> n;
            for (size_t k = 1; k < n; k++) {
                if ((t[i + k] & 0xC0) != 0x80)
                    fz_fail("the filtered text is not valid UTF-8");
                c = c << 6 | (t[i + k] & 0x3F);
            }
            static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                fz_fail("the filtered text holds an overlong or impossible character");
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029)
            fz_fail("the filtered text holds a control");
        i += n;
    }
}

/* Filter text both ways into a buffer of each size given and check it. */
static void fz_filter(const char *text, size_t len, size_t small)
{
    size_t sizes[3] = {small, 64, SYSOP_LINE_MAX};
    for (size_t room : sizes)
        for (int utf8 = 0; utf8 < 2; utf8++) {
            std::vector<char> out(room, 'x');
            sc_printable(text, len, out.data(), room, utf8);
            fz_check_printable(out.data(), room, utf8);
        }
}

/* Read one line as each answer the client knows, and check the numbers. */
static void fz_line(const char *line, size_t small)
{
    sc_info info;
    if (sc_parse_info(line, &info)) {
        if (info.node < 1 || info.node > 65535 || info.pid < 1 || info.since < 0 ||
            info.since > 0xFFFFFFFFL || info.minutes < -32768 || info.minutes > 32767 ||
            info.paging < 0 || info.paging > 1)
            fz_fail("an INFO line gave a number out of range");
        fz_filter(info.door, strlen(info.door), small);
        fz_filter(info.caller, strlen(info.caller), small);
    }
    static const char *const words[] = {"ATTACHED", "WAITING", "PAGE"};
    for (const char *word : words) {
        long node;
        const char *rest;
        if (sc_parse_node_line(line, word, &node, &rest)) {
            if (node < 1 || node > 65535 || rest < line || rest > line + strlen(line))
                fz_fail("a node line gave a node out of range");
            fz_filter(rest, strlen(rest), small);
        }
    }
    int level;
    if (sc_parse_end((const uint8_t *)line, (int)strlen(line), &level) &&
        (level < 0 || level > 255))
        fz_fail("an END gave an errorlevel out of range");
    fz_filter(line, strlen(line), small);
}

/* One frame as seen. */
struct fz_seen {
    uint8_t type;
    int len;
    unsigned sum;
    bool operator==(const fz_seen &o) const
    {
        return type == o.type && len == o.len && sum == o.sum;
    }
};

/* The frames of data, read in pieces of a size chosen by step (0: whole)
   into a buffer that keeps what is not yet a whole frame. */
static std::vector<fz_seen> fz_frames(const uint8_t *data, int size, unsigned step)
{
    std::vector<fz_seen> seen;
    std::vector<uint8_t> buf;
    unsigned turn = 0;
    for (int at_data = 0; at_data < size;) {
        int chunk = step ? 1 + (int)((step * ++turn) % 97) : size;
        if (chunk > size - at_data)
            chunk = size - at_data;
        buf.insert(buf.end(), data + at_data, data + at_data + chunk);
        at_data += chunk;
        int at = 0, took;
        sysop_frame f;
        while ((took = sysop_frame_split(buf.data() + at, (int)buf.size() - at, 1, &f)) > 0) {
            if (took != 3 + f.len || at + took > (int)buf.size() || f.body != buf.data() + at + 3)
                fz_fail("a door frame reaches past what the client holds");
            unsigned sum = 0;
            for (int i = 0; i < f.len; i++)
                sum = sum * 31 + f.body[i];
            int level;
            if (f.type == SYSOP_END && sc_parse_end(f.body, f.len, &level) &&
                (level < 0 || level > 255))
                fz_fail("an END frame gave an errorlevel out of range");
            seen.push_back({f.type, f.len, sum});
            at += took;
        }
        buf.erase(buf.begin(), buf.begin() + at);
    }
    return seen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    unsigned step = data[0] | 1;
    size_t small = 1 + data[0] % 13;
    data++;
    size--;
    /* Lines up to the first empty one; frames after it. */
    size_t at = 0;
    while (at < size) {
        const uint8_t *end = (const uint8_t *)memchr(data + at, '\n', size - at);
        size_t len = end ? (size_t)(end - (data + at)) : size - at;
        if (len == 0) {
            at++;
            break;
        }
        if (len < SYSOP_LINE_MAX) {
            char line[SYSOP_LINE_MAX];
            memcpy(line, data + at, len);
            line[len] = 0;
            fz_line(line, small);
        }
        at += len + (end ? 1 : 0);
    }
    int n = (int)(size - at);
    if (!(fz_frames(data + at, n, 0) == fz_frames(data + at, n, step)))
        fz_fail("the client's frames depend on how the stream was cut");
    return 0;
}

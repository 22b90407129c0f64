/*
 * fuzz_telnet.cpp - libFuzzer target: the telnet filter on any bytes a
 * client may send.
 *
 * The first byte of the input chooses how the rest is cut into reads, as
 * the link would get them from the socket.  The filter must never give
 * more data than it was fed, its replies go to the send callback, nothing
 * a client sends makes it fail, and the data it gives are the same however
 * the stream was cut.
 */
#include "pf_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t replies;

static void fz_send(void *, const uint8_t *bytes, size_t len)
{
    /* Touch every byte so the sanitizer sees a bad pointer or length. */
    for (size_t i = 0; i < len; i++)
        replies += bytes[i] != 0;
}

/* Decode data in reads of a size chosen by step (0: all at once). */
static size_t fz_decode(const uint8_t *data, size_t size, unsigned step, uint8_t *out, int *failed)
{
    tn_filter *f = tn_create(fz_send, 0);
    if (!f)
        abort();
    tn_negotiate(f);
    size_t total = 0;
    size_t at = 0;
    unsigned turn = 0;
    while (at < size) {
        size_t chunk = step ? 1 + (step * ++turn) % 17 : size - at;
        if (chunk > size - at)
            chunk = size - at;
        uint8_t *room = (uint8_t *)malloc(chunk);
        size_t got = tn_decode(f, data + at, chunk, room);
        if (got > chunk) {
            fprintf(stderr, "the filter gave %zu bytes for %zu\n", got, chunk);
            abort();
        }
        memcpy(out + total, room, got);
        free(room);
        total += got;
        at += chunk;
    }
    *failed = tn_failed(f);
    tn_destroy(f);
    return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    unsigned step = data[0];
    data++;
    size--;
    uint8_t *whole = (uint8_t *)malloc(size + 1);
    uint8_t *cut = (uint8_t *)malloc(size + 1);
    int failed_whole, failed_cut;
    size_t n_whole = fz_decode(data, size, 0, whole, &failed_whole);
    size_t n_cut = fz_decode(data, size, step | 1, cut, &failed_cut);
    if (failed_whole || failed_cut) {
        fprintf(stderr, "the filter failed on a client's bytes (%s)\n",
                failed_whole ? "whole" : "cut");
        abort();
    }
    /* The data bytes may not depend on where the reads were cut. */
    if (n_whole != n_cut || memcmp(whole, cut, n_whole) != 0) {
        fprintf(stderr, "the filter's data depend on how the input was cut (%zu, %zu bytes)\n",
                n_whole, n_cut);
        abort();
    }
    free(whole);
    free(cut);
    return 0;
}

/*
 * fuzz_telnet.cpp - libFuzzer entry for the telnet filter: any bytes, cut
 * into reads at any places, decode without fault, never grow, and without
 * IAC come out as the input with CR LF and CR NUL folded.
 *
 *   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Iplatform \
 *       tests/fuzz/fuzz_telnet.cpp platform/telnet.cpp -ltelnet -o fuzz_telnet
 *   ./fuzz_telnet -max_total_time=60
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "telnet.h"

static void fuzz_send(void *, const uint8_t *, size_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    /* The first byte says where the input is cut into reads. */
    size_t step = (size_t)data[0] % 17 + 1;
    data++;
    size--;
    tn_filter *f = tn_create(fuzz_send, 0);
    if (!f)
        return 0;
    tn_negotiate(f);
    uint8_t *out = (uint8_t *)malloc(size + 1);
    uint8_t *all = (uint8_t *)malloc(size + 1);
    size_t total = 0;
    int has_iac = memchr(data, 0xFF, size) != 0;
    for (size_t at = 0; at < size; at += step) {
        size_t len = size - at < step ? size - at : step;
        size_t n = tn_decode(f, data + at, len, out);
        if (n > len)
            abort();
        memcpy(all + total, out, n);
        total += n;
    }
    if (!has_iac) {
        /* The same folding done plainly. */
        size_t k = 0;
        int cr = 0;
        for (size_t i = 0; i < size; i++) {
            if (cr && (data[i] == '\n' || data[i] == 0)) {
                cr = 0;
                continue;
            }
            cr = data[i] == '\r';
            if (k >= total || all[k] != data[i])
                abort();
            k++;
        }
        if (k != total)
            abort();
    }
    free(out);
    free(all);
    tn_destroy(f);
    return 0;
}

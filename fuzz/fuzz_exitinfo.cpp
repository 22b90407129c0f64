/*
 * fuzz_exitinfo.cpp - libFuzzer target: any bytes, of any length, as
 * EXITINFO.BBS beside a sound DOOR.SYS.
 *
 * The kit reads both and writes back at exit.  The record is updated in
 * place, so what the write-back must leave alone is checked byte for
 * byte: the baud word, the bytes no field covers, everything past the
 * variant's length; and DOOR.SYS is rewritten only when EXITINFO.BBS was
 * too short to be read.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define XI_MAX 4096

static const char door_sys[] =
    "COM2:\r\n19200\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nJOHN SMITH\r\n"
    "SPRINGFIELD, OR\r\n555-1212\r\n555-3434\r\nSECRET\r\n100\r\n12\r\n01-15-93\r\n"
    "3600\r\n60\r\nGR\r\n24\r\nY\r\n1,2,3\r\n7\r\n12-31-99\r\n42\r\n5\r\n6\r\n100\r\n";

static uint8_t after[XI_MAX + 2048];
static uint8_t door_after[1024];

/* Bytes [from, to) of the record must be as they were read. */
static void same(const uint8_t *before, long len, long from, long to, const char *what)
{
    if (to > len)
        to = len;
    for (long i = from; i < to; i++) {
        if (after[i] != before[i]) {
            fprintf(stderr, "EXITINFO.BBS byte %ld (%s) changed from %02X to %02X\n", i, what,
                    before[i], after[i]);
            abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > XI_MAX)
        return 0;
    long len = (long)size;
    fz_reset();
    fz_clear_dir();
    fz_write_file("DOOR.SYS", (const uint8_t *)door_sys, sizeof door_sys - 1);
    fz_write_file("EXITINFO.BBS", data, size);
    int code = fz_door_run();
    fz_check_ending(code);
    if (code != 1 && code != 3) {
        fprintf(stderr, "a sound DOOR.SYS did not start the door\n");
        abort();
    }
    long n = fz_read_file("EXITINFO.BBS", after, sizeof after);
    long door_n = fz_read_file("DOOR.SYS", door_after, sizeof door_after);
    int door_same = door_n == (long)sizeof door_sys - 1 && memcmp(door_after, door_sys, door_n) == 0;
    long want = len < 452 ? len : len <= 476 ? 476 : len < 1493 ? (len > 644 ? len : 644) : len;
    if (n != want || fz_count_files() != 2) {
        fprintf(stderr, "EXITINFO.BBS of %ld bytes became %ld bytes (%d files)\n", len, n,
                fz_count_files());
        abort();
    }
    if (len < 452) {
        same(data, len, 0, len, "too short to be read");
        return 0;
    }
    if (!door_same) {
        fprintf(stderr, "DOOR.SYS was rewritten though EXITINFO.BBS was read\n");
        abort();
    }
    same(data, len, 0, 2, "baud");
    same(data, len, 42, 170, "not interpreted");
    same(data, len, 396, 399, "not interpreted");
    if (len >= 1493) {
        same(data, len, 476 + 663, 476 + 706, "extension, not interpreted");
        same(data, len, 476 + 917, len, "extension tail and beyond");
    } else if (len > 644) {
        same(data, len, 644, len, "beyond the menu-stack record");
    }
    return 0;
}

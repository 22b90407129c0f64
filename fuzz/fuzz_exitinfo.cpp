/*
 * fuzz_exitinfo.cpp - libFuzzer target: any bytes, of any length, as
 * EXITINFO.BBS beside a sound DOOR.SYS.
 *
 * The kit reads both and writes back at exit.  A call that changed
 * nothing leaves both files exactly as they were.  A second call takes a
 * minute off the caller's time before the write-back: then the record
 * differs in its time word alone (offsets 435-436), or DOOR.SYS in its
 * time lines alone (seconds and minutes left) when EXITINFO.BBS was too
 * short to be read.
 */
#include "fuzz_support.h"
#include "wk_door.h"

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

/* The minute the second run takes off before the write-back. */
static void charge(void)
{
    wk_control.user_timelimit--;
}

/* Abort unless the named file holds len bytes equal to want but for
   [from, to). */
static void same_but(const char *name, const uint8_t *want, long len, long from, long to)
{
    uint8_t *buf = strcmp(name, "DOOR.SYS") == 0 ? door_after : after;
    long room = strcmp(name, "DOOR.SYS") == 0 ? (long)sizeof door_after : (long)sizeof after;
    long n = fz_read_file(name, buf, (size_t)room);
    int ok = n == len;
    for (long i = 0; ok && i < len; i++)
        if ((i < from || i >= to) && buf[i] != want[i])
            ok = 0;
    if (!ok || fz_count_files() != 2) {
        fprintf(stderr,
                "%s of %ld bytes came back as %ld bytes, changed outside %ld-%ld (%d files)\n",
                name, len, n, from, to, fz_count_files());
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > XI_MAX)
        return 0;
    long len = (long)size;
    long door_len = (long)sizeof door_sys - 1;
    for (int run = 0; run < 2; run++) {
        fz_reset();
        fz_clear_dir();
        fz_write_file("DOOR.SYS", (const uint8_t *)door_sys, sizeof door_sys - 1);
        fz_write_file("EXITINFO.BBS", data, size);
        if (run == 1)
            wk_control.wk_before_exit = charge;
        int code = fz_door_run();
        fz_check_ending(code, 0);
        if (code != 1 && code != 3) {
            fprintf(stderr, "a sound DOOR.SYS did not start the door\n");
            abort();
        }
        if (run == 0) {
            same_but("EXITINFO.BBS", data, len, 0, 0);
            same_but("DOOR.SYS", (const uint8_t *)door_sys, door_len, 0, 0);
        } else if (len < 452) {
            /* Lines 18 and 19 of DOOR.SYS, "3600" and "60", are the time
               lines (seconds and minutes left). */
            const char *at = strstr(door_sys, "3600\r\n60\r\n");
            same_but("EXITINFO.BBS", data, len, 0, 0);
            same_but("DOOR.SYS", (const uint8_t *)door_sys, door_len, at - door_sys,
                     at - door_sys + 10);
        } else {
            same_but("EXITINFO.BBS", data, len, 435, 437);
            same_but("DOOR.SYS", (const uint8_t *)door_sys, door_len, 0, 0);
        }
    }
    return 0;
}

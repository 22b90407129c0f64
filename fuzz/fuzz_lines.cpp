/*
 * fuzz_lines.cpp - one input as a line-oriented drop file, through the
 * door's own discovery, reader and writer.
 *
 * The input becomes the named file in the scratch folder; the kit starts
 * on it and ends through wk_exit.  A call that changed nothing must leave
 * every format's file exactly as it was and never replace it.  For the
 * formats with a writer the call is run once more, taking a minute off the
 * caller's time before the write-back: the written file then has exactly
 * the lines the host's file had, and differs from it in the time line
 * alone, and DOOR.SYS's full form in its seconds line before it too (or,
 * when a line was too long to keep, is left as it was).
 */
#include "fuzz_support.h"
#include "wk_door.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define FZ_MAX_FILE 65536

static uint8_t fz_after[FZ_MAX_FILE + 1024];

/* The folder holds only the drop file: no temporary file was left. */
static void fz_check_alone(void)
{
    if (fz_count_files() == 1)
        return;
    fprintf(stderr, "the scratch folder holds %d files after the run\n", fz_count_files());
    abort();
}

/* The inode of the named file in the scratch folder. */
static ino_t fz_inode(const char *name)
{
    char path[512];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", fz_dir(), name);
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

/* The 0-based index of the time line of the format as the reader saw it. */
static int fz_time_line(const char *name, const uint8_t *data, size_t size)
{
    if (strcmp(name, "SFDOORS.DAT") == 0)
        return 6;
    if (strcmp(name, "CHAIN.TXT") == 0)
        return 15;
    /* DOOR.SYS: the full form when line 1 (CR dropped) is C, O, M, any, ':'. */
    char first[5] = {0};
    int n = 0;
    for (size_t i = 0; i < size && n < 5 && data[i] != '\n' && data[i] != 0x1A; i++)
        if (data[i] != '\r')
            first[n++] = (char)data[i];
    int full = n == 5 && memcmp(first, "COM", 3) == 0 && first[3] && first[4] == ':';
    return full ? 18 : 3;
}

/* The 0-based index of the first line a charged minute may change: the
   time line, or the seconds line before it in DOOR.SYS's full form. */
static int fz_first_time_line(const char *name, const uint8_t *data, size_t size)
{
    int k = fz_time_line(name, data, size);
    return strcmp(name, "DOOR.SYS") == 0 && k == 18 ? 17 : k;
}

/* The start of line index k of bytes (lines end at LF), or -1. */
static long fz_line_start(const uint8_t *b, long n, int k)
{
    long at = 0;
    for (int line = 0; line < k; line++) {
        const uint8_t *lf = (const uint8_t *)memchr(b + at, '\n', (size_t)(n - at));
        if (!lf)
            return -1;
        at = lf - b + 1;
    }
    return at;
}

/* The written file has the host's lines but for the time lines. */
static void fz_check_only_time_line(const char *name, const uint8_t *data, size_t size)
{
    long n = fz_read_file(name, fz_after, sizeof fz_after);
    if (n == (long)size && memcmp(fz_after, data, size) == 0)
        return; /* a line too long to keep: the old file stands */
    int k = fz_time_line(name, data, size), first = fz_first_time_line(name, data, size);
    long old_at = fz_line_start(data, (long)size, first),
         new_at = fz_line_start(fz_after, n, first);
    long old_end = fz_line_start(data, (long)size, k + 1),
         new_end = fz_line_start(fz_after, n, k + 1);
    if (old_end < 0)
        old_end = (long)size;
    if (new_end < 0)
        new_end = n;
    int same_before =
        old_at >= 0 && old_at == new_at && memcmp(data, fz_after, (size_t)old_at) == 0;
    int same_after = (long)size - old_end == n - new_end &&
                     memcmp(data + old_end, fz_after + new_end, (size_t)(n - new_end)) == 0;
    if (same_before && same_after)
        return;
    fprintf(stderr, "%s changed outside its time line (line %d)\n", name, k + 1);
    abort();
}

/* The minute the second run takes off before the write-back. */
static void fz_charge(void)
{
    wk_control.user_timelimit--;
}

int fz_line_target(const char *name, const uint8_t *data, size_t size, int writes)
{
    if (size > FZ_MAX_FILE)
        return 0;
    fz_reset();
    fz_clear_dir();
    fz_write_file(name, data, size);
    ino_t before = fz_inode(name);
    int code = fz_door_run();
    fz_check_ending(code, 0);
    fz_check_alone();
    long n = fz_read_file(name, fz_after, sizeof fz_after);
    if (n != (long)size || memcmp(fz_after, data, size) != 0 || fz_inode(name) != before) {
        fprintf(stderr, "%s was changed or replaced by a call that changed nothing\n", name);
        abort();
    }
    if (!writes || code == 0)
        return 0;
    fz_reset();
    wk_control.wk_before_exit = fz_charge;
    code = fz_door_run();
    fz_check_ending(code, 1);
    fz_check_alone();
    if (fz_refused_too_long()) {
        n = fz_read_file(name, fz_after, sizeof fz_after);
        if (n != (long)size || memcmp(fz_after, data, size) != 0 || fz_inode(name) != before) {
            fprintf(stderr, "%s was touched by a write-back that was refused\n", name);
            abort();
        }
        return 0;
    }
    fz_check_only_time_line(name, data, size);
    return 0;
}

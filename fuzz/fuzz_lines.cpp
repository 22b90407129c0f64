/*
 * fuzz_lines.cpp - one input as a line-oriented drop file, through the
 * door's own discovery, reader and writer.
 *
 * The input becomes the named file in the scratch folder; the kit starts
 * on it and ends through wk_exit, which rewrites the formats that have a
 * writer.  A written file is then read and written once more, so the
 * reader also meets what the writer makes.  Formats without a writer must
 * leave the host's file exactly as it was.  When no line that the format
 * reads is cut by its limit, the written file has exactly the format's
 * number of lines, each with its line end.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FZ_MAX_FILE 65536

static uint8_t fz_after[FZ_MAX_FILE];

/* The folder holds only the drop file: no temporary file was left. */
static void fz_check_alone(void)
{
    if (fz_count_files() == 1)
        return;
    fprintf(stderr, "the scratch folder holds %d files after the run\n", fz_count_files());
    abort();
}

/* The line limits (line end included) of a format's first lines, 0 for
   the line buffer's 254; the number of lines it reads and writes. */
static int fz_limit(const char *name, int line)
{
    if (strcmp(name, "CHAIN.TXT") == 0)
        return line == 2 || line == 3 ? 34 : line == 4 ? 11 : line == 23 ? 14 : 254;
    return 254;
}

static int fz_lines_of(const char *name)
{
    return strcmp(name, "SFDOORS.DAT") == 0 ? 32 : strcmp(name, "CHAIN.TXT") == 0 ? 30 : 29;
}

/* Whether every line the format reads fits its limit and ends with a line
   end (as the reader sees them: CR dropped, Ctrl-Z ends the file). */
static int fz_uncut(const char *name, const uint8_t *data, size_t size)
{
    int line = 1, len = 0, count = fz_lines_of(name);
    for (size_t i = 0; i < size && line <= count; i++) {
        if (data[i] == 0x1A)
            return 0;
        if (data[i] == '\r')
            continue;
        len++;
        if (len > fz_limit(name, line))
            return 0;
        if (data[i] == '\n') {
            line++;
            len = 0;
        }
    }
    return line > count || (strcmp(name, "DOOR.SYS") == 0 && line > 5);
}

/* The written file has the format's lines, each ended by CR LF. */
static void fz_check_whole(const char *name)
{
    long n = fz_read_file(name, fz_after, sizeof fz_after);
    int want = fz_lines_of(name);
    if (strcmp(name, "DOOR.SYS") == 0 && !(n >= 3 && memcmp(fz_after, "COM", 3) == 0))
        want = 5;
    int lines = 0;
    for (long i = 0; i + 1 < n; i++)
        if (fz_after[i] == '\r' && fz_after[i + 1] == '\n')
            lines++;
    if (lines == want && n >= 2 && fz_after[n - 2] == '\r' && fz_after[n - 1] == '\n')
        return;
    fprintf(stderr, "%s was written back with %d lines, not %d\n", name, lines, want);
    abort();
}

int fz_line_target(const char *name, const uint8_t *data, size_t size, int writes)
{
    if (size > FZ_MAX_FILE)
        return 0;
    fz_reset();
    fz_clear_dir();
    fz_write_file(name, data, size);
    int code = fz_door_run();
    fz_check_ending(code);
    fz_check_alone();
    if (!writes) {
        long n = fz_read_file(name, fz_after, sizeof fz_after);
        if (n != (long)size || memcmp(fz_after, data, size) != 0) {
            fprintf(stderr, "%s was changed, but it is never written\n", name);
            abort();
        }
        return 0;
    }
    if (code == 0)
        return 0;
    if (fz_uncut(name, data, size))
        fz_check_whole(name);
    fz_reset();
    code = fz_door_run();
    fz_check_ending(code);
    fz_check_alone();
    return 0;
}

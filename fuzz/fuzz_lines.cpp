/*
 * fuzz_lines.cpp - one input as a line-oriented drop file, through the
 * door's own discovery, reader and writer.
 *
 * The input becomes the named file in the scratch folder; the kit starts
 * on it and ends through wk_exit, which rewrites the formats that have a
 * writer.  A written file is then read and written once more, so the
 * reader also meets what the writer makes.  Formats without a writer must
 * leave the host's file exactly as it was.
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
    fz_reset();
    code = fz_door_run();
    fz_check_ending(code);
    fz_check_alone();
    return 0;
}

/*
 * bulk_ref.c - the reference of the bulk-output benchmark: the kernel's own
 * cost of the bytes flood sends.
 *
 *     bulk_ref DIR N
 *
 * Started the way flood is (the same arguments, environment and
 * descriptors; linked as the doors are), it writes the bytes flood sends a
 * caller without ANSI (a form feed, then N lines of 78 characters and
 * "\n\r") to the caller's descriptor in 64 KiB writes and ends.  The
 * descriptor is WK_LINK's fd:N when set, else standard output; a terminal
 * is put in raw mode first, as the door puts it.  No drop file is read.
 */
#include "bulk_lines.h"

#include <stdlib.h>
#include <string.h>
#include <termios.h>

#define CHUNK 65536

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    long lines = strtol(argv[2], NULL, 10);
    const char *link = getenv("WK_LINK");
    int fd = link && strncmp(link, "fd:", 3) == 0 ? atoi(link + 3) : 1;
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    static char buf[CHUNK];
    bulk_out out = {fd, buf, CHUNK, 0};
    char line[BULK_LINE_LEN];
    bulk_line(line);
    if (!bulk_put(&out, "\f", 1))
        return 1;
    for (long i = 0; i < lines; i++)
        if (!bulk_put(&out, line, sizeof line))
            return 1;
    return bulk_flush(&out) ? 10 : 1;
}

/*
 * rawloop.cpp - the baselines of the bulk-output benchmark.
 *
 *     rawloop FD N [CHUNK]
 *
 * Writes N lines of 80 bytes (78 characters and "\n\r") to descriptor FD
 * and ends.  Without CHUNK, one write() per line: what a door that sends
 * line by line would cost at the least.  With CHUNK (65536, say), the same
 * bytes gathered into writes of CHUNK bytes: the link's own limit.  No
 * formatting either way.
 */
#include "bulk_lines.h"

#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int fd = atoi(argv[1]);
    long lines = strtol(argv[2], NULL, 10);
    long chunk = argc > 3 ? strtol(argv[3], NULL, 10) : 0;
    char line[BULK_LINE_LEN];
    bulk_line(line);
    if (chunk <= 0) {
        for (long i = 0; i < lines; i++)
            if (!bulk_write_all(fd, line, sizeof line))
                return 1;
        return 0;
    }
    static char buf[1 << 20];
    if (chunk > (long)sizeof buf)
        chunk = sizeof buf;
    bulk_out out = {fd, buf, (size_t)chunk, 0};
    for (long i = 0; i < lines; i++)
        if (!bulk_put(&out, line, sizeof line))
            return 1;
    return bulk_flush(&out) ? 0 : 1;
}

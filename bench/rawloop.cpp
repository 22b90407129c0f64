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
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Write all len bytes; 0 when the descriptor refuses. */
static int write_all(int fd, const char *p, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n <= 0)
            return 0;
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int fd = atoi(argv[1]);
    long lines = strtol(argv[2], NULL, 10);
    long chunk = argc > 3 ? strtol(argv[3], NULL, 10) : 0;
    static const char text[] =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs ";
    char line[80];
    memcpy(line, text, 78);
    line[78] = '\n';
    line[79] = '\r';
    if (chunk <= 0) {
        for (long i = 0; i < lines; i++)
            if (!write_all(fd, line, sizeof line))
                return 1;
        return 0;
    }
    static char buf[1 << 20];
    if (chunk > (long)sizeof buf)
        chunk = sizeof buf;
    long used = 0;
    for (long i = 0; i < lines; i++) {
        for (size_t k = 0; k < sizeof line; k++) {
            buf[used++] = line[k];
            if (used == chunk) {
                if (!write_all(fd, buf, (size_t)used))
                    return 1;
                used = 0;
            }
        }
    }
    return write_all(fd, buf, (size_t)used) ? 0 : 1;
}

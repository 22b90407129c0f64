/*
 * rawloop.cpp - the baseline of the bulk-output benchmark.
 *
 *     rawloop FD N
 *
 * Writes N lines of 80 bytes (78 characters and "\n\r") to descriptor FD
 * with one write() per line, then ends.  No buffering, no formatting: what
 * a door that sends line by line would cost at the least.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int fd = atoi(argv[1]);
    long lines = strtol(argv[2], NULL, 10);
    static const char text[] =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs ";
    char line[80];
    memcpy(line, text, 78);
    line[78] = '\n';
    line[79] = '\r';
    for (long i = 0; i < lines; i++) {
        const char *p = line;
        size_t left = sizeof line;
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n <= 0)
                return 1;
            p += n;
            left -= (size_t)n;
        }
    }
    return 0;
}

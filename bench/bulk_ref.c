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
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#define CHUNK 65536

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
    long lines = strtol(argv[2], NULL, 10);
    const char *link = getenv("WK_LINK");
    int fd = link && strncmp(link, "fd:", 3) == 0 ? atoi(link + 3) : 1;
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    static const char text[] =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs ";
    static char buf[CHUNK];
    size_t used = 0;
    buf[used++] = '\f';
    for (long i = 0; i < lines; i++) {
        if (used + 80 > CHUNK) {
            size_t fit = CHUNK - used;
            char line[80];
            memcpy(line, text, 78);
            line[78] = '\n';
            line[79] = '\r';
            memcpy(buf + used, line, fit);
            if (!write_all(fd, buf, CHUNK))
                return 1;
            used = 80 - fit;
            memcpy(buf, line + fit, used);
            continue;
        }
        memcpy(buf + used, text, 78);
        buf[used + 78] = '\n';
        buf[used + 79] = '\r';
        used += 80;
    }
    return write_all(fd, buf, used) ? 10 : 1;
}

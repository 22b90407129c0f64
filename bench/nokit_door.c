/*
 * nokit_door.c - the reference door without the kit.
 *
 *     nokit_door
 *
 * What a door costs at the least: it writes its whole screen (a clear,
 * a header, a quote and the prompt, about as many bytes as the quote door
 * sends) to standard output in one write(), reads one byte from standard
 * input and ends with errorlevel 10.  No drop file is read or written.
 */
#include <unistd.h>

int main(void)
{
    static const char screen[] = "\x1b[0;37;40m\f\n\r\n\r\n\r\n\r\x1b[1;32mGreyfell Quote Door\n\r"
                                 "\x1b[0;32m\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\n\r\n\r\x1b[1;37m"
                                 "Quote number 7, a line of wisdom.\n\r  -- Someone 7\n\r\n\r"
                                 "\x1b[0;36mPress Any Key To Continue...";
    const char *p = screen;
    size_t left = sizeof screen - 1;
    while (left > 0) {
        ssize_t n = write(1, p, left);
        if (n <= 0)
            return 1;
        p += n;
        left -= (size_t)n;
    }
    char key;
    if (read(0, &key, 1) < 0)
        return 1;
    return 10;
}

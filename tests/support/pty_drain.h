// pty_drain.h - what a program has written to a pseudo-terminal, read from
// its master side until it has been quiet for 50 ms.
#ifndef PTY_DRAIN_H
#define PTY_DRAIN_H

#include <poll.h>
#include <string>
#include <unistd.h>

inline std::string pty_drain(int master)
{
    std::string out;
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, (size_t)n);
    }
    return out;
}

#endif

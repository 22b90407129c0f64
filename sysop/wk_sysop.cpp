/*
 * wk_sysop.cpp - the sysop's client: list the running doors, attach to one,
 * or wait for pages.
 *
 *   wk-sysop            the doors running now (node, door, caller, time left, since)
 *   wk-sysop NODE       attach to that node's door
 *   wk-sysop PATH       attach to the door listening at PATH
 *   wk-sysop --wait     wait for pages on every node and say which node paged
 *   wk-sysop --web [ADDRESS:]PORT [--password-file FILE] [--sockets DIR]
 *                       every node's screen live in a browser (web_server.cpp)
 *   wk-sysop --set-password FILE
 *                       write the web console's password hash
 *   wk-sysop --send NODE|all TEXT   a line to the caller on a node, or on all
 *
 * Attached, the terminal is raw and everything typed goes to the door,
 * which draws its console here; Ctrl-] detaches and leaves the door running.
 * When the door ends the client says how and exits.  The words on the
 * socket are in platform/sysop_proto.h.
 */
#include "cp437.h"
#include "node_registry.h"
#include "node_send.h"
#include "sysop_proto.h"
#include "web.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static struct termios saved_modes;
static int modes_saved;
static int winch_pipe[2] = {-1, -1};
/* What the door said puts this terminal back, should it vanish. */
static char restore_bytes[256];
static int restore_len;

/* What an errorlevel means, as the doors on the kit use them. */
static const char *errorlevel_meaning(int level)
{
    switch (level) {
    case 0:
        return "a start-up error";
    case 1:
        return "the caller's carrier was lost (or the host ended the door)";
    case 2:
        return "the sysop hung up or locked the caller out";
    case 3:
        return "the caller's time ran out";
    case 4:
        return "inactivity timeout";
    case 5:
        return "the sysop dropped the caller back to the BBS";
    case 10:
        return "the door ended normally";
    default:
        return "the door's own ending";
    }
}

/* Controls in a line from a door become '?' before it is shown. */
static void plain_text(char *text)
{
    for (unsigned char *at = (unsigned char *)text; *at; at++)
        if (*at < 0x20 || *at == 0x7F)
            *at = '?';
}

/* Connect to a node's socket; -1 (errno set) when it cannot. */
static int connect_to(const char *path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, path, strlen(path) + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

/* Write all bytes, retrying short writes. */
static int write_all(int fd, const void *bytes, size_t len)
{
    const char *at = (const char *)bytes;
    while (len > 0) {
        ssize_t n = write(fd, at, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        at += n;
        len -= (size_t)n;
    }
    return 1;
}

/* Read one line (without its end) within timeout_ms; 0 when none came. */
static int read_line(int fd, char *buf, int size, int timeout_ms)
{
    int len = 0;
    while (len < size - 1) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return 0;
        char ch;
        ssize_t n = read(fd, &ch, 1);
        if (n <= 0)
            return 0;
        if (ch == '\n')
            break;
        buf[len++] = ch;
    }
    buf[len] = 0;
    return 1;
}

/* The folders that may hold node sockets (sysop_proto.h); their count. */
static int socket_folders(char folders[2][256])
{
    int n = 0;
    for (int which = 0; which < 2; which++)
        if (sysop_folder_at(which, folders[n], sizeof folders[n]))
            n++;
    if (n == 2 && strcmp(folders[0], folders[1]) == 0)
        n = 1;
    return n;
}

/* Each socket in the folder, called with its path; the count seen. */
static int each_socket(const char *folder, void (*visit)(const char *path, void *ctx), void *ctx)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return 0;
    int count = 0;
    struct dirent *e;
    while ((e = readdir(dir)) != 0) {
        size_t n = strlen(e->d_name);
        if (n < 6 || strcmp(e->d_name + n - 5, ".sock") != 0)
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        visit(path, ctx);
        count++;
    }
    closedir(dir);
    return count;
}

/* One row of the list for the door at path. */
static void list_one(const char *path, void *ctx)
{
    int *shown = (int *)ctx;
    int fd = connect_to(path);
    if (fd < 0)
        return;
    char line[SYSOP_LINE_MAX + 64];
    if (!write_all(fd, "INFO\n", 5) || !read_line(fd, line, sizeof line, 2000)) {
        close(fd);
        return;
    }
    close(fd);
    int node, pid, minutes, paging;
    unsigned since;
    char rest[SYSOP_LINE_MAX];
    if (sscanf(line, "INFO %d %d %u %d %d %159[^\n]", &node, &pid, &since, &minutes, &paging,
               rest) != 6) {
        plain_text(line);
        printf("%-5s %s\n", "?", line);
        return;
    }
    char *tab = strchr(rest, '\t');
    const char *caller = "";
    if (tab) {
        *tab = 0;
        caller = tab + 1;
    }
    plain_text(rest);
    plain_text((char *)caller);
    time_t at = (time_t)since;
    struct tm tm;
    localtime_r(&at, &tm);
    char when[16];
    strftime(when, sizeof when, "%H:%M", &tm);
    if (!*shown)
        printf("%-5s %-10s %-26s %-10s %-6s %s\n", "Node", "Door", "Caller", "Time left", "Since",
               "");
    printf("%-5d %-10s %-26s %-10s %-6s %s\n", node, rest, caller,
           (snprintf(line, sizeof line, "%d min", minutes), line), when,
           paging ? "paging" : "");
    (*shown)++;
}

/* wk-sysop with no argument. */
static int list_doors(void)
{
    char folders[2][256];
    int n = socket_folders(folders);
    int shown = 0;
    for (int i = 0; i < n; i++)
        each_socket(folders[i], list_one, &shown);
    if (!shown)
        printf("No doors are running (none listens in %s%s%s).\n", folders[0],
               n > 1 ? " or " : "", n > 1 ? folders[1] : "");
    return 0;
}

/* Put the terminal back as it was found. */
static void restore_terminal(void)
{
    if (modes_saved)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
    modes_saved = 0;
}

static volatile sig_atomic_t told_to_end;

/* SIGTERM, SIGHUP, SIGINT: leave as a detach would, terminal restored. */
static void on_end(int)
{
    told_to_end = 1;
    char one = 0;
    ssize_t ignored = write(winch_pipe[1], &one, 1);
    (void)ignored;
}

/* The window changed: note it for the loop. */
static void on_winch(int)
{
    char one = 1;
    ssize_t ignored = write(winch_pipe[1], &one, 1);
    (void)ignored;
}

/* The terminal's size, 80x25 when it will not say. */
static void terminal_size(int *rows, int *cols)
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        *rows = ws.ws_row;
        *cols = ws.ws_col;
    } else {
        *rows = 25;
        *cols = 80;
    }
}

/* Send one client frame. */
static int send_frame(int fd, char type, const void *bytes, int len)
{
    uint8_t frame[2 + 255];
    frame[0] = (uint8_t)type;
    frame[1] = (uint8_t)len;
    memcpy(frame + 2, bytes, (size_t)len);
    return write_all(fd, frame, (size_t)(2 + len));
}

/* Send the terminal's size. */
static int send_size(int fd)
{
    int rows, cols;
    terminal_size(&rows, &cols);
    uint8_t size[4] = {(uint8_t)(rows >> 8), (uint8_t)rows, (uint8_t)(cols >> 8), (uint8_t)cols};
    return send_frame(fd, SYSOP_SIZE, size, 4);
}

/* The path of the door named by the argument: a node number or a path. */
static void target_path(const char *arg, char *path, size_t size)
{
    if (strchr(arg, '/')) {
        snprintf(path, size, "%s", arg);
        return;
    }
    char *end;
    long node = strtol(arg, &end, 10);
    if (*end || node < 1 || node > 9999) {
        fprintf(stderr, "wk-sysop: %s is neither a node number nor a socket path\n", arg);
        exit(2);
    }
    /* The first folder that holds the node's socket; else the first. */
    char folders[2][256];
    int n = socket_folders(folders);
    for (int i = 0; i < n; i++)
        if (sysop_node_path(path, size, folders[i], (int)node) && access(path, F_OK) == 0)
            return;
    if (!sysop_node_path(path, size, folders[0], (int)node)) {
        fprintf(stderr, "wk-sysop: the socket path is too long\n");
        exit(1);
    }
}

/* Frames from the door: output to the terminal; the end's errorlevel
   (-1 while none came). */
static void take_frames(uint8_t *buf, int *len, int *ended)
{
    int at = 0;
    while (*len - at >= 3) {
        int size = buf[at + 1] << 8 | buf[at + 2];
        if (*len - at < 3 + size)
            break;
        const uint8_t *body = buf + at + 3;
        if (buf[at] == SYSOP_OUT)
            write_all(STDOUT_FILENO, body, (size_t)size);
        else if (buf[at] == SYSOP_RESTORE) {
            restore_len = size < (int)sizeof restore_bytes ? size : (int)sizeof restore_bytes;
            memcpy(restore_bytes, body, (size_t)restore_len);
        } else if (buf[at] == SYSOP_END) {
            char text[16];
            int n = size < 15 ? size : 15;
            memcpy(text, body, (size_t)n);
            text[n] = 0;
            *ended = atoi(text);
        }
        at += 3 + size;
    }
    memmove(buf, buf + at, (size_t)(*len - at));
    *len -= at;
}

/* wk-sysop NODE or PATH: attach until the door ends or the sysop detaches. */
static int attach(const char *arg)
{
    char path[512];
    target_path(arg, path, sizeof path);
    int fd = connect_to(path);
    if (fd < 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            fprintf(stderr, "wk-sysop: no door is running at %s\n", path);
        else
            fprintf(stderr, "wk-sysop: cannot reach %s: %s\n", path, strerror(errno));
        return 1;
    }
    int rows, cols;
    terminal_size(&rows, &cols);
    setlocale(LC_CTYPE, "");
    int utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char *type = getenv("TERM");
    if (!type || !type[0] || strchr(type, ' '))
        type = "ansi";
    char line[SYSOP_LINE_MAX];
    snprintf(line, sizeof line, "ATTACH %d %d %d %.60s\n", rows, cols, utf8, type);
    /* A refusing door may have closed already; its line is still there. */
    write_all(fd, line, strlen(line));
    if (!read_line(fd, line, sizeof line, 5000)) {
        fprintf(stderr, "wk-sysop: the door at %s did not answer\n", path);
        return 1;
    }
    int node = 0;
    if (sscanf(line, "ATTACHED %d", &node) != 1) {
        plain_text(line);
        const char *text = strchr(line, ' ');
        fprintf(stderr, "wk-sysop: %s\n", text ? text + 1 : line);
        return 1;
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
        modes_saved = 1;
        struct termios raw = saved_modes;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
    atexit(restore_terminal);
    if (pipe2(winch_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = on_winch;
        act.sa_flags = SA_RESTART;
        sigemptyset(&act.sa_mask);
        sigaction(SIGWINCH, &act, 0);
        act.sa_handler = on_end;
        sigaction(SIGTERM, &act, 0);
        sigaction(SIGHUP, &act, 0);
        sigaction(SIGINT, &act, 0);
    }

    static uint8_t buf[1 << 17];
    int len = 0, ended = -1, detaching = 0, door_closed = 0;
    int input_open = 1;
    for (;;) {
        struct pollfd p[3] = {{fd, POLLIN, 0},
                              {input_open && !detaching ? STDIN_FILENO : -1, POLLIN, 0},
                              {winch_pipe[0], POLLIN, 0}};
        /* After Ctrl-] the door's last words are awaited a moment only. */
        int n = poll(p, 3, detaching ? 1000 : -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (p[2].revents & POLLIN) {
            char drain[64];
            while (read(winch_pipe[0], drain, sizeof drain) > 0)
                ;
            if (told_to_end && !detaching) {
                send_frame(fd, SYSOP_DETACH, "", 0);
                detaching = 1;
            } else if (!told_to_end) {
                send_size(fd);
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            uint8_t keys[255];
            ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
            if (got <= 0) {
                input_open = 0;
            } else {
                uint8_t *stop = (uint8_t *)memchr(keys, SYSOP_DETACH_KEY, (size_t)got);
                int upto = stop ? (int)(stop - keys) : (int)got;
                if (upto > 0)
                    send_frame(fd, SYSOP_KEYS, keys, upto);
                if (stop) {
                    send_frame(fd, SYSOP_DETACH, "", 0);
                    detaching = 1;
                }
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(fd, buf + len, sizeof buf - (size_t)len);
            if (got <= 0) {
                door_closed = 1;
                break;
            }
            len += (int)got;
            take_frames(buf, &len, &ended);
        }
    }
    /* A door that vanished (or did not answer the detach) left its screen
       modes on this terminal: the bytes it gave for that put them back. */
    if (ended < 0 && !(detaching && door_closed))
        write_all(STDOUT_FILENO, restore_bytes, (size_t)restore_len);
    restore_terminal();
    if (ended >= 0)
        printf("\r\nThe door on node %d ended with errorlevel %d: %s.\n", node, ended,
               errorlevel_meaning(ended));
    else if (detaching)
        printf("\r\nDetached from node %d; the door goes on.\n", node);
    else
        printf("\r\nThe door on node %d went away without saying how it ended.\n", node);
    return ended >= 0 || detaching ? 0 : 1;
}

/* The doors being watched for pages. */
#define WATCH_MAX 64
static struct {
    int fd;
    char path[512];
} watched[WATCH_MAX];
static int nwatched;

/* Start watching the door at path unless it is watched already. */
static void watch_one(const char *path, void *)
{
    for (int i = 0; i < nwatched; i++)
        if (strcmp(watched[i].path, path) == 0)
            return;
    if (nwatched >= WATCH_MAX)
        return;
    int fd = connect_to(path);
    if (fd < 0)
        return;
    char line[SYSOP_LINE_MAX];
    if (!write_all(fd, "WAIT\n", 5) || !read_line(fd, line, sizeof line, 2000) ||
        strncmp(line, "WAITING ", 8) != 0) {
        close(fd);
        return;
    }
    watched[nwatched].fd = fd;
    snprintf(watched[nwatched].path, sizeof watched[nwatched].path, "%s", path);
    nwatched++;
}

/* wk-sysop --wait: say which node pages, as long as it runs. */
static int wait_for_pages(void)
{
    char folders[2][256];
    int nfolders = socket_folders(folders);
    printf("Waiting for pages on every node (Ctrl-C ends)...\n");
    fflush(stdout);
    for (;;) {
        /* New doors are picked up every two seconds. */
        for (int i = 0; i < nfolders; i++)
            each_socket(folders[i], watch_one, 0);
        struct pollfd p[WATCH_MAX];
        for (int i = 0; i < nwatched; i++)
            p[i] = {watched[i].fd, POLLIN, 0};
        int n = poll(p, (nfds_t)nwatched, 2000);
        if (n < 0 && errno != EINTR)
            return 1;
        for (int i = nwatched - 1; i >= 0; i--) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char line[SYSOP_LINE_MAX];
            int node;
            char caller[SYSOP_LINE_MAX] = "";
            if (read_line(watched[i].fd, line, sizeof line, 1000) &&
                sscanf(line, "PAGE %d %159[^\n]", &node, caller) >= 1) {
                plain_text(caller);
                printf("\aNode %d is paging you: %s\n", node, caller);
                fflush(stdout);
                continue;
            }
            close(watched[i].fd);
            watched[i] = watched[--nwatched];
        }
    }
}

/* The sysop's text as the doors' CP437: from UTF-8 when the terminal
   speaks it (a character CP437 lacks becomes '?'), else byte for byte. */
static int door_text(const char *in, char *out, int size)
{
    setlocale(LC_CTYPE, "");
    int utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    int n = 0;
    const unsigned char *p = (const unsigned char *)in;
    while (*p && n < size - 1) {
        if (!utf8 || *p < 0x80) {
            out[n++] = (char)*p++;
            continue;
        }
        int need = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
        uint32_t code = *p & (0x3F >> need);
        p++;
        for (; need > 0 && (*p & 0xC0) == 0x80; need--)
            code = code << 6 | (*p++ & 0x3F);
        int ch = need == 0 ? pf_cp437_from_unicode(code) : -1;
        out[n++] = (char)(ch >= 0x80 ? ch : '?');
    }
    out[n] = 0;
    return *p != 0;
}

/* Whom --send reaches and how many took the line. */
struct send_job {
    int node;                   /* 0: every door */
    int found, taken;
    uint8_t request[NS_REQUEST_MAX];
    int len;
    nr_entry last;
};

/* Offer the line to one living door when it is one of those chosen. */
static void send_one(const nr_entry *e, void *ctx)
{
    send_job *job = (send_job *)ctx;
    if (job->node && e->node != job->node)
        return;
    job->found++;
    job->last = *e;
    job->taken += ns_send(e->path, job->request, job->len);
}

/* wk-sysop --send NODE|all TEXT: a line from the sysop to callers. */
static int send_line(const char *target, int nwords, char **words)
{
    send_job job;
    memset(&job, 0, sizeof job);
    if (strcmp(target, "all") != 0) {
        char *end;
        long node = strtol(target, &end, 10);
        if (*end || end == target || node < 1 || node > 32767) {
            fprintf(stderr, "wk-sysop: %s is neither a node number (1-32767) nor all\n", target);
            return 2;
        }
        job.node = (int)node;
    }
    char joined[1024] = "";
    size_t used = 0;
    for (int i = 0; i < nwords; i++) {
        int n = snprintf(joined + used, sizeof joined - used, "%s%s", i ? " " : "", words[i]);
        if (n < 0 || (size_t)n >= sizeof joined - used) {
            used = sizeof joined - 1;
            break;
        }
        used += (size_t)n;
    }
    if (!joined[0]) {
        fprintf(stderr, "wk-sysop: --send needs a text\n");
        return 2;
    }
    pf_line line;
    memset(&line, 0, sizeof line);
    line.from_node = 0;
    snprintf(line.from_name, sizeof line.from_name, "Sysop");
    snprintf(line.from_door, sizeof line.from_door, "wk-sysop");
    char text[sizeof joined];
    line.cut = (uint8_t)door_text(joined, text, (int)sizeof text);
    size_t len = strlen(text);
    if (len > PF_LINE_MAX) {
        len = PF_LINE_MAX;
        line.cut = 1;
    }
    memcpy(line.text, text, len);
    job.len = ns_request(&line, job.request);
    nr_each(-1, 0, send_one, &job);
    if (line.cut)
        printf("The text is longer than %d bytes: cut there (the callers see that it was).\n",
               PF_LINE_MAX);
    if (job.node && job.found == 0) {
        fprintf(stderr, "wk-sysop: no door is running on node %d\n", job.node);
        return 1;
    }
    if (job.node && job.taken == 0) {
        fprintf(stderr, "wk-sysop: the door on node %d did not take the line (stopped or too busy)\n",
                job.node);
        return 1;
    }
    if (job.node) {
        char door[sizeof job.last.door], name[sizeof job.last.name];
        snprintf(door, sizeof door, "%s", job.last.door);
        snprintf(name, sizeof name, "%s", job.last.name);
        plain_text(door);
        plain_text(name);
        printf("Sent to node %d (%s, %s).\n", job.node, door, name);
        return 0;
    }
    if (job.found == 0) {
        fprintf(stderr, "wk-sysop: no doors are running\n");
        return 1;
    }
    printf("Sent to %d of the %d doors running.\n", job.taken, job.found);
    return job.taken > 0 ? 0 : 1;
}

/* List the running doors, attach to one, wait for pages or send a line. */
int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc == 1)
        return list_doors();
    if (argc == 2 && strcmp(argv[1], "--wait") == 0)
        return wait_for_pages();
    if (argc >= 3 && argc % 2 == 1 && strcmp(argv[1], "--web") == 0) {
        const char *password_file = 0, *sockets = 0;
        int known = 1;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (strcmp(argv[i], "--password-file") == 0 && !password_file)
                password_file = argv[i + 1];
            else if (strcmp(argv[i], "--sockets") == 0 && !sockets)
                sockets = argv[i + 1];
            else
                known = 0;
        }
        if (known)
            return web_main(argv[2], password_file, sockets);
    }
    if (argc == 3 && strcmp(argv[1], "--set-password") == 0)
        return auth_set_password(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "--send") == 0)
        return send_line(argv[2], argc - 3, argv + 3);
    if (argc == 2 && argv[1][0] != '-')
        return attach(argv[1]);
    fprintf(stderr,
            "usage: wk-sysop             list the doors running now\n"
            "       wk-sysop NODE|PATH   attach to a door (Ctrl-] detaches)\n"
            "       wk-sysop --wait      wait for pages on every node\n"
            "       wk-sysop --web [ADDRESS:]PORT [--password-file FILE] [--sockets DIR]\n"
            "                            every node's screen in a browser (address\n"
            "                            127.0.0.1 unless given; any other needs a password;\n"
            "                            DIR: the one folder of node sockets to watch)\n"
            "       wk-sysop --set-password FILE\n"
            "                            make the web console's password file\n"
            "       wk-sysop --send NODE|all TEXT\n"
            "                            a line to the caller on a node, or on every node\n");
    return 2;
}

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
 * When the door ends the client says how and exits.  Every connection goes
 * through sysop_client.cpp: the folder and the door's process are checked
 * first, nothing waits for a door without a time limit, and what a door
 * sends to be printed as text is filtered to printable characters.
 */
#include "pf_link.h"
#include "pf_sysop.h"
#include "sysop_client.h"
#include "web.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define ATTACH_ANSWER_MS 5000 /* a door may be busy painting for another */
#define KEYS_SEND_MS 5000     /* a door that takes no key this long is stuck */
#define DOORS_MAX 256         /* sockets looked at in one listing */

static struct termios saved_modes;
static int modes_saved;
static int winch_pipe[2] = {-1, -1};
/* What the door said puts this terminal back, should it vanish. */
static char restore_bytes[256];
static int restore_len;
/* The terminal shows UTF-8. */
static int utf8_out;

/* Text from a door (or a path) as it may be printed here. */
static const char *shown(const char *text, char *buf, size_t size)
{
    sc_printable(text, strlen(text), buf, size, utf8_out);
    return buf;
}

/* The text of a BUSY or REFUSED line, filtered; 0 when it is neither. */
static const char *door_says_no(const char *line, char *buf, size_t size)
{
    if (strncmp(line, "BUSY ", 5) != 0 && strncmp(line, "REFUSED ", 8) != 0)
        return 0;
    return shown(strchr(line, ' ') + 1, buf, size);
}

/* The node number in a socket's file name (nodeN.sock); 0 when none. */
static long node_of_name(const char *name)
{
    long node;
    size_t len = strlen(name);
    if (len < 10 || strncmp(name, "node", 4) != 0 || strcmp(name + len - 5, ".sock") != 0)
        return 0;
    return sysop_number(name + 4, len - 9, 1, 65535, &node) == len - 9 ? node : 0;
}

/* Whether a folder may be looked in: 1 yes, 0 when it is not there, -1
   when it fails the folder rule (said on standard error, once). */
static int folder_usable(const char *folder)
{
    static char told[2][SC_PATH_MAX];
    char why[160], a[SC_PATH_MAX], b[160];
    int trusted = sysop_folder_trusted(folder, why, sizeof why);
    if (trusted == 1)
        return 1;
    if (trusted < 0 && (errno == ENOENT || errno == ENOTDIR))
        return 0;
    for (char *seen : told) {
        if (strcmp(seen, folder) == 0)
            return -1;
        if (!seen[0]) {
            snprintf(seen, SC_PATH_MAX, "%.*s", SC_PATH_MAX - 1, folder);
            break;
        }
    }
    fprintf(stderr, "wk-sysop: refused %s: the folder %s\n", shown(folder, a, sizeof a),
            shown(why, b, sizeof b));
    return -1;
}

/* The sockets in the usable folders: their paths and the nodes their
   names say (0 when none); the count. */
static int find_sockets(char (*paths)[SC_PATH_MAX], long *nodes, int max)
{
    char folders[2][SC_PATH_MAX];
    int nfolders = sc_folders(folders), count = 0;
    for (int i = 0; i < nfolders; i++) {
        if (folder_usable(folders[i]) != 1)
            continue;
        DIR *dir = opendir(folders[i]);
        if (!dir)
            continue;
        struct dirent *e;
        while ((e = readdir(dir)) != 0 && count < max) {
            size_t n = strlen(e->d_name);
            if (n < 6 || strcmp(e->d_name + n - 5, ".sock") != 0)
                continue;
            if (snprintf(paths[count], SC_PATH_MAX, "%s/%s", folders[i], e->d_name) >= SC_PATH_MAX)
                continue;
            nodes[count++] = node_of_name(e->d_name);
        }
        closedir(dir);
    }
    return count;
}

/* One door in the listing. */
struct listed {
    long node; /* from its answer, else its socket's name */
    int fd;    /* -1 once its answer is in */
    sc_reader reader;
    int answered; /* 1 with info, 0 not (yet), -1 with a note */
    sc_info info;
    char note[SC_WHY_MAX];
};

/* Rows in node order; doors whose node is not known last. */
static int by_node(const void *a, const void *b)
{
    long x = ((const listed *)a)->node, y = ((const listed *)b)->node;
    x = x ? x : 1L << 30;
    y = y ? y : 1L << 30;
    return x < y ? -1 : x > y;
}

/* Print one row of the listing. */
static void print_row(const listed *d)
{
    char node[16] = "?", door[SYSOP_LINE_MAX], caller[SYSOP_LINE_MAX];
    if (d->node)
        snprintf(node, sizeof node, "%ld", d->node);
    if (d->answered != 1) {
        printf("%-5s %s\n", node, d->note);
        return;
    }
    time_t at = (time_t)d->info.since;
    struct tm tm;
    localtime_r(&at, &tm);
    char when[16], left[24];
    strftime(when, sizeof when, "%H:%M", &tm);
    snprintf(left, sizeof left, "%ld min", d->info.minutes);
    printf("%-5s %-10s %-26s %-10s %-6s %s\n", node, shown(d->info.door, door, sizeof door),
           shown(d->info.caller, caller, sizeof caller), left, when,
           d->info.paging ? "paging" : "");
}

/* The answer to INFO has come (or the door closed): note it. */
static void take_answer(listed *d, int got, const char *line)
{
    char text[SYSOP_LINE_MAX];
    close(d->fd);
    d->fd = -1;
    if (got == 1 && sc_parse_info(line, &d->info)) {
        d->answered = 1;
        d->node = d->info.node;
    } else if (got == 1 && door_says_no(line, text, sizeof text)) {
        d->answered = -1;
        snprintf(d->note, sizeof d->note, "(refused: %s)", text);
    } else if (got == 1) {
        d->answered = -1;
        snprintf(d->note, sizeof d->note, "(an answer that cannot be read: %s)",
                 shown(line, text, sizeof text));
    } else {
        d->answered = -1;
        snprintf(d->note, sizeof d->note, "(no answer that can be read: %s)",
                 got == -2 ? "a line too long" : "the door closed");
    }
}

/* wk-sysop with no argument: ask every door at once, wait for the answers
   a while, and list them; a door that does not answer is listed so. */
static int list_doors(void)
{
    static char paths[DOORS_MAX][SC_PATH_MAX];
    static listed doors[DOORS_MAX];
    long nodes[DOORS_MAX];
    int found = find_sockets(paths, nodes, DOORS_MAX), n = 0;
    for (int i = 0; i < found; i++) {
        listed *d = &doors[n];
        memset(d, 0, sizeof *d);
        d->node = nodes[i];
        char why[SC_WHY_MAX];
        int result = sc_connect(paths[i], SC_CONNECT_MS, &d->fd, why, sizeof why);
        if (result == SC_NO_DOOR)
            continue; /* a name left by a door that died */
        if (result == SC_UNTRUSTED || result == SC_FAILED) {
            fprintf(stderr, "wk-sysop: %s\n", why);
            continue;
        }
        n++;
        if (result == SC_NOT_ANSWERING || !sc_send(d->fd, "INFO\n", 5, SC_ANSWER_MS)) {
            if (d->fd >= 0)
                close(d->fd);
            d->fd = -1;
            d->answered = -1;
            snprintf(d->note, sizeof d->note, "(not answering: the door is stopped or stuck)");
        }
    }
    long long deadline = 0;
    for (;;) {
        struct pollfd p[DOORS_MAX];
        int waiting = 0;
        for (int i = 0; i < n; i++)
            p[i] = {doors[i].fd, POLLIN, 0}, waiting += doors[i].fd >= 0;
        if (!waiting)
            break;
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        long long now = (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
        if (!deadline)
            deadline = now + SC_ANSWER_MS;
        if (now >= deadline)
            break;
        if (poll(p, (nfds_t)n, (int)(deadline - now)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; i++) {
            if (doors[i].fd < 0 || !p[i].revents)
                continue;
            char line[SYSOP_LINE_MAX];
            int got = sc_take_line(doors[i].fd, &doors[i].reader, line, sizeof line);
            if (got != 0)
                take_answer(&doors[i], got, line);
        }
    }
    for (int i = 0; i < n; i++)
        if (doors[i].fd >= 0) {
            close(doors[i].fd);
            doors[i].fd = -1;
            doors[i].answered = -1;
            snprintf(doors[i].note, sizeof doors[i].note,
                     "(not answering: the door is stopped or stuck)");
        }
    qsort(doors, (size_t)n, sizeof doors[0], by_node);
    if (n == 0) {
        char folders[2][SC_PATH_MAX], a[SC_PATH_MAX], b[SC_PATH_MAX];
        int nf = sc_folders(folders);
        printf("No doors are running (none listens in %s%s%s).\n", shown(folders[0], a, sizeof a),
               nf > 1 ? " or " : "", nf > 1 ? shown(folders[1], b, sizeof b) : "");
        return 0;
    }
    printf("%-5s %-10s %-26s %-10s %-6s %s\n", "Node", "Door", "Caller", "Time left", "Since", "");
    for (int i = 0; i < n; i++)
        print_row(&doors[i]);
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

/* Send one client frame; 0 when the door did not take it in time. */
static int send_frame(int fd, char type, const void *bytes, int len)
{
    uint8_t frame[2 + 255];
    frame[0] = (uint8_t)type;
    frame[1] = (uint8_t)len;
    memcpy(frame + 2, bytes, (size_t)len);
    return sc_send(fd, frame, (size_t)(2 + len), KEYS_SEND_MS);
}

/* Send the terminal's size. */
static int send_size(int fd)
{
    int rows, cols;
    terminal_size(&rows, &cols);
    uint8_t size[4] = {(uint8_t)(rows >> 8), (uint8_t)rows, (uint8_t)(cols >> 8), (uint8_t)cols};
    return send_frame(fd, SYSOP_SIZE, size, 4);
}

/* The socket of the door the argument names (a node number or a path);
   0 (said on standard error) when there is none to try. */
static int target_path(const char *arg, char *path, size_t size)
{
    char a[SC_PATH_MAX];
    if (strchr(arg, '/')) {
        if (snprintf(path, size, "%s", arg) >= (int)size) {
            fprintf(stderr, "wk-sysop: the socket path %s is too long\n", shown(arg, a, sizeof a));
            return 0;
        }
        return 1;
    }
    long node;
    if (sysop_number(arg, strlen(arg), 1, 32767, &node) != strlen(arg)) {
        fprintf(stderr, "wk-sysop: %s is neither a node number (1 to 32767) nor a socket path\n",
                shown(arg, a, sizeof a));
        exit(2);
    }
    /* The first usable folder that holds the node's socket; else the
       first usable one, where a door would be. */
    char folders[2][SC_PATH_MAX];
    int n = sc_folders(folders), first = -1, refused = 0;
    for (int i = 0; i < n; i++) {
        int usable = folder_usable(folders[i]);
        refused |= usable < 0;
        if (usable < 0)
            continue;
        if (first < 0)
            first = i;
        struct stat st;
        if (usable && sysop_node_path(path, size, folders[i], (int)node) && lstat(path, &st) == 0)
            return 1;
    }
    if (refused && first < 0)
        return 0;
    if (first < 0)
        first = 0;
    if (!sysop_node_path(path, size, folders[first], (int)node)) {
        fprintf(stderr, "wk-sysop: the socket path is too long\n");
        return 0;
    }
    return 1;
}

/* What the frames from the door came to. */
enum { FRAMES_GO_ON, FRAMES_ENDED, FRAMES_BAD_END };

/* Frames from the door: output to the terminal, the restore bytes kept,
   the end's errorlevel in *ended. */
static int take_frames(uint8_t *buf, int *len, int *ended)
{
    int at = 0, took, result = FRAMES_GO_ON;
    sysop_frame f;
    while (result == FRAMES_GO_ON && (took = sysop_frame_split(buf + at, *len - at, 1, &f)) > 0) {
        at += took;
        if (f.type == SYSOP_OUT) {
            if (write(STDOUT_FILENO, f.body, (size_t)f.len) < 0) {
                /* the terminal is gone; the door's close ends the loop */
            }
        } else if (f.type == SYSOP_RESTORE) {
            restore_len = f.len < (int)sizeof restore_bytes ? f.len : (int)sizeof restore_bytes;
            memcpy(restore_bytes, f.body, (size_t)restore_len);
        } else if (f.type == SYSOP_END) {
            result = sc_parse_end(f.body, f.len, ended) ? FRAMES_ENDED : FRAMES_BAD_END;
        }
    }
    memmove(buf, buf + at, (size_t)(*len - at));
    *len -= at;
    return result;
}

/* The first line an attach gets: the node when attached, else 0 after
   saying why not. */
static long attach_answer(int fd, const char *path)
{
    char line[SYSOP_LINE_MAX], text[SYSOP_LINE_MAX], a[SC_PATH_MAX];
    long node;
    const char *rest;
    int got = sc_read_line(fd, line, sizeof line, ATTACH_ANSWER_MS);
    if (got == 1 && sc_parse_node_line(line, "ATTACHED", &node, &rest) && !*rest)
        return node;
    if (got == 1 && door_says_no(line, text, sizeof text))
        fprintf(stderr, "wk-sysop: %s\n", text);
    else if (got == 1)
        fprintf(stderr, "wk-sysop: the door at %s answered what cannot be read: %s\n",
                shown(path, a, sizeof a), shown(line, text, sizeof text));
    else if (got == 0)
        fprintf(stderr, "wk-sysop: the door at %s does not answer (stopped or stuck)\n",
                shown(path, a, sizeof a));
    else if (got == -2)
        fprintf(stderr, "wk-sysop: the door at %s answered a line too long to be read\n",
                shown(path, a, sizeof a));
    else
        fprintf(stderr, "wk-sysop: the door at %s closed without an answer\n",
                shown(path, a, sizeof a));
    return 0;
}

/* wk-sysop NODE or PATH: attach until the door ends or the sysop detaches. */
static int attach(const char *arg)
{
    char path[SC_PATH_MAX], why[SC_WHY_MAX];
    if (!target_path(arg, path, sizeof path))
        return 1;
    int fd;
    if (sc_connect(path, SC_CONNECT_MS, &fd, why, sizeof why) != SC_OK) {
        fprintf(stderr, "wk-sysop: %s\n", why);
        return 1;
    }
    int rows, cols;
    terminal_size(&rows, &cols);
    const char *type = getenv("TERM");
    /* The door takes a type of letters, digits and ".+-_" only. */
    if (!type || !type[0] || strlen(type) > 60 ||
        strspn(type, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+-_") !=
            strlen(type))
        type = "ansi";
    char line[SYSOP_LINE_MAX];
    snprintf(line, sizeof line, "ATTACH %d %d %d %s\n", rows, cols, utf8_out, type);
    /* A refusing door may have closed already; its line is still there. */
    sc_send(fd, line, strlen(line), SC_ANSWER_MS);
    long node = attach_answer(fd, path);
    if (!node) {
        close(fd);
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
    int len = 0, ended = -1, detaching = 0, door_closed = 0, stuck = 0;
    int input_open = 1, frames = FRAMES_GO_ON;
    while (frames == FRAMES_GO_ON && !stuck) {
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
                stuck = !send_frame(fd, SYSOP_DETACH, "", 0);
                detaching = 1;
            } else if (!told_to_end) {
                stuck = !send_size(fd);
            }
        }
        if (!stuck && (p[1].revents & (POLLIN | POLLHUP))) {
            uint8_t keys[255];
            ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
            if (got <= 0) {
                input_open = 0;
            } else {
                uint8_t *stop = (uint8_t *)memchr(keys, SYSOP_DETACH_KEY, (size_t)got);
                int upto = stop ? (int)(stop - keys) : (int)got;
                if (upto > 0)
                    stuck = !send_frame(fd, SYSOP_KEYS, keys, upto);
                if (stop && !stuck) {
                    stuck = !send_frame(fd, SYSOP_DETACH, "", 0);
                    detaching = 1;
                }
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(fd, buf + len, sizeof buf - (size_t)len);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0) {
                door_closed = 1;
                break;
            }
            len += (int)got;
            frames = take_frames(buf, &len, &ended);
        }
    }
    close(fd);
    /* A door that vanished (or did not answer the detach) left its screen
       modes on this terminal: the bytes it gave for that put them back. */
    if (frames != FRAMES_ENDED && !(detaching && door_closed && !stuck))
        if (write(STDOUT_FILENO, restore_bytes, (size_t)restore_len) < 0) {
            /* the terminal is gone */
        }
    restore_terminal();
    if (frames == FRAMES_ENDED)
        printf("\r\nThe door on node %ld ended with errorlevel %d: %s.\n", node, ended,
               sc_errorlevel_meaning(ended));
    else if (frames == FRAMES_BAD_END)
        printf("\r\nThe door on node %ld ended, but its errorlevel cannot be read.\n", node);
    else if (stuck)
        printf("\r\nThe door on node %ld takes nothing more (stopped or stuck); the client "
               "leaves it.\n",
               node);
    else if (detaching)
        printf("\r\nDetached from node %ld; the door goes on.\n", node);
    else
        printf("\r\nThe door on node %ld went away without saying how it ended.\n", node);
    return frames == FRAMES_ENDED || (detaching && !stuck) ? 0 : 1;
}

/* The doors being watched for pages, and those to try again later. */
#define WATCH_MAX 64
#define WATCH_RETRY_MS 30000 /* a door that was busy or did not answer */
enum { WATCH_ASKED, WATCH_WAITING };
static struct watched {
    int fd;
    int state;
    long long asked_at;
    sc_reader reader;
    char path[SC_PATH_MAX];
} watched[WATCH_MAX];
static int nwatched;
static struct later {
    char path[SC_PATH_MAX];
    long long at;
} later[WATCH_MAX];
static int nlater;

/* Milliseconds of the monotonic clock. */
static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Leave a door alone until WATCH_RETRY_MS from now; why is said the first
   time only, until the door answers again. */
static void try_later(const char *path, const char *why)
{
    for (int i = 0; i < nlater; i++)
        if (strcmp(later[i].path, path) == 0) {
            later[i].at = now_ms() + WATCH_RETRY_MS;
            return;
        }
    if (nlater >= WATCH_MAX)
        return;
    snprintf(later[nlater].path, SC_PATH_MAX, "%s", path);
    later[nlater++].at = now_ms() + WATCH_RETRY_MS;
    printf("wk-sysop: %s; trying again later\n", why);
    fflush(stdout);
}

/* Non-zero while a door is left alone. */
static int waiting_to_retry(const char *path)
{
    for (int i = 0; i < nlater; i++)
        if (strcmp(later[i].path, path) == 0)
            return now_ms() < later[i].at;
    return 0;
}

/* The door at path answers again: what was said of it is forgotten. */
static void answers_again(const char *path)
{
    for (int i = 0; i < nlater; i++)
        if (strcmp(later[i].path, path) == 0) {
            later[i] = later[--nlater];
            return;
        }
}

/* Stop watching entry i. */
static void unwatch(int i)
{
    close(watched[i].fd);
    watched[i] = watched[--nwatched];
}

/* Ask the door at path for its pages unless it is asked already. */
static void watch_one(const char *path)
{
    for (int i = 0; i < nwatched; i++)
        if (strcmp(watched[i].path, path) == 0)
            return;
    if (nwatched >= WATCH_MAX || waiting_to_retry(path))
        return;
    int fd;
    char why[SC_WHY_MAX];
    /* Only a door that takes the connection at once: a stopped one is
       tried again later, and the pages of the others never wait. */
    int result = sc_connect(path, 0, &fd, why, sizeof why);
    if (result == SC_NO_DOOR)
        return;
    if (result != SC_OK || !sc_send(fd, "WAIT\n", 5, 0)) {
        if (result == SC_OK)
            close(fd);
        try_later(path, why);
        return;
    }
    struct watched *w = &watched[nwatched++];
    w->fd = fd;
    w->state = WATCH_ASKED;
    w->asked_at = now_ms();
    w->reader.len = 0;
    snprintf(w->path, sizeof w->path, "%.*s", SC_PATH_MAX - 1, path);
}

/* A line from a watched door. */
static void watched_line(int i, const char *line)
{
    char text[SYSOP_LINE_MAX], a[SC_PATH_MAX], why[SC_WHY_MAX];
    long node;
    const char *rest;
    struct watched *w = &watched[i];
    if (w->state == WATCH_ASKED && sc_parse_node_line(line, "WAITING", &node, &rest) && !*rest) {
        w->state = WATCH_WAITING;
        answers_again(w->path);
    } else if (w->state == WATCH_WAITING && sc_parse_node_line(line, "PAGE", &node, &rest)) {
        printf("\aNode %ld is paging you: %s\n", node, shown(rest, text, sizeof text));
        fflush(stdout);
    } else if (door_says_no(line, text, sizeof text)) {
        snprintf(why, sizeof why, "the door at %.200s: %.150s", shown(w->path, a, sizeof a), text);
        try_later(w->path, why);
        unwatch(i);
    } else {
        /* The door's end, or a line that cannot be read: let go of it. */
        unwatch(i);
    }
}

/* wk-sysop --wait: say which node pages, as long as it runs. */
static int wait_for_pages(void)
{
    printf("Waiting for pages on every node (Ctrl-C ends)...\n");
    fflush(stdout);
    static char paths[DOORS_MAX][SC_PATH_MAX];
    long nodes[DOORS_MAX];
    for (;;) {
        /* New doors are picked up every two seconds. */
        int found = find_sockets(paths, nodes, DOORS_MAX);
        for (int i = 0; i < found; i++)
            watch_one(paths[i]);
        struct pollfd p[WATCH_MAX];
        for (int i = 0; i < nwatched; i++)
            p[i] = {watched[i].fd, POLLIN, 0};
        int n = poll(p, (nfds_t)nwatched, 2000);
        if (n < 0 && errno != EINTR)
            return 1;
        for (int i = nwatched - 1; i >= 0; i--) {
            char line[SYSOP_LINE_MAX], a[SC_PATH_MAX], why[SC_WHY_MAX];
            int got = p[i].revents
                          ? sc_take_line(watched[i].fd, &watched[i].reader, line, sizeof line)
                          : 0;
            if (got == 1) {
                watched_line(i, line);
            } else if (got < 0) {
                unwatch(i);
            } else if (watched[i].state == WATCH_ASKED &&
                       now_ms() - watched[i].asked_at > SC_ANSWER_MS) {
                snprintf(why, sizeof why, "the door at %s does not answer (stopped or stuck)",
                         shown(watched[i].path, a, sizeof a));
                try_later(watched[i].path, why);
                unwatch(i);
            }
        }
    }
}

/* The sysop's text as the doors' CP437: from UTF-8 when the terminal
   speaks it (a character CP437 lacks becomes '?'), else byte for byte. */
static int door_text(const char *in, char *out, int size)
{
    int utf8 = utf8_out;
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
    int node; /* 0: every door */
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
        fprintf(stderr,
                "wk-sysop: the door on node %d did not take the line (stopped or too busy)\n",
                job.node);
        return 1;
    }
    if (job.node) {
        char door[SYSOP_LINE_MAX], name[SYSOP_LINE_MAX];
        printf("Sent to node %d (%s, %s).\n", job.node, shown(job.last.door, door, sizeof door),
               shown(job.last.name, name, sizeof name));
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
    setlocale(LC_CTYPE, "");
    utf8_out = sc_terminal_utf8();
    /* --sockets DIR first: the listing, --wait and a node's number look in
       that one folder only. */
    if (argc >= 3 && strcmp(argv[1], "--sockets") == 0) {
        sc_only_folder(argv[2]);
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
        if (argc > 2 || (argc == 2 && strcmp(argv[1], "--wait") != 0 && argv[1][0] == '-'))
            argc = -1; /* only those three take it */
    }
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
            "       wk-sysop --sockets DIR [--wait | NODE]\n"
            "                            the same, with the node sockets of DIR only\n"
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

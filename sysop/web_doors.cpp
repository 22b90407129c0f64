/*
 * web_doors.cpp - the doors as the web console sees them.
 *
 * Every second the socket folders that wk-sysop lists are looked at; each
 * new door gets one connection (the folder and the socket must be the
 * user's, the peer the same user or root) that asks to WATCH, and that
 * connection joins the event loop.  The door then streams its screen as
 * cells; this room keeps a copy of each screen and turns every change into
 * a message for all browsers, however many watch: the door pays for one
 * watcher.  One browser at a time may hold a door's console; it asks the
 * door for it over the same connection, so a terminal wk-sysop and the web
 * share the door's one-sysop rule.  Its keys go to the door as the bytes
 * an xterm sends.  A door that ends says how, and its tile fades out after
 * FADE_MS.  Every number and length from a door is range-checked; a door
 * that breaks the protocol is dropped.
 */
#include "web.h"

#include "sysop_client.h"

#include <dirent.h>
#include <errno.h>
#include <libwebsockets.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define DOORS_MAX 128
#define DOOR_IN_MAX (2 * (3 + 65535))
#define DOOR_OUT_MAX 4096
#define SCAN_MS 1000
#define HELLO_MS 3000 /* a door that does not say WATCHING by then is dropped */
#define FADE_MS 30000 /* an ended door's tile stays this long */
#define ROWS 25
#define COLS 80

enum { DOOR_FREE, DOOR_HELLO, DOOR_LIVE, DOOR_ENDED };

struct web_door {
    int state;
    int id;
    char path[256];
    int fd;
    struct lws *wsi;
    long long born_ms, ended_ms;
    int node, pid, minutes, paging, chatting, level;
    long long since;
    char name[64], caller[192];
    uint8_t ch[ROWS][COLS], attr[ROWS][COLS];
    int col, row;
    uint8_t *in;
    int in_len;
    uint8_t out[DOOR_OUT_MAX];
    int out_len;
    web_browser *holder; /* holds the console through this connection */
    web_browser *asking; /* waits for the door's answer */
    web_shell *shell;
};

static web_door doors[DOORS_MAX];
static int next_id;
static struct lws_context *loop_context;
static struct lws_vhost *loop_vhost;
static lws_sorted_usec_list_t scan_timer;
static const char *only_folder; /* --sockets DIR, else 0 */
static web_msg msg;

/* Milliseconds of the monotonic clock. */
static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* The door a browser names by its tile's id; 0 when none. */
static web_door *door_by_id(long id)
{
    for (web_door &d : doors)
        if (d.state != DOOR_FREE && d.id == id)
            return &d;
    return 0;
}

/* Begin a message about door d of type t. */
static void msg_about(const web_door *d, const char *type)
{
    msg_start(&msg);
    msg_raw(&msg, "{\"t\":\"");
    msg_raw(&msg, type);
    msg_raw(&msg, "\",\"id\":");
    msg_int(&msg, d->id);
}

/* The door's facts as a message. */
static void facts_msg(const web_door *d)
{
    msg_about(d, "facts");
    msg_raw(&msg, ",\"node\":");
    msg_int(&msg, d->node);
    msg_raw(&msg, ",\"pid\":");
    msg_int(&msg, d->pid);
    msg_raw(&msg, ",\"since\":");
    msg_int(&msg, (long)d->since);
    msg_raw(&msg, ",\"min\":");
    msg_int(&msg, d->minutes);
    msg_raw(&msg, ",\"paging\":");
    msg_int(&msg, d->paging);
    msg_raw(&msg, ",\"chat\":");
    msg_int(&msg, d->chatting);
    msg_raw(&msg, ",\"door\":");
    msg_text(&msg, d->name, (int)strlen(d->name));
    msg_raw(&msg, ",\"caller\":");
    msg_text(&msg, d->caller, (int)strlen(d->caller));
    msg_raw(&msg, "}");
}

/* Append the runs of one row's cells first..last to an open array, one
   run per attribute; the count of runs so far. */
static int row_runs(const web_door *d, int row, int first, int last, int runs)
{
    for (int col = first; col <= last;) {
        int end = col;
        while (end + 1 <= last && d->attr[row][end + 1] == d->attr[row][col])
            end++;
        msg_raw(&msg, runs++ ? ",[" : "[");
        msg_int(&msg, row);
        msg_raw(&msg, ",");
        msg_int(&msg, col);
        msg_raw(&msg, ",");
        msg_int(&msg, d->attr[row][col]);
        msg_raw(&msg, ",");
        msg_cp437(&msg, &d->ch[row][col], end - col + 1);
        msg_raw(&msg, "]");
        col = end + 1;
    }
    return runs;
}

/* The whole screen as a cells message. */
static void screen_msg(const web_door *d)
{
    msg_about(d, "cells");
    msg_raw(&msg, ",\"r\":[");
    int runs = 0;
    for (int row = 0; row < ROWS; row++)
        runs = row_runs(d, row, 0, COLS - 1, runs);
    msg_raw(&msg, "]}");
}

/* The cursor as a message. */
static void cursor_msg(const web_door *d, const char *type, int col, int row)
{
    msg_about(d, type);
    msg_raw(&msg, ",\"col\":");
    msg_int(&msg, col);
    msg_raw(&msg, ",\"row\":");
    msg_int(&msg, row);
    msg_raw(&msg, "}");
}

/* How the door ended, as a message. */
static void end_msg(const web_door *d)
{
    msg_about(d, "end");
    msg_raw(&msg, ",\"level\":");
    msg_int(&msg, d->level);
    msg_raw(&msg, ",\"meaning\":");
    const char *meaning =
        d->level >= 0 ? sc_errorlevel_meaning(d->level) : "went away without saying how it ended";
    msg_text(&msg, meaning, (int)strlen(meaning));
    msg_raw(&msg, "}");
}

/* Who holds the console, as a message: state is yours, held, free or busy. */
static void control_msg(const web_door *d, const char *state, const char *who)
{
    msg_about(d, "control");
    msg_raw(&msg, ",\"state\":\"");
    msg_raw(&msg, state);
    msg_raw(&msg, "\",\"who\":");
    msg_text(&msg, who ? who : "", who ? (int)strlen(who) : 0);
    msg_raw(&msg, "}");
}

/* Tell every browser who holds the console now: the holder that it is
   theirs, the others that someone is. */
static void control_news(const web_door *d)
{
    if (!d->holder) {
        control_msg(d, "free", "");
        browsers_send(&msg);
        return;
    }
    control_msg(d, "held", browser_label(d->holder));
    browsers_send(&msg);
    control_msg(d, "yours", browser_label(d->holder));
    browser_send(d->holder, &msg);
}

/* Send what waits for the door without waiting; 0 when it broke. */
static int door_flush(web_door *d)
{
    while (d->out_len > 0) {
        ssize_t n = send(d->fd, d->out, (size_t)d->out_len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            memmove(d->out, d->out + n, (size_t)(d->out_len - n));
            d->out_len -= (int)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            lws_callback_on_writable(d->wsi);
            return 1;
        }
        return 0;
    }
    return 1;
}

/* Drop a door's connection: the loop closes it. */
static void door_drop(web_door *d)
{
    if (d->wsi)
        lws_set_timeout(d->wsi, (enum pending_timeout)1, LWS_TO_KILL_ASYNC);
}

/* Queue one frame for the door and send it. */
static void door_frame(web_door *d, char type, const void *bytes, int len)
{
    if (len > 255 || d->out_len + 2 + len > DOOR_OUT_MAX || d->state != DOOR_LIVE)
        return;
    d->out[d->out_len++] = (uint8_t)type;
    d->out[d->out_len++] = (uint8_t)len;
    memcpy(d->out + d->out_len, bytes, (size_t)len);
    d->out_len += len;
    if (!door_flush(d))
        door_drop(d);
}

/* The sysop's shell screen for the holder, what changed (all: every row). */
static void shell_news(web_door *d, int all)
{
    if (!d->shell || !d->holder)
        return;
    msg_about(d, "scells");
    msg_raw(&msg, ",\"r\":[");
    int runs = shell_changes(d->shell, &msg, all);
    msg_raw(&msg, "]}");
    if (runs)
        browser_send(d->holder, &msg);
    int col, row;
    shell_cursor(d->shell, &col, &row);
    cursor_msg(d, "scursor", col, row);
    browser_send(d->holder, &msg);
    uint8_t replies[512];
    int n = shell_replies(d->shell, replies, (int)sizeof replies);
    for (int at = 0; at < n; at += 255)
        door_frame(d, SYSOP_KEYS, replies + at, n - at < 255 ? n - at : 255);
}

/* The shell starts (on 1) or ends (on 0) for the holder. */
static void shell_state(web_door *d, int on)
{
    shell_free(d->shell);
    d->shell = on ? shell_new() : 0;
    if (!d->holder)
        return;
    msg_about(d, "shell");
    msg_raw(&msg, on && d->shell ? ",\"on\":1}" : ",\"on\":0}");
    browser_send(d->holder, &msg);
    shell_news(d, 1);
}

/* A number in text, whole and within lo..hi; 0 when not. */
static int ranged(const char **at, long long lo, long long hi, long long *value)
{
    char *end;
    errno = 0;
    long long v = strtoll(*at, &end, 10);
    if (end == *at || errno != 0 || v < lo || v > hi || (*end != ' ' && *end != 0))
        return 0;
    *value = v;
    *at = *end == ' ' ? end + 1 : end;
    return 1;
}

/* The door's facts: "node pid since minutes paging chatting door\tcaller". */
static int take_facts(web_door *d, const uint8_t *body, int len)
{
    char text[SYSOP_LINE_MAX];
    if (len >= (int)sizeof text)
        return 0;
    memcpy(text, body, (size_t)len);
    text[len] = 0;
    const char *at = text;
    long long node, pid, since, minutes, paging, chatting;
    if (!ranged(&at, 1, 1000000, &node) || !ranged(&at, 1, 1LL << 31, &pid) ||
        !ranged(&at, 0, 1LL << 40, &since) || !ranged(&at, -100000, 100000, &minutes) ||
        !ranged(&at, 0, 1, &paging) || !ranged(&at, 0, 1, &chatting))
        return 0;
    const char *tab = strchr(at, '\t');
    int name_len = tab ? (int)(tab - at) : (int)strlen(at);
    if (name_len >= (int)sizeof d->name)
        name_len = (int)sizeof d->name - 1;
    memcpy(d->name, at, (size_t)name_len);
    d->name[name_len] = 0;
    snprintf(d->caller, sizeof d->caller, "%s", tab ? tab + 1 : "");
    int rang = paging && !d->paging;
    d->node = (int)node;
    d->pid = (int)pid;
    d->since = since;
    d->minutes = (int)minutes;
    d->paging = (int)paging;
    d->chatting = (int)chatting;
    facts_msg(d);
    browsers_send(&msg);
    if (rang) {
        msg_about(d, "ring");
        msg_raw(&msg, "}");
        browsers_send(&msg);
    }
    return 1;
}

/* The door's changed cells: runs of row, column, count and pairs; every
   browser hears of them.  0 when a run does not fit the screen. */
static int take_cells(web_door *d, const uint8_t *body, int len)
{
    int first[ROWS], last[ROWS];
    for (int r = 0; r < ROWS; r++)
        first[r] = COLS, last[r] = -1;
    for (int at = 0; at < len;) {
        if (len - at < 3)
            return 0;
        int row = body[at], col = body[at + 1], count = body[at + 2];
        if (row >= ROWS || col >= COLS || count < 1 || col + count > COLS ||
            len - at - 3 < 2 * count)
            return 0;
        for (int i = 0; i < count; i++) {
            d->ch[row][col + i] = body[at + 3 + 2 * i];
            d->attr[row][col + i] = body[at + 4 + 2 * i];
        }
        if (col < first[row])
            first[row] = col;
        if (col + count - 1 > last[row])
            last[row] = col + count - 1;
        at += 3 + 2 * count;
    }
    msg_about(d, "cells");
    msg_raw(&msg, ",\"r\":[");
    int runs = 0;
    for (int row = 0; row < ROWS; row++)
        if (last[row] >= 0)
            runs = row_runs(d, row, first[row], last[row], runs);
    msg_raw(&msg, "]}");
    if (runs)
        browsers_send(&msg);
    return 1;
}

/* The door has ended: say how; the tile fades out later. */
static void door_ended(web_door *d, int level)
{
    if (d->state == DOOR_ENDED)
        return;
    int was_live = d->state == DOOR_LIVE;
    d->state = DOOR_ENDED;
    d->level = level;
    d->ended_ms = now_ms();
    shell_free(d->shell);
    d->shell = 0;
    d->holder = d->asking = 0;
    if (!was_live) {
        /* Never shown: no tile to fade. */
        d->ended_ms = 0;
        return;
    }
    end_msg(d);
    browsers_send(&msg);
}

/* One frame from the door; 0 when it breaks the protocol. */
static int door_take_frame(web_door *d, uint8_t type, const uint8_t *body, int len)
{
    switch (type) {
    case SYSOP_FACTS:
        return take_facts(d, body, len);
    case SYSOP_CELLS:
        return take_cells(d, body, len);
    case SYSOP_CURSOR:
        if (len != 2 || body[0] < 1 || body[0] > COLS || body[1] < 1 || body[1] > ROWS)
            return 0;
        d->col = body[0];
        d->row = body[1];
        cursor_msg(d, "cursor", d->col, d->row);
        browsers_send(&msg);
        return 1;
    case SYSOP_END: {
        long long level;
        char text[8];
        if (len < 1 || len > 3)
            return 0;
        memcpy(text, body, (size_t)len);
        text[len] = 0;
        const char *at = text;
        if (!ranged(&at, 0, 255, &level))
            return 0;
        door_ended(d, (int)level);
        return 1;
    }
    case SYSOP_GRANTED:
        if (!d->asking) {
            /* The browser that asked has gone meanwhile. */
            door_frame(d, SYSOP_LETGO, "", 0);
            return 1;
        }
        d->holder = d->asking;
        d->asking = 0;
        control_news(d);
        return 1;
    case SYSOP_BUSY: {
        char who[SYSOP_WHO_MAX];
        int n = len < (int)sizeof who - 1 ? len : (int)sizeof who - 1;
        memcpy(who, body, (size_t)n);
        who[n] = 0;
        if (d->asking) {
            control_msg(d, "busy", who);
            browser_send(d->asking, &msg);
        }
        d->asking = 0;
        return 1;
    }
    case SYSOP_SHELL:
        shell_state(d, len == 1 && body[0] == '1');
        return 1;
    case SYSOP_OUT:
        if (d->shell) {
            shell_feed(d->shell, body, len);
            shell_news(d, 0);
        }
        return 1;
    default:
        /* Kinds this console does not know are passed over. */
        return 1;
    }
}

/* The door's first line: "WATCHING node"; 0 when it said anything else. */
static int door_hello(web_door *d)
{
    uint8_t *end = (uint8_t *)memchr(d->in, '\n', (size_t)d->in_len);
    if (!end)
        return d->in_len < SYSOP_LINE_MAX;
    *end = 0;
    if (strncmp((const char *)d->in, "WATCHING ", 9) != 0)
        return 0;
    int used = (int)(end + 1 - d->in);
    memmove(d->in, end + 1, (size_t)(d->in_len - used));
    d->in_len -= used;
    d->state = DOOR_LIVE;
    d->level = -1;
    return 1;
}

/* Read what the door sent and take every whole frame; 0 when the
   connection is over. */
static int door_read(web_door *d)
{
    for (;;) {
        int room = DOOR_IN_MAX - d->in_len;
        ssize_t n = recv(d->fd, d->in + d->in_len, (size_t)room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 1;
        if (n <= 0)
            return 0;
        d->in_len += (int)n;
        if (d->state == DOOR_HELLO && !door_hello(d))
            return 0;
        if (d->state == DOOR_HELLO)
            continue;
        int at = 0;
        while (d->in_len - at >= 3) {
            int size = d->in[at + 1] << 8 | d->in[at + 2];
            if (d->in_len - at < 3 + size)
                break;
            if (!door_take_frame(d, d->in[at], d->in + at + 3, size))
                return 0;
            at += 3 + size;
        }
        memmove(d->in, d->in + at, (size_t)(d->in_len - at));
        d->in_len -= at;
        if (d->state == DOOR_ENDED)
            return 0;
    }
}

/* The loop's callback for the doors' connections. */
int doors_callback(struct lws *wsi, int reason, void *, void *, size_t)
{
    web_door *d = (web_door *)lws_get_opaque_user_data(wsi);
    switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
        if (!d)
            return -1;
        if (!door_read(d))
            return -1;
        return 0;
    case LWS_CALLBACK_RAW_WRITEABLE_FILE:
        if (d && !door_flush(d))
            return -1;
        return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
        if (!d)
            return 0;
        door_ended(d, d->state == DOOR_ENDED ? d->level : -1);
        /* The loop closes the descriptor itself. */
        d->fd = -1;
        d->wsi = 0;
        free(d->in);
        d->in = 0;
        if (!d->ended_ms)
            d->state = DOOR_FREE;
        return 0;
    default:
        return 0;
    }
}

/* A folder that passes the folder rule (pf_sysop.h). */
static int own_folder(const char *folder)
{
    char why[160];
    return sysop_folder_trusted(folder, why, sizeof why) == 1;
}

/* Connect to a door's socket and ask to watch; the descriptor, -1 when
   the door is not there, not answering or fails the rules (its folder, the
   process at the other end: sysop_client.h). */
static int door_connect(const char *path)
{
    int fd;
    char why[SC_WHY_MAX];
    /* Only a door that takes the connection at once (a full backlog: a
       stopped door, tried again at the next look), so this never waits. */
    if (sc_connect(path, 0, &fd, why, sizeof why) != SC_OK)
        return -1;
    if (!sc_send(fd, "WATCH\n", 6, 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Start watching the door at path unless it is watched already. */
static void door_found(const char *path)
{
    web_door *slot = 0;
    for (web_door &d : doors) {
        if ((d.state == DOOR_HELLO || d.state == DOOR_LIVE) && strcmp(d.path, path) == 0)
            return;
        if (d.state == DOOR_FREE && !slot)
            slot = &d;
    }
    size_t len = strlen(path);
    if (!slot || len >= sizeof slot->path)
        return;
    int fd = door_connect(path);
    if (fd < 0)
        return;
    web_door *d = slot;
    memset(d, 0, sizeof *d);
    d->in = (uint8_t *)malloc(DOOR_IN_MAX);
    if (!d->in) {
        close(fd);
        return;
    }
    memcpy(d->path, path, len + 1);
    d->fd = fd;
    d->id = ++next_id;
    d->state = DOOR_HELLO;
    d->born_ms = now_ms();
    d->level = -1;
    for (auto &row : d->attr)
        memset(row, 0x07, sizeof row);
    memset(d->ch, ' ', sizeof d->ch);
    d->col = d->row = 1;
    lws_sock_file_fd_type desc;
    desc.filefd = fd;
    d->wsi = lws_adopt_descriptor_vhost(loop_vhost, LWS_ADOPT_RAW_FILE_DESC, desc, "wk-door", 0);
    if (!d->wsi) {
        /* lws has closed the descriptor. */
        free(d->in);
        d->in = 0;
        d->state = DOOR_FREE;
        return;
    }
    lws_set_opaque_user_data(d->wsi, d);
}

/* Look for new doors, drop the silent, let faded tiles go; again in a
   second. */
static void scan(lws_sorted_usec_list_t *)
{
    long long now = now_ms();
    for (web_door &d : doors) {
        if (d.state == DOOR_HELLO && now - d.born_ms > HELLO_MS)
            door_drop(&d);
        if (d.state == DOOR_ENDED && !d.wsi && now - d.ended_ms > FADE_MS) {
            msg_about(&d, "gone");
            msg_raw(&msg, "}");
            browsers_send(&msg);
            d.state = DOOR_FREE;
        }
    }
    for (int which = 0; which < 2; which++) {
        char folder[200];
        if (only_folder &&
            (which > 0 || snprintf(folder, sizeof folder, "%s", only_folder) >= (int)sizeof folder))
            continue;
        if (!only_folder && !sysop_folder_at(which, folder, sizeof folder))
            continue;
        if (!own_folder(folder))
            continue;
        DIR *dir = opendir(folder);
        if (!dir)
            continue;
        struct dirent *e;
        while ((e = readdir(dir)) != 0) {
            size_t n = strlen(e->d_name);
            if (n < 6 || strcmp(e->d_name + n - 5, ".sock") != 0)
                continue;
            char path[512];
            snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
            door_found(path);
        }
        closedir(dir);
    }
    lws_sul_schedule(loop_context, 0, &scan_timer, scan, SCAN_MS * LWS_US_PER_MS);
}

/* Start looking for doors. */
void doors_start(struct lws_context *context, struct lws_vhost *vhost, const char *folder)
{
    only_folder = folder;
    loop_context = context;
    loop_vhost = vhost;
    lws_sul_schedule(loop_context, 0, &scan_timer, scan, 1);
}

/* Everything about every tile, for a browser that just came or fell
   behind. */
void doors_snapshot(web_browser *b)
{
    for (web_door &d : doors) {
        if (d.state != DOOR_LIVE && d.state != DOOR_ENDED)
            continue;
        facts_msg(&d);
        browser_send(b, &msg);
        screen_msg(&d);
        browser_send(b, &msg);
        cursor_msg(&d, "cursor", d.col, d.row);
        browser_send(b, &msg);
        if (d.state == DOOR_ENDED) {
            end_msg(&d);
            browser_send(b, &msg);
            continue;
        }
        if (d.holder == b)
            control_msg(&d, "yours", browser_label(b));
        else if (d.holder)
            control_msg(&d, "held", browser_label(d.holder));
        else
            control_msg(&d, "free", "");
        browser_send(b, &msg);
        if (d.holder == b && d.shell) {
            msg_about(&d, "shell");
            msg_raw(&msg, ",\"on\":1}");
            browser_send(b, &msg);
            shell_news(&d, 1);
        }
    }
}

/* The bytes an xterm sends for a named key; 0 when the name is unknown. */
static int key_bytes(const char *name, char *out)
{
    static const struct {
        const char *name, *bytes;
    } named[] = {
        {"F1", "\x1bOP"},        {"F2", "\x1bOQ"},      {"F3", "\x1bOR"},
        {"F4", "\x1bOS"},        {"F5", "\x1b[15~"},    {"F6", "\x1b[17~"},
        {"F7", "\x1b[18~"},      {"F8", "\x1b[19~"},    {"F9", "\x1b[20~"},
        {"F10", "\x1b[21~"},     {"F11", "\x1b[23~"},   {"F12", "\x1b[24~"},
        {"Up", "\x1b[A"},        {"Down", "\x1b[B"},    {"Right", "\x1b[C"},
        {"Left", "\x1b[D"},      {"Home", "\x1b[H"},    {"End", "\x1b[F"},
        {"Insert", "\x1b[2~"},   {"Delete", "\x1b[3~"}, {"PageUp", "\x1b[5~"},
        {"PageDown", "\x1b[6~"}, {"Escape", "\x1b"},    {"Enter", "\r"},
        {"Tab", "\t"},           {"Backspace", "\x7f"},
    };
    for (const auto &k : named)
        if (strcmp(name, k.name) == 0) {
            strcpy(out, k.bytes);
            return (int)strlen(k.bytes);
        }
    /* Alt and a letter or digit is ESC and it; Ctrl and a letter its control. */
    char ch = name[0] ? name[strlen(name) - 1] : 0;
    int one = strlen(name) >= 5 && name[strlen(name) - 2] == '-';
    int alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (one && alnum && strncmp(name, "Alt-", 4) == 0 && strlen(name) == 5) {
        out[0] = 0x1B;
        out[1] = (char)(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        return 2;
    }
    if (one && alnum && ch > '9' && strncmp(name, "Ctrl-", 5) == 0 && strlen(name) == 6) {
        out[0] = (char)(ch & 0x1F);
        return 1;
    }
    return 0;
}

/* Typed text for the door: UTF-8 without a control in it, in frames. */
static void door_text(web_door *d, const char *text, int len)
{
    uint8_t clean[1024];
    int n = 0;
    const uint8_t *at = (const uint8_t *)text;
    while (len > 0 && n + 4 <= (int)sizeof clean) {
        int used;
        uint32_t code = utf8_next(at, len, &used);
        if (code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0) && code != 0xFFFD) {
            memcpy(clean + n, at, (size_t)used);
            n += used;
        }
        at += used;
        len -= used;
    }
    for (int i = 0; i < n;) {
        /* A frame ends on a character's edge. */
        int take = n - i < 255 ? n - i : 255;
        while (take < n - i && take > 0 && (clean[i + take] & 0xC0) == 0x80)
            take--;
        door_frame(d, SYSOP_KEYS, clean + i, take);
        i += take;
    }
}

/* A message from a browser: "take ID", "letgo ID", "key ID NAME" or
   "text ID TEXT". */
void doors_command(web_browser *b, const char *line, int len)
{
    char verb[8];
    int v = 0;
    while (v < len && v < (int)sizeof verb - 1 && line[v] != ' ') {
        verb[v] = line[v];
        v++;
    }
    verb[v] = 0;
    if (v >= len || line[v] != ' ')
        return;
    char number[12];
    int at = v + 1, k = 0;
    while (at < len && k < (int)sizeof number - 1 && line[at] >= '0' && line[at] <= '9')
        number[k++] = line[at++];
    number[k] = 0;
    if (!k || (at < len && line[at] != ' '))
        return;
    web_door *d = door_by_id(strtol(number, 0, 10));
    if (!d || d->state != DOOR_LIVE)
        return;
    const char *rest = at < len ? line + at + 1 : line + len;
    int rest_len = at < len ? len - at - 1 : 0;
    if (strcmp(verb, "take") == 0) {
        if (d->holder == b) {
            control_msg(d, "yours", browser_label(b));
            browser_send(b, &msg);
        } else if (d->holder || d->asking) {
            control_msg(d, "busy", browser_label(d->holder ? d->holder : d->asking));
            browser_send(b, &msg);
        } else {
            char who[SYSOP_WHO_MAX];
            snprintf(who, sizeof who, "the web console (pid %d) for %s", (int)getpid(),
                     browser_label(b));
            d->asking = b;
            door_frame(d, SYSOP_TAKE, who, (int)strlen(who));
        }
    } else if (strcmp(verb, "letgo") == 0 && d->holder == b) {
        door_frame(d, SYSOP_LETGO, "", 0);
        d->holder = 0;
        shell_free(d->shell);
        d->shell = 0;
        control_news(d);
    } else if (strcmp(verb, "key") == 0 && d->holder == b) {
        char name[16], bytes[8];
        if (rest_len <= 0 || rest_len >= (int)sizeof name)
            return;
        memcpy(name, rest, (size_t)rest_len);
        name[rest_len] = 0;
        int n = key_bytes(name, bytes);
        if (n)
            door_frame(d, SYSOP_KEYS, bytes, n);
    } else if (strcmp(verb, "text") == 0 && d->holder == b) {
        door_text(d, rest, rest_len);
    }
}

/* A browser left: what it held is given back, what it asked forgotten. */
void doors_browser_gone(web_browser *b)
{
    for (web_door &d : doors) {
        if (d.asking == b)
            d.asking = 0;
        if (d.holder != b)
            continue;
        d.holder = 0;
        shell_free(d.shell);
        d.shell = 0;
        door_frame(&d, SYSOP_LETGO, "", 0);
        control_news(&d);
    }
}

/* Close every door's connection. */
void doors_stop(void)
{
    lws_sul_cancel(&scan_timer);
    for (web_door &d : doors)
        door_drop(&d);
}

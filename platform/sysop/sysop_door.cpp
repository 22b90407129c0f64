/*
 * sysop_door.cpp - the node's socket: the sysop attaches to a headless door.
 *
 * A door with no local console listens on a Unix socket named for its node
 * (pf_sysop.h says where and what is said on it).  Every connection's
 * peer must be the door's own user or root (SO_PEERCRED); others get one
 * line and a close; the socket's folder must pass the folder rule
 * (sysop_proto.cpp), whether the door made it or WK_SYSOP named it.  A
 * connection asks for one line about the door, waits for pages, watches
 * the screen or attaches: the attached sysop's terminal is a second view
 * of the console (term_view.cpp) whose curses output goes into a memory
 * file (it never blocks, whatever the system's pipe limits), and from
 * there, after each paint, into a bounded buffer here and on to the socket
 * as the socket takes it.  The door never waits for the client: one that
 * lets the buffer fill is dropped.  Its keys go through the same decoder
 * as the local keyboard.  One sysop holds the console at a time, and
 * SYSOP_WATCHERS_MAX clients wait for pages and SYSOP_SCREEN_WATCHERS_MAX
 * watch the screen; the other slots are for clients still to say what they
 * want, the oldest of which gives way to a newcomer, so an attach always
 * finds a slot or is told what holds the place.  All descriptors are
 * non-blocking; the listener and each connection are entries of the
 * platform's event loop, so with no one attached the listener is one more
 * descriptor in the same wait; their descriptors are armed to signal the
 * loop, so a door busy sending answers a sysop at its next kernel pass.
 *
 * A watcher (the web console) gets the screen as cells instead: the whole
 * grid when it comes, then the runs of each row that changed since the
 * watchers were last told, at most one update each SYSOP_CELLS_MS (the
 * listener's entry wakes the wait when a change is held back).  All
 * watchers share one copy of what they were shown, so several cost what
 * one does, and with none nothing is compared or sent.  A watcher may take
 * the console: it then is the attached sysop, without a view of its own.
 */
#include "pf_sysop.h"

#include "pf_link.h"
#include "pf_os.h"
#include "pf_console.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define CONNS 10             /* the console's holder, watchers, others asking */
#define LISTEN_BACKLOG 256   /* senders of lines may come many at once */
#define LISTEN_TAKE_MAX 32   /* connections taken in one turn */
#define ATTACH_OUT_MAX 65536 /* bytes for the sysop not yet taken */
#define WATCH_OUT_MAX 512
#define CELLS_OUT_MAX 32768 /* a watcher's bytes not yet taken: several whole screens */
#define ESCAPE_KEY 0x011B

/* CONN_WATCH waits for pages; CONN_CELLS watches the screen; CONN_LINE
   brings a line from another node. */
enum { CONN_FREE, CONN_REQUEST, CONN_ATTACHED, CONN_WATCH, CONN_CELLS, CONN_LINE };

/* One connection: what it is, the line or frame being read, what waits to go. */
struct sysop_conn {
    int fd;
    int state;
    uint32_t born;    /* order of arrival, to drop the oldest request */
    int pid;          /* the peer's process, to say who holds the console */
    char in[2 + 255]; /* a request line, or the longest frame */
    int in_len;
    uint8_t *out;
    int out_len, out_max;
};

static int listen_fd = -1;
static char sock_path[sizeof(((struct sockaddr_un *)0)->sun_path)];
static int sock_named; /* sock_path is ours to remove */
/* Apart from the small state: a door nobody connects to never touches it
   (a free slot is all zeros; its descriptor means nothing until used). */
PF_COLD static sysop_conn conns[CONNS];
static uint32_t arrivals;
static int attached = -1;          /* index in conns */
static char holder[SYSOP_WHO_MAX]; /* who the attached sysop is */
static int lines_came;             /* a line from another node was queued */

/* What the door tells about itself. */
static int door_node;
static char door_name[32];
/* The call's facts as the kit last told them (pf_sysop_facts). */
static char door_caller[36];
static char door_handle[36];
static int door_minutes, door_paging, door_chatting;
static uint32_t door_since;
static int was_paging;

/* The attached view's memory file (curses writes, the door reads after
   each paint) and its keys. */
static int view_fd = -1;
static FILE *view_file;
PF_COLD static pf_keys sysop_keys; /* used only while a sysop is attached */
static uint16_t injected_key;
static int shell_master = -1; /* the sysop's shell's pseudo-terminal, while it runs */
static int view_rows, view_cols;

static int listen_starved; /* no descriptor for a newcomer: wait to retry */

PF_COLD static uint8_t attach_out[ATTACH_OUT_MAX];
PF_COLD static uint8_t watch_out[CONNS][WATCH_OUT_MAX];
PF_COLD static uint8_t cells_out[CONNS][CELLS_OUT_MAX];

/* What the watchers were last shown, and when. */
static int watchers;
PF_COLD static pf_cell shown[PF_ROWS][PF_COLS];
static int shown_col, shown_row, shown_minutes, shown_paging, shown_chatting;
static int64_t cells_sent_ms;
static int cells_held; /* a change waits for its turn */
PF_COLD static uint8_t cells_frame[PF_ROWS * (3 + 2 * PF_COLS)];

static void sysop_sent(void);

/* Each connection's and the listener's entry in the event loop. */
extern const pf_source sysop_conn_sources[CONNS];
extern const pf_source sysop_listen_source;

/* The descriptor moved above standard error: a host may start the door
   with 0, 1 or 2 closed, and a line for standard error must never land
   on a sysop's socket. */
static int above_stderr(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int flags = fcntl(fd, F_GETFL);
    close(fd);
    if (moved >= 0 && flags >= 0)
        fcntl(moved, F_SETFL, flags);
    return moved;
}

/* Send what waits on a connection without waiting; 0 when it broke. */
static int conn_flush(sysop_conn *c)
{
    while (c->out_len > 0) {
        ssize_t n = send(c->fd, c->out, (size_t)c->out_len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            memmove(c->out, c->out + n, (size_t)(c->out_len - n));
            c->out_len -= (int)n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
    return 1;
}

/* Queue bytes for a connection; 0 when they do not fit (a stalled client). */
static int conn_queue(sysop_conn *c, const void *bytes, int len)
{
    if (!c->out || c->out_len + len > c->out_max)
        return 0;
    memcpy(c->out + c->out_len, bytes, (size_t)len);
    c->out_len += len;
    return 1;
}

/* Queue one line of text. */
static int conn_line(sysop_conn *c, const char *text)
{
    return conn_queue(c, text, (int)strlen(text));
}

/* Queue one frame for the attached client. */
static int conn_frame(sysop_conn *c, uint8_t type, const uint8_t *bytes, int len)
{
    uint8_t head[3] = {type, (uint8_t)(len >> 8), (uint8_t)len};
    if (c->out_len + 3 + len > c->out_max)
        return 0;
    return conn_queue(c, head, 3) && conn_queue(c, bytes, len);
}

/* Let go of the attached terminal's view and its memory file. */
static void drop_view(void)
{
    pf_remote_view_close();
    if (view_file)
        fclose(view_file);
    else if (view_fd >= 0)
        close(view_fd);
    view_file = 0;
    view_fd = -1;
    listen_starved = 0;
}

/* Move what curses wrote into the attached client's buffer and empty the
   memory file; 0 when it does not fit. */
static int drain_view(sysop_conn *c)
{
    if (view_fd < 0)
        return 1;
    fflush(view_file);
    off_t written = lseek(view_fd, 0, SEEK_CUR);
    uint8_t buf[4096];
    int fits = 1;
    for (off_t at = 0; fits && at < written;) {
        size_t want = written - at < (off_t)sizeof buf ? (size_t)(written - at) : sizeof buf;
        ssize_t n = pread(view_fd, buf, want, at);
        if (n <= 0)
            break;
        fits = conn_frame(c, SYSOP_OUT, buf, (int)n);
        at += n;
    }
    if (written > 0) {
        if (ftruncate(view_fd, 0) != 0) {
            /* a memory file always shrinks */
        }
        lseek(view_fd, 0, SEEK_SET);
    }
    return fits;
}

/* The attached sysop lets go of the console: its keys are forgotten, a
   chat going on ends as Escape would end it. */
static void release_console(void)
{
    attached = -1;
    holder[0] = 0;
    drop_view();
    pf_keys_clear(&sysop_keys);
    if (door_chatting)
        injected_key = ESCAPE_KEY;
}

/* Close a connection; a sysop gone mid-chat ends the chat as Escape. */
static void conn_close(sysop_conn *c)
{
    if (c->state == CONN_FREE)
        return;
    if (c - conns == attached)
        release_console();
    if (c->state == CONN_CELLS && --watchers == 0)
        cells_held = 0;
    pf_loop_remove(&sysop_conn_sources[c - conns]);
    close(c->fd);
    c->fd = -1;
    c->state = CONN_FREE;
    c->out = 0;
    c->out_len = c->in_len = 0;
    listen_starved = 0; /* a descriptor is free for a newcomer */
}

/* Take what the client sent, up to room bytes, after what in holds,
   without waiting: the count taken; 0 when nothing waits; -1 when the
   client left or the connection broke (it is closed then). */
static int conn_recv(sysop_conn *c, int room)
{
    for (;;) {
        ssize_t n = room > 0 ? recv(c->fd, c->in + c->in_len, (size_t)room, MSG_DONTWAIT) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n <= 0) {
            conn_close(c);
            return -1;
        }
        c->in_len += (int)n;
        return (int)n;
    }
}

/* Answer one line and close (a refusal, or the one line asked for). */
static void conn_answer(sysop_conn *c, const char *text)
{
    conn_line(c, text);
    conn_flush(c);
    conn_close(c);
}

/* Send and keep, or close a connection that broke. */
static void conn_push(sysop_conn *c)
{
    if (!conn_flush(c))
        conn_close(c);
}

/* The caller's name as UTF-8 text with no controls in it: the name comes
   from the drop file, and it is shown on the sysop's terminal. */
static void caller_text(char *buf, int size)
{
    const uint8_t *name = (const uint8_t *)door_caller;
    int len = 0;
    for (; *name && len + 4 < size; name++) {
        uint8_t b = *name < 0x20 || *name == 0x7F ? '?' : *name;
        len += (int)cs_encode(&b, 1, (uint8_t *)buf + len);
    }
    buf[len] = 0;
}

/* One line about the door, for the client's list. */
static void info_line(char *buf, int size)
{
    char caller[SYSOP_LINE_MAX / 2];
    caller_text(caller, (int)sizeof caller);
    snprintf(buf, (size_t)size, "INFO %d %d %u %d %d %s\t%s\n", door_node, (int)getpid(),
             (unsigned)door_since, door_minutes, door_paging, door_name, caller);
}

/* The door's facts for a watcher's tile: node, pid, since, minutes left,
   paging, chatting, the door's name and the caller's; the length. */
static int facts_text(char *buf, int size)
{
    char caller[SYSOP_LINE_MAX / 2];
    caller_text(caller, (int)sizeof caller);
    int n = snprintf(buf, (size_t)size, "%d %d %u %d %d %d %s\t%s", door_node, (int)getpid(),
                     (unsigned)door_since, shown_minutes, shown_paging, shown_chatting, door_name,
                     caller);
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

/* Queue one frame for every watcher; one that cannot take it goes. */
static void watchers_frame(uint8_t type, const uint8_t *bytes, int len)
{
    for (sysop_conn &c : conns)
        if (c.state == CONN_CELLS && !conn_frame(&c, type, bytes, len))
            conn_close(&c);
}

/* Append the run of screen row (0-based) that differs from what the
   watchers were shown, or the whole row when all is set, and note it as
   shown; the bytes appended (0: the row is the same). */
static int row_run(int row, uint8_t *out, int all)
{
    const pf_cell *now = pf_grid_row(row + 1);
    int first = 0, last = PF_COLS - 1;
    if (!all) {
        while (first < PF_COLS && now[first].ch == shown[row][first].ch &&
               now[first].attr == shown[row][first].attr)
            first++;
        if (first == PF_COLS)
            return 0;
        while (now[last].ch == shown[row][last].ch && now[last].attr == shown[row][last].attr)
            last--;
    }
    int count = last - first + 1;
    out[0] = (uint8_t)row;
    out[1] = (uint8_t)first;
    out[2] = (uint8_t)count;
    for (int i = 0; i < count; i++) {
        out[3 + 2 * i] = now[first + i].ch;
        out[4 + 2 * i] = now[first + i].attr;
    }
    memcpy(&shown[row][first], now + first, (size_t)count * sizeof(pf_cell));
    return 3 + 2 * count;
}

/* The frames that bring a watcher up to the screen (all: the whole of it)
   into the given connection, or into every watcher when c is 0. */
static void cells_send(sysop_conn *c, int all)
{
    int len = 0;
    for (int row = 0; row < PF_ROWS; row++)
        len += row_run(row, cells_frame + len, all);
    int col, row;
    pf_grid_cursor(&col, &row);
    int minutes = door_minutes, paging = door_paging, chatting = door_chatting;
    int facts =
        all || minutes != shown_minutes || paging != shown_paging || chatting != shown_chatting;
    int cursor = all || col != shown_col || row != shown_row;
    shown_minutes = minutes;
    shown_paging = paging;
    shown_chatting = chatting;
    shown_col = col;
    shown_row = row;
    if (facts) {
        char text[SYSOP_LINE_MAX];
        int n = facts_text(text, (int)sizeof text);
        if (c && !conn_frame(c, SYSOP_FACTS, (const uint8_t *)text, n))
            return conn_close(c);
        if (!c)
            watchers_frame(SYSOP_FACTS, (const uint8_t *)text, n);
    }
    uint8_t at[2] = {(uint8_t)col, (uint8_t)row};
    if (c && ((len > 0 && !conn_frame(c, SYSOP_CELLS, cells_frame, len)) ||
              (cursor && !conn_frame(c, SYSOP_CURSOR, at, 2))))
        return conn_close(c);
    if (!c && len > 0)
        watchers_frame(SYSOP_CELLS, cells_frame, len);
    if (!c && cursor)
        watchers_frame(SYSOP_CURSOR, at, 2);
}

/* Something differs from what the watchers were shown. */
static int cells_changed(void)
{
    for (int row = 0; row < PF_ROWS; row++)
        if (memcmp(pf_grid_row(row + 1), shown[row], sizeof shown[row]) != 0)
            return 1;
    int col, row;
    pf_grid_cursor(&col, &row);
    return col != shown_col || row != shown_row || door_minutes != shown_minutes ||
           door_paging != shown_paging || door_chatting != shown_chatting;
}

/* Tell the watchers what changed, unless their last update is too recent
   (then it is held for its turn) or force says now. */
static void cells_update(int force)
{
    if (!watchers)
        return;
    if (!cells_changed()) {
        cells_held = 0;
        return;
    }
    int64_t now = pf_now_ms();
    if (!force && now - cells_sent_ms < SYSOP_CELLS_MS) {
        cells_held = 1;
        return;
    }
    cells_held = 0;
    cells_sent_ms = now;
    cells_send(0, 0);
    for (sysop_conn &c : conns)
        if (c.state == CONN_CELLS)
            conn_push(&c);
}

/* The watch request: the whole screen now, changes from then on. */
static void watch(sysop_conn *c, int index)
{
    /* Those watching already are brought up to date first, so that one
       copy of what was shown serves them all. */
    cells_update(1);
    char line[SYSOP_LINE_MAX];
    snprintf(line, sizeof line, "WATCHING %d\n", door_node);
    c->out = cells_out[index];
    c->out_max = CELLS_OUT_MAX;
    c->out_len = 0;
    conn_line(c, line);
    c->state = CONN_CELLS;
    watchers++;
    cells_send(c, 1);
    if (c->state == CONN_CELLS)
        conn_push(c);
}

/* A watcher asks for the console: it gets it unless someone has it. */
static int take_console(sysop_conn *c, int index, const uint8_t *who, int len)
{
    if (attached == index)
        return conn_frame(c, SYSOP_GRANTED, (const uint8_t *)"", 0), 0;
    if (attached >= 0) {
        conn_frame(c, SYSOP_BUSY, (const uint8_t *)holder, (int)strlen(holder));
        return 0;
    }
    /* Who it is, as printable ASCII only: it is shown to other sysops. */
    int n = 0;
    for (int i = 0; i < len && n < (int)sizeof holder - 1; i++)
        holder[n++] = who[i] >= 0x20 && who[i] < 0x7F ? (char)who[i] : '?';
    holder[n] = 0;
    if (!n)
        snprintf(holder, sizeof holder, "a watcher, pid %d", c->pid);
    attached = index;
    view_rows = PF_ROWS;
    view_cols = PF_COLS;
    injected_key = 0;
    pf_keys_init(&sysop_keys);
    conn_frame(c, SYSOP_GRANTED, (const uint8_t *)"", 0);
    return 1;
}

/* The memory file curses writes the attached view into, as a stream; 0
   (errno set) when the door cannot open one. */
static int open_view_file(void)
{
    view_fd = above_stderr(memfd_create("wk-sysop-view", MFD_CLOEXEC));
    if (view_fd < 0)
        return 0;
    view_file = fdopen(view_fd, "w+");
    if (!view_file)
        return 0;
    /* curses reads its description from a file while it starts: a
       descriptor must be free for that too. */
    int spare = fcntl(view_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (spare < 0)
        return 0;
    close(spare);
    return 1;
}

/* The connections in a state. */
static int conns_in(int state)
{
    int n = 0;
    for (const sysop_conn &c : conns)
        n += c.state == state;
    return n;
}

static int read_frames(sysop_conn *c);

/* Before a place is refused: take what the holders of such places sent,
   so that one whose client has gone (its hang-up may come in the same turn
   as the newcomer, whose listener the loop serves first) frees its place. */
static void reap_gone(int state)
{
    for (sysop_conn &c : conns) {
        if (c.state != state)
            continue;
        if (state != CONN_WATCH) {
            read_frames(&c);
            continue;
        }
        char byte;
        ssize_t n = recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            conn_close(&c);
    }
}

/* Whether a request of this kind may have a place now; when not, busy
   says what holds it.  One sysop holds the console at a time; page and
   screen watchers up to their limits. */
static int room_for(int ask, char *busy, size_t size)
{
    if (ask == SYSOP_ASK_ATTACH && attached >= 0)
        reap_gone(conns[attached].state);
    else if (ask == SYSOP_ASK_WAIT && conns_in(CONN_WATCH) >= SYSOP_WATCHERS_MAX)
        reap_gone(CONN_WATCH);
    else if (ask == SYSOP_ASK_WATCH && conns_in(CONN_CELLS) >= SYSOP_SCREEN_WATCHERS_MAX)
        reap_gone(CONN_CELLS);
    if (ask == SYSOP_ASK_ATTACH && attached >= 0) {
        snprintf(busy, size, "BUSY another sysop is attached to node %d: %s\n", door_node, holder);
        return 0;
    }
    if (ask == SYSOP_ASK_WAIT && conns_in(CONN_WATCH) >= SYSOP_WATCHERS_MAX) {
        snprintf(busy, size,
                 "BUSY node %d has %d clients waiting for pages already, the most it keeps\n",
                 door_node, conns_in(CONN_WATCH));
        return 0;
    }
    if (ask == SYSOP_ASK_WATCH && conns_in(CONN_CELLS) >= SYSOP_SCREEN_WATCHERS_MAX) {
        snprintf(busy, size, "BUSY node %d has %d screen watchers already, the most it keeps\n",
                 door_node, conns_in(CONN_CELLS));
        return 0;
    }
    return 1;
}
static_assert(CONNS >= 1 + SYSOP_WATCHERS_MAX + SYSOP_SCREEN_WATCHERS_MAX + 2,
              "slots left for clients still asking");

/* The attach request: open a view for the client's terminal. */
static void attach(sysop_conn *c, int index, const sysop_request *req)
{
    char line[SYSOP_LINE_MAX];
    c->out = attach_out;
    c->out_max = ATTACH_OUT_MAX;
    c->out_len = 0;
    errno = 0;
    int ok = open_view_file();
    const char *refused = 0;
    if (!ok) {
        snprintf(line, sizeof line, "REFUSED the door cannot open a view: %s\n",
                 errno == EMFILE || errno == ENFILE ? "it has no file descriptor to spare"
                                                    : strerror(errno));
        refused = line;
    } else if (!pf_remote_view_open(req->term, view_file, view_file, req->rows, req->cols,
                                    req->utf8, &sysop_keys)) {
        refused = "REFUSED the door cannot draw for that terminal\n";
    }
    if (refused) {
        drop_view();
        c->out = watch_out[index];
        c->out_max = WATCH_OUT_MAX;
        conn_answer(c, refused);
        return;
    }
    snprintf(line, sizeof line, "ATTACHED %d\n", door_node);
    conn_line(c, line);
    char restore[128];
    int restore_len = pf_remote_view_restore_bytes(restore, (int)sizeof restore);
    conn_frame(c, SYSOP_RESTORE, (const uint8_t *)restore, restore_len);
    c->state = CONN_ATTACHED;
    attached = index;
    snprintf(holder, sizeof holder, "wk-sysop, pid %d", c->pid);
    view_rows = req->rows;
    view_cols = req->cols;
    injected_key = 0;
    pf_remote_view_paint();
    sysop_sent();
}

/* Lines wait with their senders: the queue is full and the kit took a
   line a moment ago. */
static int lines_held(void)
{
    return nd_room() == 0 && nd_hold_ms(pf_now_ms()) > 0;
}

/* The frame after LINE: once it is whole and the queue takes lines, the
   line goes to the queue for the kit and the connection closes (the
   sender expects no answer). */
static void line_frame(sysop_conn *c)
{
    if (c->in_len < 2 || c->in_len < 2 + (uint8_t)c->in[1] || lines_held())
        return;
    if ((uint8_t)c->in[0] == SYSOP_LINE)
        lines_came |= nd_line_frame((const uint8_t *)c->in + 2, (uint8_t)c->in[1]);
    conn_close(c);
}

/* Read the rest of a line's frame. */
static void read_line_frame(sysop_conn *c)
{
    line_frame(c);
    while (c->state == CONN_LINE && !lines_held() &&
           conn_recv(c, (int)sizeof c->in - c->in_len) > 0)
        line_frame(c);
}

/* A whole request line has come. */
static void request(sysop_conn *c, int index, const char *line)
{
    char answer[SYSOP_LINE_MAX + 64];
    sysop_request req;
    sysop_parse_request(line, &req);
    if (req.ask == SYSOP_ASK_UNKNOWN) {
        conn_answer(c, "REFUSED unknown request\n");
    } else if (req.ask == SYSOP_ASK_BAD) {
        conn_answer(c, "REFUSED the attach request cannot be read\n");
    } else if (!room_for(req.ask, answer, sizeof answer)) {
        conn_answer(c, answer);
    } else if (req.ask == SYSOP_ASK_INFO) {
        info_line(answer, sizeof answer);
        conn_answer(c, answer);
    } else if (req.ask == SYSOP_ASK_WAIT) {
        snprintf(answer, sizeof answer, "WAITING %d\n", door_node);
        conn_line(c, answer);
        c->state = CONN_WATCH;
        conn_push(c);
    } else if (req.ask == SYSOP_ASK_WATCH) {
        watch(c, index);
    } else if (req.ask == SYSOP_ASK_LINE) {
        c->state = CONN_LINE;
        read_line_frame(c);
    } else {
        attach(c, index, &req);
    }
}

/* Read a connection's request line. */
static void read_request(sysop_conn *c, int index)
{
    for (;;) {
        /* A request line is SYSOP_LINE_MAX at most; frames use all of in. */
        int room = SYSOP_LINE_MAX - 1 - c->in_len;
        if (room <= 0) {
            conn_answer(c, "REFUSED the request line is too long\n");
            return;
        }
        if (conn_recv(c, room) <= 0)
            return;
        c->in[c->in_len] = 0;
        char *end = strchr(c->in, '\n');
        if (end) {
            *end = 0;
            char line[SYSOP_LINE_MAX];
            memcpy(line, c->in, (size_t)(end - c->in) + 1);
            /* What follows the line is the start of the client's frames. */
            int rest = c->in_len - (int)(end + 1 - c->in);
            memmove(c->in, end + 1, (size_t)rest);
            c->in_len = rest;
            request(c, index, line);
            return;
        }
    }
}

/* The attached sysop's terminal changed size: the shell's terminal takes
   it whole, the view as far as the painter draws. */
static void view_resized(int rows, int cols)
{
    view_rows = rows > 0 ? rows : 1;
    view_cols = cols > 0 ? cols : 1;
    if (shell_master >= 0) {
        struct winsize ws = {(unsigned short)view_rows, (unsigned short)view_cols, 0, 0};
        ioctl(shell_master, TIOCSWINSZ, &ws);
    }
    pf_remote_view_resize(view_rows, view_cols);
    /* While the shell has the terminal, its end repaints. */
    if (shell_master < 0) {
        pf_remote_view_paint();
        sysop_sent();
    }
}

/* Take the attached client's or a watcher's frames; non-zero when keys
   came (or the console was taken). */
static int read_frames(sysop_conn *c)
{
    int keys = 0, index = (int)(c - conns), cells = c->state == CONN_CELLS;
    for (;;) {
        int got = conn_recv(c, (int)sizeof c->in - c->in_len);
        if (got <= 0)
            return got < 0 ? 1 : keys;
        int at = 0, took;
        sysop_frame f;
        while ((took = sysop_frame_split((const uint8_t *)c->in + at, c->in_len - at, 0, &f)) > 0) {
            at += took;
            uint8_t type = f.type;
            int len = f.len, rows, cols;
            const uint8_t *body = f.body;
            if (cells && type == SYSOP_TAKE) {
                keys |= take_console(c, index, body, len);
                conn_push(c);
            } else if (cells && type == SYSOP_LETGO) {
                if (attached == index)
                    release_console();
                keys = 1;
            } else if (type == SYSOP_KEYS && attached != index) {
                /* Keys from a watcher that does not hold the console are
                   not the sysop's. */
            } else if (type == SYSOP_KEYS && len > 0 && shell_master >= 0) {
                /* The shell's terminal takes what fits; the rest is lost
                   as on a terminal nobody reads. */
                ssize_t ignored = write(shell_master, body, (size_t)len);
                (void)ignored;
            } else if (type == SYSOP_KEYS && len > 0) {
                pf_keys_feed(&sysop_keys, body, len, (uint32_t)pf_now_ms());
                keys = 1;
            } else if (type == SYSOP_SIZE && !cells && sysop_size_frame(&f, &rows, &cols)) {
                view_resized(rows, cols);
            } else if (type == SYSOP_DETACH) {
                /* curses' last words reach the client before the close. */
                if (!cells) {
                    pf_remote_view_close();
                    drain_view(c);
                }
                conn_flush(c);
                conn_close(c);
                return 1;
            }
            if (c->state == CONN_FREE)
                return 1;
        }
        memmove(c->in, c->in + at, (size_t)(c->in_len - at));
        c->in_len -= at;
    }
}

/* A line whose sender has sent it whole (as senders do, before they
   close) is taken at once, without a connection slot: non-zero then. */
static int take_whole_line(int fd)
{
    uint8_t first[NS_REQUEST_MAX];
    ssize_t got = recv(fd, first, sizeof first, MSG_DONTWAIT | MSG_PEEK);
    if (got < 7 || memcmp(first, "LINE\n", 5) != 0 || first[5] != SYSOP_LINE || got < 7 + first[6])
        return 0;
    lines_came |= nd_line_frame(first + 7, first[6]);
    return 1;
}

/* Take a new connection: check its user, give it a slot; 0 when none
   was waiting. */
static int accept_one(void)
{
    int fd = accept4(listen_fd, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
        errno != ECONNABORTED) {
        /* Out of descriptors or memory: the newcomer waits in the backlog
           until a descriptor is freed or the door next goes to sleep, so
           that the loop does not spin on a listener it cannot serve. */
        listen_starved = 1;
        return 0;
    }
    fd = above_stderr(fd);
    if (fd < 0)
        return 0;
    char why[64];
    int pid = 0;
    if (!sysop_peer_trusted(fd, &pid, why, sizeof why)) {
        static const char refused[] = "REFUSED only the door's own user may attach\n";
        ssize_t ignored = send(fd, refused, sizeof refused - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)ignored;
        close(fd);
        return 1;
    }
    if (take_whole_line(fd)) {
        close(fd);
        return 1;
    }
    int slot = -1;
    for (int i = 0; i < CONNS; i++)
        if (conns[i].state == CONN_FREE) {
            slot = i;
            break;
        }
    if (slot < 0) {
        /* Full: the oldest connection still to say what it wants goes. */
        for (int i = 0; i < CONNS; i++)
            if ((conns[i].state == CONN_REQUEST || conns[i].state == CONN_LINE) &&
                (slot < 0 || conns[i].born < conns[slot].born))
                slot = i;
        if (slot < 0) {
            close(fd);
            return 1;
        }
        conn_close(&conns[slot]);
    }
    if (!pf_loop_add(&sysop_conn_sources[slot])) {
        close(fd);
        return 1;
    }
    /* A busy door answers at its next kernel pass, not at the next tick. */
    pf_loop_wake_on(fd);
    sysop_conn *c = &conns[slot];
    c->fd = fd;
    c->state = CONN_REQUEST;
    c->born = ++arrivals;
    c->pid = pid;
    c->in_len = 0;
    c->out = watch_out[slot];
    c->out_max = WATCH_OUT_MAX;
    c->out_len = 0;
    /* A sender of a line has sent it all by now: take it at once. */
    read_request(c, slot);
    return 1;
}

/* The folder for the sockets, made when missing (make set) and only used
   when it passes the folder rule.  0 (with a warning) when not. */
static int ready_folder(const char *folder, int make)
{
    if (make && mkdir(folder, 0700) != 0 && errno != EEXIST)
        return 0;
    char why[96], line[320];
    int trusted = sysop_folder_trusted(folder, why, sizeof why);
    if (trusted == 1)
        return 1;
    if (trusted < 0)
        snprintf(line, sizeof line, "WK_SYSOP: %.100s %s; no sysop socket", folder, why);
    else
        snprintf(line, sizeof line,
                 "WK_SYSOP: %.100s is not a folder of this user's closed to others (it %s); no "
                 "sysop socket",
                 folder, why);
    pf_warn_line(line);
    return 0;
}

/* Bind the listener at sock_path; a name left by a door that died is
   taken over, a living door's is not. */
static int bind_listener(void)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sock_path, strlen(sock_path) + 1);
    int fd = above_stderr(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd < 0)
        return -1;
    pf_signal_restore_add(pf_sysop_unlink_signal);
    pf_process_signals(); /* an ending by signal removes the name */
    mode_t before = umask(0177);
    int bound = bind(fd, (struct sockaddr *)&addr, sizeof addr);
    if (bound != 0 && errno == EADDRINUSE) {
        /* Non-blocking: a living door with a full backlog answers EAGAIN. */
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int alive = probe < 0 || connect(probe, (struct sockaddr *)&addr, sizeof addr) == 0 ||
                    errno == EAGAIN;
        if (probe >= 0)
            close(probe);
        struct stat st;
        if (!alive && lstat(sock_path, &st) == 0 && S_ISSOCK(st.st_mode)) {
            unlink(sock_path);
            bound = bind(fd, (struct sockaddr *)&addr, sizeof addr);
        }
    }
    umask(before);
    if (bound != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* In the shell's child: the pseudo-terminal as its terminal, plain
   signals, the interpreter (a bare program alone, a command line through
   /bin/sh -c). */
static void shell_child(const char *command, int slave)
{
    /* The caller's line never reaches the sysop's shell. */
    int link_fd = pf_link_fd();
    if (link_fd > STDERR_FILENO && link_fd != slave)
        close(link_fd);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO)
        close(slave);
    for (int sig = 1; sig < NSIG; sig++)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, 0);
    const char *argv[4] = {command, 0, 0, 0};
    if (strpbrk(command, " \t\n")) {
        argv[0] = "/bin/sh";
        argv[1] = "-c";
        argv[2] = command;
    }
    execvp(argv[0], (char *const *)argv);
    _exit(127);
}

static int shell_ended; /* the shell's terminal closed */

/* The shell's terminal in the loop while the shell runs. */
static int shell_watch(short *events)
{
    *events = POLLIN;
    return shell_master;
}

/* The shell wrote: its output goes to the attached sysop; its end (the
   terminal's other side closed) ends the relay. */
static int shell_ready(short)
{
    uint8_t buf[4096];
    ssize_t got = read(shell_master, buf, sizeof buf);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    sysop_conn *c = attached >= 0 ? &conns[attached] : 0;
    if (got <= 0 || !c) {
        shell_ended = 1;
        return 1;
    }
    if (!conn_frame(c, SYSOP_OUT, buf, (int)got)) {
        conn_close(c);
        return 1;
    }
    conn_push(c);
    return 0;
}

static const pf_source shell_source = {shell_watch, shell_ready, 0, 0};

/* Relay between the shell's pseudo-terminal and the attached sysop in the
   loop (its other sources served meanwhile: a listing, the caller's
   bytes) until the shell ends, the sysop leaves or the host ends the door. */
static void shell_relay(pid_t pid)
{
    shell_ended = 0;
    if (pf_loop_add(&shell_source))
        while (!shell_ended && attached >= 0 && !pf_end_signal)
            if (pf_loop_turn(-1, 0) < 0)
                break;
    pf_loop_remove(&shell_source);
    /* A shell left behind (the sysop went, the door ends) is hung up. */
    if (waitpid(pid, 0, WNOHANG) == 0) {
        kill(-pid, SIGHUP);
        kill(-pid, SIGCONT);
    }
    while (waitpid(pid, 0, 0) < 0 && errno == EINTR)
        ;
}

/* The listener's entry: new connections, never input for the door; not
   watched while lines wait in the backlog for the kit to make room, nor
   while a newcomer cannot be taken for want of a descriptor. */
static int listen_watch(short *events)
{
    *events = POLLIN;
    if (listen_starved || lines_held())
        return -1;
    return listen_fd;
}

static void sysop_listen_now(void);

/* The socket is made when the door first waits (its caller's screen has
   gone out by then), or this long after start-up in a door that is busy. */
#define SYSOP_OPEN_DELAY_MS 100
static int open_due;
static int64_t open_asked_ms;

/* Before the loop sleeps, or once the delay is over: make the socket.
   Watchers are told what changed. */
static void listen_flush(int before_sleep)
{
    /* The attached sysop's view is painted here, apart from the local one. */
    if (attached >= 0 && shell_master < 0)
        pf_remote_view_paint();
    sysop_sent();
    cells_update(0);
    /* A newcomer that could not be taken is tried again once a sleep. */
    if (before_sleep)
        listen_starved = 0;
    nd_refresh(door_caller, door_handle, door_paging);
    if (!open_due || (!before_sleep && pf_now_ms() - open_asked_ms < SYSOP_OPEN_DELAY_MS))
        return;
    open_due = 0;
    sysop_listen_now();
}

/* Milliseconds until the listener's room has work without its
   descriptor: the attached sysop's key, a change held back from the
   watchers, or lines waiting in the backlog for the kit to make room; -1
   when none. */
static int listen_pending(void)
{
    int soonest = pf_sysop_key_wait_ms();
    if (cells_held) {
        int64_t left = cells_sent_ms + SYSOP_CELLS_MS - pf_now_ms();
        int cells = left > 0 ? (int)left : 0;
        if (soonest < 0 || cells < soonest)
            soonest = cells;
    }
    int hold = nd_room() == 0 ? nd_hold_ms(pf_now_ms()) : 0;
    if (hold > 0 && (soonest < 0 || hold < soonest))
        soonest = hold;
    return soonest;
}

/* Take the new connections from the listener, after what the older ones
   have sent (so that one sender's lines keep their order).  While the
   queue of lines has room, no more than fit are taken in one turn, and
   the rest wait in the backlog until the kit has taken those; a door that
   has taken none for a while (the queue full) has its oldest dropped
   instead. */
static int listen_ready(short)
{
    for (int i = 0; i < CONNS; i++) {
        if (conns[i].state == CONN_REQUEST)
            read_request(&conns[i], i);
        else if (conns[i].state == CONN_LINE)
            read_line_frame(&conns[i]);
    }
    int room = nd_room();
    int take = room > 0 ? room : lines_held() ? 0 : LISTEN_TAKE_MAX;
    for (int i = 0; i < take && listen_fd >= 0; i++)
        if (!accept_one())
            break;
    int came = lines_came;
    lines_came = 0;
    return came;
}

const pf_source sysop_listen_source = {listen_watch, listen_ready, listen_pending, listen_flush};

/* What connection slot I watches: requests and frames in, output waiting. */
template <int I> static int conn_watch(short *events)
{
    sysop_conn *c = &conns[I];
    if (c->state == CONN_FREE || (c->state == CONN_LINE && lines_held()))
        return -1;
    *events = c->state == CONN_WATCH ? 0 : POLLIN;
    if (c->out_len > 0)
        *events |= POLLOUT;
    return c->fd;
}

/* Connection slot I is ready; non-zero when the sysop's keys came. */
template <int I> static int conn_ready(short revents)
{
    sysop_conn *c = &conns[I];
    int keys = 0, was = c->state;
    if (revents & POLLOUT)
        conn_push(c);
    if (c->state == CONN_REQUEST && (revents & (POLLIN | POLLHUP | POLLERR)))
        read_request(c, I);
    else if ((c->state == CONN_ATTACHED || c->state == CONN_CELLS) &&
             (revents & (POLLIN | POLLHUP | POLLERR)))
        keys = read_frames(c);
    else if (c->state == CONN_WATCH && (revents & (POLLHUP | POLLERR)))
        conn_close(c);
    else if (c->state == CONN_LINE && (revents & (POLLIN | POLLHUP | POLLERR)))
        read_line_frame(c);
    if (lines_came) {
        lines_came = 0;
        keys = 1;
    }
    /* A sysop who has just attached or begun to watch ends an idle wait
       too, so that the kit's next deadline counts the status line they now
       see. */
    return keys || injected_key ||
           (was == CONN_REQUEST && c->state != CONN_FREE && c->state != CONN_WATCH &&
            c->state != CONN_LINE);
}

const pf_source sysop_conn_sources[CONNS] = {
    {conn_watch<0>, conn_ready<0>, 0, 0}, {conn_watch<1>, conn_ready<1>, 0, 0},
    {conn_watch<2>, conn_ready<2>, 0, 0}, {conn_watch<3>, conn_ready<3>, 0, 0},
    {conn_watch<4>, conn_ready<4>, 0, 0}, {conn_watch<5>, conn_ready<5>, 0, 0},
    {conn_watch<6>, conn_ready<6>, 0, 0}, {conn_watch<7>, conn_ready<7>, 0, 0},
    {conn_watch<8>, conn_ready<8>, 0, 0}, {conn_watch<9>, conn_ready<9>, 0, 0},
};
static_assert(CONNS == 10, "one loop entry per connection slot");

/* Remove the socket when the process ends by exit(). */
static void close_at_exit(void)
{
    pf_sysop_close();
}

/* Make the node's socket now: its folder, the name, the listener.  When
   it cannot be made, the loop's entry stays and watches nothing. */
static void sysop_listen_now(void)
{
    const char *setting = getenv("WK_SYSOP");
    if (setting && strchr(setting, '/')) {
        if (strlen(setting) >= sizeof sock_path) {
            pf_warn_line("WK_SYSOP: the socket's path is too long; no sysop socket");
            return;
        }
        memcpy(sock_path, setting, strlen(setting) + 1);
        /* A named socket's folder is the sysop's to make; it must pass the
           same rule. */
        char folder[sizeof sock_path];
        if (!sysop_path_folder(sock_path, folder, sizeof folder) || !ready_folder(folder, 0))
            return;
    } else {
        char folder[sizeof sock_path];
        if (!sysop_folder(folder, sizeof folder) || !ready_folder(folder, 1) ||
            !sysop_node_path(sock_path, sizeof sock_path, folder, door_node)) {
            return;
        }
    }
    listen_fd = bind_listener();
    if (listen_fd < 0) {
        char line[200];
        snprintf(line, sizeof line, "WK_SYSOP: cannot listen on %.120s (%s); no sysop socket",
                 sock_path, strerror(errno));
        pf_warn_line(line);
        return;
    }
    sock_named = 1;
    pf_loop_wake_on(listen_fd);
    atexit(close_at_exit);
    nd_join(sock_path, door_node, door_name, door_since, door_caller, door_handle, door_paging);
}

/* Tell waiting clients of a new page and send the attached sysop what
   the view painted. */
static void sysop_sent(void)
{
    /* A page since the last look: every waiting client hears of it. */
    int paging = door_paging;
    if (paging && !was_paging) {
        char line[SYSOP_LINE_MAX], caller[SYSOP_LINE_MAX / 2];
        caller_text(caller, (int)sizeof caller);
        snprintf(line, sizeof line, "PAGE %d %s\n", door_node, caller);
        for (sysop_conn &c : conns)
            if (c.state == CONN_WATCH && (!conn_line(&c, line) || !conn_flush(&c)))
                conn_close(&c);
    }
    was_paging = paging;
    if (attached < 0)
        return;
    sysop_conn *c = &conns[attached];
    if (!drain_view(c)) {
        /* The client stopped reading: it goes, the call goes on. */
        conn_close(c);
        return;
    }
    conn_push(c);
}

extern "C" {

/* Ask for the node's socket for an attaching sysop (headless doors only);
   it is made when the door first waits. */
void pf_sysop_open(int node)
{
    if (listen_fd >= 0 || sock_named || open_due)
        return;
    /* A door in the sysop's own terminal needs no socket. */
    if (pf_term_has_terminal())
        return;
    const char *setting = getenv("WK_SYSOP");
    if (setting && strcmp(setting, "off") == 0)
        return;
    if (setting && !strchr(setting, '/') && setting[0] && strcmp(setting, "on") != 0)
        pf_warn_line("WK_SYSOP: unknown value (on, off or a path); on used");
    door_node = node > 0 ? node : 1;
    extern char *program_invocation_short_name;
    snprintf(door_name, sizeof door_name, "%s", program_invocation_short_name);
    door_since = (uint32_t)time(0);
    if (!pf_loop_add(&sysop_listen_source))
        return;
    nd_on_first_ask(pf_sysop_listen_due);
    open_due = 1;
    open_asked_ms = pf_now_ms();
}

/* The call's facts as the kit has them now: copied, and told to those who
   look (a listing, page and screen watchers) at the socket's next turn. */
void pf_sysop_facts(const char *caller, const char *handle, int minutes_left, int paging,
                    int chatting)
{
    size_t n = caller ? strnlen(caller, sizeof door_caller - 1) : 0;
    memcpy(door_caller, caller ? caller : "", n);
    door_caller[n] = 0;
    n = handle ? strnlen(handle, sizeof door_handle - 1) : 0;
    memcpy(door_handle, handle ? handle : "", n);
    door_handle[n] = 0;
    door_minutes = minutes_left;
    door_paging = paging != 0;
    door_chatting = chatting != 0;
}

/* Make the node's socket now if it is still to be made: a door that asks
   who is on, or sends a line, is on the list from then on. */
void pf_sysop_listen_due(void)
{
    if (!open_due)
        return;
    open_due = 0;
    sysop_listen_now();
}

/* Run the shell for the attached sysop on a pseudo-terminal of its own,
   relayed to their terminal; 0 when it could not be run. */
int pf_sysop_spawn(const char *command)
{
    if (attached < 0 || !command || !command[0])
        return 0;
    struct winsize ws = {(unsigned short)view_rows, (unsigned short)view_cols, 0, 0};
    int slave = -1;
    if (openpty(&shell_master, &slave, 0, 0, &ws) != 0)
        return 0;
    fcntl(shell_master, F_SETFD, FD_CLOEXEC);
    /* The door never waits on the shell's terminal: keys that do not fit
       are lost, as on a terminal nobody reads. */
    fcntl(shell_master, F_SETFL, O_NONBLOCK);
    /* The door's screen steps aside, as for the local shell. */
    pf_remote_view_suspend();
    sysop_sent();
    sysop_conn *holder_conn = &conns[attached];
    int for_watcher = holder_conn->state == CONN_CELLS;
    if (for_watcher) {
        conn_frame(holder_conn, SYSOP_SHELL, (const uint8_t *)"1", 1);
        conn_push(holder_conn);
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(shell_master);
        shell_child(command, slave);
    }
    close(slave);
    if (pid > 0)
        shell_relay(pid);
    close(shell_master);
    shell_master = -1;
    if (for_watcher && holder_conn->state == CONN_CELLS) {
        conn_frame(holder_conn, SYSOP_SHELL, (const uint8_t *)"0", 1);
        conn_push(holder_conn);
    }
    if (attached >= 0) {
        pf_remote_view_resume();
        sysop_sent();
    }
    return pid > 0;
}

/* Non-zero while a sysop is attached. */
int pf_sysop_attached(void)
{
    return attached >= 0;
}

/* Non-zero while a watcher sees the screen. */
int pf_sysop_watched(void)
{
    return watchers > 0;
}

/* Milliseconds until the attached sysop's decoder has a key: 0 now, -1
   none. */
int pf_sysop_key_wait_ms(void)
{
    if (injected_key)
        return 0;
    if (attached < 0)
        return -1;
    uint32_t now_ms = (uint32_t)pf_now_ms();
    if (pf_keys_count(&sysop_keys, now_ms) > 0)
        return 0;
    return pf_keys_deadline(&sysop_keys, now_ms);
}

/* The attached sysop's next key (0 when none). */
uint16_t pf_sysop_key_take(void)
{
    if (injected_key) {
        uint16_t key = injected_key;
        injected_key = 0;
        return key;
    }
    return attached >= 0 ? pf_keys_take(&sysop_keys, (uint32_t)pf_now_ms()) : 0;
}

/* Tell the attached sysop and waiting clients how the call ended, then
   close the socket. */
void pf_sysop_end(int errorlevel)
{
    if (listen_fd < 0)
        return;
    char level[16];
    int level_len = snprintf(level, sizeof level, "%d", errorlevel & 0xFF);
    if (attached >= 0 && conns[attached].state == CONN_ATTACHED) {
        char text[16];
        int len = snprintf(text, sizeof text, "%d", errorlevel & 0xFF);
        sysop_conn *c = &conns[attached];
        pf_remote_view_paint();
        /* curses' last words (colours, cursor, the normal screen) go first. */
        pf_remote_view_close();
        if (drain_view(c))
            conn_frame(c, SYSOP_END, (const uint8_t *)text, len);
        conn_flush(c);
        drop_view();
        attached = -1;
    }
    attached = -1;
    /* Watchers see the last screen, then how the door ended. */
    cells_update(1);
    for (sysop_conn &c : conns)
        if (c.state == CONN_CELLS) {
            conn_frame(&c, SYSOP_END, (const uint8_t *)level, level_len);
            conn_flush(&c);
        }
    for (sysop_conn &c : conns)
        if (c.state == CONN_WATCH) {
            char line[32];
            snprintf(line, sizeof line, "END %d\n", errorlevel & 0xFF);
            conn_line(&c, line);
            conn_flush(&c);
        }
    pf_sysop_close();
}

/* Close every connection and the listener, and remove the socket. */
void pf_sysop_close(void)
{
    if (attached >= 0)
        drop_view();
    attached = -1;
    for (int i = 0; i < CONNS; i++)
        if (conns[i].state != CONN_FREE) {
            pf_loop_remove(&sysop_conn_sources[i]);
            close(conns[i].fd);
            conns[i].state = CONN_FREE;
        }
    pf_loop_remove(&sysop_listen_source);
    open_due = 0;
    nd_leave();
    if (listen_fd >= 0)
        close(listen_fd);
    listen_fd = -1;
    if (sock_named)
        unlink(sock_path);
    sock_named = 0;
}

/* Remove the socket's name from a signal handler (nothing else is safe
   there). */
void pf_sysop_unlink_signal(void)
{
    if (sock_named)
        unlink(sock_path);
    sock_named = 0;
}
}

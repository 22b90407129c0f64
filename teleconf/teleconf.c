/*
 * teleconf.c - the teleconference door: callers on different nodes talk
 * line by line and leave one-liners on a wall that later callers see.
 *
 *     teleconf [--data=FOLDER] [FOLDER | DROP-FILE] [NODE]
 *
 * The first argument is the drop-file folder or the drop file, the second
 * the caller's node; --data names the folder of the wall (WALL.TXT, and its
 * lock WALL.TXT.lock), else the current folder.  On entry the caller sees
 * who is here (wk_who) and the newest one-liners; a typed line goes to
 * every other node in the conference (wk_send_line), and lines from them
 * come through the door's wk_on_line hook, shown above the line being
 * typed (wk_show_line).  A one-liner is added under the wall's lock
 * (wk_lock) and the wall replaced whole (wk_replace_file), so that no two
 * callers lose each other's line and a door killed at any point leaves
 * the old wall or the new one.  Everything a caller wrote (a name, a line,
 * a one-liner) is printed with wk_printf_exact, so that it cannot change
 * colours, and with every control byte made a dot.  Lines are typed with
 * wk_edit_str (Escape cancels).  The door uses only the kit's public
 * header and the C library.
 */
#include "wk_door.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Colours, as format text ("@" TC_NOTE) and as values (TC_NOTE[0]). */
#define TC_TITLE WK_WHITE
#define TC_FRAME WK_LIGHT_BLUE
#define TC_TEXT WK_GREY
#define TC_NAME WK_LIGHT_CYAN
#define TC_ME WK_LIGHT_MAGENTA
#define TC_NOTE WK_YELLOW
#define TC_WALL WK_LIGHT_GREEN
#define TC_ERROR WK_LIGHT_RED

#define WALL_NAME "WALL.TXT"
#define WALL_KEEP 50  /* one-liners the wall keeps */
#define WALL_SHOWN 10 /* shown on entry */
#define WALL_LINE 120 /* a wall line: date, name, text */
#define ONE_LINER_MAX 60
#define TALK_MAX 72
#define LOCK_SECONDS 10

static const char usage[] =
    "Usage: teleconf [--data=FOLDER] [FOLDER | DROP-FILE] [NODE]\n"
    "The Greyfell teleconference: callers on different nodes talk line by line\n"
    "and add one-liners to a wall that later callers see.  FOLDER holds the\n"
    "host's drop file (or DROP-FILE names it), NODE is the caller's node, 1 to\n"
    "32767; --data names the wall's folder (default: the current folder).\n"
    "Environment: WK_LINK, WK_TELNET, WK_CHARSET, WK_CONSOLE, WK_SYSOP, WK_LOG\n"
    "(see the README).\n";
static const char version[] = "teleconf 1.0 (Greyfell door kit for Linux)\n";

static char wall_path[WK_PATH_SIZE + 16];
static char door_name[32]; /* this program's name among the doors */

/* Text that came from a caller or a file, each control byte a dot, for a
   %s of wk_printf_exact (which sends it exactly); one of two buffers, so
   two may stand in one call. */
static const char *safe(const char *text)
{
    static char bufs[2][256];
    static int which;
    char *buf = bufs[which ^= 1];
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p && n < sizeof bufs[0] - 1; p++)
        buf[n++] = (char)(*p < 0x20 || *p == 0x7F ? 0xFA : *p);
    buf[n] = 0;
    return buf;
}

/* The caller's name as others see it: the handle, else the name. */
static const char *my_name(void)
{
    return wk_control.user_handle[0] ? wk_control.user_handle : wk_control.user_name;
}

/* The name an entry of the list is shown by. */
static const char *who_name(const wk_who_entry *e)
{
    return e->user_handle[0] ? e->user_handle : e->user_name;
}

/* Say who is in the conference besides this caller. */
static void show_who(void)
{
    static wk_who_entry who[256];
    int n = wk_who(who, 256), others = 0;
    wk_printf_exact("@" TC_NOTE "Here now: ");
    for (int i = 0; i < n; i++) {
        if (who[i].self || strcmp(who[i].door, door_name) != 0)
            continue;
        wk_printf_exact("@" TC_TEXT "%s@" TC_NAME "%s@" TC_TEXT " (node %d)%s",
                        others++ ? ", " : "", safe(who_name(&who[i])), who[i].node,
                        who[i].paging ? ", paging" : "");
    }
    if (!others)
        wk_printf_exact("@" TC_TEXT "nobody else yet.");
    wk_disp_str("\n\r");
}

/* Read the wall's lines (at most WALL_KEEP, the newest) into lines; how
   many.  A missing wall is an empty one. */
static int read_wall(char lines[][WALL_LINE])
{
    FILE *f = fopen(wall_path, "rb");
    int n = 0;
    char buf[512];
    if (!f)
        return 0;
    while (fgets(buf, sizeof buf, f)) {
        size_t len = strcspn(buf, "\r\n");
        /* The rest of a line longer than buf is a line of its own. */
        buf[len] = 0;
        if (!buf[0])
            continue;
        if (n == WALL_KEEP) {
            memmove(lines[0], lines[1], (size_t)(WALL_KEEP - 1) * WALL_LINE);
            n--;
        }
        /* A line longer than the wall's is cut. */
        buf[WALL_LINE - 1] = 0;
        memcpy(lines[n++], buf, strlen(buf) + 1);
    }
    fclose(f);
    return n;
}

/* Show the newest one-liners of the wall, at most count. */
static void show_wall(int count)
{
    static char lines[WALL_KEEP][WALL_LINE];
    int n = read_wall(lines);
    wk_printf_exact("@" TC_NOTE "The wall:\n\r");
    if (n == 0)
        wk_printf_exact("@" TC_TEXT "  (empty: /o adds the first one-liner)\n\r");
    for (int i = n > count ? n - count : 0; i < n; i++)
        wk_printf_exact("@" TC_WALL "  %s\n\r", safe(lines[i]));
}

/* Add a one-liner to the wall under its lock: read it, add, replace whole. */
static void add_one_liner(void)
{
    static char lines[WALL_KEEP][WALL_LINE];
    static char out[WALL_KEEP * (WALL_LINE + 1)];
    char text[ONE_LINER_MAX + 1] = "";
    wk_printf_exact("@" TC_NOTE
                    "Your one-liner (up to %d characters; Escape cancels):\n\r@" TC_FRAME
                    "> @" TC_TEXT,
                    ONE_LINER_MAX);
    if (wk_edit_str(text, ONE_LINER_MAX, 0, 0) <= 0)
        return;
    int lock = wk_lock(wall_path, LOCK_SECONDS);
    if (lock < 0) {
        wk_printf_exact("@" TC_ERROR "%s",
                        lock == -1 ? "The wall is busy; try again in a moment.\n\r"
                                   : "The wall cannot be written here; the sysop is told.\n\r");
        if (lock != -1)
            wk_sysop_line("teleconf: the wall's lock file cannot be made");
        return;
    }
    int n = read_wall(lines);
    if (n == WALL_KEEP) {
        memmove(lines[0], lines[1], (size_t)(WALL_KEEP - 1) * WALL_LINE);
        n--;
    }
    time_t now = time(0);
    struct tm tm;
    localtime_r(&now, &tm);
    char name[36];
    snprintf(name, sizeof name, "%s", my_name());
    snprintf(lines[n++], WALL_LINE, "%02d-%02d-%02d %s: %s", tm.tm_mon + 1, tm.tm_mday,
             tm.tm_year % 100, name, text);
    size_t len = 0;
    for (int i = 0; i < n; i++) {
        size_t l = strlen(lines[i]);
        memcpy(out + len, lines[i], l);
        len += l;
        out[len++] = '\n';
    }
    int done = wk_replace_file(wall_path, out, (int32_t)len);
    wk_unlock(lock);
    if (!done) {
        wk_printf_exact("@" TC_ERROR "The wall could not be written; the sysop is told.\n\r");
        return;
    }
    wk_printf_exact("@" TC_NOTE "Added to the wall.\n\r");
    wk_send_line(WK_DOOR_NODES, "/me wrote on the wall.");
}

/* A line from another node: the conference's own shown by kind (talk, an
   action, a private line), anything else as the kit shows it. */
static void on_line(const wk_line *line)
{
    WK_SYS_S *c = &wk_control;
    if (strcmp(line->from_door, door_name) != 0 || line->from_node == 0) {
        wk_show_line(line);
        return;
    }
    wk_line shown = *line;
    const char *from = c->wk_line_from;
    unsigned char colour1 = c->wk_line_colour1, colour2 = c->wk_line_colour2;
    c->wk_line_from = "[%d] %s: ";
    c->wk_line_colour1 = (unsigned char)TC_NAME[0];
    c->wk_line_colour2 = (unsigned char)TC_TEXT[0];
    if (strncmp(line->text, "/me ", 4) == 0) {
        c->wk_line_from = "* [%d] %s ";
        c->wk_line_colour1 = c->wk_line_colour2 = (unsigned char)TC_ME[0];
        memmove(shown.text, shown.text + 4, strlen(shown.text + 4) + 1);
    } else if (strncmp(line->text, "/p ", 3) == 0) {
        c->wk_line_from = "[%d] %s, to you only: ";
        memmove(shown.text, shown.text + 3, strlen(shown.text + 3) + 1);
    }
    wk_show_line(&shown);
    c->wk_line_from = from;
    c->wk_line_colour1 = colour1;
    c->wk_line_colour2 = colour2;
}

/* The commands, for /?. */
static void show_help(void)
{
    wk_printf_exact("@" TC_NOTE "Type a line and Enter to talk to everyone here.\n\r@" TC_TEXT
                    "  /w  who is here      /v  the wall        /o  add a one-liner\n\r"
                    "  /me TEXT  an action  /p NODE TEXT  to one node only\n\r"
                    "  /q  leave            /?  this help\n\r");
}

/* A private line: /p NODE TEXT. */
static void private_line(const char *args)
{
    char *end;
    long node = strtol(args, &end, 10);
    if (end == args || node < 1 || node > 32767 || *end != ' ' || !end[1]) {
        wk_printf_exact("@" TC_ERROR "Say /p, the node and the text: /p 3 hello\n\r");
        return;
    }
    char text[TALK_MAX + 8];
    snprintf(text, sizeof text, "/p %s", end + 1);
    if (wk_send_line((int16_t)node, text) <= 0)
        wk_printf_exact("@" TC_ERROR "Nobody is on node %ld now.\n\r", node);
}

/* Talk: the line goes to everyone else here. */
static void talk(const char *text)
{
    if (wk_send_line(WK_DOOR_NODES, text) == 0)
        wk_printf_exact("@" TC_NOTE "(Nobody else is here to hear it.)\n\r");
}

/* The node argument, 1 to 32767; 0 when it is not one. */
static int node_argument(const char *text)
{
    char *end;
    long node = strtol(text, &end, 10);
    if (end == text || *end || node < 1 || node > 32767)
        return 0;
    return (int)node;
}

/* The door's whole run. */
int main(int argc, char **argv)
{
    const char *data = ".";
    int arg = 1;
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        fputs(strcmp(argv[1], "--help") == 0 ? usage : version, stdout);
        return 0;
    }
    if (argc > arg && strncmp(argv[arg], "--data=", 7) == 0)
        data = argv[arg++] + 7;
    if (!data[0] || strlen(data) >= WK_PATH_SIZE) {
        fprintf(stderr, "teleconf: the data folder must be a path of 1 to %d characters\n%s",
                WK_PATH_SIZE - 1, usage);
        return 0;
    }
    snprintf(wall_path, sizeof wall_path, "%s/%s", data, WALL_NAME);
    if (argc > arg + 1) {
        wk_control.wk_node = (int16_t)node_argument(argv[arg + 1]);
        if (!wk_control.wk_node) {
            fprintf(stderr, "teleconf: the node must be a number from 1 to 32767, not \"%s\"\n%s",
                    argv[arg + 1], usage);
            return 0;
        }
    }
    if (argc > arg)
        wk_set_info_path(argv[arg]);
    /* The door's name among the doors: its program's, as the kit gives it. */
    const char *base = strrchr(argv[0], '/');
    snprintf(door_name, sizeof door_name, "%s", base ? base + 1 : argv[0]);

    wk_hold_output(1);
    wk_clr_scr();
    wk_control.wk_on_line = on_line;
    wk_printf_exact("@" TC_TITLE "Greyfell Teleconference\n\r@" TC_FRAME
                    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
                    "\xcd\xcd\xcd\xcd\n\r");
    show_who();
    show_wall(WALL_SHOWN);
    wk_printf_exact("@" TC_TEXT "\n\rType to talk; /? for the commands, /q to leave.\n\r");
    wk_hold_output(0);
    wk_send_line(WK_DOOR_NODES, "/me joined the conference.");

    for (;;) {
        char line[TALK_MAX + 1] = "";
        wk_printf_exact("@" TC_FRAME "> @" TC_TEXT);
        if (wk_edit_str(line, TALK_MAX, 0, 0) <= 0)
            continue;
        if (strcmp(line, "/q") == 0)
            break;
        if (strcmp(line, "/w") == 0)
            show_who();
        else if (strcmp(line, "/v") == 0)
            show_wall(WALL_KEEP);
        else if (strcmp(line, "/o") == 0)
            add_one_liner();
        else if (strcmp(line, "/?") == 0)
            show_help();
        else if (strncmp(line, "/p ", 3) == 0)
            private_line(line + 3);
        else if (strncmp(line, "/me ", 4) == 0 && line[4])
            talk(line);
        else if (line[0] == '/')
            wk_printf_exact("@" TC_ERROR "Unknown command; /? shows them.\n\r");
        else
            talk(line);
    }
    wk_send_line(WK_DOOR_NODES, "/me left the conference.");
    wk_printf_exact("@" TC_NOTE "Goodbye.\n\r");
    wk_exit(10, 0);
    return 0;
}

/*
 * web.h - the sysop's web console (wk-sysop --web) and how its rooms meet.
 *
 * One process, one thread, one event loop (libwebsockets'):
 *   web_server.cpp  the listener: the page, the log-in, the browsers'
 *                   WebSockets, the headers every response carries, and
 *                   each browser's bounded queue of messages
 *   web_auth.cpp    the password file, log-in sessions, slowed failures,
 *                   the loopback peer's user
 *   web_doors.cpp   the doors: their node sockets (WATCH), each screen,
 *                   who holds each console, the browsers' keys
 *   web_shell.cpp   the screen of the sysop's shell (libvterm), while the
 *                   door runs it for the browser holding its console
 *   web_text.cpp    JSON messages, UTF-8 and CP437 text for the page
 *   web_page.*      the page itself (web_assets.cpp is made at build time)
 * A door's screen reaches every browser as JSON messages that carry text
 * for text nodes; nothing a caller or a door sends is ever markup.
 */
#ifndef WK_WEB_H
#define WK_WEB_H

#include <stddef.h>
#include <stdint.h>

struct lws;
struct lws_context;
struct lws_vhost;

/* ---- web_text.cpp ------------------------------------------------------ */

#define WEB_MSG_MAX (256 * 1024)

/* A message being built; a write that does not fit marks it failed. */
struct web_msg {
    char text[WEB_MSG_MAX];
    int len;
    int failed;
};

void msg_start(web_msg *m);
void msg_raw(web_msg *m, const char *text);
void msg_int(web_msg *m, long value);
/* A JSON string of UTF-8 text (invalid bytes become U+FFFD, controls '?'). */
void msg_text(web_msg *m, const char *utf8, int len);
/* A JSON string of CP437 bytes, each as its glyph (controls as pictures). */
void msg_cp437(web_msg *m, const uint8_t *bytes, int len);
/* One code point into an open JSON string. */
void msg_code(web_msg *m, uint32_t code);
/* The first UTF-8 character of text (len bytes): its code point and
   length; invalid input gives U+FFFD and 1. */
uint32_t utf8_next(const uint8_t *text, int len, int *used);

/* ---- web_server.cpp ---------------------------------------------------- */

/* wk-sysop --web [ADDRESS:]PORT [--password-file FILE] [--sockets DIR]:
   serve until ended (sockets: the one folder to look in, 0 for both of
   wk-sysop's). */
int web_main(const char *listen_arg, const char *password_file, const char *sockets);

struct web_browser;

/* Queue a message for one browser, or for every browser. */
void browser_send(web_browser *b, const web_msg *m);
void browsers_send(const web_msg *m);
/* Who a browser is, for the sysop that asks who holds a console. */
const char *browser_label(const web_browser *b);

/* ---- web_auth.cpp ------------------------------------------------------ */

/* Read and check the password file (mode 0600, the user's, one crypt(3)
   hash); 0 with a line on standard error when it will not do. */
int auth_load(const char *path);
/* Non-zero when a password file is in force. */
int auth_required(void);
/* Check a password; on success a new session's token (hex) in token. */
int auth_check(const char *password, char *token, int size);
/* Milliseconds until the next log-in may be tried (failures slow it). */
int auth_wait_ms(void);
/* The session named by a Cookie header is live. */
int auth_session_ok(const char *cookie_header);
/* End the session named by a Cookie header. */
void auth_logout(const char *cookie_header);
/* The user of the loopback TCP peer at fd, -1 when it cannot be told. */
long auth_peer_uid(int fd);
/* wk-sysop --set-password FILE: ask twice, write the hash (mode 0600). */
int auth_set_password(const char *path);

/* ---- web_doors.cpp ----------------------------------------------------- */

/* The protocol callback of the doors' node sockets (adopted descriptors). */
int doors_callback(struct lws *wsi, int reason, void *user, void *in, size_t len);
/* Start looking for doors on the loop's vhost, in folder (0: the two
   folders wk-sysop lists). */
void doors_start(struct lws_context *context, struct lws_vhost *vhost, const char *folder);
/* Everything a browser that just came (or fell behind) must be told. */
void doors_snapshot(web_browser *b);
/* A message from a browser: take, let go, a key, text. */
void doors_command(web_browser *b, const char *line, int len);
/* A browser left: the consoles it held are given back. */
void doors_browser_gone(web_browser *b);
/* Close every door's connection (the console stops). */
void doors_stop(void);

/* ---- web_shell.cpp ----------------------------------------------------- */

struct web_shell;

web_shell *shell_new(void);
void shell_free(web_shell *s);
/* The shell's terminal output. */
void shell_feed(web_shell *s, const uint8_t *bytes, int len);
/* What the terminal answers (status reports): bytes taken into buf. */
int shell_replies(web_shell *s, uint8_t *buf, int size);
/* The runs of rows that changed since the last call (all: every row),
   as the JSON array of [row, col, attr, text]; 0 when none changed. */
int shell_changes(web_shell *s, web_msg *m, int all);
/* The shell's cursor, 1-based. */
void shell_cursor(web_shell *s, int *col, int *row);

#endif

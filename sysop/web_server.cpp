/*
 * web_server.cpp - wk-sysop --web: the listener, the page and the browsers.
 *
 * libwebsockets runs the one event loop: HTTP for the page (built into the
 * program), the log-in when a password file is in force, and a WebSocket
 * ("wk-web") per browser over which every door's screen comes as JSON and
 * the browser's keys go back as short lines.  Every response carries the
 * same headers: a Content-Security-Policy that allows only the page's own
 * script and style, no framing, no sniffing, no caching.  Who gets in:
 * on loopback without a password only the sysop's own user, and only with
 * a Host that names loopback (no DNS rebinding); with a password only a
 * browser with a live session cookie (HttpOnly, SameSite=Strict, Secure).
 * The WebSocket upgrade also needs an Origin that is the page's own.  TLS
 * is left to the sysop's proxy or ssh tunnel.  Each browser has a bounded
 * queue; one that falls behind loses it and gets the whole picture anew.
 */
#include "web.h"

#include <arpa/inet.h>
#include <errno.h>
#include <libwebsockets.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define BROWSERS_MAX 32
#define QUEUE_MAX (4 * 1024 * 1024) /* a browser's messages not yet sent */
#define RECEIVE_MAX 2048            /* one message from a browser */
#define POST_MAX 1024               /* the log-in form */

/* The page's files, made from sysop/page/ at build time (web_assets.cpp). */
struct web_asset {
    const char *path, *type;
    const unsigned char *data;
    unsigned len;
};
extern const web_asset web_assets[];
extern const int web_asset_count;

struct web_browser {
    struct lws *wsi;
    char label[80];
    uint8_t *queue;
    int head, len; /* bytes [head, len) wait, as length-prefixed messages */
    int behind;    /* the queue overflowed: send everything anew */
    char rx[RECEIVE_MAX];
    int rx_len, rx_over;
};

/* An HTTP request being answered. */
struct http_state {
    const unsigned char *body;
    unsigned body_len, sent;
    char post[POST_MAX + 1];
    int post_len, post_over, login;
    char cookie[512];
    char page[4096]; /* a page made for this answer */
};

static web_browser browsers[BROWSERS_MAX];
static int loopback_only; /* no password: the sysop's own user only */
static volatile sig_atomic_t stopping;
static struct lws_context *context;
static uint8_t send_buf[LWS_PRE + WEB_MSG_MAX];

static const char csp[] = "default-src 'none'; script-src 'self'; style-src 'self'; "
                          "connect-src 'self'; img-src 'self'; base-uri 'none'; "
                          "form-action 'self'; frame-ancestors 'none'";

/* ---- Browsers' queues ---------------------------------------------------- */

/* Queue a message for one browser; one that is too far behind loses its
   queue and is sent the whole picture when it catches up. */
void browser_send(web_browser *b, const web_msg *m)
{
    if (!b || !b->wsi || m->failed || m->len <= 0)
        return;
    if (b->behind)
        return;
    if (b->len + 4 + m->len > QUEUE_MAX && b->head > 0) {
        memmove(b->queue, b->queue + b->head, (size_t)(b->len - b->head));
        b->len -= b->head;
        b->head = 0;
    }
    if (b->len + 4 + m->len > QUEUE_MAX) {
        b->head = b->len = 0;
        b->behind = 1;
        lws_callback_on_writable(b->wsi);
        return;
    }
    uint32_t n = (uint32_t)m->len;
    memcpy(b->queue + b->len, &n, 4);
    memcpy(b->queue + b->len + 4, m->text, n);
    b->len += 4 + (int)n;
    lws_callback_on_writable(b->wsi);
}

/* Queue a message for every browser. */
void browsers_send(const web_msg *m)
{
    for (web_browser &b : browsers)
        browser_send(&b, m);
}

/* Who a browser is. */
const char *browser_label(const web_browser *b)
{
    return b ? b->label : "";
}

/* Send the next queued message; 0 when the connection broke. */
static int browser_write(web_browser *b)
{
    if (b->head == b->len && b->behind) {
        b->behind = 0;
        doors_snapshot(b);
    }
    if (b->head == b->len)
        return 1;
    uint32_t n;
    memcpy(&n, b->queue + b->head, 4);
    memcpy(send_buf + LWS_PRE, b->queue + b->head + 4, n);
    b->head += 4 + (int)n;
    if (b->head == b->len)
        b->head = b->len = 0;
    if (lws_write(b->wsi, send_buf + LWS_PRE, n, LWS_WRITE_TEXT) < (int)n)
        return 0;
    if (b->head < b->len || b->behind)
        lws_callback_on_writable(b->wsi);
    return 1;
}

/* ---- Who may come in -------------------------------------------------- */

/* A header's value, "" when absent or too long. */
static void header(struct lws *wsi, enum lws_token_indexes h, char *buf, int size)
{
    buf[0] = 0;
    if (lws_hdr_total_length(wsi, h) >= size || lws_hdr_copy(wsi, buf, size, h) < 0)
        buf[0] = 0;
}

/* A Host header that names this machine's loopback. */
static int loopback_host(const char *host)
{
    char name[128];
    snprintf(name, sizeof name, "%s", host);
    char *colon = name[0] == '[' ? strchr(name, ']') : strrchr(name, ':');
    if (name[0] == '[') {
        if (!colon)
            return 0;
        *colon = 0;
        return strcmp(name + 1, "::1") == 0;
    }
    if (colon)
        *colon = 0;
    struct in_addr a;
    return strcmp(name, "localhost") == 0 ||
           (inet_pton(AF_INET, name, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127);
}

/* The request may be answered: on loopback it must name loopback; with a
   password the page needs a session (log-in and the files do not). */
static int host_allowed(struct lws *wsi)
{
    char host[128];
    header(wsi, WSI_TOKEN_HOST, host, sizeof host);
    return host[0] && (!loopback_only || loopback_host(host));
}

/* The browser's session cookie is live (always, without a password). */
static int session_ok(struct lws *wsi, char *cookie, int size)
{
    header(wsi, WSI_TOKEN_HTTP_COOKIE, cookie, size);
    return !auth_required() || auth_session_ok(cookie);
}

/* The WebSocket comes from the page's own origin, and has the session. */
static int upgrade_allowed(struct lws *wsi)
{
    char host[128], origin[160], cookie[512], want[160];
    header(wsi, WSI_TOKEN_HOST, host, sizeof host);
    header(wsi, WSI_TOKEN_ORIGIN, origin, sizeof origin);
    if (!host_allowed(wsi) || !origin[0])
        return 0;
    int same = 0;
    snprintf(want, sizeof want, "http://%s", host);
    same |= strcmp(origin, want) == 0;
    snprintf(want, sizeof want, "https://%s", host);
    same |= strcmp(origin, want) == 0;
    return same && session_ok(wsi, cookie, sizeof cookie);
}

/* ---- HTTP answers ------------------------------------------------------ */

/* The headers every response carries. */
static const char *const security_headers[][2] = {
    {"content-security-policy:", csp}, {"x-content-type-options:", "nosniff"},
    {"x-frame-options:", "DENY"},      {"referrer-policy:", "no-referrer"},
    {"cache-control:", "no-store"},
};
#define SECURITY_HEADERS (int)(sizeof security_headers / sizeof security_headers[0])

/* Add them to the WebSocket's upgrade answer (libwebsockets adds them to
   every HTTP answer from the vhost's list); 0 when they do not fit. */
static int upgrade_headers(struct lws *wsi, unsigned char **p, unsigned char *end)
{
    for (const auto &h : security_headers)
        if (lws_add_http_header_by_name(wsi, (const unsigned char *)h[0],
                                        (const unsigned char *)h[1], (int)strlen(h[1]), p, end))
            return 0;
    return 1;
}

/* Answer with status, a body of the given type and, optionally, one more
   header; the body goes out as the connection takes it. */
static int respond(struct lws *wsi, http_state *st, unsigned status, const char *type,
                   const unsigned char *body, unsigned len, const char *extra_name,
                   const char *extra_value)
{
    unsigned char buf[LWS_PRE + 2048];
    unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
    if (lws_add_http_common_headers(wsi, status, type, len, &p, end) ||
        (extra_name && lws_add_http_header_by_name(wsi, (const unsigned char *)extra_name,
                                                   (const unsigned char *)extra_value,
                                                   (int)strlen(extra_value), &p, end)) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return -1;
    st->body = body;
    st->body_len = len;
    st->sent = 0;
    if (!len)
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    lws_callback_on_writable(wsi);
    return 0;
}

/* A short page of text. */
static int respond_text(struct lws *wsi, http_state *st, unsigned status, const char *text)
{
    snprintf(st->page, sizeof st->page, "%s\n", text);
    return respond(wsi, st, status, "text/plain; charset=utf-8", (const unsigned char *)st->page,
                   (unsigned)strlen(st->page), 0, 0);
}

/* A redirect to path, with a cookie to set when given. */
static int redirect(struct lws *wsi, http_state *st, const char *path, const char *cookie)
{
    unsigned char buf[LWS_PRE + 2048];
    unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_SEE_OTHER, "text/plain", 0, &p, end) ||
        lws_add_http_header_by_name(wsi, (const unsigned char *)"location:",
                                    (const unsigned char *)path, (int)strlen(path), &p, end) ||
        (cookie && lws_add_http_header_by_name(
                       wsi, (const unsigned char *)"set-cookie:", (const unsigned char *)cookie,
                       (int)strlen(cookie), &p, end)) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return -1;
    st->body_len = 0;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

/* The page's file at path; 0 when there is none. */
static const web_asset *asset(const char *path)
{
    for (int i = 0; i < web_asset_count; i++)
        if (strcmp(web_assets[i].path, path) == 0)
            return &web_assets[i];
    return 0;
}

/* The log-in page, with one of this program's own notes in it. */
static int login_page(struct lws *wsi, http_state *st, unsigned status, const char *note)
{
    const web_asset *a = asset("/login");
    if (!a)
        return -1;
    const char *mark = "<!--NOTE-->";
    const char *text = (const char *)a->data;
    const char *at = strstr(text, mark);
    int before = at ? (int)(at - text) : (int)a->len;
    int n = snprintf(st->page, sizeof st->page, "%.*s%s%s", before, text, note,
                     at ? at + strlen(mark) : "");
    if (n < 0 || n >= (int)sizeof st->page)
        return -1;
    return respond(wsi, st, status, a->type, (const unsigned char *)st->page, (unsigned)n, 0, 0);
}

/* The password from an urlencoded form body; 0 when there is none. */
static int form_password(const char *body, char *out, int size)
{
    const char *at = body;
    while (at && strncmp(at, "password=", 9) != 0) {
        at = strchr(at, '&');
        if (at)
            at++;
    }
    if (!at)
        return 0;
    at += 9;
    int n = 0;
    for (; *at && *at != '&' && n < size - 1; at++) {
        int ch = (unsigned char)*at;
        if (ch == '+')
            ch = ' ';
        else if (ch == '%' && at[1] && at[2]) {
            char hex[3] = {at[1], at[2], 0};
            char *end;
            long v = strtol(hex, &end, 16);
            if (*end || v <= 0)
                return 0;
            ch = (int)v;
            at += 2;
        }
        out[n++] = (char)ch;
    }
    out[n] = 0;
    return 1;
}

/* Check the posted password now: a session and the page, or the log-in
   page again. */
static int finish_login(struct lws *wsi, http_state *st)
{
    char password[256], token[80];
    st->post[st->post_len] = 0;
    int ok = !st->post_over && form_password(st->post, password, sizeof password) &&
             auth_check(password, token, sizeof token);
    explicit_bzero(password, sizeof password);
    explicit_bzero(st->post, sizeof st->post);
    if (!ok)
        return login_page(wsi, st, HTTP_STATUS_FORBIDDEN, "<p class=\"note\">Wrong password.</p>");
    char cookie[160];
    snprintf(cookie, sizeof cookie,
             "wk_session=%s; Path=/; HttpOnly; SameSite=Strict; Secure; Max-Age=43200", token);
    explicit_bzero(token, sizeof token);
    return redirect(wsi, st, "/", cookie);
}

/* A log-in arrived whole: checked now, or when failures allow. */
static int login_posted(struct lws *wsi, http_state *st)
{
    int wait = auth_wait_ms();
    if (wait > 0) {
        lws_set_timer_usecs(wsi, (lws_usec_t)wait * LWS_US_PER_MS);
        return 0;
    }
    return finish_login(wsi, st);
}

/* A request for a path. */
static int http_request(struct lws *wsi, http_state *st, const char *path)
{
    memset(st, 0, sizeof *st);
    if (!host_allowed(wsi))
        return respond_text(wsi, st, HTTP_STATUS_FORBIDDEN,
                            "This console answers on loopback names only.");
    int post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
    int live = session_ok(wsi, st->cookie, sizeof st->cookie);
    if (post && strcmp(path, "/login") == 0 && auth_required()) {
        st->login = 1;
        return 0;
    }
    if (post && strcmp(path, "/logout") == 0) {
        auth_logout(st->cookie);
        return redirect(wsi, st, auth_required() ? "/login" : "/",
                        "wk_session=; Path=/; HttpOnly; SameSite=Strict; Secure; Max-Age=0");
    }
    if (post || lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0)
        return respond_text(wsi, st, HTTP_STATUS_METHOD_NOT_ALLOWED, "Not here.");
    if (strcmp(path, "/login") == 0) {
        if (!auth_required() || live)
            return redirect(wsi, st, "/", 0);
        return login_page(wsi, st, HTTP_STATUS_OK, "");
    }
    if (strcmp(path, "/") == 0 && !live)
        return redirect(wsi, st, "/login", 0);
    if (strcmp(path, "/favicon.ico") == 0)
        return respond(wsi, st, HTTP_STATUS_NO_CONTENT, "text/plain", 0, 0, 0, 0);
    const web_asset *a = asset(path);
    if (!a || strcmp(path, "/login") == 0)
        return respond_text(wsi, st, HTTP_STATUS_NOT_FOUND, "Not here.");
    return respond(wsi, st, HTTP_STATUS_OK, a->type, a->data, a->len, 0, 0);
}

/* The HTTP protocol's callback. */
static int http_callback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in,
                         size_t len)
{
    http_state *st = (http_state *)user;
    switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
        /* Loopback without a password: the sysop's own user, or root. */
        if (!loopback_only)
            return 0;
        long uid = auth_peer_uid((int)(lws_intptr_t)in);
        return uid == (long)geteuid() || uid == 0 ? 0 : 1;
    }
    case LWS_CALLBACK_HTTP:
        return http_request(wsi, st, (const char *)in);
    case LWS_CALLBACK_HTTP_BODY:
        if (st->post_len + (int)len > POST_MAX)
            st->post_over = 1;
        else if (len > 0) {
            memcpy(st->post + st->post_len, in, len);
            st->post_len += (int)len;
        }
        return 0;
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
        if (!st->login)
            return respond_text(wsi, st, HTTP_STATUS_NOT_FOUND, "Not here.");
        return login_posted(wsi, st);
    case LWS_CALLBACK_TIMER:
        return st->login ? login_posted(wsi, st) : 0;
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        if (!st->body || st->sent >= st->body_len)
            return 0;
        unsigned chunk = st->body_len - st->sent;
        if (chunk > 8192)
            chunk = 8192;
        unsigned char buf[LWS_PRE + 8192];
        memcpy(buf + LWS_PRE, st->body + st->sent, chunk);
        int last = st->sent + chunk == st->body_len;
        if (lws_write(wsi, buf + LWS_PRE, chunk, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
            (int)chunk)
            return -1;
        st->sent += chunk;
        if (last)
            return lws_http_transaction_completed(wsi) ? -1 : 0;
        lws_callback_on_writable(wsi);
        return 0;
    }
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

/* ---- The browsers' WebSockets ------------------------------------------ */

/* The WebSocket protocol's callback. */
static int ws_callback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in,
                       size_t len)
{
    web_browser **slot = (web_browser **)user;
    web_browser *b = slot ? *slot : 0;
    switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return upgrade_allowed(wsi) ? 0 : 1;
    case LWS_CALLBACK_ADD_HEADERS: {
        lws_process_html_args *args = (lws_process_html_args *)in;
        unsigned char *p = (unsigned char *)args->p, *end = p + args->max_len;
        if (!upgrade_headers(wsi, &p, end))
            return 1;
        args->len += (int)(p - (unsigned char *)args->p);
        args->p = (char *)p;
        return 0;
    }
    case LWS_CALLBACK_ESTABLISHED: {
        for (web_browser &f : browsers)
            if (!f.wsi) {
                b = &f;
                break;
            }
        if (!b)
            return -1;
        memset(b, 0, sizeof *b);
        b->queue = (uint8_t *)malloc(QUEUE_MAX);
        if (!b->queue)
            return -1;
        b->wsi = wsi;
        char peer[64] = "";
        lws_get_peer_simple(wsi, peer, sizeof peer);
        snprintf(b->label, sizeof b->label, "a browser at %s", peer[0] ? peer : "?");
        *slot = b;
        web_msg *m = (web_msg *)malloc(sizeof(web_msg));
        if (m) {
            msg_start(m);
            msg_raw(m, auth_required() ? "{\"t\":\"hello\",\"login\":1}"
                                       : "{\"t\":\"hello\",\"login\":0}");
            browser_send(b, m);
            free(m);
        }
        doors_snapshot(b);
        return 0;
    }
    case LWS_CALLBACK_RECEIVE:
        if (!b)
            return -1;
        if (b->rx_len + (int)len > RECEIVE_MAX)
            b->rx_over = 1;
        else if (len > 0) {
            memcpy(b->rx + b->rx_len, in, len);
            b->rx_len += (int)len;
        }
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0)
            return 0;
        if (!b->rx_over && !lws_frame_is_binary(wsi))
            doors_command(b, b->rx, b->rx_len);
        b->rx_len = b->rx_over = 0;
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return b && !browser_write(b) ? -1 : 0;
    case LWS_CALLBACK_CLOSED:
        if (!b)
            return 0;
        doors_browser_gone(b);
        free(b->queue);
        memset(b, 0, sizeof *b);
        *slot = 0;
        return 0;
    default:
        return 0;
    }
}

/* The doors' connections, handed on. */
static int door_callback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in,
                         size_t len)
{
    return doors_callback(wsi, (int)reason, user, in, len);
}

static const struct lws_protocols protocols[] = {
    {"http", http_callback, sizeof(http_state), 0, 0, 0, 0},
    {"wk-web", ws_callback, sizeof(web_browser *), RECEIVE_MAX, 0, 0, 0},
    {"wk-door", door_callback, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
};

/* ---- Starting and stopping --------------------------------------------- */

/* SIGINT, SIGTERM: stop the loop. */
static void on_stop(int)
{
    stopping = 1;
    if (context)
        lws_cancel_service(context);
}

/* libwebsockets' own warnings and errors, on standard error. */
static void lws_logger(int level, const char *line)
{
    (void)level;
    fprintf(stderr, "wk-sysop: %s", line);
}

/* Split [ADDRESS:]PORT; 0 when it cannot be read. */
static int parse_listen(const char *arg, char *address, int size, int *port)
{
    const char *colon = arg[0] == '[' ? strstr(arg, "]:") : strrchr(arg, ':');
    const char *port_text = arg;
    snprintf(address, (size_t)size, "127.0.0.1");
    if (colon) {
        int n = (int)(colon - arg);
        if (arg[0] == '[') {
            arg++;
            n--;
            colon++;
        }
        if (n <= 0 || n >= size)
            return 0;
        memcpy(address, arg, (size_t)n);
        address[n] = 0;
        port_text = colon + 1;
    }
    char *end;
    long v = strtol(port_text, &end, 10);
    if (!*port_text || *end || v < 1 || v > 65535)
        return 0;
    *port = (int)v;
    if (strcmp(address, "localhost") == 0)
        snprintf(address, (size_t)size, "127.0.0.1");
    unsigned char bytes[16];
    return inet_pton(AF_INET, address, bytes) == 1 || inet_pton(AF_INET6, address, bytes) == 1;
}

/* The address is this machine's loopback. */
static int loopback_address(const char *address)
{
    struct in_addr a;
    if (inet_pton(AF_INET, address, &a) == 1)
        return (ntohl(a.s_addr) >> 24) == 127;
    return strcmp(address, "::1") == 0;
}

/* wk-sysop --web [ADDRESS:]PORT [--password-file FILE] [--sockets DIR]. */
int web_main(const char *listen_arg, const char *password_file, const char *sockets)
{
    char address[64];
    int port;
    if (!parse_listen(listen_arg, address, sizeof address, &port)) {
        fprintf(stderr,
                "wk-sysop: --web takes [ADDRESS:]PORT (an IPv4 address, [IPv6] or localhost, and "
                "a port 1-65535), not %s\n",
                listen_arg);
        return 2;
    }
    loopback_only = loopback_address(address) && !password_file;
    if (!loopback_address(address) && !password_file) {
        fprintf(stderr,
                "wk-sysop: the web console listens on %s only with a password: add "
                "--password-file FILE (made by wk-sysop --set-password FILE), and put it behind "
                "your TLS proxy or an ssh tunnel\n",
                address);
        return 2;
    }
    if (password_file && !auth_load(password_file))
        return 1;
    signal(SIGPIPE, SIG_IGN);
    lws_set_log_level(LLL_ERR, lws_logger);

    struct lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = port;
    int any = strcmp(address, "0.0.0.0") == 0 || strcmp(address, "::") == 0;
    info.iface = any ? 0 : address;
    info.protocols = protocols;
    info.gid = (gid_t)-1;
    info.uid = (uid_t)-1;
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
    if (strchr(address, ':') == 0)
        info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    /* libwebsockets puts these on every HTTP answer, its own included
       (a request it cannot parse). */
    static struct lws_protocol_vhost_options canned[SECURITY_HEADERS];
    for (int i = 0; i < SECURITY_HEADERS; i++) {
        canned[i].next = i + 1 < SECURITY_HEADERS ? &canned[i + 1] : 0;
        canned[i].name = security_headers[i][0];
        canned[i].value = security_headers[i][1];
    }
    info.headers = canned;
    info.timeout_secs = 20;
    info.keepalive_timeout = 20;
    context = lws_create_context(&info);
    if (!context) {
        fprintf(stderr, "wk-sysop: cannot listen on %s port %d\n", address, port);
        return 1;
    }
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = on_stop;
    sigemptyset(&act.sa_mask);
    sigaction(SIGINT, &act, 0);
    sigaction(SIGTERM, &act, 0);
    sigaction(SIGHUP, &act, 0);
    doors_start(context, lws_get_vhost_by_name(context, "default"), sockets);
    printf("The web console is at http://%s%s%s:%d/%s\n", strchr(address, ':') ? "[" : "", address,
           strchr(address, ':') ? "]" : "", port,
           password_file ? " (log in with the password; serve it through TLS)" : "");
    fflush(stdout);
    while (!stopping)
        if (lws_service(context, 0) < 0)
            break;
    doors_stop();
    lws_context_destroy(context);
    context = 0;
    return 0;
}

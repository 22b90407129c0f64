/*
 * telnet.cpp - the telnet filter: libtelnet for the protocol, plus the
 * folding of CR LF and CR NUL into CR.
 *
 * libtelnet parses commands, answers negotiations through its option table
 * (options not in the table are refused with WONT or DONT) and hands data
 * back in events.  It does no end-of-line folding of its own in the
 * version we link, so data events pass through a one-byte state here: a CR
 * swallows the LF or NUL right after it, even across reads and commands.
 */
#include "telnet.h"

#include <libtelnet.h>
#include <stdlib.h>
#include <string.h>

struct tn_filter {
    telnet_t *engine;
    tn_send_fn send;
    void *ctx;
    uint8_t *out;      /* where tn_decode puts data now */
    size_t out_len;
    size_t out_room;
    int after_cr;      /* the last data byte was CR */
    int failed;
};

/* What the door accepts: it echoes and suppresses go-ahead itself, lets the
   client suppress go-ahead, speaks binary both ways, and lets the client
   tell its window size. */
static const telnet_telopt_t tn_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

/* Append data bytes, folding the byte after a CR when it is LF or NUL. */
static void tn_take_data(tn_filter *f, const uint8_t *data, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        if (f->after_cr && (b == '\n' || b == 0)) {
            f->after_cr = 0;
            continue;
        }
        f->after_cr = (b == '\r');
        if (f->out_len < f->out_room)
            f->out[f->out_len++] = b;
    }
}

/* One event from libtelnet. */
static void tn_event(telnet_t *, telnet_event_t *ev, void *user)
{
    tn_filter *f = (tn_filter *)user;
    switch (ev->type) {
    case TELNET_EV_DATA:
        tn_take_data(f, (const uint8_t *)ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        if (f->send)
            f->send(f->ctx, (const uint8_t *)ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_ERROR:
        f->failed = 1;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        tn_naws_record(ev->sub.telopt, (const uint8_t *)ev->sub.buffer, ev->sub.size);
        break;
    default:
        break;
    }
}

extern "C" {

/* A new filter; 0 when it cannot be made. */
tn_filter *tn_create(tn_send_fn send, void *ctx)
{
    tn_filter *f = (tn_filter *)calloc(1, sizeof *f);
    if (!f)
        return 0;
    f->send = send;
    f->ctx = ctx;
    f->engine = telnet_init(tn_options, tn_event, 0, f);
    if (!f->engine) {
        free(f);
        return 0;
    }
    return f;
}

/* Offer a binary, character-at-a-time session with the door's echo. */
void tn_negotiate(tn_filter *f)
{
    if (!f || f->failed)
        return;
    telnet_negotiate(f->engine, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(f->engine, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(f->engine, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(f->engine, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(f->engine, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(f->engine, TELNET_DO, TELNET_TELOPT_NAWS);
}

/* Decode received bytes into out; the count written. */
size_t tn_decode(tn_filter *f, const uint8_t *in, size_t len, uint8_t *out)
{
    if (!f || f->failed || len == 0)
        return 0;
    f->out = out;
    f->out_len = 0;
    f->out_room = len;
    telnet_recv(f->engine, (const char *)in, len);
    f->out = 0;
    return f->out_len;
}

/* Non-zero once the protocol engine has failed beyond repair. */
int tn_failed(const tn_filter *f)
{
    return !f || f->failed;
}

/* Free a filter. */
void tn_destroy(tn_filter *f)
{
    if (!f)
        return;
    telnet_free(f->engine);
    free(f);
}
}

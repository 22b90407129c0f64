/*
 * telnet.cpp - the telnet filter: libtelnet for the protocol, plus the
 * folding of CR LF and CR NUL into CR, a cap on how much of one
 * subnegotiation reaches libtelnet, the refusal of a client's compression
 * and the doubling of FFh on the way out.
 *
 * libtelnet parses commands, answers negotiations through its option table
 * (options not in the table are refused with WONT or DONT) and hands data
 * back in events.  It keeps a subnegotiation in a buffer of its own and,
 * when one outgrows it, takes the rest as data; so the filter follows the
 * framing too and passes only the first TN_SB_KEEP bytes of a
 * subnegotiation on, swallowing the rest up to IAC SE; the framing also
 * sees a client's WONT, which libtelnet takes without an event when it
 * refuses what the door asked for (a window size then is not awaited).
 * libtelnet also starts inflating what it receives when a COMPRESS2
 * subnegotiation ends, agreed or not; the door never agrees to
 * compression, so such a subnegotiation reaches it under an option nobody
 * uses.  It does no end-of-line folding of its own in the version we link,
 * so data events pass through a one-byte state here: a CR swallows the LF
 * or NUL right after it, even across reads and commands.
 */
#include "pf_link.h"

#include <libtelnet.h>
#include <stdlib.h>
#include <string.h>

struct tn_filter {
    telnet_t *engine;
    tn_send_fn send;
    void *ctx;
    uint8_t *out; /* where tn_decode puts data now */
    size_t out_len;
    size_t out_room;
    int after_cr; /* the last data byte was CR */
    int failed;
    int frame;       /* where the framing stands (TF_*) */
    uint8_t command; /* TF_OPTION: the negotiation command before the option */
    size_t sb_len;   /* bytes of the subnegotiation so far */
    int held_iac;    /* an IAC inside a swallowed subnegotiation, not yet passed on */
};

/* The option a client's COMPRESS2 subnegotiation is passed on as
   (unassigned: libtelnet gives it to the event handler, which ignores it). */
static const uint8_t tn_inert_option = 127;

/* Where the telnet framing stands between two received bytes. */
enum { TF_DATA, TF_IAC, TF_OPTION, TF_SB, TF_SB_IAC };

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

/* Hand data bytes on for sending with each FFh doubled, in whole runs. */
void tn_escape(const uint8_t *bytes, size_t len, tn_send_fn put, void *ctx)
{
    while (len > 0) {
        const uint8_t *iac = (const uint8_t *)memchr(bytes, TN_IAC, len);
        size_t n = iac ? (size_t)(iac - bytes) + 1 : len;
        put(ctx, bytes, n);
        if (iac)
            put(ctx, bytes + n - 1, 1);
        bytes += n;
        len -= n;
    }
}

/* Pass received bytes on to libtelnet (unless it has failed). */
static void tn_feed(tn_filter *f, const uint8_t *bytes, size_t len)
{
    if (len > 0 && !f->failed)
        telnet_recv(f->engine, (const char *)bytes, len);
}

/* The framing after an IAC outside a subnegotiation. */
static int tn_after_iac(tn_filter *f, uint8_t b)
{
    if (b == TELNET_SB) {
        f->sb_len = 0;
        return TF_SB;
    }
    if (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT)
        return TF_OPTION;
    return TF_DATA;
}

/* Decode received bytes into out; the count written.  Bytes of a
   subnegotiation past TN_SB_KEEP are dropped before libtelnet sees them. */
size_t tn_decode(tn_filter *f, const uint8_t *in, size_t len, uint8_t *out)
{
    static const uint8_t iac = TN_IAC;
    if (!f || f->failed || len == 0)
        return 0;
    f->out = out;
    f->out_len = 0;
    f->out_room = len;
    size_t run = 0; /* start of the bytes not yet passed on */
    for (size_t i = 0; i < len; i++) {
        uint8_t b = in[i];
        int over = f->sb_len >= TN_SB_KEEP;
        switch (f->frame) {
        case TF_DATA:
            f->frame = b == TN_IAC ? TF_IAC : TF_DATA;
            break;
        case TF_IAC:
            f->command = b;
            f->frame = tn_after_iac(f, b);
            break;
        case TF_OPTION:
            /* libtelnet takes a refusal of what the door asked for without
               an event: the framing sees it. */
            if (f->command == TELNET_WONT)
                tn_naws_refuse(b);
            f->frame = TF_DATA;
            break;
        case TF_SB:
            if (f->sb_len == 0) {
                /* The option, taken as it stands (FFh too), as libtelnet
                   takes it. */
                if (b == TELNET_TELOPT_COMPRESS2) {
                    tn_feed(f, in + run, i - run);
                    tn_feed(f, &tn_inert_option, 1);
                    run = i + 1;
                }
                f->sb_len = 1;
            } else if (b == TN_IAC) {
                f->frame = TF_SB_IAC;
                if (over) { /* keep it back until the next byte says what it is */
                    tn_feed(f, in + run, i - run);
                    run = i + 1;
                    f->held_iac = 1;
                }
            } else if (over) {
                tn_feed(f, in + run, i - run);
                run = i + 1;
            } else {
                f->sb_len++;
            }
            break;
        case TF_SB_IAC:
            if (b == TN_IAC) { /* an escaped FFh inside the subnegotiation */
                f->frame = TF_SB;
                if (f->held_iac) {
                    f->held_iac = 0;
                    run = i + 1;
                } else {
                    f->sb_len++;
                }
                break;
            }
            if (f->held_iac) { /* the end (or a command): pass the IAC on */
                f->held_iac = 0;
                tn_feed(f, &iac, 1);
            }
            if (b != TELNET_SE) {
                /* A command ends the subnegotiation: libtelnet gets the IAC SE
                   that was missing, then the command (its own recovery reads
                   the bytes after some commands differently). */
                static const uint8_t end_then_iac[] = {TELNET_SE, TN_IAC};
                tn_feed(f, in + run, i - run);
                tn_feed(f, end_then_iac, sizeof end_then_iac);
                run = i;
            }
            f->command = b;
            f->frame = b == TELNET_SE ? TF_DATA : tn_after_iac(f, b);
            break;
        }
    }
    tn_feed(f, in + run, len - run);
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

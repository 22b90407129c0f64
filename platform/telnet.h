/*
 * telnet.h - the telnet filter between the caller's link and the kit.
 *
 * The link reads and writes descriptors; on a telnet link it feeds what it
 * read through tn_decode, which takes out the client's commands and
 * negotiations, folds CR LF and CR NUL into CR and leaves the caller's data
 * bytes.  Replies the protocol needs (and the opening negotiation) come back
 * through the send callback, to be queued as raw bytes.  The filter knows no
 * descriptor, so it can be tested and fuzzed on its own.
 */
#ifndef PF_TELNET_H
#define PF_TELNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TN_IAC 0xFF
/* Bytes of one subnegotiation that reach the protocol engine; the rest of
   a longer one is swallowed up to its end. */
#define TN_SB_KEEP 1024

typedef struct tn_filter tn_filter;

/* Where the filter's own protocol bytes go (already escaped, sent as is). */
typedef void (*tn_send_fn)(void *ctx, const uint8_t *bytes, size_t len);

/* A new filter; 0 when it cannot be made. */
tn_filter *tn_create(tn_send_fn send, void *ctx);
/* Offer a binary, character-at-a-time session with the door's echo. */
void tn_negotiate(tn_filter *f);
/* Hand data bytes on for sending with each FFh doubled, in whole runs. */
void tn_escape(const uint8_t *bytes, size_t len, tn_send_fn put, void *ctx);
/* Decode received bytes into out (room for len bytes); the count written.
   The output is never longer than the input. */
size_t tn_decode(tn_filter *f, const uint8_t *in, size_t len, uint8_t *out);
/* Non-zero once the protocol engine has failed beyond repair. */
int tn_failed(const tn_filter *f);
/* Free a filter (0 is allowed). */
void tn_destroy(tn_filter *f);

/* naws.cpp: a client's subnegotiation, whose NAWS window size is kept;
   a client's WONT, a refusal when it is for NAWS; that size (0 when none
   was told); whether the client told one or refused; the count of new
   sizes told. */
void tn_naws_record(int option, const uint8_t *data, size_t len);
void tn_naws_refuse(int option);
int tn_naws_size(int *cols, int *rows);
int tn_naws_answered(void);
uint32_t tn_naws_changes(void);

#ifdef __cplusplus
}
#endif

#endif

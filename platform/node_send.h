/*
 * node_send.h - a line for the caller on another node, on the wire
 * (node_send.cpp); shared by the doors and the wk-sysop client.
 *
 * A sender connects to the receiving door's node socket, sends the word
 * LINE and one frame holding the line (sysop_proto.h), and closes; the
 * receiver parses the frame with ns_parse.  Nothing here waits.
 */
#ifndef PF_NODE_SEND_H
#define PF_NODE_SEND_H

#include "wk_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the request: the word, the frame's head and its payload. */
#define NS_REQUEST_MAX (5 + 2 + 255)

/* The request carrying line (LINE, then the frame); its length. */
int ns_request(const pf_line *line, uint8_t *out);
/* Read a frame's payload into line (lost left 0); 0 when it is not a line. */
int ns_parse(const uint8_t *payload, int len, pf_line *line);
/* Send a request to the door listening at path: connect without waiting,
   the socket's folder and the listener must pass the folder and peer rules
   (sysop_proto.h), send, close.  1 when the door's socket took it; 0 when
   no door listens there, either fails its rule, or its backlog is full (a
   stopped or busy door). */
int ns_send(const char *path, const uint8_t *request, int len);

#ifdef __cplusplus
}
#endif

#endif

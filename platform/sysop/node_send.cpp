/*
 * node_send.cpp - a line for the caller on another node, on the wire.
 *
 * The request is the word LINE and one client frame (type 'L', an 8-bit
 * length, the payload): the sender's node in 16 bits big-endian, a flags
 * byte (01h: the text was cut), the lengths of the sender's name and door,
 * those two texts and the line's text, which is the rest.  The sender
 * never waits: a non-blocking connect either joins the door's backlog at
 * once or fails (no door, or a door too stopped or busy to have room), the
 * socket's folder and the listener are held to the rules that every client
 * of a node socket applies (sysop_proto.cpp) before a byte goes, and the
 * small request fits any fresh socket's buffer, so the send is done when
 * it returns.
 */
#include "pf_sysop.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum {
    NS_NAME_MAX = 35,
    NS_DOOR_MAX = 31,
    NS_HEAD = 5, /* node, flags, two lengths */
    NS_CUT = 0x01,
};

/* The length of a text, at most max. */
static int ns_len(const char *text, int max)
{
    return (int)strnlen(text, (size_t)max);
}

extern "C" {

/* The request carrying line; its length. */
int ns_request(const pf_line *line, uint8_t *out)
{
    int name = ns_len(line->from_name, NS_NAME_MAX);
    int door = ns_len(line->from_door, NS_DOOR_MAX);
    int text = ns_len(line->text, PF_LINE_MAX);
    int payload = NS_HEAD + name + door + text;
    uint8_t *at = out;
    memcpy(at, "LINE\n", 5);
    at += 5;
    *at++ = SYSOP_LINE;
    *at++ = (uint8_t)payload;
    *at++ = (uint8_t)((uint16_t)line->from_node >> 8);
    *at++ = (uint8_t)line->from_node;
    *at++ = line->cut ? NS_CUT : 0;
    *at++ = (uint8_t)name;
    *at++ = (uint8_t)door;
    memcpy(at, line->from_name, (size_t)name);
    at += name;
    memcpy(at, line->from_door, (size_t)door);
    at += door;
    memcpy(at, line->text, (size_t)text);
    at += text;
    return (int)(at - out);
}

/* Read a frame's payload into line; 0 when it is not a line. */
int ns_parse(const uint8_t *payload, int len, pf_line *line)
{
    memset(line, 0, sizeof *line);
    if (len < NS_HEAD)
        return 0;
    int node = payload[0] << 8 | payload[1];
    int name = payload[3], door = payload[4];
    if (node > 32767 || name > NS_NAME_MAX || door > NS_DOOR_MAX || NS_HEAD + name + door > len)
        return 0;
    const uint8_t *at = payload + NS_HEAD;
    line->from_node = (int16_t)node;
    memcpy(line->from_name, at, (size_t)name);
    at += name;
    memcpy(line->from_door, at, (size_t)door);
    at += door;
    int text = len - NS_HEAD - name - door;
    line->cut = (payload[2] & NS_CUT) != 0;
    if (text > PF_LINE_MAX) {
        text = PF_LINE_MAX;
        line->cut = 1;
    }
    memcpy(line->text, at, (size_t)text);
    /* The texts end at a NUL byte, should one come. */
    line->from_name[strnlen(line->from_name, sizeof line->from_name - 1)] = 0;
    line->from_door[strnlen(line->from_door, sizeof line->from_door - 1)] = 0;
    line->text[strnlen(line->text, sizeof line->text - 1)] = 0;
    return 1;
}

/* Send a request to a trusted door at path without waiting. */
int ns_send(const char *path, const uint8_t *request, int len)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t plen = strlen(path);
    char folder[sizeof addr.sun_path], why[96];
    /* Only a socket in a folder that passes the folder rule is tried. */
    if (plen >= sizeof addr.sun_path || !sysop_path_folder(path, folder, sizeof folder) ||
        sysop_folder_trusted(folder, why, sizeof why) != 1)
        return 0;
    memcpy(addr.sun_path, path, plen + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int taken = 0;
    /* No byte goes to a listener that fails the peer rule. */
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0 &&
        sysop_peer_trusted(fd, 0, why, sizeof why)) {
        ssize_t n;
        do
            n = send(fd, request, (size_t)len, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        taken = n == len;
    }
    close(fd);
    return taken;
}
}

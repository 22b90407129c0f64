/*
 * wk_door32.cpp - the DOOR32.SYS reader.
 *
 * DOOR32.SYS gives the link, the line rate, the BBS, the caller and the
 * node in eleven lines (wk_info_type 9); it is read only, never written
 * back.  Hosts disagree on line 1 (the kind of link), so the link comes
 * from line 2 alone: a handle the platform finds to be the caller's socket
 * or terminal becomes the link unless WK_LINK says otherwise.  Line 9 is
 * minutes, but a value above a day's 1440 is seconds (WWIV writes
 * seconds).  A file that ends before line 11 is the invalid-file error.
 */
#include "wk_dropfile.h"

#include <string.h>

#define D32_DAY_MINUTES 1440

/* Copy a line without its line end into a field, cut to the field. */
static void d32_text(char *field, int field_size, const char *line)
{
    int n = (int)strcspn(line, "\n");
    if (n > field_size - 1)
        n = field_size - 1;
    memcpy(field, line, (size_t)n);
    field[n] = 0;
}

/* The emulation code into user_ansi and user_avatar: 0 plain, 2 AVATAR
   (with ANSI), 1, 3 and 4 ANSI; anything else plain. */
static void d32_emulation(const char *line)
{
    WK_SYS_S *c = &wk_control;
    int32_t code = -1;
    dl_decimal(line, &code);
    c->user_avatar = code == 2;
    c->user_ansi = code >= 1 && code <= 4;
}

extern "C" {

/* Read DOOR32.SYS from the top into wk_control. */
void wk_read_door32(int file)
{
    WK_SYS_S *c = &wk_control;
    int32_t value;
    c->wk_info_type = 9;
    dl_skip(file); /* line 1, the kind of link: hosts write it as they like */
    int32_t handle = -1;
    dl_decimal(dl_next(file), &handle);
    if (dl_decimal(dl_next(file), &value))
        c->baud = (decltype(c->baud))value;
    c->port = c->baud == 0 ? -1 : 0;
    d32_text(c->system_name, sizeof c->system_name, dl_next(file));
    c->user_num = (uint16_t)dl_number(dl_next(file));
    dl_name(c->user_name, sizeof c->user_name, dl_next(file), 35);
    d32_text(c->user_handle, sizeof c->user_handle, dl_next(file));
    c->user_security = (uint16_t)dl_number(dl_next(file));
    int32_t left = dl_number(dl_next(file));
    if (left > D32_DAY_MINUTES)
        left /= 60;
    c->user_timelimit = (int16_t)left;
    d32_emulation(dl_next(file));
    dl_host_node = dl_number(dl_next(file));
    if (c->baud != 0 && handle >= 0)
        pf_link_default_fd((int)handle);
}

}  // extern "C"

/*
 * wk_door32.cpp - the DOOR32.SYS reader.
 *
 * DOOR32.SYS gives the link, the line rate, the BBS, the caller and the
 * node in eleven lines (wk_info_type 9); it is read only, never written
 * back.  Hosts disagree on line 1 (the kind of link), so the link comes
 * from line 2 alone: a handle the platform finds to be certainly the
 * caller's socket or terminal becomes the link unless WK_LINK says
 * otherwise.  Line 9 is minutes, but a value above a day's 1440 is seconds
 * (WWIV writes seconds).  Every number is whole and within its field: one
 * that is not (8abc, or 4294967300 for a descriptor), or a file that ends
 * before line 11, is the invalid-file error, with a line saying which.
 */
#include "wk_dropfile.h"

#include <stdint.h>
#include <string.h>

#define D32_DAY_MINUTES 1440
/* Time left in seconds up to the most minutes the field holds. */
#define D32_MOST_SECONDS (32767L * 60)

/* Copy a line without its line end into a field, cut to the field. */
static void d32_text(char *field, int field_size, const char *line)
{
    int n = (int)strcspn(line, "\n");
    if (n > field_size - 1)
        n = field_size - 1;
    memcpy(field, line, (size_t)n);
    field[n] = 0;
}

/* Line n as a whole number within lo..hi; the invalid-file error, saying
   what is wrong with it, when it is not one. */
static int64_t d32_number(const char *line, int n, int64_t lo, int64_t hi)
{
    int64_t value = 0;
    int result = dl_ranged(line, lo, hi, &value);
    if (result == DL_NUMBER_OK)
        return value;
    if (result == DL_NUMBER_MALFORMED)
        dl_bad_line(n, "not a whole number");
    dl_bad_line(n, "out of range (%lld to %lld)", (long long)lo, (long long)hi);
}

/* The emulation code into user_ansi and user_avatar: 0 plain, 2 AVATAR
   (with ANSI), 1, 3 and 4 ANSI; anything else plain. */
static void d32_emulation(const char *line)
{
    WK_SYS_S *c = &wk_control;
    int64_t code = -1;
    dl_ranged(line, 0, 4, &code);
    c->user_avatar = code == 2;
    c->user_ansi = code >= 1 && code <= 4;
}

extern "C" {

/* Read DOOR32.SYS from the top into wk_control. */
void wk_read_door32(int file)
{
    WK_SYS_S *c = &wk_control;
    c->wk_info_type = 9;
    dl_skip(file); /* line 1, the kind of link: hosts write it as they like */
    int handle = (int)d32_number(dl_next(file), 2, -1, INT32_MAX);
    c->baud = (uint32_t)d32_number(dl_next(file), 3, 0, UINT32_MAX);
    c->port = c->baud == 0 ? -1 : 0;
    d32_text(c->system_name, sizeof c->system_name, dl_next(file));
    c->user_num = (uint16_t)d32_number(dl_next(file), 5, 0, UINT16_MAX);
    dl_name(c->user_name, sizeof c->user_name, dl_next(file), 35);
    d32_text(c->user_handle, sizeof c->user_handle, dl_next(file));
    c->user_security = (uint16_t)d32_number(dl_next(file), 8, 0, UINT16_MAX);
    int64_t left = d32_number(dl_next(file), 9, INT16_MIN, D32_MOST_SECONDS);
    if (left > D32_DAY_MINUTES)
        left /= 60;
    c->user_timelimit = (int16_t)left;
    d32_emulation(dl_next(file));
    dl_host_node = (int32_t)d32_number(dl_next(file), 11, 0, INT32_MAX);
    if (c->baud != 0 && handle >= 0)
        pf_link_default_fd(handle, "DOOR32.SYS line 2", 0, 0);
}

}  // extern "C"

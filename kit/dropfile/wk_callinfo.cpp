/*
 * wk_callinfo.cpp - CALLINFO.BBS, read at start-up and never written.
 *
 * 31 lines (wk_info_type 5), every one read with the line buffer's limit;
 * the lines the kit does not use are skipped.
 */
#include "wk_dropfile.h"

extern "C" {

/* Skip count lines. */
static void ci_skip(int file, int count)
{
    while (count-- > 0)
        dl_skip(file);
}

/* Read CALLINFO.BBS from the open file. */
void wk_read_callinfo(int file)
{
    WK_SYS_S *c = &wk_control;
    c->wk_info_type = 5;
    DL_NAME(file, c->user_name, 35);
    ci_skip(file, 1);
    DL_NAME(file, c->user_location, 25);
    dl_u16(file, &c->user_security);
    dl_s16(file, &c->user_timelimit);
    c->user_ansi = dl_next(file)[0] != 'M';
    DL_NAME(file, c->user_password, 15);
    ci_skip(file, 9);
    DL_NAME(file, c->user_homephone, 12);
    ci_skip(file, 5);
    dl_u16(file, &c->user_screen_length);
    ci_skip(file, 5);
    c->port = dl_port_from_char(dl_next(file), 4, c->port);
    ci_skip(file, 1);
    dl_u32(file, &c->baud);
}
}

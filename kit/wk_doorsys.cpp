/*
 * wk_doorsys.cpp - DOOR.SYS, read at start-up and rewritten at exit.
 *
 * Line 1 decides the layout: "COM", any character and ':' is the full form
 * of 29 lines (wk_info_type 6), anything else is the short form of 5 lines
 * whose line 1 is the caller's name (wk_info_type 7).  Lines after the
 * layout's last are ignored.  The full form's uninterpreted lines are
 * carried in storestr slots 0 to 10 and written back as read.
 */
#include "wk_dropfile.h"

extern "C" {

/* A full-form line 1: C, O, M, any character, ':'. */
static int ds_full_form(const char *line)
{
    return line[0] == 'C' && line[1] == 'O' && line[2] == 'M' && line[3] && line[4] == ':';
}

/* decimal into a 16-bit field; no digits leaves it. */
static void ds_u16(int file, uint16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint16_t)v;
}

static void ds_s16(int file, int16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (int16_t)v;
}

/* The line rate: 0 for a local call whatever the line holds. */
static void ds_baud(int file)
{
    WK_SYS_S *c = &wk_control;
    dl_next(file);
    int32_t v;
    if (c->port == -1)
        c->baud = 0;
    else if (dl_decimal(dl_line, &v))
        c->baud = (uint16_t)v;
}

/* Graphics line: "G" first gives 1. */
static void ds_graphics(int file)
{
    wk_control.user_ansi = dl_next(file)[0] == 'G';
}

/* name, k from the next line into a field. */
#define DS_NAME(file, field, k) dl_name(field, (int)sizeof field, dl_next(file), k)

/* Lines 2 to 29 of the full form. */
static void ds_read_full(int file)
{
    WK_SYS_S *c = &wk_control;
    for (int slot = 0; slot <= 2; slot++)
        dl_carried(file, slot);
    dl_host_node = dl_number(storestr[2]); /* line 4: the host's node */
    ds_baud(file);
    for (int slot = 3; slot <= 6; slot++)
        dl_carried(file, slot);
    DS_NAME(file, c->user_name, 35);
    DS_NAME(file, c->user_location, 25);
    DS_NAME(file, c->user_homephone, 12);
    DS_NAME(file, c->user_dataphone, 12);
    DS_NAME(file, c->user_password, 15);
    ds_u16(file, &c->user_security);
    ds_u16(file, &c->user_numcalls);
    /* Cut to 15 with the name rule; the 8-character field keeps the first 8. */
    DS_NAME(file, c->user_lastdate, 15);
    dl_carried(file, 7);
    ds_s16(file, &c->user_timelimit);
    ds_graphics(file);
    ds_u16(file, &c->user_screen_length);
    for (int slot = 8; slot <= 10; slot++)
        dl_carried(file, slot);
    DS_NAME(file, c->user_subdate, 15);
    ds_u16(file, &c->user_num);
    ds_u16(file, &c->user_uploads);
    ds_u16(file, &c->user_downloads);
    ds_u16(file, &c->user_todayk);
}

/* Read DOOR.SYS, either layout, from the open file. */
void wk_read_doorsys(int file)
{
    WK_SYS_S *c = &wk_control;
    dl_next(file);
    if (ds_full_form(dl_line)) {
        c->wk_info_type = 6;
        c->port = dl_port_from_char(dl_line, 4, c->port);
        ds_read_full(file);
        return;
    }
    c->wk_info_type = 7;
    dl_name(c->user_name, (int)sizeof c->user_name, dl_line, 35);
    c->port = dl_port_from_char(dl_next(file), 1, c->port);
    ds_baud(file);
    ds_s16(file, &c->user_timelimit);
    ds_graphics(file);
}

/* The full form's 29 lines. */
static void ds_write_full(int f)
{
    const WK_SYS_S *c = &wk_control;
    if (c->baud == 0)
        dl_put(f, "COM0:");
    else
        dl_putf(f, "COM%d:", c->port + 1);
    for (int slot = 0; slot <= 2; slot++)
        dl_put_carried(f, slot);
    dl_putf(f, "%u", (unsigned)c->baud);
    for (int slot = 3; slot <= 6; slot++)
        dl_put_carried(f, slot);
    dl_put(f, c->user_name);
    dl_put(f, c->user_location);
    dl_put(f, c->user_homephone);
    dl_put(f, c->user_dataphone);
    dl_put(f, c->user_password);
    dl_putf(f, "%d", (int16_t)c->user_security);
    dl_putf(f, "%d", (int16_t)c->user_numcalls);
    dl_put(f, c->user_lastdate);
    dl_put_carried(f, 7);
    dl_putf(f, "%d", c->user_timelimit);
    dl_put(f, c->user_ansi ? "G" : "M");
    dl_putf(f, "%d", (int16_t)c->user_screen_length);
    for (int slot = 8; slot <= 10; slot++)
        dl_put_carried(f, slot);
    dl_put(f, c->user_subdate);
    dl_putf(f, "%d", (int16_t)c->user_num);
    dl_putf(f, "%d", (int16_t)c->user_uploads);
    dl_putf(f, "%d", (int16_t)c->user_downloads);
    dl_putf(f, "%d", (int16_t)c->user_todayk);
}

/* The short form's 5 lines. */
static void ds_write_short(int f)
{
    const WK_SYS_S *c = &wk_control;
    dl_put(f, c->user_name);
    if (c->baud == 0)
        dl_put(f, "-1");
    else
        dl_putf(f, "%d", c->port + 1);
    dl_putf(f, "%u", (unsigned)c->baud);
    dl_putf(f, "%d", c->user_timelimit);
    dl_put(f, c->user_ansi ? "G" : "M");
}

/* Rewrite door.sys in ipath with the layout that was read. */
int wk_write_doorsys(void)
{
    int f = dl_create("door.sys");
    if (f < 0)
        return 0;
    if (wk_control.wk_info_type == 7)
        ds_write_short(f);
    else
        ds_write_full(f);
    return dl_finish(f, "door.sys");
}
}

/*
 * wk_doorsys.cpp - DOOR.SYS, read at start-up and written back at exit.
 *
 * Line 1 decides the layout: "COM", any character and ':' is the full form
 * of 29 lines (wk_info_type 6), anything else is the short form of 5 lines
 * whose line 1 is the caller's name (wk_info_type 7).  The full form's
 * uninterpreted lines are carried in dl_stored slots 0 to 10.  Lines after
 * the layout's last (hosts today write 52) are kept as they stand, and the
 * write-back changes only the lines whose value the call changed.  Line 18
 * (seconds left) follows line 19 (minutes left): when the call changed the
 * minutes, the seconds change by as many minutes, so that the two agree.
 */
#include "wk_dropfile.h"

extern "C" {

/* The full form's minutes and seconds left as read (line 18 may hold no
   number: -1 then). */
static int16_t ds_minutes_read;
static int32_t ds_seconds_read;

/* A full-form line 1: C, O, M, any character, ':'. */
static int ds_full_form(const char *line)
{
    return line[0] == 'C' && line[1] == 'O' && line[2] == 'M' && line[3] && line[4] == ':';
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
        c->baud = (uint32_t)v;
}

/* Graphics line: "G" first gives 1. */
static void ds_graphics(int file)
{
    wk_control.user_ansi = dl_next(file)[0] == 'G';
}

/* Lines 2 to 29 of the full form. */
static void ds_read_full(int file)
{
    WK_SYS_S *c = &wk_control;
    dl_carry_slots(file, 0, 2);
    dl_host_node = dl_number(dl_stored[2]); /* line 4: the host's node */
    ds_baud(file);
    dl_carry_slots(file, 3, 6);
    DL_NAME(file, c->user_name, 35);
    DL_NAME(file, c->user_location, 25);
    DL_NAME(file, c->user_homephone, 12);
    DL_NAME(file, c->user_dataphone, 12);
    DL_NAME(file, c->user_password, 15);
    dl_u16(file, &c->user_security);
    dl_u16(file, &c->user_numcalls);
    /* Cut to 15 with the name rule; the 8-character field keeps the first 8. */
    DL_NAME(file, c->user_lastdate, 15);
    dl_carried(file, 7);
    dl_s16(file, &c->user_timelimit);
    ds_minutes_read = c->user_timelimit;
    if (!dl_decimal(dl_stored[7], &ds_seconds_read))
        ds_seconds_read = -1;
    ds_graphics(file);
    dl_u16(file, &c->user_screen_length);
    dl_carry_slots(file, 8, 10);
    DL_NAME(file, c->user_subdate, 15);
    dl_u16(file, &c->user_num);
    dl_u16(file, &c->user_uploads);
    dl_u16(file, &c->user_downloads);
    dl_u16(file, &c->user_todayk);
}

/* Seconds left for minutes left: the seconds read moved by the minutes
   the call changed, keeping the part of a minute the host gave; whole
   minutes when what was read does not fall within the minutes read. */
static int32_t ds_seconds_left(int16_t minutes)
{
    int32_t was = (int32_t)ds_minutes_read * 60;
    if (ds_seconds_read < was || ds_seconds_read >= was + 60 || minutes < 0)
        return (int32_t)minutes * 60;
    return ds_seconds_read + ((int32_t)minutes - ds_minutes_read) * 60;
}

/* The full form's 29 lines, in their value forms. */
static void ds_lines_full(void)
{
    const WK_SYS_S *c = &wk_control;
    if (c->baud == 0)
        dl_value("COM0:");
    else
        dl_valuef("COM%d:", c->port + 1);
    dl_carry(3);
    dl_valuen((unsigned long)c->baud);
    dl_carry(4);
    dl_value(c->user_name);
    dl_value(c->user_location);
    dl_value(c->user_homephone);
    dl_value(c->user_dataphone);
    dl_value(c->user_password);
    dl_valuen((int16_t)c->user_security);
    dl_valuen((int16_t)c->user_numcalls);
    dl_value(c->user_lastdate);
    if (c->user_timelimit == ds_minutes_read)
        dl_carry(1);
    else
        dl_valuen(ds_seconds_left(c->user_timelimit));
    dl_valuen(c->user_timelimit);
    dl_value(c->user_ansi ? "G" : "M");
    dl_valuen((int16_t)c->user_screen_length);
    dl_carry(3);
    dl_value(c->user_subdate);
    dl_valuen((int16_t)c->user_num);
    dl_valuen((int16_t)c->user_uploads);
    dl_valuen((int16_t)c->user_downloads);
    dl_valuen((int16_t)c->user_todayk);
}

/* The short form's 5 lines, in their value forms. */
static void ds_lines_short(void)
{
    const WK_SYS_S *c = &wk_control;
    dl_value(c->user_name);
    if (c->baud == 0)
        dl_value("-1");
    else
        dl_valuen(c->port + 1);
    dl_valuen((unsigned long)c->baud);
    dl_valuen(c->user_timelimit);
    dl_value(c->user_ansi ? "G" : "M");
}

/* Read DOOR.SYS, either layout, from the open file. */
void wk_read_doorsys(int file)
{
    WK_SYS_S *c = &wk_control;
    dl_begin(file);
    dl_next(file);
    if (ds_full_form(dl_line)) {
        c->wk_info_type = 6;
        c->port = dl_port_from_char(dl_line, 4, c->port);
        ds_read_full(file);
    } else {
        c->wk_info_type = 7;
        dl_name(c->user_name, (int)sizeof c->user_name, dl_line, 35);
        c->port = dl_port_from_char(dl_next(file), 1, c->port);
        ds_baud(file);
        dl_s16(file, &c->user_timelimit);
        ds_graphics(file);
    }
    dl_keep_rest(file);
    dl_snapshot(c->wk_info_type == 7 ? ds_lines_short : ds_lines_full);
}

/* Write door.sys in wk_kit.ipath back in the layout that was read. */
int wk_write_doorsys(void)
{
    return dl_write_back("door.sys", wk_control.wk_info_type == 7 ? ds_lines_short : ds_lines_full);
}
}

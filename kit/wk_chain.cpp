/*
 * wk_chain.cpp - CHAIN.TXT, read at start-up and rewritten at exit, and
 * CALLINFO.BBS, read only.
 *
 * CHAIN.TXT has 30 lines (wk_info_type 3).  Alias, name, call sign and
 * password are read straight into their fields with the fields' own
 * limits, so an alias of 34 characters leaves its line end to be read as
 * the next line.  The time left is given in seconds; the sysop and
 * co-sysop flags go to is_sysop and is_cosys.  Thirteen uninterpreted lines
 * are carried in storestr slots 0 to 12 and written back as read.
 *
 * CALLINFO.BBS has 31 lines (wk_info_type 5); the lines the kit does not
 * use are skipped.
 */
#include "wk_dropfile.h"

#include <string.h>

extern "C" {

#define CH_ALIAS_LIMIT 34
#define CH_CALLSIGN_LIMIT 11
#define CH_PASSWORD_LIMIT 14

/* decimal into a 16-bit field; no digits leaves it. */
static void ch_u16(int file, uint16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint16_t)v;
}

static void ch_s16(int file, int16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (int16_t)v;
}

static void ch_u8(int file, uint8_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint8_t)v;
}

/* A field line read straight into its field, then the name rule. */
static void ch_field(int file, char *field, int limit)
{
    dl_read(file, field, limit);
    toname(field);
}

/* Carried lines into slots first to last. */
static void ch_carry(int file, int first, int last)
{
    for (int slot = first; slot <= last; slot++)
        dl_carried(file, slot);
}

/* The port counted from 1; without digits the old port drops by 1. */
static void ch_port(int file)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        wk_control.port = (int8_t)v;
    wk_control.port = (int8_t)(wk_control.port - 1);
}

/* Read CHAIN.TXT from the open file. */
void wk_read_chain(int file)
{
    WK_SYS_S *c = &wk_control;
    c->wk_info_type = 3;
    ch_u16(file, &c->user_num);
    ch_field(file, c->user_handle, CH_ALIAS_LIMIT);
    ch_field(file, c->user_name, CH_ALIAS_LIMIT);
    ch_field(file, c->user_callsign, CH_CALLSIGN_LIMIT);
    ch_carry(file, 0, 0);
    /* An empty line gives no sex rather than a line end of its own. */
    c->user_sex = (uint8_t)(dl_next(file)[0] == '\n' ? 0 : dl_line[0]);
    ch_carry(file, 1, 1);
    dl_next(file);
    int n = 0;
    while (n < 8 && dl_line[n] && dl_line[n] != '\n') {
        c->user_lastdate[n] = dl_line[n];
        n++;
    }
    c->user_lastdate[n] = 0;
    ch_u8(file, &c->user_screenwidth);
    ch_u16(file, &c->user_screen_length);
    ch_u16(file, &c->user_security);
    ch_s16(file, &is_sysop);
    ch_s16(file, &is_cosys);
    ch_u8(file, &c->user_ansi);
    dl_skip(file);
    /* Seconds, the digits before the point, worked in 32 bits. */
    int32_t seconds = c->user_timelimit;
    dl_decimal(dl_next(file), &seconds);
    c->user_timelimit = (int16_t)(seconds / 60);
    ch_carry(file, 2, 4);
    int32_t v;
    if (strcmp(dl_next(file), "KB\n") == 0 || strcmp(dl_line, "KB") == 0)
        c->baud = 0;
    else if (dl_decimal(dl_line, &v))
        c->baud = (uint16_t)v;
    ch_port(file);
    ch_carry(file, 5, 5);
    ch_field(file, c->user_password, CH_PASSWORD_LIMIT);
    ch_carry(file, 6, 12);
}

/* Carried lines from slots first to last. */
static void ch_put_carried(int f, int first, int last)
{
    for (int slot = first; slot <= last; slot++)
        dl_put_carried(f, slot);
}

/* Rewrite chain.txt in ipath. */
int wk_write_chain(void)
{
    const WK_SYS_S *c = &wk_control;
    int f = dl_create("chain.txt");
    if (f < 0)
        return 0;
    dl_putf(f, "%d", (int16_t)c->user_num);
    dl_put(f, c->user_handle);
    dl_put(f, c->user_name);
    dl_put(f, c->user_callsign);
    ch_put_carried(f, 0, 0);
    /* One character; none (or a line end) is an empty line. */
    char sex[2] = {(char)(c->user_sex == '\n' ? 0 : c->user_sex), 0};
    dl_put(f, sex);
    ch_put_carried(f, 1, 1);
    dl_put(f, c->user_lastdate);
    dl_putf(f, "%u", (unsigned)c->user_screenwidth);
    dl_putf(f, "%d", (int16_t)c->user_screen_length);
    dl_putf(f, "%d", (int16_t)c->user_security);
    dl_putf(f, "%d", is_sysop);
    dl_putf(f, "%d", is_cosys);
    dl_putf(f, "%d", (int8_t)c->user_ansi);
    dl_put(f, c->baud == 0 ? "0" : "1");
    dl_putf(f, "    %ld.00", (long)((int32_t)c->user_timelimit * 60));
    ch_put_carried(f, 2, 4);
    if (c->baud == 0)
        dl_put(f, "KB");
    else
        dl_putf(f, "%u", (unsigned)c->baud);
    dl_putf(f, "%d", c->port + 1);
    ch_put_carried(f, 5, 5);
    dl_put(f, c->user_password);
    ch_put_carried(f, 6, 12);
    return dl_finish(f, "chain.txt");
}

/* name, k from the next line into a field. */
#define CI_NAME(file, field, k) dl_name(field, (int)sizeof field, dl_next(file), k)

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
    CI_NAME(file, c->user_name, 35);
    ci_skip(file, 1);
    CI_NAME(file, c->user_location, 25);
    ch_u16(file, &c->user_security);
    ch_s16(file, &c->user_timelimit);
    c->user_ansi = dl_next(file)[0] != 'M';
    CI_NAME(file, c->user_password, 15);
    ci_skip(file, 9);
    CI_NAME(file, c->user_homephone, 12);
    ci_skip(file, 5);
    ch_u16(file, &c->user_screen_length);
    ci_skip(file, 5);
    c->port = dl_port_from_char(dl_next(file), 4, c->port);
    ci_skip(file, 1);
    ch_u16(file, &c->baud);
}
}

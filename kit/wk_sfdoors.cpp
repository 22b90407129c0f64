/*
 * wk_sfdoors.cpp - SFDOORS.DAT, read at start-up and rewritten at exit.
 *
 * 32 lines (wk_info_type 4): twenty values, of them three TRUE/FALSE
 * switches, and twelve uninterpreted lines carried in storestr slots 0 to
 * 14 and written back as read.  Lines after line 32 are ignored.
 */
#include "wk_dropfile.h"

extern "C" {

/* decimal into a 16-bit field; no digits leaves it. */
static void sf_u16(int file, uint16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint16_t)v;
}

/* name, k from the next line into a field. */
#define SF_NAME(file, field, k) dl_name(field, (int)sizeof field, dl_next(file), k)

/* Carried lines into slots first to last. */
static void sf_carry(int file, int first, int last)
{
    for (int slot = first; slot <= last; slot++)
        dl_carried(file, slot);
}

/* Read SFDOORS.DAT from the open file. */
void wk_read_sfdoors(int file)
{
    WK_SYS_S *c = &wk_control;
    int32_t v;
    c->wk_info_type = 4;
    sf_u16(file, &c->user_num);
    SF_NAME(file, c->user_name, 35);
    SF_NAME(file, c->user_password, 15);
    sf_carry(file, 0, 0);
    sf_u16(file, &c->baud);
    /* The port is counted from 1; without digits the old port drops by 1. */
    if (dl_decimal(dl_next(file), &v))
        c->port = (int8_t)v;
    c->port = (int8_t)(c->port - 1);
    if (dl_decimal(dl_next(file), &v))
        c->user_timelimit = (int16_t)v;
    sf_carry(file, 1, 2);
    c->user_ansi = dl_false_test(dl_next(file));
    sf_u16(file, &c->user_security);
    sf_u16(file, &c->user_uploads);
    sf_u16(file, &c->user_downloads);
    sf_carry(file, 3, 5);
    c->sysop_next = dl_false_test(dl_next(file));
    sf_carry(file, 6, 8);
    c->user_error_free = dl_false_test(dl_next(file));
    sf_carry(file, 9, 14);
    sf_u16(file, &c->user_todayk);
    sf_u16(file, &c->user_upk);
    sf_u16(file, &c->user_downk);
    SF_NAME(file, c->user_homephone, 12);
    SF_NAME(file, c->user_location, 25);
}

/* Carried lines from slots first to last. */
static void sf_put_carried(int f, int first, int last)
{
    for (int slot = first; slot <= last; slot++)
        dl_put_carried(f, slot);
}

/* Rewrite sfdoors.dat in ipath. */
int wk_write_sfdoors(void)
{
    const WK_SYS_S *c = &wk_control;
    int f = dl_create("sfdoors.dat");
    if (f < 0)
        return 0;
    dl_putf(f, "%d", (int16_t)c->user_num);
    dl_put(f, c->user_name);
    dl_put(f, c->user_password);
    sf_put_carried(f, 0, 0);
    dl_putf(f, "%u", (unsigned)c->baud);
    dl_putf(f, "%d", c->port + 1);
    dl_putf(f, "%d", c->user_timelimit);
    sf_put_carried(f, 1, 2);
    dl_put(f, c->user_ansi ? "TRUE" : "FALSE");
    dl_putf(f, "%d", (int16_t)c->user_security);
    dl_putf(f, "%d", (int16_t)c->user_uploads);
    dl_putf(f, "%d", (int16_t)c->user_downloads);
    sf_put_carried(f, 3, 5);
    dl_put(f, c->sysop_next ? "TRUE" : "FALSE");
    sf_put_carried(f, 6, 8);
    dl_put(f, c->user_error_free ? "TRUE" : "FALSE");
    sf_put_carried(f, 9, 14);
    dl_putf(f, "%d", (int16_t)c->user_todayk);
    dl_putf(f, "%d", (int16_t)c->user_upk);
    dl_putf(f, "%d", (int16_t)c->user_downk);
    dl_put(f, c->user_homephone);
    dl_put(f, c->user_location);
    return dl_finish(f, "sfdoors.dat");
}
}

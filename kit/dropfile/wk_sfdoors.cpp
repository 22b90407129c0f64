/*
 * wk_sfdoors.cpp - SFDOORS.DAT, read at start-up and written back at exit.
 *
 * 32 lines (wk_info_type 4): twenty values, of them three TRUE/FALSE
 * switches, and twelve uninterpreted lines carried in dl_stored slots 0 to
 * 14.  Lines after line 32 are kept as they stand, and the write-back
 * changes only the lines whose value the call changed.
 */
#include "wk_dropfile.h"

extern "C" {

/* The 32 lines, in their value forms. */
static void sf_lines(void)
{
    const WK_SYS_S *c = &wk_control;
    dl_valuen((int16_t)c->user_num);
    dl_value(c->user_name);
    dl_value(c->user_password);
    dl_carry(1);
    dl_valuen((unsigned long)c->baud);
    dl_valuen(c->port + 1);
    dl_valuen(c->user_timelimit);
    dl_carry(2);
    dl_value(c->user_ansi ? "TRUE" : "FALSE");
    dl_valuen((int16_t)c->user_security);
    dl_valuen((int16_t)c->user_uploads);
    dl_valuen((int16_t)c->user_downloads);
    dl_carry(3);
    dl_value(c->sysop_next ? "TRUE" : "FALSE");
    dl_carry(3);
    dl_value(c->user_error_free ? "TRUE" : "FALSE");
    dl_carry(6);
    dl_valuen((int16_t)c->user_todayk);
    dl_valuen((int16_t)c->user_upk);
    dl_valuen((int16_t)c->user_downk);
    dl_value(c->user_homephone);
    dl_value(c->user_location);
}

/* Read SFDOORS.DAT from the open file. */
void wk_read_sfdoors(int file)
{
    WK_SYS_S *c = &wk_control;
    c->wk_info_type = 4;
    dl_begin(file);
    dl_u16(file, &c->user_num);
    DL_NAME(file, c->user_name, 35);
    DL_NAME(file, c->user_password, 15);
    dl_carry_slots(file, 0, 0);
    dl_u32(file, &c->baud);
    dl_port_counted(file);
    dl_s16(file, &c->user_timelimit);
    dl_carry_slots(file, 1, 2);
    c->user_ansi = dl_false_test(dl_next(file));
    dl_u16(file, &c->user_security);
    dl_u16(file, &c->user_uploads);
    dl_u16(file, &c->user_downloads);
    dl_carry_slots(file, 3, 5);
    c->sysop_next = dl_false_test(dl_next(file));
    dl_carry_slots(file, 6, 8);
    c->user_error_free = dl_false_test(dl_next(file));
    dl_carry_slots(file, 9, 14);
    dl_u16(file, &c->user_todayk);
    dl_u16(file, &c->user_upk);
    dl_u16(file, &c->user_downk);
    DL_NAME(file, c->user_homephone, 12);
    DL_NAME(file, c->user_location, 25);
    dl_keep_rest(file);
    dl_snapshot(sf_lines);
}

/* Write sfdoors.dat in wk_kit.ipath back. */
int wk_write_sfdoors(void)
{
    return dl_write_back("sfdoors.dat", sf_lines);
}
}

/*
 * wk_chain.cpp - CHAIN.TXT, read at start-up and written back at exit.
 *
 * CHAIN.TXT has 30 lines (wk_info_type 3).  Alias, name, call sign and
 * password are read straight into their fields with the fields' own
 * limits; the rest of a longer line is passed over (WWIV writes a sysop
 * name of any length on line 23).  The time left is given in seconds; the
 * sysop and co-sysop flags go to wk_kit.is_sysop and wk_kit.is_cosys.  Thirteen
 * uninterpreted lines are carried in dl_stored slots 0 to 12.  Lines after
 * line 30 are kept as they stand, and the write-back changes only the
 * lines whose value the call changed.
 */
#include "wk_dropfile.h"

#include <string.h>

extern "C" {

#define CH_ALIAS_LIMIT 34
#define CH_CALLSIGN_LIMIT 11
#define CH_PASSWORD_LIMIT 14

/* A field line read straight into its field, then the name rule. */
static void ch_field(int file, char *field, int limit)
{
    dl_read(file, field, limit);
    dl_to_name(field);
}

/* The 30 lines, in their value forms. */
static void ch_lines(void)
{
    const WK_SYS_S *c = &wk_control;
    dl_valuen((int16_t)c->user_num);
    dl_value(c->user_handle);
    dl_value(c->user_name);
    dl_value(c->user_callsign);
    dl_carry(1);
    /* One character; none (or a line end) is an empty line. */
    char sex[2] = {(char)(c->user_sex == '\n' ? 0 : c->user_sex), 0};
    dl_value(sex);
    dl_carry(1);
    dl_value(c->user_lastdate);
    dl_valuen((unsigned)c->user_screenwidth);
    dl_valuen((int16_t)c->user_screen_length);
    dl_valuen((int16_t)c->user_security);
    dl_valuen(wk_kit.is_sysop);
    dl_valuen(wk_kit.is_cosys);
    dl_valuen((int8_t)c->user_ansi);
    dl_value(c->baud == 0 ? "0" : "1");
    dl_valuef("    %ld.00", (long)((int32_t)c->user_timelimit * 60));
    dl_carry(3);
    if (c->baud == 0)
        dl_value("KB");
    else
        dl_valuen((unsigned long)c->baud);
    dl_valuen(c->port + 1);
    dl_carry(1);
    dl_value(c->user_password);
    dl_carry(7);
}

/* Read CHAIN.TXT from the open file. */
void wk_read_chain(int file)
{
    WK_SYS_S *c = &wk_control;
    c->wk_info_type = 3;
    dl_begin(file);
    dl_u16(file, &c->user_num);
    ch_field(file, c->user_handle, CH_ALIAS_LIMIT);
    ch_field(file, c->user_name, CH_ALIAS_LIMIT);
    ch_field(file, c->user_callsign, CH_CALLSIGN_LIMIT);
    dl_carry_slots(file, 0, 0);
    /* An empty line gives no sex rather than a line end of its own. */
    c->user_sex = (uint8_t)(dl_next(file)[0] == '\n' ? 0 : dl_line[0]);
    dl_carry_slots(file, 1, 1);
    dl_next(file);
    int n = 0;
    while (n < 8 && dl_line[n] && dl_line[n] != '\n') {
        c->user_lastdate[n] = dl_line[n];
        n++;
    }
    c->user_lastdate[n] = 0;
    dl_u8(file, &c->user_screenwidth);
    dl_u16(file, &c->user_screen_length);
    dl_u16(file, &c->user_security);
    dl_s16(file, &wk_kit.is_sysop);
    dl_s16(file, &wk_kit.is_cosys);
    dl_u8(file, &c->user_ansi);
    dl_skip(file);
    /* Seconds, the digits before the point, worked in 32 bits. */
    int32_t seconds = c->user_timelimit;
    dl_decimal(dl_next(file), &seconds);
    c->user_timelimit = (int16_t)(seconds / 60);
    dl_carry_slots(file, 2, 4);
    int32_t v;
    if (strcmp(dl_next(file), "KB\n") == 0 || strcmp(dl_line, "KB") == 0)
        c->baud = 0;
    else if (dl_decimal(dl_line, &v))
        c->baud = (uint32_t)v;
    dl_port_counted(file);
    dl_carry_slots(file, 5, 5);
    ch_field(file, c->user_password, CH_PASSWORD_LIMIT);
    dl_carry_slots(file, 6, 12);
    dl_keep_rest(file);
    dl_snapshot(ch_lines);
}

/* Write chain.txt in wk_kit.ipath back. */
int wk_write_chain(void)
{
    return dl_write_back("chain.txt", ch_lines);
}
}

/*
 * wk_dorinfo.cpp - the DORINFOn.DEF reader.
 *
 * DORINFOn.DEF gives the system, the sysop, the line and the caller in
 * twelve lines; it is read only, never written back.  The lines come from
 * the shared line reader (wk_lines.cpp); a file that ends before line 12
 * is the invalid-file error.
 */
#include "wk_dropfile.h"

#include <string.h>

/* Append name, k of a line to a field that already holds a text. */
static void dorinfo_append(char *field, int field_size, const char *line, int k)
{
    int used = (int)strlen(field);
    dl_name(field + used, field_size - used, line, k);
}

extern "C" {

/* Read DORINFOn.DEF from the top into wk_control. */
void wk_read_dorinfo(int file)
{
    WK_SYS_S *c = &wk_control;
    int32_t value;
    c->wk_info_type = 0;
    dl_name(c->system_name, sizeof c->system_name, dl_next(file), 39);
    dl_name(c->sysop_name, sizeof c->sysop_name, dl_next(file), 19);
    strcat(c->sysop_name, " ");
    dorinfo_append(c->sysop_name, sizeof c->sysop_name, dl_next(file), 19);
    c->port = dl_port_from_char(dl_next(file), 4, c->port);
    if (dl_decimal(dl_next(file), &value))
        c->baud = (uint32_t)value;
    dl_read(file, dl_line, DL_CARRIED_LIMIT);
    dl_name(c->user_name, sizeof c->user_name, dl_next(file), 17);
    strcat(c->user_name, " ");
    dorinfo_append(c->user_name, sizeof c->user_name, dl_next(file), 17);
    dl_name(c->user_location, sizeof c->user_location, dl_next(file), 25);
    c->user_ansi = dl_next(file)[0] == '0' ? 0 : 1;
    c->user_security = (uint16_t)dl_number(dl_next(file));
    c->user_timelimit = (int16_t)(uint16_t)dl_number(dl_next(file));
}

}  // extern "C"

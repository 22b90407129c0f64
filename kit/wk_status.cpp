/*
 * wk_status.cpp - the sysop's two-row status line at the foot of the screen.
 *
 * Rows 24 and 25 of the local screen show one of the pages 1-6 and 9 about
 * the caller and the system; page 10 switches the line off and gives the
 * caller window all 25 rows.  Nothing here goes to the caller.  Drawing
 * happens with the whole screen as the window, between wk_status_save_cursor and a
 * restore of attribute and cursor, so the door's output carries on where it
 * was.  The corner cell (column 80, row 25) is only ever set as a cell: a
 * character written there would scroll the screen.  wk_status_refresh is
 * the kernel's redraw of the fields of pages 1 and 4 that change.
 */
#include "wk_kit.h"

#include <stdio.h>
#include <string.h>

enum {
    STATUS_ATTR = 0x70, /* black on light grey */
    MARKER_ATTR = 0xF0, /* the same, blinking */
    OFF_ATTR = 0x07,    /* page 10 blanks */
    CALLER_BOTTOM = 23, /* last row of the caller window under a page */
};

static const char blanks80[] =
    "                                                                                ";

/* Whether a page shows fields that the given drop-file types supply. */
static int status_type(const char *types)
{
    return wk_control.wk_info_type > 0 && strchr(types, '0' + wk_control.wk_info_type) != 0;
}

/* Write text from the cursor; the cut keeps row 25 from scrolling. */
static void status_puts(const char *text)
{
    pf_con_state s;
    pf_con_query(&s);
    /* Row-24 texts stop at column 80 (the cursor then moves to row 25,
       inside the window); row-25 texts stop at column 79, since writing
       the corner would scroll the screen. */
    int last = s.cury >= 25 ? 79 : 80;
    int n = 0;
    while (text[n] && s.curx + n <= last)
        n++;
    if (n > 0)
        pf_con_write((const uint8_t *)text, n);
}

/* Write text at a screen column and row. */
static void status_at(int col, int row, const char *text)
{
    pf_con_goto(col, row);
    status_puts(text);
}

/* Write an unsigned number at a screen column and row. */
static void status_number(int col, int row, unsigned long value)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%lu", value);
    status_at(col, row, buf);
}

/* A blank filler of n characters. */
static const char *status_blanks(int n)
{
    return blanks80 + (80 - n);
}

/* Set the corner cell, column 80 of row 25. */
static void status_corner(const uint8_t *cell)
{
    pf_con_restore_rect(80, 25, 80, 25, cell);
}

/* The caller's node in place of the 1 of the default page-1 text's
   "[Node: 1]", its closing bracket kept in its column. */
static void status_node(const char *text)
{
    static const char mark[] = "[Node: 1]";
    int node = wk_control.wk_node;
    if (node <= 1 || strlen(text) < 78 || memcmp(text + 69, mark, sizeof mark - 1) != 0)
        return;
    char buf[16];
    int n = snprintf(buf, sizeof buf, "[Node: %d]", node);
    status_at(79 - n, 24, buf);
}

/* Page 1: the caller. */
static void status_page1(void)
{
    WK_SYS_S &c = wk_control;
    char buf[256];
    status_at(1, 24, c.wk_status_line[0]);
    status_node(c.wk_status_line[0]);
    snprintf(buf, sizeof buf, c.wk_status_line[1], c.user_name, c.user_location, (unsigned)c.baud);
    status_at(1, 24, buf);
    status_at(1, 25, c.wk_status_line[2]);
    status_corner(tx_block);
    status_number(11, 25, c.user_security);
    snprintf(buf, sizeof buf, c.wk_time_left, (int)c.user_timelimit);
    status_at(24, 25, buf);
    if (c.user_ansi)
        status_at(40, 25, "[ANSI]");
    if (c.user_avatar)
        status_at(47, 25, "[AVT]");
    if (c.sysop_next)
        status_at(35, 25, c.wk_sysop_next);
    if (c.user_wantchat) {
        pf_con_set_attr(MARKER_ATTR);
        status_at(57, 25, c.wk_want_chat);
    }
    if (!c.wk_user_keyboard_on) {
        pf_con_set_attr(MARKER_ATTR);
        status_at(58, 24, c.wk_no_keyboard);
    }
}

/* Page 2: telephones and dates. */
static void status_page2(void)
{
    WK_SYS_S &c = wk_control;
    status_corner(tx_block);
    status_at(1, 24, c.wk_status_line[3]);
    status_at(1, 25, c.wk_status_line[4]);
    if (status_type("12468"))
        status_at(9, 24, c.user_homephone);
    if (status_type("1268"))
        status_at(9, 25, c.user_dataphone);
    if (status_type("12368")) {
        pf_con_goto(38, 24);
        wk_status_date(c.user_lastdate);
    }
    if (status_type("1268"))
        status_number(38, 25, c.user_numcalls);
    if (c.wk_info_type == 2) {
        pf_con_goto(71, 24);
        wk_status_date(c.user_firstcall);
        pf_con_goto(71, 25);
        wk_status_date(c.user_birthday);
    }
}

/* Page 3: transfers and flags. */
static void status_page3(void)
{
    WK_SYS_S &c = wk_control;
    char buf[256];
    status_corner(tx_block);
    if (status_type("12468")) {
        status_at(1, 24, c.wk_status_line[5]);
        if (c.wk_info_type == 6) {
            status_number(11, 24, c.user_uploads);
            status_number(44, 24, c.user_downloads);
        } else {
            snprintf(buf, sizeof buf, c.wk_status_line[7], (unsigned)c.user_upk,
                     (unsigned)c.user_uploads);
            status_at(11, 24, buf);
            snprintf(buf, sizeof buf, c.wk_status_line[7], (unsigned)c.user_downk,
                     (unsigned)c.user_downloads);
            status_at(44, 24, buf);
        }
    } else {
        status_at(1, 24, status_blanks(80));
    }
    if (status_type("128")) {
        status_at(1, 25, c.wk_status_line[6]);
        static const int flag_cols[4] = {11, 25, 39, 53};
        for (int i = 0; i < 4; i++) {
            pf_con_goto(flag_cols[i], 25);
            wk_status_flags(c.user_flags[i]);
        }
    } else {
        status_at(1, 25, status_blanks(79));
    }
}

/* The time of day at column 74 of row 24. */
static void status_show_time(void)
{
    int hours = 0, minutes = 0;
    pf_time_of_day(&hours, &minutes);
    char buf[16];
    snprintf(buf, sizeof buf, "%02d:%02d", hours, minutes);
    status_at(74, 24, buf);
}

/* Page 4: the system. */
static void status_page4(void)
{
    WK_SYS_S &c = wk_control;
    char buf[256];
    status_corner(tx_block);
    status_at(1, 24, c.wk_status_line[8]);
    if (status_type("128")) {
        snprintf(buf, sizeof buf, "%-19.19s", c.system_last_caller);
        status_at(14, 24, buf);
        status_number(61, 24, (uint32_t)c.system_calls);
    }
    status_show_time();
    if (status_type("128")) {
        status_at(1, 25, c.wk_status_line[9]);
        if (c.event_status == 1) {
            snprintf(buf, sizeof buf, c.wk_status_line[11], c.event_starttime,
                     (unsigned)c.event_errorlevel);
            status_at(59, 25, buf);
        } else {
            status_at(59, 25, c.wk_status_line[10]);
        }
    } else {
        status_at(1, 25, status_blanks(79));
    }
}

/* Page 5: messages. */
static void status_page5(void)
{
    WK_SYS_S &c = wk_control;
    status_corner(tx_block);
    if (status_type("128")) {
        status_at(1, 24, c.wk_status_line[12]);
        status_number(18, 24, c.user_messages);
        status_number(39, 24, c.user_lastread);
    } else {
        status_at(1, 24, status_blanks(80));
    }
    if (status_type("1238"))
        status_at(1, 25, c.wk_status_line[13]);
    else
        status_at(1, 25, status_blanks(79));
    if (status_type("12"))
        status_number(18, 25, c.user_net_credit);
    if (status_type("23"))
        status_at(39, 25, c.user_handle);
}

/* Page 6: the chat request. */
static void status_page6(void)
{
    WK_SYS_S &c = wk_control;
    status_at(1, 24, status_blanks(80));
    status_at(1, 25, status_blanks(79));
    status_corner(tx_block);
    if (c.wk_info_type == 2)
        status_at(1, 24, c.user_comment);
    if (c.user_wantchat && c.user_reasonforchat[0]) {
        char buf[256];
        snprintf(buf, sizeof buf, c.wk_status_line[14], c.user_reasonforchat);
        status_at(1, 25, buf);
    }
}

/* Page 9: help. */
static void status_page9(void)
{
    status_corner(tx_block);
    status_at(1, 24, wk_control.wk_help_text);
    status_at(1, 25, wk_control.wk_help_text2);
}

/* Page 10: the status line off, its rows blank. */
static void status_page10(void)
{
    status_corner(tx_blank_block);
    pf_con_set_attr(OFF_ATTR);
    status_at(1, 24, status_blanks(80));
    status_at(1, 25, status_blanks(79));
}

extern "C" {

/* Save the console's window, attribute and cursor in wk_kit.user_text. */
void wk_status_save_cursor(void)
{
    pf_con_query(&wk_kit.user_text);
}

/* Put back the window, attribute and cursor saved in wk_kit.user_text. */
void wk_status_restore_cursor(void)
{
    if (wk_kit.user_text.caller)
        pf_con_caller_window(wk_kit.user_text.caller);
    else
        pf_con_window(wk_kit.user_text.left, wk_kit.user_text.top, wk_kit.user_text.right,
                      wk_kit.user_text.bottom);
    pf_con_set_attr(wk_kit.user_text.attr);
    pf_con_goto(wk_kit.user_text.curx, wk_kit.user_text.cury);
}

/* An MM-DD-YY date as DD-Mon-YY at the cursor. */
void wk_status_date(const char *date)
{
    size_t len = 0;
    while (len < 9 && date[len])
        len++;
    if (len != 8)
        return;
    int month = 0;
    for (size_t i = 0; i < len && date[i] >= '0' && date[i] <= '9'; i++)
        month = month * 10 + (date[i] - '0');
    /* A month outside 1-12 shows as "???". */
    const char *name = month >= 1 && month <= 12 ? wk_control.wk_month[month - 1] : "???";
    char buf[64];
    snprintf(buf, sizeof buf, "%c%c-%s-%c%c", date[3], date[4], name, date[6], date[7]);
    status_puts(buf);
}

/* Eight flags at the cursor, bit 0 first: X set, - clear. */
void wk_status_flags(uint8_t flags)
{
    char buf[9];
    for (int bit = 0; bit < 8; bit++)
        buf[bit] = (flags >> bit) & 1 ? 'X' : '-';
    buf[8] = 0;
    status_puts(buf);
}

/* Show status page 1-6, 9, or 10 (off). */
void wk_set_statusline(uint8_t page)
{
    if (!wk_control.wk_status_on)
        return;
    if (!(page >= 1 && page <= 6) && page != 9 && page != 10)
        return;
    wk_kit.status_line = page;
    wk_status_save_cursor();
    pf_con_window(1, 1, 80, 25);
    /* The caller window was using rows 24 and 25: raise it by two rows
       (on the caller's screen the window follows the cursor instead). */
    if (!wk_kit.user_text.caller && wk_kit.user_text.cury > CALLER_BOTTOM) {
        wk_kit.user_text.cury = CALLER_BOTTOM;
        pf_con_move_rect(1, 3, 80, 25, 1, 1);
    }
    pf_con_set_attr(STATUS_ATTR);
    switch (page) {
    case 1:
        status_page1();
        break;
    case 2:
        status_page2();
        break;
    case 3:
        status_page3();
        break;
    case 4:
        status_page4();
        break;
    case 5:
        status_page5();
        break;
    case 6:
        status_page6();
        break;
    case 9:
        status_page9();
        break;
    default:
        status_page10();
        break;
    }
    if (wk_kit.user_text.caller)
        pf_con_caller_window(page != 10 ? CALLER_BOTTOM : 25);
    else if (page != 10)
        pf_con_window(1, 1, 80, CALLER_BOTTOM);
    pf_con_set_attr(wk_kit.user_text.attr);
    pf_con_goto(wk_kit.user_text.curx, wk_kit.user_text.cury);
}

/* The kernel's refresh of the changing fields of pages 1 and 4. */
void wk_status_refresh(void)
{
    WK_SYS_S &c = wk_control;
    if (!c.wk_status_on || (wk_kit.status_line != 1 && wk_kit.status_line != 4))
        return;
    wk_status_save_cursor();
    pf_con_set_attr(STATUS_ATTR);
    pf_con_window(1, 1, 80, 25);
    if (wk_kit.status_line == 4) {
        status_show_time();
        wk_status_restore_cursor();
        return;
    }
    char buf[256];
    snprintf(buf, sizeof buf, c.wk_time_left, (int)c.user_timelimit);
    status_at(24, 25, buf);
    status_at(35, 25, c.sysop_next ? c.wk_sysop_next : status_blanks(5));
    status_puts(c.user_ansi ? "[ANSI] " : status_blanks(7));
    status_puts(c.user_avatar ? "[AVT] " : status_blanks(6));
    if (c.wk_user_keyboard_on) {
        status_at(58, 24, status_blanks(10));
    } else {
        pf_con_set_attr(MARKER_ATTR);
        status_at(58, 24, c.wk_no_keyboard);
    }
    if (c.user_wantchat) {
        pf_con_set_attr(MARKER_ATTR);
        status_at(57, 25, c.wk_want_chat);
    } else {
        status_at(57, 25, status_blanks(11));
    }
    wk_status_restore_cursor();
}
}

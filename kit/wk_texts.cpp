/*
 * wk_texts.cpp - the kit's own texts and byte strings, byte for byte.
 *
 * Everything the kit sends or shows by default stands here together, so a
 * reader can compare them at a glance.  wk_default_texts points the text
 * members of wk_control at them (block 2 of start-up); a door may repoint
 * any of them afterwards.  The start-up errors' lines stand here too, with
 * the one way out that tells them (wk_fatal, and wk_fatal_why with the
 * second line that says what was tried or what was wrong).
 */
#include "wk_kit.h"

#include <stdarg.h>
#include <stdio.h>

const char tx_backspace[] = "\b \b";
const char tx_form_feed[] = "\f";
const uint8_t tx_block[2] = {0x20, 0x70};
const uint8_t tx_blank_block[2] = {0x20, 0x07};
const char tx_ansi_clear_eol[3] = {0x1B, '[', 'K'};
const char tx_avatar_clear_eol[2] = {0x16, 0x07};
const char tx_ansi_clear_screen[8] = {0x0C, 0x1B, '[', '2', 'J', 0x1B, '[', 'H'};
const char tx_ansi_reset[4] = {0x1B, '[', '0', 'm'};

static const char t_after_chat[] = "\n\rChat mode ended...\n\r\n\r";
static const char t_after_shell[] = "\n\r...Thanks for waiting\n\r\n\r";
static const char t_before_chat[] = "\n\rSysop breaking in for chat...\n\r\n\r";
static const char t_before_shell[] = "\n\rPlease wait a moment...\n\r";
static const char t_chat_reason[] = "                          Why would you like to chat?\n\r";
static const char t_continue[] = "Continue? [Y/n/=]";
static const char t_help_text[] =
    "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ";
static const char t_help_text2[] =
    "  Greyfell Door Kit for Linux  -  Saymark, Greyfell Doors                      ";
static const char t_inactivity_timeout[] =
    "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
static const char t_inactivity_warning[] = "Inactivity timeout in 5 seconds...\n\r\n\r";
static const char *const t_month[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char t_no_keyboard[] = "[Keyboard]";
static const char t_no_sysop[] = "\n\rI'm afraid the sysop is not available at this time.\n\r";
static const char t_no_response[] = " No response.\n\r\n\r";
static const char t_no_time[] = "Sorry, you have used up your time for today...\n\r\n\r";
static const char t_offline[] = "[OFFLINE] ";
static const char t_paging[] = "\n\rPaging Sysop for Chat.";
static const char t_press_key[] = "Press any key to continue...\n\r\n\r";
/* Lines from other nodes (wk_nodes.cpp). */
static const char t_line_from[] = "Node %d, %s: ";
static const char t_line_sysop[] = "Sysop: ";
static const char t_line_cut[] = " (cut)";
static const char t_lines_lost[] = "(%d lines lost) ";
static const char *const t_status_line[15] = {
    "                                                                     [Node: 1]  ",
    "%s of %s at %u BPS",
    "Security:        Time:                                               [F9]=Help ",
    "Voice#:               Last Call    :                     First Call :           ",
    "Data #:               Times Called :                      Birthdate :          ",
    "Uploads :                      Downloads :                                      ",
    "Flags:(A):--------  (B):--------  (C):--------  (D):--------                   ",
    "%uk, %u files",
    "Last Caller:                           Total System Calls :        [Time:     ] ",
    "[Printer: OFF]     [Local Screen: ON]        Next Event :                      ",
    "[none, errorlevel 0]",
    "[%s, errorlevel %u]",
    "Msgs posted    :           Highread :                                           ",
    "Netmail Credit :           Handle   :                                          ",
    " Reason for chat : %-60.60s",
};
static const char t_sysop_next[] = "[SN] ";
static const char t_time_left[] = "%d mins   ";
static const char t_time_warning[] = "Warning, only %d minute(s) remaining today...\n\r\n\r";
static const char t_want_chat[] = "[WantsChat]";
static const char t_more_prompt[] = "More? [Y/n] ";
static const char t_menu_prompt[] = "Your choice: ";

/* Point every text member of wk_control at its default. */
void wk_default_texts(void)
{
    WK_SYS_S *c = &wk_control;
    c->wk_before_shell = t_before_shell;
    c->wk_after_shell = t_after_shell;
    c->wk_help_text = t_help_text;
    c->wk_before_chat = t_before_chat;
    c->wk_after_chat = t_after_chat;
    c->wk_inactivity_timeout = t_inactivity_timeout;
    c->wk_inactivity_warning = t_inactivity_warning;
    c->wk_time_warning = t_time_warning;
    c->wk_time_left = t_time_left;
    c->wk_sysop_next = t_sysop_next;
    c->wk_no_keyboard = t_no_keyboard;
    c->wk_want_chat = t_want_chat;
    c->wk_no_time = t_no_time;
    c->wk_no_sysop = t_no_sysop;
    c->wk_press_key = t_press_key;
    c->wk_chat_reason = t_chat_reason;
    c->wk_paging = t_paging;
    c->wk_no_response = t_no_response;
    for (int i = 0; i < 15; i++)
        c->wk_status_line[i] = t_status_line[i];
    for (int i = 0; i < 12; i++)
        c->wk_month[i] = t_month[i];
    c->wk_offline = t_offline;
    c->wk_continue = t_continue;
    c->wk_help_text2 = t_help_text2;
    c->wk_more_prompt = t_more_prompt;
    c->wk_menu_prompt = t_menu_prompt;
    c->wk_line_from = t_line_from;
    c->wk_line_sysop = t_line_sysop;
    c->wk_line_cut = t_line_cut;
    c->wk_lines_lost = t_lines_lost;
}

/* The start-up errors' lines, by wk_fatal_error. */
static const char *const t_fatal[] = {
    "Critical Error [Greyfell]: Door information file missing.\n",
    "Critical Error [Greyfell]: Invalid door caller information file\n",
    "Critical Error [Greyfell]: Fossil driver not installed.\n",
    "Critical Error [Greyfell]: Door information path too long.\n",
};

/* Tell the sysop a start-up error and end with exit code 0. */
void wk_fatal(enum wk_fatal_error error)
{
    // The enum value is the table index, so the order of wk_fatal_error and t_fatal must stay in
    // step.
    pf_fatal_line(t_fatal[error]);
    pf_exit(0);
}

/* Tell the sysop a start-up error, then what was tried or what was wrong
   on a line of its own, and end with exit code 0. */
void wk_fatal_why(enum wk_fatal_error error, const char *format, ...)
{
    char why[600];
    int n = snprintf(why, sizeof why, "Greyfell: ");
    va_list args;
    va_start(args, format);
    vsnprintf(why + n, sizeof why - (size_t)n, format, args);
    va_end(args);
    pf_fatal_line(t_fatal[error]);
    pf_warn_line(why);
    pf_exit(0);
}

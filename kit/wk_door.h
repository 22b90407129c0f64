/*
 * wk_door.h - the door author's whole view of the Greyfell door kit.
 *
 * One control block, wk_control, carries everything between a door and the
 * kit: the drop-file directory, the link, the caller's and the BBS's details,
 * the kit's settings, the sysop's keys, hooks, texts and colours.  The kit
 * starts itself on the first call that needs it; a door sets info_path (and
 * perhaps wk_disable, wk_rbbs_node, wk_before_exit, wk_hot_key) before that
 * call and changes other defaults after it.
 *
 * This header compiles as C and as C++.
 */
#ifndef WK_DOOR_H
#define WK_DOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*wk_hook)(void);

typedef struct WK_SYS_S {
    /* Link and start-up */
    char info_path[60];
    int8_t port;
    uint32_t baud; /* bits per second; 0 for a local call */

    /* The BBS */
    char system_name[40];
    char sysop_name[40];
    int32_t system_calls;
    char system_last_caller[36];
    char timelog_start_date[9];
    int16_t timelog_busyperhour[24];
    int16_t timelog_busyperday[7];

    /* The caller, first part */
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_dataphone[13];
    char user_homephone[13];
    char user_lasttime[6];
    char user_lastdate[9];
    uint8_t user_attribute;
    uint8_t user_flags[4];
    uint16_t user_net_credit;
    uint16_t user_pending;
    uint16_t user_messages;
    uint16_t user_lastread;
    uint16_t user_security;
    uint16_t user_numcalls;
    uint16_t user_uploads;
    uint16_t user_downloads;
    uint16_t user_upk;
    uint16_t user_downk;
    uint16_t user_todayk;
    uint16_t user_time_used;
    uint16_t user_screen_length;
    uint8_t user_last_pwdchange;
    uint8_t user_attrib2;
    uint8_t user_group;
    uint16_t user_xi_record;

    /* The next system event */
    uint8_t event_status;
    char event_starttime[6];
    uint8_t event_errorlevel;
    uint8_t event_days;
    uint8_t event_force;
    char event_last_run[9];

    /* The caller, second part */
    uint8_t user_netmailentered;
    uint8_t user_echomailentered;
    char user_logintime[6];
    char user_logindate[9];
    int16_t user_timelimit;
    int32_t user_loginsec;
    int32_t user_credit;
    uint16_t user_num;
    int16_t user_readthru;
    int16_t user_numpages;
    int16_t user_downlimit;
    char user_timeofcreation[6];
    char user_logonpassword[16];
    uint8_t user_wantchat;
    uint8_t user_ansi;
    int16_t user_deducted_time;
    char user_menustack[50][9];
    int8_t user_menustackpointer;
    char user_handle[36];
    char user_comment[81];
    char user_firstcall[9];
    uint8_t user_combinedrecord[25];
    char user_birthday[9];
    char user_subdate[9];
    uint8_t user_screenwidth;
    uint8_t user_msg_area;
    uint8_t user_file_area;
    uint8_t user_language;
    uint8_t user_date_format;
    char user_forward_to[36];
    uint8_t user_error_free;
    uint8_t sysop_next;
    uint8_t user_emsi_session;
    char user_emsi_crtdef[41];
    char user_emsi_protocols[41];
    char user_emsi_capabilities[41];
    char user_emsi_requests[41];
    char user_emsi_software[41];
    uint8_t user_hold_attr1;
    uint8_t user_hold_attr2;
    uint8_t user_hold_len;
    char user_reasonforchat[78];
    char user_callsign[12];
    uint8_t user_sex;
    uint8_t user_avatar;

    /* Kit settings */
    int8_t wk_info_type;
    uint8_t wk_extended_info;
    uint8_t wk_ra_info;
    int8_t wk_rbbs_node;
    uint8_t wk_okaytopage;
    int16_t wk_pagestartmin;
    int16_t wk_pageendmin;
    uint8_t wk_user_keyboard_on;
    uint8_t wk_box_chars[6];
    uint8_t wk_colour_char;
    uint8_t wk_clear_on_exit;
    uint8_t wk_disable;
    int16_t wk_inactivity;
    int16_t wk_last_hot;
    uint8_t wk_list_pause;
    uint8_t wk_list_stop;
    uint8_t wk_noexit;
    int8_t wk_page_len;
    uint8_t wk_status_on;

    /* Hooks */
    wk_hook wk_before_exit;
    wk_hook wk_cbefore_chat;
    wk_hook wk_cafter_chat;
    wk_hook wk_cbefore_shell;
    wk_hook wk_cafter_shell;

    /* Sysop keys: scan code high, character low */
    uint16_t key_chat;
    uint16_t key_dosshell;
    uint16_t key_drop2bbs;
    uint16_t key_hangup;
    uint16_t key_keyboardoff;
    uint16_t key_lesstime;
    uint16_t key_lockout;
    uint16_t key_moretime;
    uint16_t key_status[8];
    uint16_t key_sysopnext;
    int8_t wk_num_keys;
    int16_t wk_hot_key[16];

    /* Texts */
    const char *wk_after_chat;
    const char *wk_after_shell;
    const char *wk_before_chat;
    const char *wk_before_shell;
    const char *wk_chat_reason;
    const char *wk_continue;
    const char *wk_help_text;
    const char *wk_help_text2;
    const char *wk_inactivity_timeout;
    const char *wk_inactivity_warning;
    const char *wk_month[12];
    const char *wk_no_keyboard;
    const char *wk_no_sysop;
    const char *wk_no_response;
    const char *wk_no_time;
    const char *wk_offline;
    const char *wk_paging;
    const char *wk_press_key;
    const char *wk_status_line[15];
    const char *wk_sysop_next;
    const char *wk_time_left;
    const char *wk_time_warning;
    const char *wk_want_chat;

    /* Colours */
    uint8_t wk_chat_colour1;
    uint8_t wk_chat_colour2;
    uint8_t wk_list_comment_col;
    uint8_t wk_list_name_col;
    uint8_t wk_list_offline_col;
    uint8_t wk_list_size_col;
    uint8_t wk_list_title_col;
} WK_SYS_S;

/* The kit's one control block. */
extern WK_SYS_S wk_control;

/* Start-up (called by the kit itself; a second call does nothing). */
void wk_init(void);

/* Output */
/* Send bytes to the caller, and to the local screen when echo is set. */
void wk_disp(const char *buf, int16_t len, uint8_t echo);
/* Show one character locally and send it to the caller. */
void wk_putch(uint8_t ch);
/* Send a terminated text, with local echo. */
void wk_disp_str(const char *text);
/* Format and send a text; the colour character and a byte set the colour. */
void wk_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Clear the caller's screen and the local caller window. */
void wk_clr_scr(void);

/* Terminal control */
/* Set the text attribute on both screens (ANSI or AVATAR callers). */
void wk_set_attrib(uint8_t attr);
/* Move the cursor on both screens (ANSI or AVATAR callers). */
void wk_set_cursor(int16_t row, int16_t col);
/* Show a character count times. */
void wk_repeat(uint8_t ch, uint8_t count);
/* Clear from the cursor to the end of the line. */
void wk_clr_line(void);

/* Status line */
/* Show status page 1-6, 9, or 10 (off). */
void wk_set_statusline(uint8_t page);

/* Input */
/* One key from the caller or the sysop; 0 when none and wait is 0. */
int16_t wk_get_key(int16_t wait);
/* Drop type-ahead. */
void wk_clear_keybuffer(void);
/* Read an edited line of at most max_length characters in min..max. */
void wk_input_str(char *buffer, int16_t max_length, uint8_t min_char, uint8_t max_char);
/* 80h while the caller's carrier is present, 0 when gone or local. */
uint16_t wk_carrier(void);

/* Kernel */
/* One pass: carrier, inactivity, minutes, sysop keys, status, caller input. */
void wk_kernal(void);

/* Page */
/* Let the caller page the sysop. */
void wk_page(void);

/* Shell */
/* Run a command in the sysop's terminal, saving the door's screen. */
int16_t wk_spawn(const char *command);

/* Exit */
/* Write the drop file back, hang up if asked, and end with errorlevel. */
void wk_exit(int16_t errorlevel, uint8_t term_call);

/* Name helpers */
/* Copy the text up to its first blank into dest; gives dest. */
char *first_word(const char *text, char *dest);
/* The text after its first word and its blanks, or an empty text. */
const char *other_words(const char *text);

#ifdef __cplusplus
}
#endif

#endif

/*
 * wk_door.h - the door author's whole view of the Greyfell door kit.
 *
 * One control block, wk_control, carries everything between a door and the
 * kit: the drop-file directory, the link, the caller's and the BBS's details,
 * the kit's settings, the sysop's keys, hooks, texts and colours.  The kit
 * starts itself on the first call that needs it; a door sets info_path
 * (best through wk_set_info_path) and perhaps wk_node, wk_disable,
 * wk_rbbs_node, wk_before_exit, wk_hot_key before that call and changes
 * other defaults after it.
 *
 * Units: times in the control block are minutes unless a member says
 * seconds; the kit's clock counts ticks of 1/18.2 second (a minute is 1092
 * ticks).  Texts are zero-terminated in fixed fields (N bytes hold N-1
 * characters); dates are "MM-DD-YY", times "HH:MM".  A flag is 0 off, any
 * other value on.  Key codes are 16 bits: scan code high, character low.
 * Text attributes are PC colour bytes (bits 0-2 foreground, 3 bright, 4-6
 * background, 7 blink).  Link with the kit library: pkg-config greyfell,
 * or find_package(Greyfell) and Greyfell::door in CMake.
 *
 * What the kit promises besides each call's own line (the README says the
 * same at length):
 *
 * Endings.  Every call that sends to the caller or waits runs the kernel
 * (the output and drawing calls when they send, the input calls,
 * wk_screen_size and wk_lock while they wait, wk_more, wk_send_file,
 * wk_show_line, wk_page, wk_spawn, wk_kernal), and so may end the process,
 * the drop file written back first: errorlevel 1 when the caller's carrier
 * is lost or the host sends SIGHUP, SIGTERM or SIGINT, 2 when the sysop
 * hangs up or locks the caller out, 3 when the caller's time is used up, 4
 * after the inactivity timeout, 5 when the sysop drops the caller to the
 * BBS.  The first call that starts the kit may end it with exit code 0 (a
 * start-up error, told on standard error or output and in WK_LOG).
 * wk_exit ends it with the door's errorlevel.  With wk_noexit set each of
 * these returns instead.  wk_set_info_path, wk_sysop_line, wk_version,
 * wk_carrier, wk_set_statusline, wk_unlock, first_word and other_words
 * never end it, nor do wk_hold_output, wk_who, wk_send_line and
 * wk_replace_file once the kit has started.
 *
 * Threads.  Call the kit from one thread only.  On a remote call the kit
 * may start one thread of its own, the link's writer (named wk-writer),
 * which sends what the door has queued while the door computes: started the
 * first time output would wait (or after the door's first 16 output calls),
 * with every signal blocked, calling nothing of the door, stopped when the
 * link is let go (wk_exit).  A local call starts none.
 *
 * Signals.  When the kit opens the caller's link or the sysop's terminal
 * it handles: SIGHUP, SIGTERM and SIGINT, which end the call as a lost
 * carrier (errorlevel 1; later ones change nothing); SIGPIPE, ignored; every
 * other signal whose default ends the process (SIGSEGV, SIGBUS, SIGFPE,
 * SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGUSR1,
 * SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the
 * real-time signals), which first puts the terminals back and then does
 * what it did before (a handler the door set earlier runs; one the host
 * handed over ignored stays ignored), SIGXFSZ from the door's own
 * file-size limit being a failed write; and SIGWINCH, when the link is the
 * door's controlling terminal and the door has no handler for it, as the
 * caller's window change.  A handler the door installs later replaces the
 * kit's.  wk_spawn's command runs with SIGINT and SIGQUIT ignored in the
 * door.  A headless door's node socket raises SIGIO when a sysop connects
 * or types, so that a busy door answers at its next kit call: the kit
 * takes that SIGIO as news (a handler the door set before still runs),
 * while a SIGIO sent by kill ends the door as above.
 *
 * Load and exit.  At load the library gives standard input, output and
 * error that the host closed /dev/null (so no file takes their numbers).
 * At exit (through wk_exit, or exit() after start-up) it puts the sysop's
 * terminal back and removes the node's socket, through atexit handlers
 * registered when those are made.
 *
 * Contexts.  From a signal handler call nothing of the kit but
 * wk_version.  The hooks run inside kit calls: wk_before_exit in wk_exit,
 * and wk_cbefore_shell and wk_cafter_shell in the shell key's kernel pass,
 * with the kernel held (they may send; their output goes out, but no key
 * arrives and no ending is noticed until they return, so they must not
 * wait for a key); wk_cbefore_chat and wk_cafter_chat in chat, and
 * wk_on_resize, wk_on_line and the hooks of wk_on_time_left and
 * wk_on_inactivity at the door's next wait for input, with the kernel
 * free (they may call anything, waiting for keys included).
 *
 * This header compiles as C and as C++.
 */
#ifndef WK_DOOR_H
#define WK_DOOR_H

#include <stdint.h>

/* The kit's version; WK_VERSION grows with every release (10000 * major +
 * 100 * minor + patch), so a door can test #if WK_VERSION >= 10000. */
#define WK_VERSION_MAJOR 2
#define WK_VERSION_MINOR 0
#define WK_VERSION_PATCH 0
#define WK_VERSION_STRING "2.0.0"
#define WK_VERSION (WK_VERSION_MAJOR * 10000 + WK_VERSION_MINOR * 100 + WK_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Everything declared here is the library's public face; the kit is built
 * with its other names hidden. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

typedef void (*wk_hook)(void);

/* Lines between nodes (wk_send_line, wk_on_line): the longest text in
 * bytes; a longer one is cut there and arrives marked as cut. */
#define WK_LINE_MAX 160
/* A line from the caller on another node, or from the sysop. */
typedef struct wk_line {
    int16_t from_node;          /* the sender's node; 0: the sysop (wk-sysop --send) */
    char from_name[36];         /* the sender's caller: handle, else name */
    char from_door[32];         /* the sender's door program ("wk-sysop" for the sysop) */
    char text[WK_LINE_MAX + 1]; /* as sent: control bytes are the door's to show safely */
    uint8_t cut;                /* the text was longer than WK_LINE_MAX and is cut */
    int16_t lost;               /* lines dropped just before this one (the queue was full) */
} wk_line;
typedef void (*wk_line_hook)(const wk_line *line);

/* Room for a drop-file folder or a drop file's path, its end included. */
#define WK_PATH_SIZE 256

typedef struct WK_SYS_S {
    /* Link and start-up: the drop-file folder, or the path of the one drop
       file to read (its folder is then the drop-file folder); empty: the
       current folder */
    char info_path[WK_PATH_SIZE];
    int8_t port;   /* serial port from the drop file, 0 = COM1 */
    uint32_t baud; /* bits per second; 0 is a local call */

    /* The BBS */
    char system_name[40];
    char sysop_name[40];
    int32_t system_calls; /* calls to the BBS, in all */
    char system_last_caller[36];
    char timelog_start_date[9];
    int16_t timelog_busyperhour[24]; /* usage count per hour of the day */
    int16_t timelog_busyperday[7];   /* usage count per day of the week */

    /* The caller, first part */
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_dataphone[13];
    char user_homephone[13];
    char user_lasttime[6];
    char user_lastdate[9];
    uint8_t user_attribute; /* bits: 02h clear screens, 08h ANSI */
    uint8_t user_flags[4];  /* flag sets A-D, 8 flags each, bit 0 first */
    uint16_t user_net_credit;
    uint16_t user_pending;
    uint16_t user_messages; /* messages posted */
    uint16_t user_lastread; /* highest message read */
    uint16_t user_security;
    uint16_t user_numcalls;      /* calls the caller has made */
    uint16_t user_uploads;       /* files */
    uint16_t user_downloads;     /* files */
    uint16_t user_upk;           /* kilobytes uploaded */
    uint16_t user_downk;         /* kilobytes downloaded */
    uint16_t user_todayk;        /* kilobytes downloaded today */
    uint16_t user_time_used;     /* minutes used */
    uint16_t user_screen_length; /* lines on the caller's screen */
    uint8_t user_last_pwdchange;
    uint8_t user_attrib2;
    uint8_t user_group;
    uint16_t user_xi_record;

    /* The next system event */
    uint8_t event_status;
    char event_starttime[6];
    uint8_t event_errorlevel; /* 0-255 */
    uint8_t event_days;
    uint8_t event_force;
    char event_last_run[9];

    /* The caller, second part */
    uint8_t user_netmailentered;
    uint8_t user_echomailentered;
    char user_logintime[6];
    char user_logindate[9];
    int16_t user_timelimit; /* minutes left in this call; the kit counts it down */
    int32_t user_loginsec;  /* carried unchanged from EXITINFO.BBS */
    int32_t user_credit;
    uint16_t user_num;
    int16_t user_readthru;
    int16_t user_numpages; /* times the caller paged the sysop */
    int16_t user_downlimit;
    char user_timeofcreation[6];
    char user_logonpassword[16];
    uint8_t user_wantchat;
    uint8_t user_ansi;
    int16_t user_deducted_time; /* carried unchanged from EXITINFO.BBS */
    char user_menustack[50][9];
    int8_t user_menustackpointer; /* entries in use in user_menustack */
    char user_handle[36];
    char user_comment[81];
    char user_firstcall[9];
    uint8_t user_combinedrecord[25];
    char user_birthday[9];
    char user_subdate[9];
    uint8_t user_screenwidth; /* columns on the caller's screen */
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
    /* Which drop file was read: 0 DORINFOn.DEF, 1 EXITINFO.BBS (its base
       record), 2 EXITINFO.BBS with its extension, 3 CHAIN.TXT, 4
       SFDOORS.DAT, 5 CALLINFO.BBS, 6 DOOR.SYS (29 lines), 7 DOOR.SYS (5
       lines), 8 EXITINFO.BBS with a menu stack, 9 DOOR32.SYS, 10
       BBSDEV.DRP; -1 (FFh) none (wk_disable 01h).  EXITINFO.BBS is read
       beside the line file (never beside BBSDEV.DRP), and its code then
       replaces the line file's. */
    int8_t wk_info_type;
    uint8_t wk_extended_info;
    uint8_t wk_ra_info;
    int8_t wk_rbbs_node; /* n of DORINFOn.DEF, 1-9 (else 1) */
    uint8_t wk_okaytopage;
    int16_t wk_pagestartmin; /* minutes after midnight */
    int16_t wk_pageendmin;   /* minutes after midnight */
    uint8_t wk_user_keyboard_on;
    /* wk_draw_box's characters: top left, line, top right, side, bottom
       left, bottom right; DAh C4h BFh B3h C0h D9h by default. */
    uint8_t wk_box_chars[6];
    uint8_t wk_colour_char;   /* wk_printf's colour character, "@" by default; 0 none */
    uint8_t wk_clear_on_exit; /* flag, on by default: wk_exit clears the local screen */
    uint8_t wk_disable;       /* bits: 01h no drop file, 02h no carrier check, 04h no time limit */
    /* Seconds without a key from either side before the call ends with
       errorlevel 4 (wk_inactivity_timeout sent first, wk_inactivity_warning
       about 5 s before); 200 by default, which is about 198 s as the kit
       counts 18 ticks a second; 0 never; up to 32767. */
    int16_t wk_inactivity;
    int16_t wk_last_hot; /* key code of the door's hot key last pressed */
    uint8_t wk_list_pause;
    uint8_t wk_list_stop;
    uint8_t wk_noexit;  /* flag: wk_exit returns instead of ending */
    int8_t wk_page_len; /* seconds a page rings before it gives up */
    uint8_t wk_status_on;

    /* Hooks (0: none); where each runs, and what it may do there, is under
       Contexts at the top */
    wk_hook wk_before_exit;  /* first thing in wk_exit */
    wk_hook wk_cbefore_chat; /* as chat starts and ends */
    wk_hook wk_cafter_chat;
    wk_hook wk_cbefore_shell; /* around the sysop's shell */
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
    uint16_t key_status[8]; /* status pages 1-6, 9, 10 */
    uint16_t key_sysopnext;
    int8_t wk_num_keys;     /* entries in use in wk_hot_key, 0-16 */
    int16_t wk_hot_key[16]; /* the door's own sysop hot keys (key codes) */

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
    const char *wk_month[12]; /* January first */
    const char *wk_no_keyboard;
    const char *wk_no_sysop;
    const char *wk_no_response;
    const char *wk_no_time;
    const char *wk_offline;
    const char *wk_paging;
    const char *wk_press_key;
    const char *wk_status_line[15]; /* status page templates */
    const char *wk_sysop_next;
    const char *wk_time_left;    /* format of user_timelimit (%d minutes) */
    const char *wk_time_warning; /* format of user_timelimit (%d minutes) */
    const char *wk_want_chat;

    /* Colours */
    uint8_t wk_chat_colour1;
    uint8_t wk_chat_colour2;
    uint8_t wk_list_comment_col;
    uint8_t wk_list_name_col;
    uint8_t wk_list_offline_col;
    uint8_t wk_list_size_col;
    uint8_t wk_list_title_col;

    /* The caller's node, 1 to 32767: a door sets it before start-up (from
       the host's argument); left 0, start-up takes the drop file's (line
       11 of DOOR32.SYS, line 4 of DOOR.SYS), else 1.  Nodes 1 to 9 also
       go into wk_rbbs_node. */
    int16_t wk_node;
    /* Texts added to the kit since; at the end, so the block above keeps
       its shape. */
    const char *wk_more_prompt; /* wk_more's prompt */
    const char *wk_menu_prompt; /* wk_menu's prompt after a list (colour codes read) */
    /* Run when the caller's screen has changed size (a telnet client's new
       window, a window change of the host's pseudo-terminal) and the door
       has not asked wk_screen_size since: once per change, while the kit
       waits for input (wk_get_key and every call that waits through it),
       never in the middle of output, nor during chat (it waits until chat
       ends).  wk_screen_size gives the new size; the hook may draw and
       call any kit function; a line being edited (wk_edit_str,
       wk_input_str) is left before it and drawn again after it, at the
       cursor it leaves.  0: none. */
    wk_hook wk_on_resize;

    /* Lines from other nodes.  Unless wk_on_line is set they are shown
       (wk_show_line) when the door next asks for a key: the sender in
       wk_line_colour1, the text in wk_line_colour2. */
    wk_line_hook wk_on_line;   /* gets each line instead, at the same points */
    uint8_t wk_line_colour1;   /* 0Eh: the sender and the notes */
    uint8_t wk_line_colour2;   /* 0Fh: the text */
    const char *wk_line_from;  /* format of the sender: node (%d), then name (%s) */
    const char *wk_line_sysop; /* the sender when it is the sysop */
    const char *wk_line_cut;   /* after a text that was cut */
    const char *wk_lines_lost; /* format of lines lost (%d) before a line */

    /* BBSDEV.DRP's unique, stable key for the caller (line 5), as the host
       wrote it (UTF-8, a number or a UUID); empty from the other drop
       files.  Key a caller's saved data on it, not on the name. */
    char user_key[128];
} WK_SYS_S;

/* The security levels start-up gives a caller whose BBSDEV.DRP access
   level (line 17) says sysop or cosysop. */
#define WK_SECURITY_SYSOP 255
#define WK_SECURITY_COSYSOP 250

/* The kit's one control block. */
extern WK_SYS_S wk_control;

/* The drop file start-up reads: the one info_path names; else the
 * BBSDEV.DRP that the environment's BBSDEV_DRP names; else the newest of
 * DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, DOOR32.SYS
 * and BBSDEV.DRP in the folder info_path names; then EXITINFO.BBS beside
 * it, except after BBSDEV.DRP, which is read strictly and never written
 * back.
 *
 * The caller's character set: the door always writes CP437 and the link
 * translates for the caller.  WK_CHARSET=cp437, utf8 or ascii, set by the
 * sysop, always wins; else (unset or auto) BBSDEV.DRP's line 12 when that
 * is the drop file; else, with WK_CHARSET=auto and a caller with ANSI, what
 * the caller's terminal shows when asked before the door's first byte (a
 * UTF-8 character between two cursor-position requests; nothing of it
 * stays on the screen, its answers are never keys, and a terminal that
 * does not answer within a second keeps cp437); else cp437.  With ascii,
 * line characters go out as + - |, blocks as #, letters without accents. */

/* Start-up (called by the kit itself; a second call does nothing).  A
 * missing or broken drop file, or a link that cannot be opened, ends the
 * process with exit code 0, after a "Critical Error [Greyfell]: " line and
 * a second line (standard error and WK_LOG) that says what was tried: the
 * folder and the names looked for, or the file and its line that could not
 * be read and what was wrong. */
void wk_init(void);
/* Take the host's drop-file folder or drop-file path into info_path, before
   start-up; a path too long for it is never cut: start-up refuses it. */
void wk_set_info_path(const char *path);
/* One line for the sysop: on standard error, and in the WK_LOG file when
   that is set (with date, time, node and process id).  Always one line:
   a control byte in text (a line end, Escape, a C1 control, a byte of no
   whole UTF-8 character) shows as \xNN and a backslash as \\, so a
   caller's bytes in it cannot forge a line or reach a terminal as a
   control. */
void wk_sysop_line(const char *text);
/* The version of the kit library the door runs with, as WK_VERSION
   counts it (10000 * major + 100 * minor + patch): a door linked against
   the shared library compares it with the WK_VERSION it was built with.
   Does not start the kit; safe anywhere, a signal handler included. */
int32_t wk_version(void);

/* Output */
/* Send len bytes to the caller, and to the local screen when echo is set. */
void wk_disp(const char *buf, int16_t len, uint8_t echo);
/* Show one character locally and send it to the caller. */
void wk_putch(uint8_t ch);
/* Send a terminated text exactly, with local echo (never read for colour
   codes). */
void wk_disp_str(const char *text);
/* Format (printf) and send a text, with local echo; the colour character
 * (wk_colour_char, "@" by default) and the attribute byte after it set the
 * colour.  Colour codes are read in the whole formatted text, the values
 * included: a "@" in a %s value takes the byte after it as a colour and
 * neither is shown.  That is meant for the sysop's own coloured texts (the
 * quote door's HEADER.TXT and QUOTES.TXT); print anything a caller or
 * another node wrote with wk_printf_exact or wk_disp_str instead. */
void wk_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Format and send a text like wk_printf, but colour codes are read in the
 * format's own text only: every byte a conversion makes (%s, %c, %d, ...)
 * goes out exactly as it is, so a caller's name or line can never change
 * the colour or lose a byte.  In the format, the colour character and the
 * byte after it set the colour (that byte may come from a conversion, so
 * "@%c" with a computed attribute works); the colour character written
 * twice ("@@") sends it once.  So attribute 40h, which is "@" itself, is
 * given as "@%c" with 0x40.  Texts are cut at 254 bytes, as in wk_printf;
 * %n writes nothing. */
void wk_printf_exact(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Named colours for formats: each is one attribute byte (foreground on
 * black) as a string literal of its own, so "@" WK_WHITE "Cannot" is three
 * literals and never the one escape "\x0FC".  A colour's byte as a value,
 * for wk_set_attrib, is WK_WHITE[0].  Attribute 00h (black on black) ends a
 * text and has no name; a background is given as a computed attribute
 * ("@%c" in wk_printf_exact, or wk_set_attrib). */
#define WK_BLUE "\x01"
#define WK_GREEN "\x02"
#define WK_CYAN "\x03"
#define WK_RED "\x04"
#define WK_MAGENTA "\x05"
#define WK_BROWN "\x06"
#define WK_GREY "\x07" /* the normal text colour */
#define WK_DARK_GREY "\x08"
#define WK_LIGHT_BLUE "\x09"
#define WK_LIGHT_GREEN "\x0A"
#define WK_LIGHT_CYAN "\x0B"
#define WK_LIGHT_RED "\x0C"
#define WK_LIGHT_MAGENTA "\x0D"
#define WK_YELLOW "\x0E"
#define WK_WHITE "\x0F"
/* Clear the caller's screen and the local caller window. */
void wk_clr_scr(void);
/* Send a text or ANSI art file, SAUCE left out; 1 sent, 0 not opened, -1 carrier lost. */
int16_t wk_send_file(const char *path);
/* Hold the caller's output while a screen is built (on 1), and send what
 * gathered as one write when the last hold ends (on 0); holds nest.  Held
 * bytes still go when the buffer fills and before the door waits for a key
 * or sleeps, so a held prompt is never lost; a door that computes inside a
 * hold may show nothing meanwhile. */
void wk_hold_output(int on);

/* Terminal control */
/* Set the text attribute on both screens (ANSI or AVATAR callers). */
void wk_set_attrib(uint8_t attr);
/* Move the cursor to row, col (both from 1) on both screens (ANSI or
 * AVATAR callers; nothing for others). */
void wk_set_cursor(int16_t row, int16_t col);
/* Show a character count times (0-65535; an AVATAR caller gets one
 * 3-byte repeat code for each 255). */
void wk_repeat(uint8_t ch, uint16_t count);
/* Clear from the cursor to the end of the line. */
void wk_clr_line(void);
/* Draw a box of wk_box_chars with its top left corner at row, col (from
 * 1), height rows and width columns counting its frame (each 2 or more),
 * in the current attribute; fill non-zero blanks its inside, 0 leaves it
 * as it is.  ANSI and AVATAR callers get it placed with the cursor, left
 * inside its top left corner (row + 1, col + 1); others get it from the
 * start of the cursor's line, indented col - 1 blanks, one line per row,
 * the cursor left below it.  1 drawn; 0, nothing sent, when it does not
 * fit the caller's screen (wk_screen_size, without its wait). */
int16_t wk_draw_box(int16_t row, int16_t col, int16_t height, int16_t width, uint8_t fill);
/* Show text exactly (the colour character means nothing in it) centred
 * on the caller's screen width, on the cursor's line: ANSI callers get
 * CR and a cursor move, AVATAR callers a cursor move, others CR and
 * blanks before it; a text as wide as the screen or wider starts in
 * column 1.  The cursor is left after the text. */
void wk_centre_str(const char *text);
/* Note where the caller's cursor is (ANSI: ESC [ s; AVATAR: the kit
 * notes it), to go back there with wk_restore_cursor.  Nothing for
 * others. */
void wk_save_cursor(void);
/* Put the caller's cursor back where wk_save_cursor noted it (ANSI:
 * ESC [ u, and the current colour again; AVATAR: a cursor move), on both
 * screens; nothing before a save or for others. */
void wk_restore_cursor(void);
/* Hide the caller's cursor, and show it again (ANSI callers: ESC [ ? 25 l
 * and h; AVATAR and plain callers have no such code and get nothing).
 * The sysop's view keeps its cursor. */
void wk_hide_cursor(void);
void wk_show_cursor(void);

/* Status line */
/* Show status page 1-6, 9, or 10 (off); other numbers, or wk_status_on
 * off, do nothing. */
void wk_set_statusline(uint8_t page);

/* Input */
/* The next key byte (0-255) from the caller or the sysop (a sysop's
 * cursor, function or Alt key comes as 0, then its scan code; a caller's
 * arrow as the bytes of its escape sequence); with wait 0 it returns 0 at
 * once when none is there, else it waits, the kernel running (carrier, time
 * limit and hot keys still count). */
int16_t wk_get_key(int16_t wait);
/* Decoded keys, as wk_read_key gives them: 100h plus the key's PC scan
 * code, so every one is above any character byte. */
#define WK_KEY_F1 0x13B
#define WK_KEY_F2 0x13C
#define WK_KEY_F3 0x13D
#define WK_KEY_F4 0x13E
#define WK_KEY_F5 0x13F
#define WK_KEY_F6 0x140
#define WK_KEY_F7 0x141
#define WK_KEY_F8 0x142
#define WK_KEY_F9 0x143
#define WK_KEY_F10 0x144
#define WK_KEY_F11 0x185
#define WK_KEY_F12 0x186
#define WK_KEY_HOME 0x147
#define WK_KEY_UP 0x148
#define WK_KEY_PGUP 0x149
#define WK_KEY_LEFT 0x14B
#define WK_KEY_RIGHT 0x14D
#define WK_KEY_END 0x14F
#define WK_KEY_DOWN 0x150
#define WK_KEY_PGDN 0x151
#define WK_KEY_INS 0x152
#define WK_KEY_DEL 0x153
#define WK_KEY_SHIFT_TAB 0x10F
/* The next key, one code per key: a character byte 1-255 (Enter 0Dh,
 * Backspace 08h or 7Fh as the terminal sends it, Escape 1Bh), or a
 * WK_KEY_* code for a cursor, editing or function key, however it came:
 * the escape sequences of ANSI-BBS terminals (SyncTERM, NetRunner), VT100,
 * VT220, xterm, PuTTY, rxvt and the Linux console, with or without Shift,
 * Ctrl or Alt; or 0 and the scan code, as the sysop's keys and DOORWAY-mode
 * terminals come (another such key is 100h plus its scan code, e.g. the
 * sysop's Alt-X 12Dh; the sysop's Up, Down, F1-F6, F9 and F10 are the
 * kit's hot keys and never reach the door).  An Escape that nothing
 * follows for 165 to 220 ms is the Escape key; a sequence that stops
 * short, and one that is no key (a terminal's reports), is taken out
 * whole and never given as keys.  With wait 0 it returns 0 when no whole
 * key is there yet (a sequence still arriving stays for the next call);
 * else it waits, the kernel running.  Mixing it with wk_get_key is safe:
 * wk_get_key still gives the bytes one by one. */
int16_t wk_read_key(int16_t wait);
/* Wait for one key among the characters of choices (a letter in either
 * case); Enter gives dflt when dflt is not 0 (and Enter is not itself in
 * choices).  Other keys are passed over; nothing is echoed.  Gives the
 * character as choices writes it ("YNQ" and a typed y give 'Y'), dflt for
 * Enter, and 0 at once when choices is empty or null and dflt is 0.  The
 * kernel runs while it waits. */
int16_t wk_get_choice(const char *choices, uint8_t dflt);
/* Ask a yes/no question: shows prompt (null: none; colour codes read as in
 * a wk_printf_exact format, no conversions, at most 254 bytes), waits for Y
 * or N in either case, Enter giving dflt (1 yes, 0 no, -1: Enter is no
 * answer), echoes "Y" or "N" and "\n\r".  1 for yes, 0 for no. */
int16_t wk_yes_no(const char *prompt, int16_t dflt);
/* Drop type-ahead. */
void wk_clear_keybuffer(void);
/* Flags of wk_edit_str. */
#define WK_EDIT_UPPER 0x01  /* letters a-z are taken as A-Z */
#define WK_EDIT_DIGITS 0x02 /* only the digits 0-9 are taken */
#define WK_EDIT_STAY 0x04   /* no "\n\r" at the end: the cursor stays after the text */
/* What wk_edit_str gives besides a length. */
#define WK_EDIT_CANCELLED (-1) /* Escape: the buffer is as it was */
#define WK_EDIT_BAD (-2)       /* no buffer, or max_length outside 1 to WK_EDIT_MAX */
#define WK_EDIT_MAX 255        /* the longest field */
/* Let the caller edit a line: buffer (max_length + 1 bytes) holds the
 * default text on entry, drawn at the cursor with the cursor after it (a
 * default longer than max_length is cut, and characters the flags refuse
 * are left out, as if typed).  Typed characters (20h-FFh but 7Fh; CP437
 * for a UTF-8 caller) are inserted at the cursor while the field has room
 * (a paste longer than the field keeps what fits; an Enter in it still
 * ends the line, what follows stays for the next read).  Left, Right,
 * Home and End move; Backspace (08h or 7Fh) takes the character before
 * the cursor, Delete the one under it; other keys are passed over.  With
 * mask not 0, each character shows as mask (passwords).  Enter: the cursor
 * moves to the end of the text, "\n\r" is sent (not with WK_EDIT_STAY),
 * the text goes into buffer, terminated, and its length (0 to max_length)
 * is returned.  Escape: the default is drawn again over the field, the
 * same line end is sent, buffer is left as it was and WK_EDIT_CANCELLED
 * is returned.  It draws by printing and backspacing only, so it works
 * alike for every terminal; the field must fit on the line before the
 * screen's last column.  The kernel runs while it waits. */
int16_t wk_edit_str(char *buffer, int16_t max_length, uint8_t mask, uint16_t flags);
/* Read an edited line, ended by Enter, into buffer (max_length + 1 bytes):
 * at most max_length characters, each in min_char..max_char.  It echoes
 * each character it takes, "\b \b" for each Backspace (or DEL, 7Fh) that
 * erases one, nothing for a key it refuses (out of range, or the line
 * full), and "\n\r" for the Enter that ends the line; Enter is never
 * stored, and the line is always terminated. */
void wk_input_str(char *buffer, int16_t max_length, uint8_t min_char, uint8_t max_char);
/* 80h while the caller's carrier is present, 0 when gone or local. */
uint16_t wk_carrier(void);
/* More prompt: waits for a key; 0 for N, n, Q, q, Ctrl-C, Ctrl-K (stop), else 1. */
int16_t wk_more(void);
/* The caller's screen in columns and rows as the link knows it (each at
 * most 255), else 80x24; 80x24 on a local call.  On a telnet link whose
 * client the door's listener asked for its window size (WK_LINK=listen),
 * the first call waits for the answer up to half a second after the
 * link opened, the kernel running; later changes come to wk_on_resize. */
void wk_screen_size(int *cols, int *rows);

/* One item of a menu. */
typedef struct wk_menu_item {
    const char *text; /* shown exactly, never read for colour codes; null: empty */
    uint8_t key;      /* its hot key (a letter in either case, a digit ...), 0 none */
} wk_menu_item;
#define WK_MENU_ESCAPE (-1) /* wk_menu: the caller pressed Escape */
#define WK_MENU_BAD (-2)    /* wk_menu: no items, or more than WK_MENU_MAX */
#define WK_MENU_MAX 64
/* Let the caller pick one of count items (1 to WK_MENU_MAX); start is the
 * item offered first (another number: the first).  A caller with ANSI or
 * AVATAR gets a lightbar drawn at the cursor, one item a line at the
 * cursor's column, each padded to the widest (cut before the screen's last
 * column) in colour, the item under the bar in bar: Up, Down (and Left,
 * Right) move the bar one item, Home and PgUp to the first, End and PgDn
 * to the last, an item's hot key to the next item with that key; Enter
 * picks, Escape gives up.  The menu must fit below the cursor with a line
 * to spare; one taller than the caller's screen, and every caller without
 * ANSI or AVATAR, gets a list instead: "K) text" with each item's hot key
 * when every item has one of its own, else "1) text" numbered, then
 * wk_menu_prompt; a hot key or number picks (a single key up to 9 items,
 * else a number edited and Enter), its label is echoed with "\n\r", Enter
 * alone picks start's item and Escape gives up.  The cursor ends at the
 * start of the line after the menu (after the prompt's line for a list),
 * the colour as before.  Gives the item's index (0 to count - 1),
 * WK_MENU_ESCAPE, or WK_MENU_BAD at once with nothing shown.  The kernel
 * runs while it waits. */
int16_t wk_menu(const wk_menu_item *items, int16_t count, int16_t start, uint8_t colour,
                uint8_t bar);

/* Warnings a door can catch.  Each hook runs at the door's next wait for
 * a key (wk_get_key, wk_read_key and every call that waits on them: the
 * line editors, choices, menus, wk_more), outside the kernel pass, so it
 * may print and wait for keys itself while carrier, time and inactivity
 * still count; never during chat (it waits until chat ends).  A line being
 * edited is left before the hook and drawn again after it.  A door that
 * must save whatever the ending also sets wk_before_exit. */
/* Run hook once when the caller's minutes left (user_timelimit) fall to
 * minutes or below: in the pass that counts that minute down (or at the
 * first pass, when already there); more time again (the sysop's key) arms
 * it anew.  minutes 0 or less, or a null hook, asks for none; nothing with
 * wk_disable's no-time-limit bit.  A later call replaces the hook. */
void wk_on_time_left(int16_t minutes, wk_hook hook);
/* Run hook with each inactivity warning, after the kit's
 * wk_inactivity_warning text: about 5 seconds (90 ticks) before an idle
 * call ends (wk_inactivity seconds after the last key); a key before then
 * keeps the call, inside the hook too.  Null asks for none. */
void wk_on_inactivity(wk_hook hook);

/* Kernel */
/* One pass: carrier, inactivity, minutes, sysop keys, status, caller
 * input.  It may end the process (errorlevel 1 carrier lost, 2 hung up or
 * locked out, 3 time used up, 4 inactivity, 5 dropped to the BBS). */
void wk_kernal(void);

/* Page */
/* Let the caller page the sysop: asks a reason, rings for up to
 * wk_page_len seconds. */
void wk_page(void);

/* Shell */
/* Run a command in the sysop's terminal, saving the door's screen; 1 when
 * it ran, 0 when it could not start (no terminal, no command). */
int16_t wk_spawn(const char *command);

/* Exit */
/* Write the drop file back, hang up when term_call is set, and end the
 * process with errorlevel (0-255); returns only when wk_noexit is set.
 * Only lines and fields whose value the call changed are written, each
 * from its member; every other byte stays as the host wrote it:
 *   EXITINFO.BBS, when it was read (nothing else is written then): each
 *     field from the member of the same meaning.
 *   DOOR.SYS, 29 lines: 1 port (COMn:, COM0: on a local call), 5 baud, 10
 *     user_name, 11 user_location, 12 user_homephone, 13 user_dataphone,
 *     14 user_password, 15 user_security, 16 user_numcalls, 17
 *     user_lastdate, 18 and 19 user_timelimit (seconds, moved by as many
 *     minutes as line 19, and minutes), 20 user_ansi (G or M), 21
 *     user_screen_length, 25 user_subdate, 26 user_num, 27 user_uploads,
 *     28 user_downloads, 29 user_todayk.  5 lines: 1 user_name, 2 port
 *     (-1 local), 3 baud, 4 user_timelimit, 5 user_ansi.
 *   SFDOORS.DAT: 1 user_num, 2 user_name, 3 user_password, 5 baud, 6
 *     port, 7 user_timelimit, 10 user_ansi, 11 user_security, 12
 *     user_uploads, 13 user_downloads, 17 sysop_next, 21 user_error_free
 *     (the three as TRUE or FALSE), 28 user_todayk, 29 user_upk, 30
 *     user_downk, 31 user_homephone, 32 user_location.
 *   CHAIN.TXT: 1 user_num, 2 user_handle, 3 user_name, 4 user_callsign, 6
 *     user_sex, 8 user_lastdate, 9 user_screenwidth, 10
 *     user_screen_length, 11 user_security, 14 user_ansi, 15 baud (1
 *     remote, 0 local), 16 user_timelimit (in seconds), 20 baud (KB
 *     local), 21 port, 23 user_password.
 *   DORINFOn.DEF, CALLINFO.BBS, DOOR32.SYS and BBSDEV.DRP are never
 *     written: the hosts that write them read nothing back from them (they
 *     keep the caller's record themselves), so a change would reach nobody
 *     and a rewrite could only put the host's file at risk. */
void wk_exit(int16_t errorlevel, uint8_t term_call);

/* Doors on other nodes.  Every door on the kit that runs headless is
 * listed for the others while it runs (with the sysop's socket, so not
 * with WK_SYSOP=off or a console in the sysop's terminal), for the same
 * user only; a door that ended, however, is never listed. */
/* wk_send_line: every other node running this same door program. */
#define WK_DOOR_NODES (-1)
/* wk_send_line: every other node. */
#define WK_ALL_NODES (-2)
/* One running door. */
typedef struct wk_who_entry {
    int16_t node;
    uint8_t self;         /* the door asking */
    uint8_t paging;       /* its caller is paging the sysop */
    uint32_t since;       /* when the door started, seconds since 1970 */
    char door[32];        /* the door's program name */
    char user_name[36];   /* its caller's name */
    char user_handle[36]; /* its caller's handle, often empty */
} wk_who_entry;
/* Fill entries with the doors running now, by node, this one included
 * (self set), at most max (the lowest nodes when more run); how many.
 * Asks no other door: well under a millisecond for hundreds of nodes. */
int16_t wk_who(wk_who_entry *entries, int16_t max);
/* Send text to the caller on node to (1-32767), to WK_DOOR_NODES or to
 * WK_ALL_NODES, from this door's node and caller.  Never waits: the number
 * of doors that took it; 0 when no door runs on that node (or it ended,
 * or it is too stopped or busy to take a line now); -1 for a bad node or
 * a null text.  A text longer than WK_LINE_MAX is cut and arrives marked. */
int16_t wk_send_line(int16_t to, const char *text);
/* Show a line as the kit shows lines from other nodes: what stands on the
 * cursor's row (a prompt, a line being typed) is wiped, the line shown
 * with its sender in the line colours, control bytes as a middle dot, and
 * the row put back below it with the cursor where it was.  For a
 * wk_on_line hook that leaves some lines to the kit. */
void wk_show_line(const wk_line *line);

/* Shared data: files the doors of all nodes read and change. */
/* Lock the shared file path against every other door (and every other
 * wk_lock of this one on another file), waiting up to seconds (0: only
 * try) with the kernel running, so carrier, the time limit and the sysop's
 * keys keep working (a caller who hangs up meanwhile ends the call as
 * always).  The lock is on path.lock, made beside it when missing and
 * never removed, so that replacing path keeps it.  A lock number, 0 or
 * more, for wk_unlock; -1 when the time ran out, -2 when the lock file
 * cannot be made.  The same door locking the same file again gets the
 * same number at once (each wk_lock then needs its wk_unlock).  Locks end
 * with the process, however it ends. */
int16_t wk_lock(const char *path, int16_t seconds);
/* Let go of a lock from wk_lock. */
void wk_unlock(int16_t lock);
/* Replace the file at path whole with len bytes: written beside it, made
 * durable and renamed over it, so a reader (locked or not) and a crash at
 * any point see either the old file or the new one entire.  The old
 * file's mode is kept; never written through a symbolic link.  1 when
 * done; 0 with the old file untouched and one line for the sysop
 * (wk_sysop_line) saying why.  Take wk_lock first when others may
 * change the file too (read, change, replace, unlock). */
int16_t wk_replace_file(const char *path, const void *data, int32_t len);

/* Name helpers */
/* Copy the text up to its first blank into dest (as large as text); gives dest. */
char *first_word(const char *text, char *dest);
/* The text after its first word and its blanks, or an empty text. */
const char *other_words(const char *text);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif

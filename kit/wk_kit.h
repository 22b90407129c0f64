/*
 * wk_kit.h - what the kit's rooms share and door programs do not see.
 *
 * The state that rooms share is one structure, wk_kit (wk_state.cpp),
 * which wk_kit_reset puts back to its load-time values; a room with state
 * of its own (the drop file kept for the write-back in wk_lines.cpp and
 * wk_exitinfo.cpp) gives wk_kit_reset a call to forget it.  The kit's
 * constant texts are in wk_texts.cpp.  Every internal name carries the
 * kit's prefix (wk_) or its room's (dl_, fmt_, le_, tx_, ...), so none
 * meets a name of a door linked with the static library; the kit is built
 * with hidden visibility, so none leaves the shared library either.
 */
#ifndef WK_KIT_H
#define WK_KIT_H

#include "wk_door.h"
#include "wk_platform.h"

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A large buffer that a call which only shows screens and waits never
   touches (a write-back's, the shell's, an attached sysop's): kept apart
   from the small state such a call does touch, so that state lies on few
   pages (x86-64 ELF: the large zeroed data after the rest). */
#if defined(__x86_64__) && defined(__ELF__)
#define WK_COLD __attribute__((section(".lbss")))
#else
#define WK_COLD
#endif

/* ---- Shared state (wk_state.cpp) -------------------------------------- */

/* What the kit's rooms share, in one structure: wk_kit_reset puts it back
   whole, and none of its names meets a door's.  The small members a call
   touches come first, the paths last. */
typedef struct wk_kit_state {
    uint8_t inited;          /* the kit has been started */
    uint8_t path_refused;    /* wk_set_info_path was given a path too long */
    uint8_t kernal_active;   /* a kernel pass is running */
    uint8_t warned;          /* the inactivity warning was shown */
    uint8_t status_line;     /* status page on show, 0 before the first */
    uint8_t last_status;     /* wk_status_on as the last pass saw it */
    uint8_t in_chat;         /* chat mode is on */
    uint8_t chatted;         /* chat ran since the page began */
    uint8_t sysop_key;       /* the last ring byte came from the sysop */
    uint8_t sysop_color;     /* chat shows the sysop's colour now */
    uint8_t cur_attrib;      /* attribute last set for the caller, FFh none */
    uint8_t link_input_held; /* the link was told the ring is full */
    uint8_t out_depth;       /* output calls under way (wk_out_begin) */
    uint8_t told_paging;     /* the page and chat flags the sysop's socket */
    uint8_t told_chatting;   /* was last told (wk_tell_sysop) */
    int16_t is_sysop;        /* CHAIN.TXT's and BBSDEV.DRP's sysop flags */
    int16_t is_cosys;
    int16_t told_minutes;   /* the minutes left it was last told */
    uint32_t last_activity; /* tick of the last key from either side */
    uint32_t last_minute;   /* tick at the start of the caller's minute */
    uint32_t last_statup;   /* tick of the last status refresh */
    uint32_t told_tick;     /* tick it was last told (the names once a tick) */
    pf_con_state user_text; /* the caller window's console state, saved */
    int16_t b_head;         /* the input ring: oldest byte, next free place */
    int16_t b_tail;
    uint8_t input_buffer[64];
    char default_path[WK_PATH_SIZE]; /* directory used when info_path is empty */
    char ipath[WK_PATH_SIZE];        /* directory of the drop files */
} wk_kit_state;
extern wk_kit_state wk_kit;

/* ---- Formatting (wk_format.cpp) ---------------------------------------- */

/* Format as vsnprintf does (byte for byte): at most size - 1 bytes and a
   terminator in buf; the length of the whole text. */
int fmt_vformat(char *buf, size_t size, const char *format, va_list args);
/* fmt_vformat with the values given in the call. */
int fmt_format(char *buf, size_t size, const char *format, ...);

/* ---- Constant texts and byte strings (wk_texts.cpp) ------------------- */

extern const char tx_backspace[];          /* "\b \b" */
extern const char tx_form_feed[];          /* form feed */
extern const uint8_t tx_block[2];          /* blank on 70h */
extern const uint8_t tx_blank_block[2];    /* blank on 07h */
extern const char tx_ansi_clear_eol[3];    /* ESC [ K */
extern const char tx_avatar_clear_eol[2];  /* 16h 07h */
extern const char tx_ansi_clear_screen[8]; /* form feed, ESC [ 2 J, ESC [ H, unterminated */
extern const char tx_ansi_reset[4];        /* ESC [ 0 m, unterminated */

/* Point every text member of wk_control at its default. */
void wk_default_texts(void);

/* The start-up errors, each with its line in wk_texts.cpp. */
enum wk_fatal_error {
    WK_FATAL_MISSING,   /* no drop file */
    WK_FATAL_INVALID,   /* the drop file cannot be read or ends too early */
    WK_FATAL_NO_FOSSIL, /* the caller's link could not be opened */
    WK_FATAL_PATH_LONG, /* the drop-file path does not fit the kit's buffers */
};
/* Tell the sysop a start-up error and end with exit code 0. */
void wk_fatal(enum wk_fatal_error error)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
/* The same, with a second line (standard error and WK_LOG) that says, in
   printf form, what was tried or what was wrong; the first stays as it is. */
void wk_fatal_why(enum wk_fatal_error error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((noreturn, format(printf, 2, 3)))
#endif
    ;

/* ---- Output calls and the kernel's passes ------------------------------ */

/* A kernel pass may run chat (the sysop's chat key), and chat sends output
   of its own, so an output call can be entered again while it is under
   way.  One rule keeps the caller's screen in order: output calls count
   their depth, and only the outermost runs kernel passes, one as it begins,
   before it reads the state its bytes depend on (the colour the caller
   has), and one as it ends, after its last byte.  The calls it makes
   (wk_printf's runs and colour codes, a colour's sequence) run none, so no
   chat and no door hook runs between the first byte of an output call and
   its last; output made inside a pass (chat's, a warning) is an outermost
   call of its own. */
static inline void wk_out_begin(void)
{
    if (wk_kit.out_depth == 0)
        wk_kernal();
    wk_kit.out_depth++;
}

/* The end of an output call begun with wk_out_begin: the outermost runs
   its pass after the last byte, unless pass is 0 (wk_putch runs the kernel
   only before). */
static inline void wk_out_end(int pass)
{
    if (--wk_kit.out_depth == 0 && pass)
        wk_kernal();
}

/* ---- Output (wk_output.cpp) -------------------------------------------- */

/* Send a door's own text (a prompt) with its colour codes read as in a
   wk_printf_exact format, without conversions. */
void wk_disp_codes(const char *text);

/* ---- Terminal control (wk_sequence.cpp) ------------------------------- */

/* Forget the cursor wk_save_cursor noted, as at load time. */
void seq_forget(void);

/* ---- Start-up and paths (wk_init.cpp) --------------------------------- */

/* Room for wk_kit.ipath, a '/' and the longest drop-file name. */
#define WK_JOINED_SIZE (WK_PATH_SIZE + 32)
/* Join a directory and a file name with one '/'; one shared buffer of
   WK_JOINED_SIZE. */
char *wk_make_path(const char *dir, const char *name);

/* ---- Drop files (wk_dropfile.cpp and one file per format) ------------- */

/* Find, read and hand over to EXITINFO.BBS; fatal when missing or bad. */
void wk_read_dropfile(void);
/* Give names their capitalisation, in place. */
void dl_to_name(char *text);
/* Forget the drop file's lines kept for the write-back (wk_lines.cpp). */
void dl_forget(void);
/* What a drop file told that start-up hands on (set by BBSDEV.DRP,
   wk_bbsdev.cpp): the caller's character set (PF_CHARSET_*), the caller's
   screen (0 when unknown: wk_screen_size's answer when the link knows
   none), and that the host sets no time limit. */
extern int dl_charset;
extern int dl_screen_cols, dl_screen_rows;
extern uint8_t dl_unlimited_time;
/* Forget them, as at load time. */
void bd_forget(void);

/* ---- Input (wk_input.cpp) --------------------------------------------- */

/* Append a byte to the input ring; dropped when full. */
void wk_ring_add(uint8_t byte);
/* Non-zero when the ring has no room for another byte. */
int wk_ring_full(void);
/* Take the oldest ring byte, 0 when empty. */
uint16_t wk_ring_take(void);
/* Wait for input without busy-waiting, until the kernel has work at the
   latest. */
void wk_idle(void);
/* The same wait, ending at the latest when the tick count reaches tick. */
void wk_idle_until(uint32_t tick);
/* A kernel pass where the door asks for a key, then the door's warning
   hooks that are due and the lines from other nodes. */
void wk_key_pass(void);
/* Copy up to max of the oldest ring bytes into out, leaving them there;
   how many. */
int16_t wk_ring_peek(uint8_t *out, int16_t max);
/* Take the n oldest bytes out of the ring. */
void wk_ring_drop(int16_t n);

/* ---- The line being edited (wk_edit.cpp) ------------------------------- */

/* What a line editor (wk_edit_str, wk_input_str) shows while it waits for
   a key: the field's characters, and the cursor among them. */
typedef struct le_line {
    const char *text; /* the characters shown, not terminated */
    int16_t len;      /* how many */
    int16_t cursor;   /* the cursor's index, 0 to len */
    uint8_t mask;     /* shown in place of each character; 0: none */
} le_line;
/* An editor names the line on show just before it waits for a key, and
   null when the key has come. */
void le_waiting(const le_line *line);
/* Non-zero while an editor waits on a line it shows: text from elsewhere
   (a warning, a door's hook, a line from another node) is then sent
   between le_break and le_redraw, or through le_say. */
int le_active(void);
/* The line on show while its editor waits for a key, null when none (a
   line from another node draws the row it stands on again itself). */
const le_line *le_on_show(void);
/* Leave the line on show: the cursor to its end and "\n\r"; the line
   left (no longer on show), null when none was. */
const le_line *le_break(void);
/* Draw a line le_break left again at the cursor, the cursor back at its
   place in the line, and put it on show again; null does nothing. */
void le_redraw(const le_line *line);
/* Send a text exactly (wk_disp_str); a line on show is left before it and
   drawn again after it. */
void le_say(const char *text);
/* Forget the line on show, as at load time. */
void le_forget(void);

/* ---- The door's warnings (wk_warn.cpp) --------------------------------- */

/* In a kernel pass: note the time hook due when the minutes left have
   fallen to its mark. */
void warn_check_time(void);
/* In a kernel pass: the inactivity warning has gone out. */
void warn_idle_due(void);
/* After a key wait's kernel pass: run the hooks that are due, outside
   every pass and chat, a line being edited left and redrawn around them. */
void warn_run_due(void);
/* Forget the hooks, as at load time. */
void warn_forget(void);

/* ---- Decoded keys (wk_keys.cpp) ---------------------------------------- */

/* Forget a sequence under way, as at load time. */
void keys_forget(void);

/* ---- The caller's screen (wk_screen.cpp) ------------------------------ */

/* At start-up on a remote call: take the caller's size and make the local
   caller window model the caller's screen. */
void scr_start(void);
/* The kernel's look at the link's size news: a new size is taken (no
   system call when nothing changed). */
void scr_follow(void);
/* Run the door's wk_on_resize for a size it has not been told, when the
   kit waits for input; 1 when the hook ran. */
int scr_notify(void);
/* The caller's size as the kit knows it now, without waiting. */
void scr_size(int *cols, int *rows);
/* Forget the caller's size, as at load time. */
void scr_forget(void);

/* ---- Status line (wk_status.cpp) -------------------------------------- */

/* A date as DD-Mon-YY, and eight flags as X and -, at the cursor. */
void wk_status_date(const char *date);
void wk_status_flags(uint8_t flags);
/* Keep the caller window's console state, and go back to it. */
void wk_status_save_cursor(void);
void wk_status_restore_cursor(void);
/* The kernel's refresh of the changing fields of pages 1 and 4. */
void wk_status_refresh(void);

/* ---- Kernel rooms ------------------------------------------------------ */

/* The kernel's periods in ticks; a period of N has passed when the count
   is more than the stamp plus N. */
enum {
    KERNEL_TICKS_PER_SECOND = 18,
    KERNEL_WARNING_TICKS = 90,  /* inactivity warning before the timeout */
    KERNEL_MINUTE_TICKS = 1092, /* one of the caller's minutes */
    KERNEL_STATUS_TICKS = 100,  /* status line refresh */
};

/* Move every byte the link has received into the input ring. */
void wk_take_link_input(uint32_t now);
/* Tell the sysop's socket the call's facts (caller's name and handle,
   minutes left, page and chat) when they may have changed: the minutes and
   flags at once, the names at most once a tick. */
void wk_tell_sysop(uint32_t now);
/* Act on one sysop key; 1 when the kernel goes straight to the refresh. */
int wk_hotkey_dispatch(uint16_t key);
/* Chat mode, run by the chat key with the kernel guard released. */
void wk_chat_mode(void);
/* The shell key's sequence around wk_spawn. */
void wk_shell_key(void);

/* ---- Doors on other nodes (wk_nodes.cpp) ------------------------------ */

/* The line colours and hook as at start-up (block 2). */
void nodes_defaults(void);
/* Forget a delivery cut short (wk_kit_reset). */
void nodes_forget(void);
/* A safe point (the door asks for a key): hand the lines that came from
   other nodes to wk_on_line, or show them. */
void nodes_deliver(void);

/* ---- Exit and write-back (wk_exit.cpp, one writer per format) --------- */

void wk_read_exitinfo(void);
void wk_write_exitinfo(void);
/* Forget the record kept for the write-back, as at load time. */
void xi_forget(void);
/* EXITINFO.BBS (wk_exitinfo.cpp): the record's base fields (with the
   menu stack's count) and its extension as read, and its text slots
   (length byte, then characters) in and out. */
extern uint8_t xi_record[644];
extern uint8_t xi_ext_record[1017];
char *xi_from_pascal(char *dest, const uint8_t *slot, int capacity);
uint8_t *xi_to_pascal(uint8_t *slot, int capacity, const char *text);
/* Rewrite the line-oriented drop file of wk_info_type; 0 when it failed. */
int wk_write_dropfile(void);

#ifdef __cplusplus
}
#endif

#endif

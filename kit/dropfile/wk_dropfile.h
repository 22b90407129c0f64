/*
 * wk_dropfile.h - what the line-oriented drop-file readers and writers
 * share: the line reader with its limits, the field readers and
 * conversions of the format tables, and the write-back (wk_lines.cpp).
 *
 * A reader gets the open file from the discovery step (wk_dropfile.cpp);
 * a line that the format expects but the file lacks ends the process with
 * the invalid-file message.  A writable format calls dl_begin before its
 * first line and, after its last, keeps the rest of the file
 * (dl_keep_rest) and takes a snapshot of its lines' value forms; at exit
 * dl_write_back writes only what the call changed.
 */
#ifndef WK_DROPFILE_H
#define WK_DROPFILE_H

#include "wk_kit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DL_LINE_LIMIT 254   /* characters, line end included */
#define DL_CARRIED_LIMIT 79 /* a carried line, line end included */

/* The shared 256-byte line buffer. */
extern char dl_line[256];
/* Carried drop-file lines, as read, by slot: they go back as they came. */
extern char dl_stored[15][256];
/* The node the drop file read names (DOOR32.SYS, DOOR.SYS), 0 when none. */
extern int32_t dl_host_node;

/* Read the next line (at most limit characters, line end included) into
   buf; the rest of a longer line is passed over.  Fatal at end of file. */
void dl_read(int file, char *buf, int limit);
/* Read the next line into dl_line with the line buffer's limit. */
const char *dl_next(int file);
/* Read a carried line into dl_stored[slot]; it goes back as read. */
void dl_carried(int file, int slot);
/* Read a line and do nothing with it. */
void dl_skip(int file);

/* name, k: the first k characters, then dl_to_name; into a field of size n. */
void dl_name(char *field, int field_size, const char *line, int k);
/* decimal: the value when the line has digits (returns 1), else 0. */
int dl_decimal(const char *line, int32_t *value);
/* number: as decimal, but no digits gives 0. */
int32_t dl_number(const char *line);
/* ranged: a whole decimal number within lo..hi, blanks around it allowed;
   DL_NUMBER_OK with the value, else what is wrong (the value untouched). */
enum { DL_NUMBER_OK, DL_NUMBER_MALFORMED, DL_NUMBER_RANGE };
int dl_ranged(const char *line, int64_t lo, int64_t hi, int64_t *value);
/* FALSE test: 0 when the line without its line end is "FALSE", else 1. */
uint8_t dl_false_test(const char *line);
/* port from character c (1-based): its code minus '1'; the old port when
   the line has no character c. */
int8_t dl_port_from_char(const char *line, int c, int8_t old_port);

/* Field readers: the next line as decimal into a field of that width (no
   digits leaves it), as a name, as a port counted from 1 (the old port
   less 1 without digits), and carried lines into dl_stored slots. */
void dl_u32(int file, uint32_t *field);
void dl_u16(int file, uint16_t *field);
void dl_s16(int file, int16_t *field);
void dl_u8(int file, uint8_t *field);
#define DL_NAME(file, field, k) dl_name(field, (int)sizeof field, dl_next(file), k)
void dl_port_counted(int file);
void dl_carry_slots(int file, int first, int last);

/* The drop file being read, as the door names it, and its lines read so
   far: what the invalid-file error's second line names. */
extern const char *dl_path;
extern int dl_lines_read;
/* Start reading the drop file at path (kept, not copied). */
void dl_open(const char *path);
/* The invalid-file fatal error: the file ends before the line the format
   reads next. */
void dl_invalid(void)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
/* The invalid-file fatal error for a line that is there but wrong: its
   number and, in printf form, what is wrong with it. */
void dl_bad_line(int line, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((noreturn, format(printf, 2, 3)))
#endif
    ;

/* Write-back.  A format's line function gives its lines in order: the
   value form of each (dl_value, dl_valuen, dl_valuef) or a count of
   carried lines. */
void dl_begin(int file);
void dl_keep_rest(int file);
void dl_value(const char *text);
/* A number's value form: its decimal digits, a minus sign when negative. */
void dl_valuen(int64_t value);
void dl_valuef(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void dl_carry(int count);
/* Take the snapshot of the value forms of the lines just read. */
void dl_snapshot(void (*lines)(void));
/* Write the named file in wk_kit.ipath back: unchanged lines as read, changed ones
   in their value form; nothing at all when nothing changed.  0 when the
   old file had to be kept (the sysop has been told why). */
int dl_write_back(const char *name, void (*lines)(void));
/* Replace the named file in wk_kit.ipath whole with bytes, refused when it is no
   longer the file expect names as it stood (or a symbolic link); 0 with
   the sysop told why (a file the host changed is kept as the host made
   it). */
int dl_replace(const char *name, const void *bytes, int32_t len, const pf_file_id *expect);
/* Tell the sysop on one line that the named file in wk_kit.ipath (named as it is
   on disk) could not be written, and why. */
void dl_warn(const char *name, const char *why);

/* Readers and writers of each format; a writer gives 0 when the old file
   had to be kept. */
void wk_read_dorinfo(int file);
void wk_read_doorsys(int file);
int wk_write_doorsys(void);
void wk_read_sfdoors(int file);
int wk_write_sfdoors(void);
void wk_read_chain(int file);
int wk_write_chain(void);
void wk_read_callinfo(int file);
void wk_read_door32(int file);
/* BBSDEV.DRP is read whole by its path, never written back. */
void wk_read_bbsdev(const char *path);

#ifdef __cplusplus
}
#endif

#endif

/*
 * wk_dropfile.h - what the line-oriented drop-file readers and writers
 * share: the line reader with its limits, the conversions of the format
 * tables, and the writer's line helpers.
 *
 * A reader gets the open file from the discovery step (wk_dropfile.cpp);
 * a line that the format expects but the file lacks ends the process with
 * the invalid-file message.  Writers build the new file beside the old one
 * and commit it whole.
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
/* The node the drop file read names (DOOR32.SYS, DOOR.SYS), 0 when none. */
extern int32_t dl_host_node;

/* Read the next line (at most limit characters, line end included) into
   buf; the rest of a longer line is the next line.  Fatal at end of file. */
void dl_read(int file, char *buf, int limit);
/* Read the next line into dl_line with the line buffer's limit. */
const char *dl_next(int file);
/* Read a carried line into storestr[slot], exactly as it stands. */
void dl_carried(int file, int slot);
/* Read a line and do nothing with it. */
void dl_skip(int file);

/* name, k: the first k characters, then toname; into a field of size n. */
void dl_name(char *field, int field_size, const char *line, int k);
/* decimal: the value when the line has digits (returns 1), else 0. */
int dl_decimal(const char *line, int32_t *value);
/* number: as decimal, but no digits gives 0. */
int32_t dl_number(const char *line);
/* FALSE test: 0 when the line without its line end is "FALSE", else 1. */
uint8_t dl_false_test(const char *line);
/* port from character c (1-based): its code minus '1'; the old port when
   the line has no character c. */
int8_t dl_port_from_char(const char *line, int c, int8_t old_port);

/* The invalid-file fatal error. */
void dl_invalid(void)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;

/* Writers: a value line with a line end, a carried line as read. */
void dl_put(int file, const char *text);
void dl_putf(int file, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void dl_put_carried(int file, int slot);
/* Create the named file in ipath for rewriting; -1 when it cannot be. */
int dl_create(const char *name);
/* Commit the new file in place of the old; 1 done, 0 (old file kept). */
int dl_finish(int file, const char *name);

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

#ifdef __cplusplus
}
#endif

#endif

/*
 * fuzz_support.h - what the fuzz targets share: a stand-in for the
 * platform's non-file services whose pf_exit jumps back to the target, a
 * scratch folder for the drop files, and the door run from start-up to the
 * write-back.
 *
 * The kit, the real file services and the real console grid are linked
 * as they are in the door; only the link, keyboard, clock, idle wait and
 * process services are replaced (fuzz_platform.cpp).
 */
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

/* The scratch folder of this process, made on first use (no final '/'). */
const char *fz_dir(void);
/* Remove every file in the scratch folder. */
void fz_clear_dir(void);
/* The number of entries in the scratch folder. */
int fz_count_files(void);
/* Write bytes as a file of the scratch folder. */
void fz_write_file(const char *name, const uint8_t *data, size_t size);
/* Read a file of the scratch folder into buf; its length, -1 when absent. */
long fz_read_file(const char *name, uint8_t *buf, size_t room);

/* A freshly loaded kit, console and file table. */
void fz_reset(void);
/* Start the kit on the scratch folder and, when start-up did not end the
   run, end it through wk_exit(1, 0) so the write-back runs.  Gives the
   exit code: 0 after a fatal start-up line, 1 after the write-back (3 when
   the kernel ended the call for lack of minutes). */
int fz_door_run(void);
/* The fatal line of the last run ("" when none). */
const char *fz_fatal(void);

/* Abort when a text member of wk_control is not terminated in its field
   or a run ended other than by the rules.  A run that changed the call
   (changed set) may also have had its write-back refused, once, for a line
   too long to keep whole. */
void fz_check_fields(void);
void fz_check_ending(int code, int changed);
/* The last run's write-back was refused for a line too long to keep. */
int fz_refused_too_long(void);

/* One input as the named line-oriented drop file: read, written back
   when writes is set (then read and written once more), checked. */
int fz_line_target(const char *name, const uint8_t *data, size_t size, int writes);

#endif

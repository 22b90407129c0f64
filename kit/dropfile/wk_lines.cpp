/*
 * wk_lines.cpp - the line reader, the field readers and the write-back
 * that every line-oriented drop-file format shares.
 *
 * Readers take lines from the open file with a limit of characters that
 * counts the line end; the rest of a longer line is passed over, so a long
 * line never shifts the lines after it.  A line the format expects but the
 * file lacks is the invalid-file error.  Besides the text each reader
 * sees, the bytes of every line are kept as they stand in the file (CR and
 * all), and a writable format keeps the bytes after its last line too.
 *
 * A writable format describes its lines once, as a function that gives
 * each line's value form in order (dl_value) or marks it carried
 * (dl_carry).  Run after reading it takes a snapshot; run at exit it
 * builds the new file: a line whose value form equals the snapshot goes
 * out exactly as read, a changed one in its value form with the line end
 * it had.  A file that would come back byte for byte is not written at
 * all; otherwise it replaces the old one whole through the platform.  A
 * failure is told on standard error and leaves the old file as it was.
 */
#include "wk_dropfile.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define DL_MAX_LINES 40   /* lines of a format kept by their bytes */
#define DL_RAW_LINE 1024  /* bytes of one line taken from the file */
#define DL_RAW_POOL 16384 /* bytes of the lines and the rest, kept */
#define DL_VALUE_SIZE 256 /* a line's value form, terminated */
#define DL_OUT_SIZE (DL_RAW_POOL + DL_MAX_LINES * (DL_VALUE_SIZE + 2))

enum { DL_END_NONE, DL_END_LF, DL_END_CRLF };
enum { DL_IDLE, DL_SNAPSHOT, DL_WRITE };

/* One line as read: its bytes in the pool and its value form at read time. */
typedef struct dl_raw {
    uint16_t at, len;
    uint16_t snap_at, snap_len;
    uint8_t whole;   /* every byte of the line is in the pool */
    uint8_t snapped; /* the value form at read time is in the snapshot */
    uint8_t ending;  /* the line end it was read with */
} dl_raw;

/* The lines as read, the line being read, the pool of their bytes and the
   snapshot of their values, together in that order (the parts a short
   drop file uses on few pages). */
static struct {
    dl_raw lines[DL_MAX_LINES];
    char scratch[DL_RAW_LINE];
    char pool[DL_RAW_POOL];
    char snap[DL_MAX_LINES * DL_VALUE_SIZE];
} dl_store;
static int dl_pool_used;
static int dl_count; /* lines read since dl_begin */
static int dl_rest_at, dl_rest_len;
static uint8_t dl_rest_whole = 1;
static int dl_snap_used;
static pf_file_id dl_id;
static uint8_t dl_have_id;

static int dl_mode = DL_IDLE;
static int dl_index; /* the next line the line function gives */
WK_COLD static char dl_out[DL_OUT_SIZE];
static int dl_out_len;
static uint8_t dl_changed; /* a line differs from the file as read */
static uint8_t dl_missing; /* bytes to keep are not all at hand */

extern "C" {

char dl_line[256];
char dl_stored[15][256];

/* Give names their capitalisation, in place. */
void dl_to_name(char *text)
{
    int len = 0;
    for (char *p = text; *p; p++, len++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    if (len == 0)
        return;
    if (text[0] >= 'a' && text[0] <= 'z')
        text[0] = (char)(text[0] - 'a' + 'A');
    if (text[len - 1] == '\n')
        text[--len] = 0;
    for (int i = 1; i < len; i++)
        if (text[i - 1] == ' ' && text[i] >= 'a' && text[i] <= 'z')
            text[i] = (char)(text[i] - 'a' + 'A');
}

/* Start a writable format's file: forget earlier lines, note its identity. */
void dl_begin(int file)
{
    dl_forget();
    dl_have_id = (uint8_t)pf_file_identity(file, &dl_id);
}

/* Forget the lines kept for the write-back, as at load time. */
void dl_forget(void)
{
    memset(dl_stored, 0, sizeof dl_stored);
    dl_pool_used = dl_count = dl_snap_used = 0;
    dl_rest_at = dl_rest_len = 0;
    dl_rest_whole = 1;
    dl_have_id = 0;
    dl_mode = DL_IDLE;
}

/* Keep the bytes of a line just read (stored of its total are at hand). */
static void dl_keep_line(int stored, int32_t total)
{
    if (dl_count >= DL_MAX_LINES)
        return;
    dl_raw *r = &dl_store.lines[dl_count++];
    memset(r, 0, sizeof *r);
    r->ending = DL_END_CRLF; /* the DOS form, for a line not all at hand */
    if (total != stored || dl_pool_used + stored > DL_RAW_POOL)
        return;
    memcpy(dl_store.pool + dl_pool_used, dl_store.scratch, (size_t)stored);
    r->at = (uint16_t)dl_pool_used;
    r->len = (uint16_t)stored;
    r->whole = 1;
    dl_pool_used += stored;
    if (stored >= 2 && dl_store.scratch[stored - 2] == '\r' && dl_store.scratch[stored - 1] == '\n')
        r->ending = DL_END_CRLF;
    else if (stored >= 1 && dl_store.scratch[stored - 1] == '\n')
        r->ending = DL_END_LF;
    else
        r->ending = DL_END_NONE;
}

/* Read the next line, at most limit characters with its line end; the
   rest of a longer line is passed over. */
void dl_read(int file, char *buf, int limit)
{
    int32_t total = pf_text_read_line(file, dl_store.scratch, (int)sizeof dl_store.scratch);
    int stored = total < (int32_t)sizeof dl_store.scratch - 1 ? (int)total
                                                              : (int)sizeof dl_store.scratch - 1;
    int n = 0, lf = 0;
    for (int i = 0; i < stored; i++) {
        char ch = dl_store.scratch[i];
        if (ch == '\r')
            continue;
        lf = ch == '\n';
        if (n < limit)
            buf[n++] = ch;
    }
    buf[n] = 0;
    /* Nothing but CRs before the end of the text is no line (as DOS read it). */
    if (total == 0 || (n == 0 && !lf && total == stored))
        dl_invalid();
    dl_lines_read++;
    dl_keep_line(stored, total);
}

/* Read the next line into the line buffer. */
const char *dl_next(int file)
{
    dl_read(file, dl_line, DL_LINE_LIMIT);
    return dl_line;
}

/* Read a carried line into its slot, as the reader sees it; the file's
   own bytes of the line go back at exit. */
void dl_carried(int file, int slot)
{
    memset(dl_stored[slot], 0, sizeof dl_stored[slot]);
    dl_read(file, dl_stored[slot], DL_LINE_LIMIT);
}

/* Read a line and drop it. */
void dl_skip(int file)
{
    dl_next(file);
}

/* Keep every byte after the format's last line, as it stands. */
void dl_keep_rest(int file)
{
    int room = DL_RAW_POOL - dl_pool_used;
    int32_t total = pf_text_read_rest(file, dl_store.pool + dl_pool_used, room);
    dl_rest_at = dl_pool_used;
    dl_rest_len = total < room ? (int)total : room;
    dl_rest_whole = total <= room;
    dl_pool_used += dl_rest_len;
}

/* name, k: the line's first k characters with the name rule, into field. */
void dl_name(char *field, int field_size, const char *line, int k)
{
    char cut[256];
    int n = 0;
    while (n < k && n < (int)sizeof cut - 1 && line[n])
        n++;
    memcpy(cut, line, (size_t)n);
    cut[n] = 0;
    dl_to_name(cut);
    /* A field smaller than k (the 8-character dates) takes the first part. */
    n = (int)strlen(cut);
    if (n > field_size - 1)
        n = field_size - 1;
    memcpy(field, cut, (size_t)n);
    field[n] = 0;
}

/* decimal: white space, a sign and digits; 1 with the value, 0 when none. */
int dl_decimal(const char *line, int32_t *value)
{
    const char *p = line;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    uint32_t v = 0; /* wraps like the field it lands in */
    while (*p >= '0' && *p <= '9')
        v = v * 10u + (uint32_t)(*p++ - '0');
    *value = (int32_t)(negative ? 0u - v : v);
    return 1;
}

/* number: as decimal, but a line without digits gives 0. */
int32_t dl_number(const char *line)
{
    int32_t v = 0;
    dl_decimal(line, &v);
    return v;
}

/* ranged: a whole decimal number within lo..hi, blanks around it allowed;
   DL_NUMBER_OK with the value, else what is wrong (the value untouched). */
int dl_ranged(const char *line, int64_t lo, int64_t hi, int64_t *value)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return DL_NUMBER_MALFORMED;
    int64_t v = 0;
    int too_big = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (v > (INT64_MAX - 9) / 10)
            too_big = 1;
        else
            v = v * 10 + (*p - '0');
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    if (*p)
        return DL_NUMBER_MALFORMED;
    if (negative)
        v = -v;
    if (too_big || v < lo || v > hi)
        return DL_NUMBER_RANGE;
    *value = v;
    return DL_NUMBER_OK;
}

/* FALSE test: 0 when the line without its line end is "FALSE", else 1. */
uint8_t dl_false_test(const char *line)
{
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        n--;
    return !(n == 5 && memcmp(line, "FALSE", 5) == 0);
}

/* port from character c: its code minus '1'.  The line end is not one of
   the line's characters; a shorter line leaves the port as it was. */
int8_t dl_port_from_char(const char *line, int c, int8_t old_port)
{
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        n--;
    if (c < 1 || (size_t)c > n)
        return old_port;
    return (int8_t)(line[c - 1] - '1');
}

/* The next line as decimal into a 32-bit field; no digits leaves it. */
void dl_u32(int file, uint32_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint32_t)v;
}

/* The next line as decimal into a 16-bit field; no digits leaves it. */
void dl_u16(int file, uint16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint16_t)v;
}

/* The next line as decimal into a signed 16-bit field. */
void dl_s16(int file, int16_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (int16_t)v;
}

/* The next line as decimal into an 8-bit field (its low 8 bits). */
void dl_u8(int file, uint8_t *field)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        *field = (uint8_t)v;
}

/* The next line as a port counted from 1; without digits the old port
   drops by 1. */
void dl_port_counted(int file)
{
    int32_t v;
    if (dl_decimal(dl_next(file), &v))
        wk_control.port = (int8_t)v;
    wk_control.port = (int8_t)(wk_control.port - 1);
}

/* Carried lines into dl_stored slots first to last. */
void dl_carry_slots(int file, int first, int last)
{
    for (int slot = first; slot <= last; slot++)
        dl_carried(file, slot);
}

/* Append bytes to the new file. */
static void dl_out_put(const char *bytes, int len)
{
    if (dl_out_len + len > (int)sizeof dl_out) {
        dl_missing = 1;
        return;
    }
    memcpy(dl_out + dl_out_len, bytes, (size_t)len);
    dl_out_len += len;
}

/* Line i of the new file exactly as it was read. */
static void dl_out_as_read(int i)
{
    const dl_raw *r = &dl_store.lines[i];
    if (!r->whole)
        dl_missing = 1;
    dl_out_put(dl_store.pool + r->at, r->len);
}

/* Line i of the new file in its value form, with the line end it had. */
static void dl_out_value(int i, const char *text)
{
    int ending = i < dl_count ? (int)dl_store.lines[i].ending : (int)DL_END_CRLF;
    dl_out_put(text, (int)strlen(text));
    if (ending == DL_END_CRLF)
        dl_out_put("\r\n", 2);
    else if (ending == DL_END_LF)
        dl_out_put("\n", 1);
    dl_changed = 1;
}

/* The next line's value form: kept in the snapshot, or written. */
void dl_value(const char *text)
{
    int i = dl_index++;
    size_t n = strlen(text);
    if (dl_mode == DL_SNAPSHOT) {
        if (i >= dl_count || n >= DL_VALUE_SIZE ||
            dl_snap_used + (int)n > (int)sizeof dl_store.snap)
            return;
        dl_raw *r = &dl_store.lines[i];
        memcpy(dl_store.snap + dl_snap_used, text, n);
        r->snap_at = (uint16_t)dl_snap_used;
        r->snap_len = (uint16_t)n;
        r->snapped = 1;
        dl_snap_used += (int)n;
        return;
    }
    if (dl_mode != DL_WRITE)
        return;
    if (i < dl_count && dl_store.lines[i].snapped && dl_store.lines[i].snap_len == n &&
        memcmp(dl_store.snap + dl_store.lines[i].snap_at, text, n) == 0)
        dl_out_as_read(i);
    else
        dl_out_value(i, text);
}

/* The next line's value form, a number in decimal (no printf: every
   write-back and snapshot formats a dozen of these). */
void dl_valuen(int64_t value)
{
    char buf[24];
    char *p = buf + sizeof buf;
    *--p = 0;
    uint64_t left = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
    do
        *--p = (char)('0' + left % 10);
    while ((left /= 10) != 0);
    if (value < 0)
        *--p = '-';
    dl_value(p);
}

/* The next line's value form, formatted. */
void dl_valuef(const char *format, ...)
{
    char buf[DL_VALUE_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dl_value(buf);
}

/* The next count lines are carried: they go back as they were read. */
void dl_carry(int count)
{
    while (count-- > 0) {
        int i = dl_index++;
        if (dl_mode != DL_WRITE)
            continue;
        if (i < dl_count)
            dl_out_as_read(i);
        else
            dl_out_value(i, "");
    }
}

/* Take the snapshot of the value forms of the lines just read. */
void dl_snapshot(void (*lines)(void))
{
    dl_mode = DL_SNAPSHOT;
    dl_index = 0;
    dl_snap_used = 0;
    lines();
    dl_mode = DL_IDLE;
}

/* The line that tells the sysop about drop file name in wk_kit.ipath, named as
   it is on disk: "Greyfell: PATH" and then text. */
static void dl_tell(const char *name, const char *text)
{
    char on_disk[WK_JOINED_SIZE], line[WK_JOINED_SIZE + 320];
    pf_file_disk_name(wk_make_path(wk_kit.ipath, name), on_disk, (int)sizeof on_disk);
    snprintf(line, sizeof line, "Greyfell: %s%s", on_disk, text);
    pf_warn_line(line);
}

/* Tell the sysop that a drop file could not be written, and why. */
void dl_warn(const char *name, const char *why)
{
    char text[300];
    snprintf(text, sizeof text, " could not be written: %s; the old file is left as it was", why);
    dl_tell(name, text);
}

/* Replace the named file in wk_kit.ipath whole with bytes; 1 done, 0 with the old
   file kept (or the host's, when the host changed it meanwhile) and the
   sysop told why. */
int dl_replace(const char *name, const void *bytes, int32_t len, const pf_file_id *expect)
{
    char why[200];
    int done =
        pf_file_replace(wk_make_path(wk_kit.ipath, name), bytes, len, expect, why, (int)sizeof why);
    if (done == 1)
        return 1;
    if (done == PF_REPLACE_CHANGED)
        dl_tell(name, " was changed by the host while the door ran; the host's file is kept, "
                      "without this call's changes");
    else
        dl_warn(name, why);
    return 0;
}

/* Write the named file back by its line function; 1 when it is as the call
   left it (written, or unchanged and not touched), 0 when the old file
   had to be kept. */
int dl_write_back(const char *name, void (*lines)(void))
{
    dl_mode = DL_WRITE;
    dl_index = 0;
    dl_out_len = 0;
    dl_changed = dl_missing = 0;
    lines();
    for (int i = dl_index; i < dl_count; i++)
        dl_out_as_read(i);
    dl_out_put(dl_store.pool + dl_rest_at, dl_rest_len);
    if (!dl_rest_whole)
        dl_missing = 1;
    dl_mode = DL_IDLE;
    if (!dl_changed)
        return 1;
    if (dl_missing) {
        dl_warn(name, "it holds more than the door can keep whole");
        return 0;
    }
    return dl_replace(name, dl_out, dl_out_len, dl_have_id ? &dl_id : 0);
}
}

/*
 * wk_lines.cpp - the line reader, the conversions and the writer's line
 * helpers that every line-oriented drop-file format shares.
 *
 * Readers take lines from the open file with a limit of characters that
 * counts the line end; the rest of a longer line is the next line, and a
 * line the format expects but the file lacks is the invalid-file error.
 * Carried lines are kept in storestr exactly as read, with the line
 * buffer's limit, so that the writers put them back byte for byte.  Writers
 * build the new file through the platform and commit it whole; a failure
 * is told to the sysop on standard error and leaves the old file as it was.
 */
#include "wk_dropfile.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

extern "C" {

char dl_line[256];

/* Give names their capitalisation, in place. */
void toname(char *text)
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

/* The invalid-file fatal error. */
void dl_invalid(void)
{
    wk_fatal(WK_FATAL_INVALID);
}

/* Read the next line, at most limit characters with its line end. */
void dl_read(int file, char *buf, int limit)
{
    if (!pf_text_gets(file, buf, limit + 1))
        dl_invalid();
}

/* Read the next line into the line buffer. */
const char *dl_next(int file)
{
    dl_read(file, dl_line, DL_LINE_LIMIT);
    return dl_line;
}

/* Read a carried line into its slot, exactly as it stands.  The slot takes
   the line buffer's limit, so no line of a host is cut or shifted here. */
void dl_carried(int file, int slot)
{
    char *text = storestr[slot];
    memset(text, 0, sizeof storestr[slot]);
    dl_read(file, text, DL_LINE_LIMIT);
    /* A NUL byte inside the line ends the text before its line end; keep
       the line end, or the write-back would join this line to the next. */
    int last = (int)sizeof storestr[slot] - 1;
    while (last > 0 && !text[last])
        last--;
    int len = (int)strlen(text);
    if (last > len && text[last] == '\n') {
        text[len] = '\n';
        text[len + 1] = 0;
    }
}

/* Read a line and drop it. */
void dl_skip(int file)
{
    dl_next(file);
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
    toname(cut);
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

/* Write a value line with its line end. */
void dl_put(int file, const char *text)
{
    pf_text_write(file, text, (int)strlen(text));
    pf_text_write(file, "\n", 1);
}

/* Format and write a value line with its line end. */
void dl_putf(int file, const char *format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dl_put(file, buf);
}

/* Write a carried line as it was read; a slot never filled is an empty
   line, so the file keeps its number of lines. */
void dl_put_carried(int file, int slot)
{
    const char *text = storestr[slot];
    if (!text[0])
        text = "\n";
    pf_text_write(file, text, (int)strlen(text));
}

/* Tell the sysop that a drop file could not be written, and why. */
static void dl_warn(const char *name, const char *why)
{
    char line[200];
    snprintf(line, sizeof line, "Greyfell: %s could not be written: %s; the old file is left as it was",
             makepath(ipath, name), why);
    pf_warn_line(line);
}

/* Create the named file in ipath for rewriting; -1 when it cannot be. */
int dl_create(const char *name)
{
    int file = pf_text_create(makepath(ipath, name));
    if (file < 0)
        dl_warn(name, "the new file could not be created");
    return file;
}

/* Commit the new file in place of the old; 1 done, 0 with the old kept. */
int dl_finish(int file, const char *name)
{
    if (file < 0)
        return 0;
    int done = pf_text_commit(file);
    pf_text_close(file);
    if (!done)
        dl_warn(name, "the new file could not take its place");
    return done;
}
}

/*
 * wk_bbsdev.cpp - the BBSDEV.DRP reader.
 *
 * BBSDEV.DRP (wk_info_type 10) is the drop file of 2026: nineteen lines
 * of UTF-8, each of one fixed form, written by hosts that pass its path
 * in BBSDEV_DRP.  It is read as strictly as its hosts require: no
 * byte-order mark, CR LF or LF line ends (a bare CR refused), no control
 * characters, version 1.x, nineteen lines (more are ignored, fewer
 * refused) and every line in its form and range.  Any fault is the
 * invalid-file error, with a second line naming the line and the fault.
 * The file is taken whole as bytes, so a Ctrl-Z is a control character
 * here, not the end of the text.
 *
 * Texts that anyone is shown (the alias, the board, the sysop) go into
 * the control block in CP437, a character CP437 lacks as '?'; the
 * caller's key stays as the host wrote it.  Line 2 chooses the link (the
 * door serves local, stdio and an inherited socket), line 11 the time
 * left, line 12 the caller's character set, line 19 the local display.
 * Nothing is written back: the host deletes the file when the door ends.
 */
#include "wk_dropfile.h"

#include <stdio.h>
#include <string.h>

#define BD_LINES 19
#define BD_FILE_MAX 16384     /* bytes the first 19 lines may fill */
#define BD_REMOTE_BAUD 115200 /* the file names no rate: a remote call's */
#define BD_MOST_MINUTES 32767 /* user_timelimit's range */

/* The file's bytes, each line ended in place by a zero byte. */
WK_COLD static char bd_bytes[BD_FILE_MAX + 1]; /* only for a BBSDEV.DRP */
static char *bd_line[BD_LINES];
static int bd_len[BD_LINES];

/* What the file told that start-up hands on (reset with the kit). */
int dl_charset;                     /* PF_CHARSET_*, NONE from other files */
int dl_screen_cols, dl_screen_rows; /* 0 when the drop file gives none */
uint8_t dl_unlimited_time;          /* the host sets no time limit */

/* A line's text, cut short for a reason line (on a character's start). */
static const char *bd_quote(int n)
{
    static char cut[40];
    int len = bd_len[n - 1];
    if (len < (int)sizeof cut)
        return bd_line[n - 1];
    len = (int)sizeof cut - 4;
    while (len > 0 && ((uint8_t)bd_line[n - 1][len] & 0xC0) == 0x80)
        len--;
    memcpy(cut, bd_line[n - 1], (size_t)len);
    memcpy(cut + len, "...", 4);
    return cut;
}

/* The next character of UTF-8 text at *p (advanced past it); -1 when the
   bytes there are no well-formed character. */
static int32_t bd_utf8(const uint8_t **p, const uint8_t *end)
{
    const uint8_t *s = *p;
    uint8_t b = *s++;
    int32_t code, least;
    int more;
    if (b < 0x80) {
        *p = s;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        code = b & 0x1F, more = 1, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code = b & 0x0F, more = 2, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code = b & 0x07, more = 3, least = 0x10000;
    } else {
        return -1;
    }
    for (; more > 0; more--) {
        if (s >= end || (*s & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (*s++ & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    *p = s;
    return code;
}

/* Line n is well-formed UTF-8 without a control character. */
static void bd_check_text(int n)
{
    const uint8_t *p = (const uint8_t *)bd_line[n - 1];
    const uint8_t *end = p + bd_len[n - 1];
    while (p < end) {
        int at = (int)(p - (const uint8_t *)bd_line[n - 1]) + 1;
        int32_t code = bd_utf8(&p, end);
        if (code < 0)
            dl_bad_line(n, "not UTF-8 (byte %d)", at);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            dl_bad_line(n, "holds a control character (U+%04X, byte %d)", (unsigned)code, at);
    }
}

/* Cut the first 19 lines out of the file's len bytes (the whole file when
   whole is set): CR LF or LF ends each, the last may end the file. */
static void bd_split(int len, int whole)
{
    if (len >= 3 && memcmp(bd_bytes, "\xEF\xBB\xBF", 3) == 0)
        dl_bad_line(1, "begins with a byte-order mark (the file is UTF-8 without one)");
    int at = 0;
    for (int n = 1; n <= BD_LINES; n++) {
        char *start = bd_bytes + at;
        char *lf = at < len ? (char *)memchr(start, '\n', (size_t)(len - at)) : 0;
        if (!lf && !whole)
            dl_bad_line(n, "the first %d lines are longer than %d bytes", BD_LINES, BD_FILE_MAX);
        if (at >= len || (!lf && n < BD_LINES)) {
            /* the file ends before line 19, or in a line before it */
            dl_lines_read = at >= len ? n - 1 : n;
            dl_invalid();
        }
        char *stop = lf ? lf : bd_bytes + len;
        at = (int)(stop - bd_bytes) + 1;
        if (lf && stop > start && stop[-1] == '\r')
            stop--;
        *stop = 0;
        bd_line[n - 1] = start;
        bd_len[n - 1] = (int)(stop - start);
        if (memchr(start, '\r', (size_t)bd_len[n - 1]))
            dl_bad_line(n, "a carriage return without a line feed (lines end in CR LF or LF)");
        dl_lines_read = n;
    }
}

/* Read the file at path whole (its first BD_FILE_MAX bytes); the count,
   and whether that was all of it. */
static int bd_load(const char *path, int *whole)
{
    int file = pf_rec_open(path, 0);
    if (file < 0)
        wk_fatal_why(WK_FATAL_INVALID, "%s cannot be opened for reading", path);
    int32_t length = pf_rec_length(file);
    int want = length > BD_FILE_MAX ? BD_FILE_MAX : (int)length;
    int got = want > 0 ? pf_rec_read(file, bd_bytes, want) : 0;
    pf_rec_close(file);
    if (got < 0)
        got = 0;
    bd_bytes[got] = 0;
    *whole = length <= BD_FILE_MAX && got == want;
    return got;
}

/* Non-zero when line n is text, word for word. */
static int bd_is(int n, const char *word)
{
    return strcmp(bd_line[n - 1], word) == 0;
}

/* Line n as a number of digits only within lo..hi; the invalid-file
   error, naming what it must be, otherwise. */
static int64_t bd_number(int n, int64_t lo, int64_t hi, const char *what)
{
    const char *p = bd_line[n - 1];
    int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        if (digits < 12)
            value = value * 10 + (*p - '0');
    if (*p || digits == 0 || digits > 11 || value < lo || value > hi)
        dl_bad_line(n, "not %s (%lld to %lld): %s", what, (long long)lo, (long long)hi,
                    bd_quote(n));
    return value;
}

/* Line n as a flag: Y is 1, N 0, anything else refused. */
static uint8_t bd_flag(int n)
{
    if (bd_is(n, "Y"))
        return 1;
    if (!bd_is(n, "N"))
        dl_bad_line(n, "not Y or N: %s", bd_quote(n));
    return 0;
}

/* Line n's UTF-8 text in CP437 into a field of size bytes, cut to fit;
   a character CP437 lacks (or shows as a control) becomes '?'. */
static void bd_cp437(int n, char *field, int size)
{
    const uint8_t *p = (const uint8_t *)bd_line[n - 1];
    const uint8_t *end = p + bd_len[n - 1];
    int out = 0;
    while (p < end && out < size - 1) {
        int ch = pf_cp437_from_unicode((uint32_t)bd_utf8(&p, end));
        field[out++] = (char)(ch >= 0x20 && ch != 0x7F ? ch : '?');
    }
    field[out] = 0;
}

/* Non-zero when each character of line n is a letter, a digit or one of
   others, and its length is within 1..most. */
static int bd_made_of(int n, const char *others, int most)
{
    if (bd_len[n - 1] < 1 || bd_len[n - 1] > most)
        return 0;
    for (const char *p = bd_line[n - 1]; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              (*p && strchr(others, *p))))
            return 0;
    return 1;
}

/* Line 1: version 1.x. */
static void bd_version(void)
{
    const char *dot = strchr(bd_line[0], '.');
    int major_len = dot ? (int)(dot - bd_line[0]) : 0;
    int minor_len = dot ? (int)strlen(dot + 1) : 0;
    int ok = major_len >= 1 && major_len <= 5 && minor_len >= 1 && minor_len <= 5 &&
             strspn(bd_line[0], "0123456789") == (size_t)major_len &&
             strspn(dot + 1, "0123456789") == (size_t)minor_len;
    if (!ok)
        dl_bad_line(1, "not a version (MAJOR.MINOR, such as 1.0): %s", bd_quote(1));
    if (major_len != 1 || bd_line[0][0] != '1')
        dl_bad_line(1, "version %s: this door reads version 1 (1.x)", bd_quote(1));
}

/* Line 10: empty, or a CTerm version of digits and dots. */
static void bd_cterm(void)
{
    const char *v = bd_line[9];
    if (!*v)
        return;
    int ok = bd_made_of(10, ".", 32) && v[0] != '.' && v[bd_len[9] - 1] != '.' &&
             !strstr(v, "..") && strspn(v, "0123456789.") == (size_t)bd_len[9];
    if (!ok)
        dl_bad_line(10, "not a CTerm version (digits and dots, such as 1.332): %s", bd_quote(10));
}

/* Days from 1970-01-01 to a civil date (proleptic Gregorian). */
static int64_t bd_days(int64_t y, int m, int d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/* The two or four digits at text, -1 when they are not all digits. */
static int bd_digits(const char *text, int count)
{
    int v = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

/* Line 11: the time the caller is forced off, as minutes left from now;
   empty is no limit. */
static void bd_time_left(void)
{
    WK_SYS_S *c = &wk_control;
    const char *t = bd_line[10];
    if (!*t) {
        dl_unlimited_time = 1;
        c->user_timelimit = 1440;
        return;
    }
    static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    if (bd_len[10] == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' &&
        t[16] == ':' && t[19] == 'Z') {
        y = bd_digits(t, 4), mo = bd_digits(t + 5, 2), d = bd_digits(t + 8, 2);
        h = bd_digits(t + 11, 2), mi = bd_digits(t + 14, 2), s = bd_digits(t + 17, 2);
    }
    int leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > month_days[mo - 1] ||
        (mo == 2 && d == 29 && !leap) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
        dl_bad_line(11, "not a UTC time (YYYY-MM-DDTHH:MM:SSZ): %s", bd_quote(11));
    int64_t off = bd_days(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    int64_t left = off - (int64_t)pf_calendar_time();
    if (left <= 0)
        dl_bad_line(11, "the caller's time ended at %s, which is past", t);
    int64_t minutes = left / 60;
    c->user_timelimit = (int16_t)(minutes > BD_MOST_MINUTES ? BD_MOST_MINUTES : minutes);
}

/* Names of a character set, matched without regard to case. */
static int bd_name_among(const char *name, const char *const *names)
{
    for (; *names; names++) {
        size_t i = 0;
        for (; name[i] && (*names)[i]; i++) {
            char a = name[i], b = (*names)[i];
            if (a >= 'a' && a <= 'z')
                a = (char)(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z')
                b = (char)(b - 'a' + 'A');
            if (a != b)
                break;
        }
        if (!name[i] && !(*names)[i])
            return 1;
    }
    return 0;
}

/* Line 12: the caller's character set, by its IANA name or an alias; 1
   when it is none the door speaks (plain ASCII is sent then). */
static int bd_charset(void)
{
    static const char *const utf8[] = {"UTF-8", "csUTF8", 0};
    static const char *const cp437[] = {"IBM437", "cp437", "437", "csPC8CodePage437", 0};
    static const char *const ascii[] = {"US-ASCII",
                                        "iso-ir-6",
                                        "ANSI_X3.4-1968",
                                        "ANSI_X3.4-1986",
                                        "ISO_646.irv:1991",
                                        "ISO646-US",
                                        "us",
                                        "IBM367",
                                        "cp367",
                                        "csASCII",
                                        0};
    if (!bd_made_of(12, "!#$%&'+-^_`{}~.:()", 40))
        dl_bad_line(12, "not the name of a character set: %s", bd_quote(12));
    const char *name = bd_line[11];
    if (bd_name_among(name, utf8)) {
        dl_charset = PF_CHARSET_UTF8;
    } else if (bd_name_among(name, cp437)) {
        dl_charset = PF_CHARSET_CP437;
    } else {
        dl_charset = PF_CHARSET_ASCII;
        return !bd_name_among(name, ascii);
    }
    return 0;
}

/* Tell the sysop once that line 12 names a set the door does not speak. */
static void bd_charset_told(void)
{
    char line[160];
    snprintf(line, sizeof line,
             "Greyfell: %s, line 12 names %s, which this door does not speak: plain ASCII is sent",
             dl_path, bd_line[11]);
    pf_warn_line(line);
}

/* Line 13: a language tag (BCP 47): subtags of 1 to 8 letters and digits
   joined by hyphens, the first of letters. */
static void bd_language(void)
{
    const char *p = bd_line[12];
    int ok = bd_made_of(13, "-", 64);
    for (int first = 1; ok && *p; first = 0) {
        int len = 0;
        for (; p[len] && p[len] != '-'; len++)
            if (first && (p[len] < 'A' || (p[len] > 'Z' && p[len] < 'a') || p[len] > 'z'))
                ok = 0;
        ok = ok && len >= 1 && len <= 8;
        p += len;
        if (*p == '-' && !*++p)
            ok = 0;
    }
    if (!ok)
        dl_bad_line(13, "not a language tag (such as en-US): %s", bd_quote(13));
}

/* Line 17: the access level; sysop and cosysop are the kit's sysop levels. */
static void bd_access(void)
{
    WK_SYS_S *c = &wk_control;
    if (bd_is(17, "sysop")) {
        c->user_security = WK_SECURITY_SYSOP;
        wk_kit.is_sysop = 1;
    } else if (bd_is(17, "cosysop")) {
        c->user_security = WK_SECURITY_COSYSOP;
        wk_kit.is_cosys = 1;
    } else {
        c->user_security =
            (uint16_t)bd_number(17, 0, 65535, "an access level, sysop or cosysop, or");
    }
}

/* The connection types of line 2: those the door serves, then the rest. */
enum { BD_LOCAL, BD_STDIO, BD_SOCKET, BD_SERVED };
static const char *const bd_types[] = {"local",     "stdio", "socket", "serial",
                                       "winserial", "uart",  "fossil", 0};

/* Lines 2 and 3: the kind of connection and its descriptor; the type. */
static int bd_connection(int64_t *fd)
{
    int type = 0;
    while (bd_types[type] && !bd_is(2, bd_types[type]))
        type++;
    if (!bd_types[type])
        dl_bad_line(2,
                    "not a connection type (local, stdio, socket, serial, winserial, uart or "
                    "fossil): %s",
                    bd_quote(2));
    if ((type == BD_LOCAL || type == BD_STDIO) && bd_len[2] != 0)
        dl_bad_line(3, "must be empty for %s: %s", bd_types[type], bd_quote(3));
    if (type == BD_SOCKET)
        *fd = bd_number(3, 0, 2147483647, "a descriptor number");
    return type;
}

/* Take the checked file into the control block and choose its link. */
static void bd_take(int type, int64_t fd)
{
    WK_SYS_S *c = &wk_control;
    const char *link = pf_getenv("WK_LINK");
    int link_set = link && *link;
    c->baud = type == BD_LOCAL ? 0 : BD_REMOTE_BAUD;
    c->port = type == BD_LOCAL ? -1 : 0;
    if (type >= BD_SERVED && !link_set)
        wk_fatal_why(WK_FATAL_NO_FOSSIL,
                     "%s, line 2: the caller is connected by %s, which this door cannot serve "
                     "(local, stdio or socket; or set WK_LINK)",
                     dl_path, bd_types[type]);
    /* Standard input itself (socket 0, say) stays the stdio link; anything
       else that is not certainly the caller is refused, never replaced. */
    if (type == BD_SOCKET && !link_set) {
        char why[160];
        if (!pf_link_default_fd((int)fd, "BBSDEV.DRP line 3", why, (int)sizeof why) && why[0])
            wk_fatal_why(WK_FATAL_NO_FOSSIL, "%s, line 3: %s", dl_path, why);
    }
}

extern "C" {

/* Read BBSDEV.DRP at path into wk_control; fatal when it is not one. */
void wk_read_bbsdev(const char *path)
{
    WK_SYS_S *c = &wk_control;
    int whole;
    int len = bd_load(path, &whole);
    if (len == 0 && whole)
        wk_fatal_why(WK_FATAL_INVALID, "%s is empty", path);
    bd_split(len, whole);
    for (int n = 1; n <= BD_LINES; n++) {
        bd_check_text(n);
        if (bd_len[n - 1] == 0 && n != 3 && n != 10 && n != 11)
            dl_bad_line(n, "empty (only lines 3, 10 and 11 may be)");
    }
    bd_version();
    int64_t fd = -1;
    int type = bd_connection(&fd);
    if (bd_len[4] >= (int)sizeof c->user_key)
        dl_bad_line(5, "a key longer than %d bytes (the door keeps keys whole)",
                    (int)sizeof c->user_key - 1);
    int cols = (int)bd_number(6, 1, 65535, "a screen width");
    int rows = (int)bd_number(7, 1, 65535, "a screen height");
    uint8_t ansi = bd_flag(8);
    bd_flag(9);
    bd_cterm();
    bd_time_left();
    int unknown_set = bd_charset();
    bd_language();
    bd_access();
    int64_t node = bd_number(18, 0, 32767, "a node number");
    uint8_t display = bd_flag(19);

    c->wk_info_type = 10;
    bd_cp437(4, c->user_name, (int)sizeof c->user_name);
    bd_cp437(4, c->user_handle, (int)sizeof c->user_handle);
    memcpy(c->user_key, bd_line[4], (size_t)bd_len[4] + 1);
    dl_screen_cols = cols;
    dl_screen_rows = rows;
    c->user_screenwidth = (uint8_t)(cols > 255 ? 255 : cols);
    c->user_screen_length = (uint16_t)rows;
    c->user_ansi = ansi;
    c->user_avatar = 0;
    bd_cp437(15, c->system_name, (int)sizeof c->system_name);
    bd_cp437(16, c->sysop_name, (int)sizeof c->sysop_name);
    dl_host_node = (int32_t)node;
    if (!display)
        pf_con_no_local_display();
    bd_take(type, fd);
    if (unknown_set)
        bd_charset_told();
}

/* Forget what the last BBSDEV.DRP told, as at load time. */
void bd_forget(void)
{
    dl_charset = PF_CHARSET_NONE;
    dl_screen_cols = dl_screen_rows = 0;
    dl_unlimited_time = 0;
}

}  // extern "C"

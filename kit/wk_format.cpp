/*
 * wk_format.cpp - formatting of the kit's printf calls.
 *
 * fmt_vformat writes what vsnprintf writes.  The conversions doors use in
 * text (%d %i %u %o %x %X %c %s and %%, with any of the flags - + space #
 * 0, a width and a precision, digits or '*', and the integer lengths hh h
 * l ll q j z t) are done here, in one pass over the format with the bytes
 * copied as runs; a format with anything else (floating point, %p, %n,
 * wide characters, positions, the ' and I flags, a null string, a width
 * or precision over FMT_MAX_NUMBER) is given whole to the C library's
 * vsnprintf, so the result is the same byte for byte either way.
 */
#include "wk_kit.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

/* Widths and precisions above this go to the C library: a text of 254
   bytes never shows more. */
#define FMT_MAX_NUMBER 4096

/* The text being made: bytes past its room are counted, not kept. */
typedef struct fmt_out {
    char *buf;
    size_t room; /* bytes that may be kept, the terminator's excluded */
    size_t len;  /* bytes made so far */
} fmt_out;

/* One conversion as written in the format. */
typedef struct fmt_spec {
    uint8_t minus, plus, space, hash, zero;
    int width;
    int prec; /* -1: none given */
    char length;
    char conv;
} fmt_spec;

/* Append n bytes (a few byte by byte, without a library call). */
static inline void fmt_put(fmt_out *o, const char *bytes, size_t n)
{
    if (o->len < o->room) {
        size_t keep = o->room - o->len < n ? o->room - o->len : n;
        char *to = o->buf + o->len;
        if (keep < 16)
            for (size_t i = 0; i < keep; i++)
                to[i] = bytes[i];
        else
            memcpy(to, bytes, keep);
    }
    o->len += n;
}

/* Append n copies of one byte. */
static void fmt_fill(fmt_out *o, char ch, int n)
{
    if (n <= 0)
        return;
    if (o->len < o->room) {
        size_t keep = o->room - o->len < (size_t)n ? o->room - o->len : (size_t)n;
        memset(o->buf + o->len, ch, keep);
    }
    o->len += (size_t)n;
}

/* Append bytes padded with blanks to the width, on the left unless '-'. */
static inline void fmt_padded(fmt_out *o, const fmt_spec *s, const char *bytes, size_t n)
{
    int pad = s->width > (int)n ? s->width - (int)n : 0;
    if (!s->minus)
        fmt_fill(o, ' ', pad);
    fmt_put(o, bytes, n);
    if (s->minus)
        fmt_fill(o, ' ', pad);
}

/* Read a number of the format (at most FMT_MAX_NUMBER); -1 when larger. */
static int fmt_number(const char **p)
{
    int value = 0;
    for (; **p >= '0' && **p <= '9'; (*p)++) {
        value = value * 10 + (**p - '0');
        if (value > FMT_MAX_NUMBER)
            return -1;
    }
    return value;
}

/* Parse one conversion after its '%', taking '*' numbers from args; 0 when
   the C library must do the format. */
static int fmt_parse(const char **pp, fmt_spec *s, va_list *args)
{
    const char *p = *pp;
    s->minus = s->plus = s->space = s->hash = s->zero = 0;
    s->width = 0;
    s->prec = -1;
    s->length = 0;
    /* The flags: ' ' '#' '+' '-' '0', as bits from the blank up. */
    const uint32_t flag_bits = 1u << 0 | 1u << 3 | 1u << 11 | 1u << 13 | 1u << 16;
    for (unsigned at; (at = (unsigned char)*p - ' ') < 17 && (flag_bits >> at & 1); p++) {
        if (*p == '-')
            s->minus = 1;
        else if (*p == '0')
            s->zero = 1;
        else if (*p == '+')
            s->plus = 1;
        else if (*p == ' ')
            s->space = 1;
        else
            s->hash = 1;
    }
    if (*p == '*') {
        int w = va_arg(*args, int);
        p++;
        if (w < -FMT_MAX_NUMBER || w > FMT_MAX_NUMBER)
            return 0;
        if (w < 0) {
            s->minus = 1;
            w = -w;
        }
        s->width = w;
    } else if ((s->width = fmt_number(&p)) < 0) {
        return 0;
    }
    if (*p == '.') {
        p++;
        if (*p == '*') {
            int v = va_arg(*args, int);
            p++;
            if (v > FMT_MAX_NUMBER)
                return 0;
            s->prec = v < 0 ? -1 : v;
        } else if ((s->prec = fmt_number(&p)) < 0) {
            return 0;
        }
    }
    if (*p == 'h' || *p == 'l') {
        s->length = *p++;
        if (*p == s->length) {
            s->length = s->length == 'l' ? 'q' : 'H';
            p++;
        }
    } else if (*p == 'q' || *p == 'j' || *p == 'z' || *p == 't') {
        s->length = *p++;
    }
    char conv = s->conv = *p;
    if (conv == 's' || conv == 'c') {
        if (s->length)
            return 0; /* wide characters */
    } else if (conv != 'd' && conv != 'i' && conv != 'u' && conv != 'x' && conv != 'X' &&
               conv != 'o') {
        return 0;
    }
    *pp = p + 1;
    return 1;
}

/* A signed conversion's value, by its length. */
static long long fmt_signed(const fmt_spec *s, va_list *args)
{
    switch (s->length) {
    case 'H':
        return (signed char)va_arg(*args, int);
    case 'h':
        return (short)va_arg(*args, int);
    case 'l':
        return va_arg(*args, long);
    case 'q':
        return va_arg(*args, long long);
    case 'j':
        return va_arg(*args, intmax_t);
    case 'z':
        return va_arg(*args, ssize_t);
    case 't':
        return va_arg(*args, ptrdiff_t);
    default:
        return va_arg(*args, int);
    }
}

/* An unsigned conversion's value, by its length. */
static unsigned long long fmt_unsigned(const fmt_spec *s, va_list *args)
{
    switch (s->length) {
    case 'H':
        return (unsigned char)va_arg(*args, unsigned);
    case 'h':
        return (unsigned short)va_arg(*args, unsigned);
    case 'l':
        return va_arg(*args, unsigned long);
    case 'q':
        return va_arg(*args, unsigned long long);
    case 'j':
        return va_arg(*args, uintmax_t);
    case 'z':
        return va_arg(*args, size_t);
    case 't':
        return (unsigned long long)va_arg(*args, ptrdiff_t);
    default:
        return va_arg(*args, unsigned);
    }
}

/* An integer conversion: sign or prefix, zeros up to the precision (or,
   with '0' and no precision, the width), the digits, and blanks. */
static void fmt_integer(fmt_out *o, const fmt_spec *s, va_list *args)
{
    char sign = 0;
    unsigned long long v;
    if (s->conv == 'd' || s->conv == 'i') {
        long long value = fmt_signed(s, args);
        v = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
        sign = value < 0 ? '-' : s->plus ? '+' : s->space ? ' ' : 0;
    } else {
        v = fmt_unsigned(s, args);
    }
    char digits[24];
    int n = 0;
    if (s->conv == 'o') {
        for (unsigned long long x = v; x; x >>= 3)
            digits[sizeof digits - 1 - n++] = (char)('0' + (x & 7));
    } else if (s->conv == 'x' || s->conv == 'X') {
        const char *hex = s->conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (unsigned long long x = v; x; x >>= 4)
            digits[sizeof digits - 1 - n++] = hex[x & 15];
    } else {
        for (unsigned long long x = v; x; x /= 10)
            digits[sizeof digits - 1 - n++] = (char)('0' + x % 10);
    }
    /* Zero shows as one digit, unless the precision is 0. */
    int zeros = s->prec < 0 ? (n == 0 ? 1 : 0) : (s->prec > n ? s->prec - n : 0);
    if (s->conv == 'o' && s->hash && zeros == 0 && (n == 0 || digits[sizeof digits - n] != '0'))
        zeros = 1;
    const char *prefix = "";
    if (s->hash && v != 0 && (s->conv == 'x' || s->conv == 'X'))
        prefix = s->conv == 'x' ? "0x" : "0X";
    int lead = (sign ? 1 : 0) + (int)strlen(prefix);
    int body = lead + zeros + n;
    int pad = s->width > body ? s->width - body : 0;
    if (s->zero && !s->minus && s->prec < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!s->minus)
        fmt_fill(o, ' ', pad);
    if (sign)
        fmt_put(o, &sign, 1);
    fmt_put(o, prefix, strlen(prefix));
    fmt_fill(o, '0', zeros);
    fmt_put(o, digits + sizeof digits - n, (size_t)n);
    if (s->minus)
        fmt_fill(o, ' ', pad);
}

/* Format the whole text here; 0 when the C library must. */
static int fmt_quick(fmt_out *o, const char *format, va_list *args)
{
    const char *p = format;
    while (*p) {
        const char *run = p;
        while (*p && *p != '%')
            p++;
        if (p > run)
            fmt_put(o, run, (size_t)(p - run));
        if (!*p)
            break;
        p++;
        if (*p == '%') {
            fmt_put(o, "%", 1);
            p++;
            continue;
        }
        fmt_spec s;
        if (!fmt_parse(&p, &s, args))
            return 0;
        if (s.conv == 'c') {
            char ch = (char)(unsigned char)va_arg(*args, int);
            fmt_padded(o, &s, &ch, 1);
        } else if (s.conv == 's') {
            const char *text = va_arg(*args, const char *);
            if (!text)
                return 0; /* the C library's "(null)" rules */
            size_t n = s.prec < 0 ? strlen(text) : strnlen(text, (size_t)s.prec);
            fmt_padded(o, &s, text, n);
        } else {
            fmt_integer(o, &s, args);
        }
    }
    return 1;
}

extern "C" {

/* Format as vsnprintf does: at most size - 1 bytes and a terminator in
   buf, the length of the whole text given. */
int fmt_vformat(char *buf, size_t size, const char *format, va_list args)
{
    va_list mine;
    va_copy(mine, args);
    fmt_out o = {buf, size > 0 ? size - 1 : 0, 0};
    int done = fmt_quick(&o, format, &mine);
    va_end(mine);
    if (!done)
        return vsnprintf(buf, size, format, args);
    if (size > 0)
        buf[o.len < o.room ? o.len : o.room] = 0;
    return (int)o.len;
}

/* fmt_vformat with the values given here. */
int fmt_format(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = fmt_vformat(buf, size, format, args);
    va_end(args);
    return n;
}
}

/*
 * wk_exitinfo.cpp - the EXITINFO.BBS record, read at start-up and written
 * back at exit.
 *
 * The file's length tells its variant: the 476-byte base record, the base
 * record with its 1017-byte extension, or the 644-byte menu-stack variant.
 * The record lives in xi_record (and xi_ext_record) from start-up to exit;
 * each field moves between the buffers and wk_control by the tables
 * below, so bytes that no field covers go back exactly as they were read.
 * Numbers are little-endian; text fields are slots of a length byte and
 * their characters (xi_from_pascal, xi_to_pascal).  A problem reading the record is
 * silent.  The write-back puts the fields into the file's bytes as they
 * were read and, when that changed anything, replaces the file whole
 * through the same path as the text files (wk_lines.cpp); it is refused
 * when the name has become a symbolic link or another file since start-up.
 */
#include "wk_dropfile.h"

#include <stddef.h>
#include <string.h>

#define XI_BASE 476
#define XI_MENU 644
#define XI_EXT 1017
#define XI_SHORTEST 452
#define XI_MENU_SLOTS 20
#define XI_KEPT 8192 /* bytes of the file kept as read */

/* The record's base fields and its extension, from start-up to exit. */
uint8_t xi_record[XI_MENU];
uint8_t xi_ext_record[XI_EXT];
/* The file's bytes as read at start-up, its length and its identity. */
WK_COLD static uint8_t xi_file[XI_KEPT];
WK_COLD static uint8_t xi_new[XI_KEPT];
static int32_t xi_length;
static pf_file_id xi_id;
static uint8_t xi_have_id;
/* wk_control as the record left it at start-up: only fields that differ
   from it are put back, so the call's untouched bytes stay as read. */
WK_COLD static WK_SYS_S xi_snapshot;
static uint8_t xi_snapped;

/* A member of wk_control (offset, size) differs from the record as read. */
static int xi_changed(size_t at, size_t size)
{
    const uint8_t *now = (const uint8_t *)&wk_control + at;
    return !xi_snapped || memcmp(now, (const uint8_t *)&xi_snapshot + at, size) != 0;
}
#define XI_CHANGED(m) xi_changed(offsetof(WK_SYS_S, m), sizeof(WK_SYS_S::m))

/* Menu stack entry i differs from the record as read. */
static int xi_menu_changed(int i)
{
    size_t size = sizeof wk_control.user_menustack[0];
    return xi_changed(offsetof(WK_SYS_S, user_menustack) + (size_t)i * size, size);
}

enum { XI_BYTE, XI_WORD, XI_DWORD, XI_TEXT, XI_RAW };

/* One field: its offset, encoding, count (words, text capacity or raw
   bytes) and the wk_control member it maps to.  Words and double words
   land in members of their own width, whose type gives the sign. */
typedef struct xi_field {
    uint16_t at;
    uint8_t kind;
    uint8_t count;
    uint16_t size;
    uint16_t member;
} xi_field;

#define XF(at, kind, count, m)                                                                     \
    {                                                                                              \
        at, kind, count, (uint16_t)sizeof(WK_SYS_S::m), (uint16_t)offsetof(WK_SYS_S, m)            \
    }

/* Offsets 2 to 452, common to all variants (0-1, baud, is read apart). */
static constexpr xi_field base_fields[] = {
    XF(2, XI_DWORD, 1, system_calls), /* signed */
    XF(6, XI_TEXT, 35, system_last_caller),
    XF(170, XI_TEXT, 8, timelog_start_date),
    XF(179, XI_WORD, 24, timelog_busyperhour),
    XF(227, XI_WORD, 7, timelog_busyperday),
    XF(241, XI_TEXT, 35, user_name),
    XF(277, XI_TEXT, 25, user_location),
    XF(303, XI_TEXT, 15, user_password),
    XF(319, XI_TEXT, 12, user_dataphone),
    XF(332, XI_TEXT, 12, user_homephone),
    XF(345, XI_TEXT, 5, user_lasttime),
    XF(351, XI_TEXT, 8, user_lastdate),
    XF(360, XI_BYTE, 1, user_attribute),
    XF(361, XI_RAW, 4, user_flags),
    XF(365, XI_WORD, 1, user_net_credit),
    XF(367, XI_WORD, 1, user_pending),
    XF(369, XI_WORD, 1, user_messages),
    XF(371, XI_WORD, 1, user_lastread),
    XF(373, XI_WORD, 1, user_security),
    XF(375, XI_WORD, 1, user_numcalls),
    XF(377, XI_WORD, 1, user_uploads),
    XF(379, XI_WORD, 1, user_downloads),
    XF(381, XI_WORD, 1, user_upk),
    XF(383, XI_WORD, 1, user_downk),
    XF(385, XI_WORD, 1, user_todayk),
    XF(387, XI_WORD, 1, user_time_used),
    XF(389, XI_WORD, 1, user_screen_length),
    XF(391, XI_BYTE, 1, user_last_pwdchange),
    XF(392, XI_BYTE, 1, user_attrib2),
    XF(393, XI_BYTE, 1, user_group),
    XF(394, XI_WORD, 1, user_xi_record),
    XF(399, XI_BYTE, 1, event_status),
    XF(400, XI_TEXT, 5, event_starttime),
    XF(406, XI_BYTE, 1, event_errorlevel),
    XF(407, XI_BYTE, 1, event_days),
    XF(408, XI_BYTE, 1, event_force),
    XF(409, XI_TEXT, 8, event_last_run),
    XF(418, XI_BYTE, 1, user_netmailentered),
    XF(419, XI_BYTE, 1, user_echomailentered),
    XF(420, XI_TEXT, 5, user_logintime),
    XF(426, XI_TEXT, 8, user_logindate),
    XF(435, XI_WORD, 1, user_timelimit), /* signed */
    XF(437, XI_DWORD, 1, user_loginsec), /* signed */
    XF(441, XI_DWORD, 1, user_credit),   /* signed */
    XF(445, XI_WORD, 1, user_num),
    XF(447, XI_WORD, 1, user_readthru),  /* signed */
    XF(449, XI_WORD, 1, user_numpages),  /* signed */
    XF(451, XI_WORD, 1, user_downlimit), /* signed */
};

/* The base record's tail, offsets 453 to 475 (base and extended). */
static constexpr xi_field tail_fields[] = {
    XF(453, XI_TEXT, 5, user_timeofcreation),
    XF(459, XI_TEXT, 15, user_logonpassword),
    XF(475, XI_BYTE, 1, user_wantchat),
};

/* The extension, offsets from its start (file offset 476). */
static constexpr xi_field ext_fields[] = {
    XF(0, XI_WORD, 1, user_deducted_time), /* signed */
    XF(452, XI_BYTE, 1, user_menustackpointer),
    XF(453, XI_TEXT, 35, user_handle),
    XF(489, XI_TEXT, 80, user_comment),
    XF(570, XI_TEXT, 8, user_firstcall),
    XF(579, XI_RAW, 25, user_combinedrecord),
    XF(604, XI_TEXT, 8, user_birthday),
    XF(613, XI_TEXT, 8, user_subdate),
    XF(622, XI_BYTE, 1, user_screenwidth),
    XF(623, XI_BYTE, 1, user_msg_area),
    XF(624, XI_BYTE, 1, user_file_area),
    XF(625, XI_BYTE, 1, user_language),
    XF(626, XI_BYTE, 1, user_date_format),
    XF(627, XI_TEXT, 35, user_forward_to),
    XF(706, XI_BYTE, 1, user_error_free),
    XF(707, XI_BYTE, 1, sysop_next),
    XF(708, XI_BYTE, 1, user_emsi_session),
    XF(709, XI_TEXT, 40, user_emsi_crtdef),
    XF(750, XI_TEXT, 40, user_emsi_protocols),
    XF(791, XI_TEXT, 40, user_emsi_capabilities),
    XF(832, XI_TEXT, 40, user_emsi_requests),
    XF(873, XI_TEXT, 40, user_emsi_software),
    XF(914, XI_BYTE, 1, user_hold_attr1),
    XF(915, XI_BYTE, 1, user_hold_attr2),
    XF(916, XI_BYTE, 1, user_hold_len),
};

/* A table fits its buffer and every field fits its member. */
template <size_t N> static constexpr bool xi_table_fits(const xi_field (&table)[N], int buffer)
{
    for (const xi_field &f : table) {
        int bytes = f.kind == XI_WORD    ? 2 * f.count
                    : f.kind == XI_DWORD ? 4
                    : f.kind == XI_TEXT  ? f.count + 1
                    : f.kind == XI_RAW   ? f.count
                                         : 1;
        int member = f.kind == XI_TEXT ? f.count + 1 : bytes;
        if (f.at + bytes > buffer || f.size != member)
            return false;
    }
    return true;
}
static_assert(xi_table_fits(base_fields, XI_SHORTEST + 1), "base fields");
static_assert(xi_table_fits(tail_fields, XI_BASE), "tail fields");
static_assert(xi_table_fits(ext_fields, XI_EXT), "extension fields");

/* Menu-stack offsets: in the extension, and in the 644-byte variant. */
#define XI_EXT_STACK 2
#define XI_EXT_STACK_SLOTS 50
#define XI_MENU_WANTCHAT 453
#define XI_MENU_COUNT 454
#define XI_MENU_STACK 455
#define XI_MENU_CURRENT 635

/* Move a table's fields from a buffer into wk_control. */
static void xi_load(const xi_field *table, int n, const uint8_t *buf)
{
    uint8_t *base = (uint8_t *)&wk_control;
    for (int i = 0; i < n; i++) {
        const xi_field &f = table[i];
        uint8_t *m = base + f.member;
        const uint8_t *b = buf + f.at;
        if (f.kind == XI_TEXT) {
            xi_from_pascal((char *)m, b, f.count);
        } else if (f.kind == XI_WORD) {
            for (int w = 0; w < f.count; w++) {
                uint16_t v = (uint16_t)(b[2 * w] | b[2 * w + 1] << 8);
                memcpy(m + 2 * w, &v, 2);
            }
        } else if (f.kind == XI_DWORD) {
            uint32_t v =
                (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
            memcpy(m, &v, 4);
        } else {
            memcpy(m, b, f.size);
        }
    }
}

/* Move a table's fields that the call changed from wk_control into a buffer. */
static void xi_store(const xi_field *table, int n, uint8_t *buf)
{
    const uint8_t *base = (const uint8_t *)&wk_control;
    for (int i = 0; i < n; i++) {
        const xi_field &f = table[i];
        if (!xi_changed(f.member, f.size))
            continue;
        const uint8_t *m = base + f.member;
        uint8_t *b = buf + f.at;
        if (f.kind == XI_TEXT) {
            xi_to_pascal(b, f.count, (const char *)m);
        } else if (f.kind == XI_WORD) {
            for (int w = 0; w < f.count; w++) {
                uint16_t v;
                memcpy(&v, m + 2 * w, 2);
                b[2 * w] = (uint8_t)v;
                b[2 * w + 1] = (uint8_t)(v >> 8);
            }
        } else if (f.kind == XI_DWORD) {
            uint32_t v;
            memcpy(&v, m, 4);
            for (int k = 0; k < 4; k++)
                b[k] = (uint8_t)(v >> (8 * k));
        } else {
            memcpy(b, m, f.size);
        }
    }
}

#define XI_COUNT(table) ((int)(sizeof table / sizeof table[0]))

/* The number of stacked menus that the 20 record slots can hold: a count
   read as a negative signed byte is taken as 0, one above 20 as 20. */
static int xi_menu_count(int8_t count)
{
    if (count < 0)
        return 0;
    return count > XI_MENU_SLOTS ? XI_MENU_SLOTS : count;
}

/* Read the menu-stack variant's own fields from xi_record. */
static void xi_load_menu(void)
{
    WK_SYS_S *c = &wk_control;
    c->user_wantchat = xi_record[XI_MENU_WANTCHAT];
    int count = xi_menu_count((int8_t)xi_record[XI_MENU_COUNT]);
    for (int i = 0; i < count; i++)
        xi_from_pascal(c->user_menustack[i], xi_record + XI_MENU_STACK + 9 * i, 8);
    c->user_menustackpointer = (int8_t)count;
    xi_from_pascal(c->user_menustack[count], xi_record + XI_MENU_CURRENT, 8);
}

/* Put the menu-stack variant's own fields that the call changed into
   xi_record; a new count rewrites the entries it covers. */
static void xi_store_menu(void)
{
    WK_SYS_S *c = &wk_control;
    if (XI_CHANGED(user_wantchat))
        xi_record[XI_MENU_WANTCHAT] = c->user_wantchat;
    int moved = XI_CHANGED(user_menustackpointer);
    int count = xi_menu_count(c->user_menustackpointer);
    if (moved)
        xi_record[XI_MENU_COUNT] = (uint8_t)count;
    for (int i = 0; i < count; i++)
        if (moved || xi_menu_changed(i))
            xi_to_pascal(xi_record + XI_MENU_STACK + 9 * i, 8, c->user_menustack[i]);
    if (moved || xi_menu_changed(count))
        xi_to_pascal(xi_record + XI_MENU_CURRENT, 8, c->user_menustack[count]);
}

/* Move the extension's fields and its 50-entry menu stack. */
static void xi_load_ext(void)
{
    xi_load(ext_fields, XI_COUNT(ext_fields), xi_ext_record);
    for (int i = 0; i < XI_EXT_STACK_SLOTS; i++)
        xi_from_pascal(wk_control.user_menustack[i], xi_ext_record + XI_EXT_STACK + 9 * i, 8);
}

/* Put the extension's changed fields and menu entries into xi_ext_record. */
static void xi_store_ext(void)
{
    xi_store(ext_fields, XI_COUNT(ext_fields), xi_ext_record);
    for (int i = 0; i < XI_EXT_STACK_SLOTS; i++)
        if (xi_menu_changed(i))
            xi_to_pascal(xi_ext_record + XI_EXT_STACK + 9 * i, 8, wk_control.user_menustack[i]);
}

extern "C" {

/* A text slot into a terminated text; empty when its length is too big. */
char *xi_from_pascal(char *dest, const uint8_t *slot, int capacity)
{
    int n = slot[0];
    if (n > capacity)
        n = 0;
    memcpy(dest, slot + 1, n);
    dest[n] = 0;
    return dest;
}

/* A text into a slot, cut to its capacity; the slot's other bytes stay. */
uint8_t *xi_to_pascal(uint8_t *slot, int capacity, const char *text)
{
    int n = (int)strnlen(text, capacity);
    slot[0] = (uint8_t)n;
    memcpy(slot + 1, text, n);
    return slot;
}

/* Read count bytes into xi_record and move the base fields; 0 when short. */
static int xi_read_base(int file, int count)
{
    if (count > XI_MENU || pf_rec_read(file, xi_record, count) != count)
        return 0;
    WK_SYS_S *c = &wk_control;
    c->baud = (uint16_t)(xi_record[0] | xi_record[1] << 8);
    xi_load(base_fields, XI_COUNT(base_fields), xi_record);
    c->user_ansi = c->user_attribute & 0x08;
    c->user_avatar = c->user_attrib2 & 0x02;
    return 1;
}

/* Keep the file's bytes as read: the record's first taken bytes are in
   xi_record and xi_ext_record, the rest is read on from the file. */
static void xi_keep(int file, int taken, int32_t length)
{
    int base = taken < XI_BASE ? taken : (taken > XI_MENU ? XI_BASE : taken);
    memcpy(xi_file, xi_record, (size_t)base);
    if (taken > XI_MENU)
        memcpy(xi_file + XI_BASE, xi_ext_record, XI_EXT);
    pf_rec_read(file, xi_file + taken, XI_KEPT - taken);
    xi_length = length;
    xi_have_id = (uint8_t)pf_file_identity(file, &xi_id);
    xi_snapshot = wk_control;
    xi_snapped = 1;
}

/* Forget the record kept for the write-back, as at load time. */
void xi_forget(void)
{
    memset(xi_record, 0, sizeof xi_record);
    memset(xi_ext_record, 0, sizeof xi_ext_record);
    xi_snapped = 0;
    xi_have_id = 0;
    xi_length = 0;
}

/* Read EXITINFO.BBS when it is there; its fields override the drop file's. */
void wk_read_exitinfo(void)
{
    WK_SYS_S *c = &wk_control;
    c->wk_extended_info = 0;
    c->wk_ra_info = 0;
    xi_forget();
    int file = pf_rec_open(wk_make_path(wk_kit.ipath, "EXITINFO.BBS"), 0);
    if (file < 0)
        return;
    int32_t length = pf_rec_length(file);
    if (length >= XI_BASE + XI_EXT) {
        /* A short extension leaves the base fields in but the flags off. */
        if (xi_read_base(file, XI_BASE) && pf_rec_read(file, xi_ext_record, XI_EXT) == XI_EXT) {
            xi_load(tail_fields, XI_COUNT(tail_fields), xi_record);
            xi_load_ext();
            c->wk_ra_info = 1;
            c->wk_extended_info = 1;
            c->wk_info_type = 2;
            xi_keep(file, XI_BASE + XI_EXT, length);
        }
    } else if (length > XI_BASE) {
        int taken = length > XI_MENU ? XI_MENU : (int)length;
        if (xi_read_base(file, taken)) {
            xi_load_menu();
            c->wk_extended_info = 1;
            c->wk_info_type = 8;
            xi_keep(file, taken, length);
        }
    } else if (length >= XI_SHORTEST) {
        if (xi_read_base(file, (int)length)) {
            xi_load(tail_fields, XI_COUNT(tail_fields), xi_record);
            c->wk_extended_info = 1;
            c->wk_info_type = 1;
            xi_keep(file, (int)length, length);
        }
    }
    pf_rec_close(file);
}

/* Write the changed fields back into EXITINFO.BBS by its variant: the
   file's bytes as read with the fields put in, replacing the file only
   when that changed a byte.  A record shorter than its variant grows to
   the variant's length only when a field past its end is set. */
void wk_write_exitinfo(void)
{
    int size;
    if (!xi_snapped)
        return; /* no record was read: there is none to put fields into */
    switch (wk_control.wk_info_type) {
    case 1:
        xi_store(tail_fields, XI_COUNT(tail_fields), xi_record);
        size = XI_BASE;
        break;
    case 2:
        xi_store_ext();
        xi_store(tail_fields, XI_COUNT(tail_fields), xi_record);
        size = XI_BASE + XI_EXT;
        break;
    case 8:
        xi_store_menu();
        size = XI_MENU;
        break;
    default:
        return;
    }
    xi_store(base_fields, XI_COUNT(base_fields), xi_record);
    int kept = xi_length < XI_KEPT ? (int)xi_length : XI_KEPT;
    memcpy(xi_new, xi_file, (size_t)kept);
    memset(xi_new + kept, 0, (size_t)(XI_KEPT - kept));
    memcpy(xi_new, xi_record, size > XI_MENU ? XI_BASE : (size_t)size);
    if (size > XI_MENU)
        memcpy(xi_new + XI_BASE, xi_ext_record, XI_EXT);
    int length = kept;
    for (int i = kept; i < size; i++)
        if (xi_new[i])
            length = size;
    if (length == kept && memcmp(xi_new, xi_file, (size_t)kept) == 0)
        return;
    if (xi_length > XI_KEPT) {
        dl_warn("EXITINFO.BBS", "it is longer than the door keeps");
        return;
    }
    dl_replace("EXITINFO.BBS", xi_new, length, xi_have_id ? &xi_id : 0);
}

}  // extern "C"

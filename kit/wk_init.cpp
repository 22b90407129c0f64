/*
 * wk_init.cpp - the kit's start-up and the path joiner.
 *
 * wk_init runs once, on the first kit call that needs the kit: it sets
 * the first block of defaults, settles the drop-file
 * directory and has the drop file read (wk_dropfile.cpp), sets the second
 * block of defaults and the texts, takes the tick baselines, prepares the
 * local screen and status line and opens the caller's link.  It settles
 * the caller's node on the way.  wk_make_path joins wk_kit.ipath and a drop-file name
 * for the drop-file rooms.  wk_set_info_path and wk_sysop_line are the
 * door's calls for the host's path and for lines meant for the sysop.
 */
#include "wk_kit.h"

#include <string.h>

/* Line codes for the link's set-rate call: 8N1, the rate in the top bits. */
static const struct {
    uint32_t baud;
    uint8_t code;
} rate_codes[] = {
    {300, 0x43},  {600, 0x63},  {1200, 0x83},  {2400, 0xA3},
    {4800, 0xC3}, {9600, 0xE3}, {19200, 0x03}, {38400, 0x23},
};

/* Copy a text into a field of size bytes, cut to fit. */
static void init_copy(char *field, int size, const char *text)
{
    int n = (int)strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = 0;
}

/* Block 1: defaults set before the drop file is read. */
static void init_block1(void)
{
    static const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    static const uint16_t status_keys[8] = {0x3B00, 0x3C00, 0x3D00, 0x3E00,
                                            0x3F00, 0x4000, 0x4300, 0x4400};
    WK_SYS_S *c = &wk_control;
    c->wk_list_title_col = 0x0F;
    c->wk_list_name_col = 0x0E;
    c->wk_list_size_col = 0x0D;
    c->wk_list_comment_col = 0x03;
    c->wk_list_offline_col = 0x0C;
    c->wk_noexit = 0;
    c->wk_colour_char = '@';
    c->user_time_used = 0;
    memcpy(c->wk_box_chars, box, sizeof box);
    c->user_wantchat = 0;
    c->user_ansi = 0;
    c->wk_user_keyboard_on = 1;
    c->sysop_next = 0;
    c->user_avatar = 0;
    c->user_attribute = 0x06;
    c->wk_page_len = 15;
    c->user_screen_length = 23;
    c->user_numpages = 0;
    c->key_hangup = 0x2300;
    c->key_drop2bbs = 0x2000;
    c->key_dosshell = 0x2400;
    c->key_chat = 0x2E00;
    c->key_sysopnext = 0x3100;
    c->key_lockout = 0x2600;
    memcpy(c->key_status, status_keys, sizeof status_keys);
    c->key_keyboardoff = 0x2500;
    c->key_moretime = 0x4800;
    c->key_lesstime = 0x5000;
    c->wk_list_stop = 1;
    c->wk_list_pause = 1;
    c->user_reasonforchat[0] = 0;
}

/* Block 2: defaults set after the drop file, then the texts. */
static void init_block2(void)
{
    WK_SYS_S *c = &wk_control;
    c->wk_status_on = 1;
    c->wk_okaytopage = 1;
    c->wk_pagestartmin = 480;
    c->wk_pageendmin = 1320;
    c->wk_cbefore_chat = 0;
    c->wk_cafter_chat = 0;
    c->wk_cbefore_shell = 0;
    c->wk_cafter_shell = 0;
    c->wk_inactivity = 200;
    c->wk_clear_on_exit = 1;
    c->wk_chat_colour1 = 0x0C;
    c->wk_chat_colour2 = 0x0F;
    c->wk_num_keys = 0;
    c->wk_last_hot = 0;
    nodes_defaults();
    wk_default_texts();
}

/* Refuse a drop-file path that did not fit whole: it is never used cut. */
static void init_check_path(void)
{
    if (wk_kit.path_refused ||
        strnlen(wk_control.info_path, sizeof wk_control.info_path) == sizeof wk_control.info_path)
        wk_fatal_why(WK_FATAL_PATH_LONG,
                     "the drop-file folder or path given is longer than %d characters",
                     WK_PATH_SIZE - 1);
}

/* Settle wk_kit.ipath: info_path, else wk_kit.default_path, else the current directory. */
static void init_settle_path(void)
{
    if (wk_control.info_path[0])
        init_copy(wk_kit.ipath, sizeof wk_kit.ipath, wk_control.info_path);
    else if (wk_kit.default_path[0])
        init_copy(wk_kit.ipath, sizeof wk_kit.ipath, wk_kit.default_path);
    else
        init_copy(wk_kit.ipath, sizeof wk_kit.ipath, "./");
    if (!wk_kit.default_path[0])
        init_copy(wk_kit.default_path, sizeof wk_kit.default_path, wk_kit.ipath);
}

/* Open the caller's link and set its rate; fatal when it is not there. */
static void init_link(void)
{
    int port = wk_control.port;
    if (pf_link_init(port) != PF_LINK_PRESENT)
        wk_fatal(WK_FATAL_NO_FOSSIL);
    for (unsigned i = 0; i < sizeof rate_codes / sizeof rate_codes[0]; i++) {
        if (rate_codes[i].baud == wk_control.baud) {
            pf_link_set_rate(port, rate_codes[i].code);
            return;
        }
    }
}

/* The node the door gave: wk_node, else a wk_rbbs_node of 1 to 9; 0 none. */
static int init_door_node(void)
{
    const WK_SYS_S *c = &wk_control;
    if (c->wk_node >= 1)
        return c->wk_node;
    if (c->wk_rbbs_node >= 1 && c->wk_rbbs_node <= 9)
        return c->wk_rbbs_node;
    return 0;
}

/* The node from the door, else the drop file's, else 1; 1 to 9 also as
   wk_rbbs_node, which names DORINFOn.DEF (1 for any other node). */
static void init_settle_node(void)
{
    WK_SYS_S *c = &wk_control;
    if (c->wk_node < 1)
        c->wk_node = 1;
    c->wk_rbbs_node = (int8_t)(c->wk_node <= 9 ? c->wk_node : 1);
    pf_log_node(c->wk_node);
}

extern "C" {

/* Take the host's drop-file folder or path, whole or not at all. */
void wk_set_info_path(const char *path)
{
    size_t len = strlen(path);
    wk_kit.path_refused = len >= sizeof wk_control.info_path;
    if (wk_kit.path_refused)
        len = 0;
    memcpy(wk_control.info_path, path, len);
    wk_control.info_path[len] = 0;
}

/* The kit library's version, as WK_VERSION counts it. */
int32_t wk_version(void)
{
    return WK_VERSION;
}

/* One line for the sysop, on standard error and in the log. */
void wk_sysop_line(const char *text)
{
    pf_warn_line(text);
}

/* Start the kit; later calls return at once. */
void wk_init(void)
{
    if (wk_kit.inited)
        return;
    wk_kit.inited = 1;
    init_block1();
    wk_control.wk_node = (int16_t)init_door_node();
    pf_log_node(wk_control.wk_node);
    init_check_path();
    if (wk_control.wk_disable & 0x01) {
        wk_control.wk_info_type = (int8_t)0xFF;
    } else {
        init_settle_path();
        wk_read_dropfile();
    }
    init_settle_node();
    init_block2();
    uint32_t now = pf_ticks();
    wk_kit.last_activity = now;
    wk_kit.last_minute = now;
    wk_kit.last_statup = now;
    pf_con_set_attr(0x07);
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_clear();
    pf_con_window(1, 1, PF_COLS, 23);
    wk_set_statusline(1);
    if (wk_control.baud != 0) {
        pf_link_terminal(dl_charset, wk_control.user_ansi && !wk_control.user_avatar);
        init_link();
        scr_start();
    }
    pf_sysop_open(wk_control.wk_node);
    wk_tell_sysop(now);
    wk_set_attrib(0x07);
}

/* Join a directory and a file name with one '/'; one shared buffer. */
char *wk_make_path(const char *dir, const char *name)
{
    static char path[WK_JOINED_SIZE];
    int dir_len = (int)strlen(dir);
    int name_len = (int)strlen(name);
    int slash = dir_len > 0 && dir[dir_len - 1] != '/';
    /* A joined name that would not fit is given as an empty name, which no
       file service finds: the drop file then counts as missing. */
    if (dir_len + slash + name_len >= (int)sizeof path) {
        path[0] = 0;
        return path;
    }
    memcpy(path, dir, dir_len);
    if (slash)
        path[dir_len] = '/';
    memcpy(path + dir_len + slash, name, name_len + 1);
    return path;
}

}  // extern "C"

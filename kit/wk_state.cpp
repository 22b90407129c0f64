/*
 * wk_state.cpp - every piece of the kit's mutable state, in one place.
 *
 * The kit keeps its state in plain globals that live for the whole run.
 * They are defined here with their load-time values, and wk_kit_reset puts
 * them back, so a fresh kit can be had without a fresh process.
 */
#include "wk_kit.h"

#include <string.h>

WK_SYS_S wk_control;

uint8_t inited;
uint8_t _wk_dv;
char default_path[WK_PATH_SIZE];
char ipath[WK_PATH_SIZE];
uint8_t path_refused;
uint32_t last_activity;
uint32_t last_minute;
uint32_t last_statup;
uint8_t kernal_active;
uint8_t warned;
uint8_t status_line;
uint8_t last_status;
uint8_t in_chat;
uint8_t chatted;
uint8_t sysop_key;
uint8_t sysop_color;
uint8_t cur_attrib = 0xFF;
pf_con_state user_text;

uint8_t input_buffer[64];
int16_t b_head;
int16_t b_tail;
uint8_t link_input_held;

char storestr[15][256];
int16_t is_sysop;
int16_t is_cosys;
uint8_t exitinfo[644];
uint8_t ext_exitinfo[1017];

/* Put every kit global back to its load-time value (tests: wk_testing.h). */
void wk_kit_reset(void)
{
    memset(&wk_control, 0, sizeof wk_control);
    inited = 0;
    _wk_dv = 0;
    memset(default_path, 0, sizeof default_path);
    memset(ipath, 0, sizeof ipath);
    path_refused = 0;
    last_activity = last_minute = last_statup = 0;
    kernal_active = warned = 0;
    status_line = last_status = 0;
    in_chat = chatted = sysop_key = 0;
    sysop_color = 0;
    cur_attrib = 0xFF;
    memset(&user_text, 0, sizeof user_text);
    memset(input_buffer, 0, sizeof input_buffer);
    b_head = b_tail = 0;
    link_input_held = 0;
    memset(storestr, 0, sizeof storestr);
    is_sysop = is_cosys = 0;
    memset(exitinfo, 0, sizeof exitinfo);
    memset(ext_exitinfo, 0, sizeof ext_exitinfo);
    dl_forget();
    bd_forget();
    xi_forget();
    keys_forget();
    le_forget();
    warn_forget();
    scr_forget();
    seq_forget();
    nodes_forget();
}

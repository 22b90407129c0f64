// A started kit for the input, kernel, hot-key and exit tests: the start-up
// defaults these rooms read, set by hand, on a fresh fake platform.
#ifndef KERNEL_SETUP_H
#define KERNEL_SETUP_H

#include "fake_platform.h"
#include "wk_kit.h"

#include <string>

// A started kit; remote (link on port 0) when baud is not 0.
inline void kernel_setup(uint16_t baud)
{
    fake_reset();
    wk_default_texts();
    WK_SYS_S &c = wk_control;
    wk_kit.inited = 1;
    c.port = 0;
    c.baud = baud;
    c.wk_info_type = -1;  // no drop file to write back
    c.user_timelimit = 60;
    c.user_security = 100;
    c.wk_user_keyboard_on = 1;
    c.key_chat = 0x2E00;
    c.key_dosshell = 0x2400;
    c.key_drop2bbs = 0x2000;
    c.key_hangup = 0x2300;
    c.key_keyboardoff = 0x2500;
    c.key_lesstime = 0x5000;
    c.key_lockout = 0x2600;
    c.key_moretime = 0x4800;
    const uint16_t status[8] = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4300, 0x4400};
    for (int i = 0; i < 8; i++)
        c.key_status[i] = status[i];
    c.key_sysopnext = 0x3100;
    c.wk_status_on = 1;
    wk_kit.last_status = 1;
    c.wk_inactivity = 200;
    c.wk_clear_on_exit = 1;
    wk_kit.last_activity = wk_kit.last_minute = wk_kit.last_statup = fake().ticks;
}

// A started remote kit for the output tests: nothing due in the kernel, the
// status line off.
inline void output_setup(uint8_t ansi, uint8_t avatar)
{
    fake_reset();
    wk_default_texts();
    wk_kit.inited = 1;
    WK_SYS_S &c = wk_control;
    c.baud = 2400;
    c.user_timelimit = 60;
    c.wk_user_keyboard_on = 1;
    c.user_ansi = ansi;
    c.user_avatar = avatar;
    wk_kit.last_minute = wk_kit.last_activity = wk_kit.last_statup = fake().ticks;
}

// What is in the input ring, read without taking it.
inline std::string ring_contents()
{
    std::string s;
    for (int16_t i = wk_kit.b_tail; i != wk_kit.b_head; i = (int16_t)((i + 1) % 64))
        s += (char)wk_kit.input_buffer[i];
    return s;
}

#endif

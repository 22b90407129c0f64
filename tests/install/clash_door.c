/*
 * clash_door.c - a door whose own globals carry the names of the kit's
 * internal ones (inited, block, chat, warned, get_char).  Against the
 * installed library it must link, and the kit must neither use nor change
 * the door's names: the door checks them after the kit has run.
 */
#include <stdio.h>
#include <string.h>

#include "wk_door.h"

int inited = 7;
int warned = 3;
char block[16] = "door's block";

int chat(int x)
{
    return x * 2;
}

int get_char(void)
{
    return 'q';
}

int main(int argc, char **argv)
{
    int16_t key;

    if (argc > 1) {
        snprintf(wk_control.info_path, sizeof wk_control.info_path, "%s", argv[1]);
    }
    wk_clr_scr();
    wk_disp_str("Clash door, press a key: ");
    key = wk_get_key(1);
    wk_printf_exact("\n\rinited=%d warned=%d block=%s chat=%d get_char=%c key=%c\n\r", inited,
                    warned, block, chat(21), get_char(), (char)key);
    wk_exit(inited == 7 && warned == 3 && strcmp(block, "door's block") == 0 ? 10 : 20, 0);
    return 0;
}

/*
 * wk_shell.cpp - the sysop's shell and running a command for the door.
 *
 * wk_spawn saves the whole local screen, the console's window, attribute and
 * cursor and the current directory, runs a command through the platform's
 * command interpreter, then puts everything back and throws away what the
 * caller typed meanwhile.  wk_shell_key is the shell hot key's sequence
 * around it: hooks and texts, and the sysop's interactive interpreter.
 */
#include "wk_kit.h"

/* Where the directory is kept while the command runs. */
#define SHELL_DIR_SIZE 4096

/* The command interpreter: COMSPEC, else SHELL, else the POSIX shell. */
static const char *shell_interpreter(void)
{
    /* An empty value counts as not set. */
    const char *name = pf_getenv("COMSPEC");
    if (name && name[0])
        return name;
    name = pf_getenv("SHELL");
    if (name && name[0])
        return name;
    return "/bin/sh";
}

extern "C" {

/* The shell key's sequence around wk_spawn. */
void wk_shell_key(void)
{
    if (wk_control.wk_cbefore_shell)
        wk_control.wk_cbefore_shell();
    if (wk_control.wk_before_shell)
        wk_disp_str(wk_control.wk_before_shell);
    wk_spawn(shell_interpreter());
    if (wk_control.wk_after_shell)
        wk_disp_str(wk_control.wk_after_shell);
    if (wk_control.wk_cafter_shell)
        wk_control.wk_cafter_shell();
}

/* Run a command in the sysop's terminal, saving the door's screen. */
int16_t wk_spawn(const char *command)
{
    WK_COLD static uint8_t screen_buffer[PF_COLS * PF_ROWS * 2];
    WK_COLD static char saved_dir[SHELL_DIR_SIZE];

    /* A door may call this first; start the kit now, not halfway through. */
    if (!wk_kit.inited)
        wk_init();
    wk_status_save_cursor();
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_save_rect(1, 1, PF_COLS, PF_ROWS, screen_buffer);
    pf_con_set_attr(0x07);
    pf_con_clear();
    /* A directory too long to note cannot be gone back to; it is left. */
    int have_dir = pf_getcwd(saved_dir, sizeof saved_dir);

    /* An absent command runs nothing and counts as not started. */
    int started = command ? pf_spawn(command) : 0;

    wk_kit.last_activity = pf_ticks();
    pf_con_restore_rect(1, 1, PF_COLS, PF_ROWS, screen_buffer);
    wk_status_restore_cursor();
    wk_clear_keybuffer();
    if (have_dir)
        pf_chdir(saved_dir);
    return started ? 1 : 0;
}
}

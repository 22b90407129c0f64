/*
 * wk_exit.cpp - the end of a door run.
 *
 * wk_exit runs the door's last hook, writes the caller's details back into
 * the drop file that was read (EXITINFO.BBS when it was there, else the
 * line-oriented file through wk_write_dropfile), removes the temporaries
 * that a killed door's write-back left in the drop-file folder, resets an
 * ANSI caller's colours, hangs up when asked, releases the link, restores
 * the local screen and ends the process with the errorlevel.  With
 * wk_noexit set it returns instead of ending.
 */
#include "wk_kit.h"

extern "C" {

/* The drop files a write-back replaces: a write-back of one of them that
   was killed may have left its temporary in the drop-file folder. */
static const char *const exit_written[] = {"DOOR.SYS", "SFDOORS.DAT", "CHAIN.TXT", "EXITINFO.BBS"};

/* Write the drop file back, hang up if asked, and end with errorlevel. */
void wk_exit(int16_t errorlevel, uint8_t term_call)
{
    WK_SYS_S &c = wk_control;
    /* No kernel pass while the run ends: a pass could end it again from
       inside the hook's own output. */
    uint8_t guard = wk_kit.kernal_active;
    wk_kit.kernal_active = 1;

    if (c.wk_before_exit)
        c.wk_before_exit();
    if (c.wk_extended_info)
        wk_write_exitinfo();
    /* A file that could not be written has been reported on standard
       error; the run still ends with its errorlevel. */
    (void)wk_write_dropfile();
    /* What an earlier door on this folder left when it was killed. */
    if (wk_kit.inited)
        pf_file_sweep(wk_kit.ipath, exit_written,
                      (int)(sizeof exit_written / sizeof exit_written[0]));

    if (c.baud != 0) {
        /* The host's next screen starts in its own colours. */
        if (c.user_ansi)
            pf_link_tx_block(c.port, (const uint8_t *)tx_ansi_reset, (int)sizeof tx_ansi_reset);
        if (term_call)
            pf_link_lower_dtr(c.port);
        pf_link_release(c.port);
    }
    if (c.wk_noexit) {
        wk_kit.kernal_active = guard;
        return;
    }
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_set_attr(0x07);
    if (c.wk_clear_on_exit)
        pf_con_clear();
    pf_exit(errorlevel & 0xFF);
}
}

/*
 * wk_page.cpp - the caller pages the sysop.
 *
 * wk_page asks the caller why they want to chat, marks the call as wanting
 * chat, shows the reason on status page 6 and rings a bell once a second for
 * wk_page_len beats.  The sysop answers with the chat hot key, which the
 * kernel passes made by each beat's output notice; chat then runs inside
 * that pass (wk_chat.cpp) and the page ends when it sees wk_kit.chatted set.
 */
#include "wk_kit.h"

/* Ticks in a beat: the wait ends once more than this many have passed. */
#define PAGE_BEAT_TICKS 18

/* Entry frame for an ANSI caller: 77 line characters. */
static const char page_frame_ansi[] =
    "[\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4]\n\r ";

/* Entry frame for any other caller: 77 dashes. */
static const char page_frame_plain[] =
    "[-----------------------------------------------------------------------------]\n\r ";

static_assert(sizeof page_frame_ansi == 1 + 77 + 4 + 1, "77 line characters");
static_assert(sizeof page_frame_plain == 1 + 77 + 4 + 1, "77 dashes");

/* Wait about one second without running the kernel and without spinning. */
static void page_beat_wait(uint32_t start)
{
    /* Counted as elapsed ticks, so a count that wraps or jumps back (a
       midnight restart) ends the wait at once instead of never. */
    while ((uint32_t)(pf_ticks() - start) <= PAGE_BEAT_TICKS) {
        /* The idle wait returns at once while received bytes wait that
           the ring has room for; the rest wake no wait until it has. */
        if (wk_control.baud != 0)
            wk_take_link_input(pf_ticks());
        pf_idle_wait();
    }
}

extern "C" {

/* Let the caller page the sysop. */
void wk_page(void)
{
    if (!wk_kit.inited)
        wk_init();
    wk_clr_scr();
    wk_set_attrib(wk_control.wk_chat_colour1);
    if (!wk_control.wk_okaytopage) {
        wk_disp_str(wk_control.wk_no_sysop);
        wk_disp_str(wk_control.wk_press_key);
        wk_get_key(1);
        return;
    }

    wk_disp_str(wk_control.wk_chat_reason);
    if (wk_control.user_ansi) {
        wk_set_attrib(wk_control.wk_chat_colour2);
        wk_disp_str(page_frame_ansi);
    } else {
        wk_disp_str(page_frame_plain);
    }
    wk_input_str(wk_control.user_reasonforchat, 77, 32, 255);
    if (wk_control.user_reasonforchat[0] == 0)
        return;

    wk_set_attrib(wk_control.wk_chat_colour1);
    wk_disp_str(wk_control.wk_paging);
    wk_control.user_wantchat = 1;
    wk_tell_sysop(pf_ticks()); /* page watchers hear of it during the beats */
    if (wk_kit.status_line != 10)
        wk_set_statusline(6);
    wk_control.user_numpages++;
    wk_kit.chatted = 0;

    for (int16_t beat = 0; beat < wk_control.wk_page_len; beat++) {
        uint32_t start = pf_ticks();
        wk_disp_str("\a.");
        if (wk_kit.chatted)
            return;
        page_beat_wait(start);
    }
    wk_disp_str(wk_control.wk_no_response);
}
}

/*
 * wk_dropfile.cpp - choosing the drop file, and the name helpers.
 *
 * At start-up wk_read_dropfile looks for the five line-oriented drop files
 * in ipath, reads the newest with its format's reader (one file per
 * format, sharing the line reader of wk_lines.cpp) and then hands over to
 * EXITINFO.BBS (wk_exitinfo.cpp).  At exit wk_write_dropfile sends the
 * line-oriented write-back to the writer of the format that was read.
 * first_word and other_words split a name for door programs.
 */
#include "wk_dropfile.h"

#include <stdio.h>
#include <string.h>

static const char fatal_missing[] = "Critical Error [Greyfell]: Door information file missing.\n";
static const char fatal_invalid[] = "Critical Error [Greyfell]: Invalid door caller information file\n";

#define DROP_CANDIDATES 5

/* The candidates' full paths, in candidate order. */
static char candidate_path[DROP_CANDIDATES][80];

/* The reader of each candidate, by index. */
static void (*const candidate_reader[DROP_CANDIDATES])(int) = {
    wk_read_dorinfo, wk_read_chain, wk_read_sfdoors, wk_read_doorsys, wk_read_callinfo,
};

/* Write a fatal start-up line for the sysop and end the process. */
static void dropfile_fatal(const char *text)
{
    pf_fatal_line(text);
    pf_exit(0);
}

/* Build the five candidate paths from ipath and the node number. */
static void dropfile_candidates(int node)
{
    static const char *const names[DROP_CANDIDATES] = {
        0, "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS",
    };
    char dorinfo[16];
    snprintf(dorinfo, sizeof dorinfo, "DORINFO%d.DEF", node);
    for (int i = 0; i < DROP_CANDIDATES; i++) {
        const char *path = makepath(ipath, i == 0 ? dorinfo : names[i]);
        memcpy(candidate_path[i], path, strlen(path) + 1);
    }
}

/* The newest candidate by its DOS stamp (ties keep candidate order), -1. */
static int dropfile_newest(void)
{
    int chosen = -1;
    uint16_t best_date = 0, best_time = 0;
    for (int i = 0; i < DROP_CANDIDATES; i++) {
        uint16_t date, time;
        if (!pf_find_first(candidate_path[i], &date, &time))
            continue;
        if (chosen < 0 || date > best_date || (date == best_date && time > best_time)) {
            chosen = i;
            best_date = date;
            best_time = time;
        }
    }
    return chosen;
}

extern "C" {

/* Find, read and hand over to EXITINFO.BBS; fatal when missing or bad. */
void wk_read_dropfile(void)
{
    int node = wk_control.wk_rbbs_node;
    if (node < 1 || node > 9) {
        wk_control.wk_rbbs_node = 1;
        node = 1;
    }
    dropfile_candidates(node);
    int chosen = dropfile_newest();
    if (chosen < 0)
        dropfile_fatal(fatal_missing);
    int file = pf_text_open(candidate_path[chosen]);
    if (file < 0)
        dropfile_fatal(fatal_invalid);
    candidate_reader[chosen](file);
    pf_text_close(file);
    wk_read_exitinfo();
}

/* Rewrite the line-oriented drop file of wk_info_type; 0 when it failed
   (the writer has told the sysop why). */
int wk_write_dropfile(void)
{
    switch (wk_control.wk_info_type) {
    case 3:
        return wk_write_chain();
    case 4:
        return wk_write_sfdoors();
    case 6:
    case 7:
        return wk_write_doorsys();
    default:
        return 1; /* DORINFOn.DEF, CALLINFO.BBS and EXITINFO.BBS: none here */
    }
}

/* Copy the text up to its first blank into dest; gives dest. */
char *first_word(const char *text, char *dest)
{
    int n = 0;
    while (text[n] && text[n] != ' ') {
        dest[n] = text[n];
        n++;
    }
    dest[n] = 0;
    return dest;
}

/* The text after its first word and its blanks, or an empty text. */
const char *other_words(const char *text)
{
    const char *p = strchr(text, ' ');
    if (!p)
        return "";
    while (*p == ' ')
        p++;
    return *p ? p : "";
}

}  // extern "C"

/*
 * wk_dropfile.cpp - choosing the drop file, and the name helpers.
 *
 * At start-up wk_read_dropfile reads the drop file that wk_kit.ipath names, else
 * the BBSDEV.DRP that the environment's BBSDEV_DRP names, else the newest
 * of the seven drop files in the folder wk_kit.ipath names (full file-system
 * stamps; ties keep candidate order, DOOR32.SYS and BBSDEV.DRP last),
 * with its format's reader (one file per format; the six line-oriented
 * ones share the line reader of wk_lines.cpp), and then, after one of
 * those six, hands over to EXITINFO.BBS (wk_exitinfo.cpp).  At exit
 * wk_write_dropfile sends the line-oriented write-back to the writer of
 * the format that was read.  first_word and other_words split a name for
 * door programs.
 *
 * A drop file that is missing or cannot be read ends the start-up with
 * one of two fixed lines and a second line saying what was tried: the
 * folder and the names looked for, or the file and the line that could
 * not be read and what was wrong with it.
 */
#include "wk_dropfile.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define DROP_CANDIDATES 7
#define DROP_DORINFO 0
#define DROP_BBSDEV 6

int32_t dl_host_node;
const char *dl_path = "";
int dl_lines_read;

/* The candidates' full paths, in candidate order. */
static char candidate_path[DROP_CANDIDATES][WK_JOINED_SIZE];

/* The reader of each line-oriented candidate, by index (BBSDEV.DRP's
   reads its file by path). */
static void (*const candidate_reader[DROP_CANDIDATES])(int) = {
    wk_read_dorinfo,
    wk_read_chain,
    wk_read_sfdoors,
    wk_read_doorsys,
    wk_read_callinfo,
    wk_read_door32,
    0,
};

/* The fixed candidates' names (DORINFOn.DEF's is built). */
static const char *const candidate_name[DROP_CANDIDATES] = {
    0, "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS", "BBSDEV.DRP",
};

/* DORINFOn.DEF's name, built from the node. */
static char dorinfo_name[16];

/* Build the candidate paths from wk_kit.ipath and the node number. */
static void dropfile_candidates(int node)
{
    snprintf(dorinfo_name, sizeof dorinfo_name, "DORINFO%d.DEF", node);
    for (int i = 0; i < DROP_CANDIDATES; i++) {
        const char *path =
            wk_make_path(wk_kit.ipath, i == DROP_DORINFO ? dorinfo_name : candidate_name[i]);
        memcpy(candidate_path[i], path, strlen(path) + 1);
    }
}

/* The newest candidate by its full stamp (ties keep candidate order), -1;
   the folder is read once for all of them. */
static int dropfile_newest(void)
{
    const char *names[DROP_CANDIDATES];
    int64_t stamps[DROP_CANDIDATES];
    for (int i = 0; i < DROP_CANDIDATES; i++)
        names[i] = i == DROP_DORINFO ? dorinfo_name : candidate_name[i];
    uint32_t found =
        pf_find_names(wk_kit.ipath[0] ? wk_kit.ipath : ".", names, DROP_CANDIDATES, stamps);
    int chosen = -1;
    for (int i = 0; i < DROP_CANDIDATES; i++) {
        if (!(found & (1u << i)))
            continue;
        if (chosen < 0 || stamps[i] > stamps[chosen])
            chosen = i;
    }
    return chosen;
}

/* Letters equal ignoring case. */
static int dropfile_same(char a, char b)
{
    if (a >= 'a' && a <= 'z')
        a = (char)(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z')
        b = (char)(b - 'a' + 'A');
    return a == b;
}

/* Non-zero when text starts with word, ignoring case. */
static int dropfile_prefix(const char *text, const char *word)
{
    for (; *word; text++, word++)
        if (!*text || !dropfile_same(*text, *word))
            return 0;
    return 1;
}

/* Non-zero when name is word, ignoring case. */
static int dropfile_is(const char *name, const char *word)
{
    return strlen(name) == strlen(word) && dropfile_prefix(name, word);
}

/* The candidate a file name is a drop file of (any case; DORINFOn.DEF for
   any n), -1 for another name. */
static int dropfile_format(const char *name)
{
    size_t len = strlen(name);
    for (int i = 1; i < DROP_CANDIDATES; i++)
        if (dropfile_is(name, candidate_name[i]))
            return i;
    if (len > 11 && dropfile_prefix(name, "DORINFO") && dropfile_prefix(name + len - 4, ".DEF"))
        return DROP_DORINFO;
    return -1;
}

/* The candidates' names as a list, DORINFOn.DEF's as given; into buf. */
static const char *dropfile_names(char *buf, int size, const char *dorinfo)
{
    int n = snprintf(buf, (size_t)size, "%s", dorinfo);
    for (int i = 1; i < DROP_CANDIDATES && n < size; i++)
        n += snprintf(buf + n, (size_t)(size - n), "%s%s", i == DROP_CANDIDATES - 1 ? " or " : ", ",
                      candidate_name[i]);
    return buf;
}

/* Take path as the one drop file: kept as the first candidate's path,
   its folder as wk_kit.ipath; its name. */
static const char *dropfile_take(const char *path)
{
    memmove(candidate_path[0], path, strlen(path) + 1);
    char *slash = strrchr(candidate_path[0], '/');
    size_t folder = slash ? (size_t)(slash - candidate_path[0]) : 0;
    if (!slash)
        memcpy(wk_kit.ipath, ".", 2);
    else if (folder == 0)
        memcpy(wk_kit.ipath, "/", 2);
    else {
        memcpy(wk_kit.ipath, candidate_path[0], folder);
        wk_kit.ipath[folder] = 0;
    }
    return slash ? slash + 1 : candidate_path[0];
}

/* When wk_kit.ipath names a drop file itself: it is the one candidate, its
   folder wk_kit.ipath; its format, -1 when wk_kit.ipath is a folder (or nothing, or
   EXITINFO.BBS, whose folder is then read as a folder). */
static int dropfile_named(void)
{
    int64_t stamp;
    if (!pf_find_first(wk_kit.ipath, &stamp))
        return -1;
    const char *name = dropfile_take(wk_kit.ipath);
    if (dropfile_is(name, "EXITINFO.BBS"))
        return -1;
    int format = dropfile_format(name);
    if (format < 0) {
        char names[200];
        wk_fatal_why(WK_FATAL_INVALID, "%s: not the name of a drop file this door reads (%s)",
                     candidate_path[0], dropfile_names(names, sizeof names, "DORINFOn.DEF"));
    }
    return format;
}

/* The BBSDEV.DRP that BBSDEV_DRP names, whatever its own name: the one
   candidate, -1 when the variable is not set; fatal when it names no file. */
static int dropfile_from_env(void)
{
    const char *env = pf_getenv("BBSDEV_DRP");
    int64_t stamp;
    if (!env || !*env)
        return -1;
    if (strlen(env) >= sizeof wk_kit.ipath)
        wk_fatal_why(WK_FATAL_PATH_LONG, "BBSDEV_DRP is longer than %d characters",
                     (int)sizeof wk_kit.ipath - 1);
    if (!pf_find_first(env, &stamp))
        wk_fatal_why(WK_FATAL_MISSING, "BBSDEV_DRP names %s, which is not there (or not a file)",
                     env);
    dropfile_take(env);
    return DROP_BBSDEV;
}

/* The missing-file error, saying where the door looked and for what. */
static void dropfile_missing(void)
{
    const char *folder = wk_kit.ipath[0] ? wk_kit.ipath : ".";
    if (!pf_is_folder(folder))
        wk_fatal_why(WK_FATAL_MISSING, "%s is neither a drop file nor a folder", folder);
    char names[200];
    wk_fatal_why(WK_FATAL_MISSING, "no drop file in %s: looked for %s (in any case)", folder,
                 dropfile_names(names, sizeof names, dorinfo_name));
}

extern "C" {

/* Find, read and hand over to EXITINFO.BBS; fatal when missing or bad.  A
   file named by path comes first, then the one BBSDEV_DRP names, then the
   newest in the folder. */
void wk_read_dropfile(void)
{
    int node = wk_control.wk_node;
    dl_host_node = 0;
    const char *path = candidate_path[0];
    int chosen = dropfile_named();
    if (chosen < 0)
        chosen = dropfile_from_env();
    if (chosen < 0) {
        dropfile_candidates(node >= 1 && node <= 9 ? node : 1);
        chosen = dropfile_newest();
        if (chosen < 0)
            dropfile_missing();
        path = candidate_path[chosen];
    }
    dl_open(path);
    if (chosen == DROP_BBSDEV) {
        wk_read_bbsdev(path); /* complete in itself: no EXITINFO.BBS beside it */
    } else {
        int file = pf_text_open(path);
        if (file < 0)
            wk_fatal_why(WK_FATAL_INVALID, "%s cannot be opened for reading", path);
        candidate_reader[chosen](file);
        pf_text_close(file);
    }
    if (wk_control.wk_node < 1 && dl_host_node >= 1 && dl_host_node <= 32767)
        wk_control.wk_node = (int16_t)dl_host_node;
    if (chosen != DROP_BBSDEV)
        wk_read_exitinfo();
}

/* Start reading the drop file at path. */
void dl_open(const char *path)
{
    dl_path = path;
    dl_lines_read = 0;
}

/* The drop file being read, named as it is on disk. */
static const char *dl_path_on_disk(void)
{
    static char name[WK_JOINED_SIZE];
    pf_file_disk_name(dl_path, name, (int)sizeof name);
    return name;
}

/* The invalid-file error: the file ends before the next line the format
   reads. */
void dl_invalid(void)
{
    if (dl_lines_read == 0)
        wk_fatal_why(WK_FATAL_INVALID, "%s is empty", dl_path_on_disk());
    wk_fatal_why(WK_FATAL_INVALID, "%s ends after line %d: line %d is missing", dl_path_on_disk(),
                 dl_lines_read, dl_lines_read + 1);
}

/* The invalid-file error for a line that is there but wrong. */
void dl_bad_line(int line, const char *format, ...)
{
    char what[400];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    wk_fatal_why(WK_FATAL_INVALID, "%s, line %d: %s", dl_path_on_disk(), line, what);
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
        return 1; /* DORINFOn.DEF, CALLINFO.BBS, DOOR32.SYS, BBSDEV.DRP, EXITINFO.BBS: none */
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

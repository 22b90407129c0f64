/*
 * fuzz_platform.cpp - the door run that every drop-file target makes, on
 * the kit tests' fake platform, and the scratch folder.
 *
 * The fake (tests/support/fake_platform.cpp, kept in step with the
 * platform interface by its owners) stands in for the link, keyboard,
 * clock, idle wait and process services: the link is there and never
 * delivers a byte, and its pf_exit jumps back to run_door, so a fatal
 * start-up error, or the end of the write-back, ends one input and not the
 * process.  The scratch folder is made once per process under TMPDIR and
 * emptied before each input.
 */
#include "fuzz_support.h"

#include "fake_platform.h"

#include "pf_console.h"
#include "pf_os.h"
#include "wk_dropfile.h"
#include "wk_kit.h"
#include "wk_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char fz_path[256];

/* The scratch folder of this process. */
const char *fz_dir(void)
{
    if (fz_path[0])
        return fz_path;
    const char *tmp = getenv("TMPDIR");
    snprintf(fz_path, sizeof fz_path, "%s/wk-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(fz_path)) {
        perror("mkdtemp");
        abort();
    }
    return fz_path;
}

/* Remove every file in the scratch folder. */
void fz_clear_dir(void)
{
    DIR *d = opendir(fz_dir());
    if (!d)
        abort();
    struct dirent *e;
    char path[512];
    while ((e = readdir(d)) != 0) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        snprintf(path, sizeof path, "%s/%s", fz_path, e->d_name);
        unlink(path);
    }
    closedir(d);
}

/* The number of entries in the scratch folder. */
int fz_count_files(void)
{
    DIR *d = opendir(fz_dir());
    if (!d)
        abort();
    int n = 0;
    struct dirent *e;
    while ((e = readdir(d)) != 0)
        if (!(e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))))
            n++;
    closedir(d);
    return n;
}

/* Write bytes as a file of the scratch folder. */
void fz_write_file(const char *name, const uint8_t *data, size_t size)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", fz_dir(), name);
    FILE *f = fopen(path, "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path);
        abort();
    }
}

/* Read a file of the scratch folder; its length, -1 when absent. */
long fz_read_file(const char *name, uint8_t *buf, size_t room)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", fz_dir(), name);
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    size_t n = fread(buf, 1, room, f);
    fclose(f);
    return (long)n;
}

/* A freshly loaded kit, console and file table. */
void fz_reset(void)
{
    fake_reset();
}

/* Start the kit on the scratch folder, then end through the write-back. */
int fz_door_run(void)
{
    int code = run_door([] {
        snprintf(wk_control.info_path, sizeof wk_control.info_path, "%s", fz_dir());
        wk_init();
        fz_check_fields();
        wk_exit(1, 0);
        fprintf(stderr, "wk_exit returned without wk_noexit\n");
        abort();
    });
    /* What the process end would do: files left open are closed. */
    pf_files_close_all();
    return code;
}

const char *fz_fatal(void)
{
    return fake().fatal.c_str();
}

/* A text member not terminated inside its field was written past. */
static void fz_check_text(const char *name, const char *field, size_t size)
{
    if (memchr(field, 0, size))
        return;
    fprintf(stderr, "wk_control.%s is not terminated inside its %zu bytes\n", name, size);
    abort();
}

#define FZ_TEXT(m) fz_check_text(#m, wk_control.m, sizeof wk_control.m)

void fz_check_fields(void)
{
    FZ_TEXT(info_path);
    FZ_TEXT(system_name);
    FZ_TEXT(sysop_name);
    FZ_TEXT(system_last_caller);
    FZ_TEXT(timelog_start_date);
    FZ_TEXT(user_name);
    FZ_TEXT(user_location);
    FZ_TEXT(user_password);
    FZ_TEXT(user_dataphone);
    FZ_TEXT(user_homephone);
    FZ_TEXT(user_lasttime);
    FZ_TEXT(user_lastdate);
    FZ_TEXT(event_starttime);
    FZ_TEXT(event_last_run);
    FZ_TEXT(user_logintime);
    FZ_TEXT(user_logindate);
    FZ_TEXT(user_timeofcreation);
    FZ_TEXT(user_logonpassword);
    for (int i = 0; i < 50; i++)
        fz_check_text("user_menustack[]", wk_control.user_menustack[i], 9);
    FZ_TEXT(user_handle);
    FZ_TEXT(user_comment);
    FZ_TEXT(user_firstcall);
    FZ_TEXT(user_birthday);
    FZ_TEXT(user_subdate);
    FZ_TEXT(user_forward_to);
    FZ_TEXT(user_emsi_crtdef);
    FZ_TEXT(user_emsi_protocols);
    FZ_TEXT(user_emsi_capabilities);
    FZ_TEXT(user_emsi_requests);
    FZ_TEXT(user_emsi_software);
    FZ_TEXT(user_reasonforchat);
    FZ_TEXT(user_callsign);
    if (!memchr(wk_kit.ipath, 0, sizeof wk_kit.ipath)) {
        fprintf(stderr, "wk_kit.ipath is not terminated\n");
        abort();
    }
    for (int i = 0; i < 15; i++)
        fz_check_text("dl_stored[]", dl_stored[i], sizeof dl_stored[i]);
}

/* The run's one warning is a write-back refused for a line too long. */
int fz_refused_too_long(void)
{
    static const char why[] = " could not be written: it holds more than the door can keep whole; "
                              "the old file is left as it was\n";
    const std::string &w = fake().warnings;
    size_t n = sizeof why - 1;
    return w.size() > n && w.compare(w.size() - n, n, why) == 0 && w.find('\n') == w.size() - 1;
}

/* The only endings: the fatal invalid-file line with 0, or the write-back
   with 1 (or 3, when the kernel's first pass finds no minutes left);
   never a missing-file line, since the file is always there, and never a
   failed write-back, since the scratch folder is writable (but for a
   changed call on a file with a line too long to keep whole). */
void fz_check_ending(int code, int changed)
{
    static const char invalid[] =
        "Critical Error [Greyfell]: Invalid door caller information file\n\n";
    const FakePlatform &f = fake();
    if ((code == 1 || code == 3) && f.fatal.empty() &&
        (f.warnings.empty() || (changed && fz_refused_too_long())))
        return;
    if (code == 0 && f.fatal == invalid)
        return;
    fprintf(stderr, "unexpected ending: code %d, fatal line \"%s\", warnings \"%s\"\n", code,
            f.fatal.c_str(), f.warnings.c_str());
    abort();
}

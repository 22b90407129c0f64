/*
 * fuzz_bbsdev.cpp - libFuzzer target: any bytes as BBSDEV.DRP.
 *
 * The input becomes BBSDEV.DRP in the scratch folder; the kit starts on
 * it and ends through wk_exit.  A run ends only by the rules: the
 * invalid-file line with its reason, the no-driver line for a connection
 * the door cannot serve, or the call (with at most the one line about a
 * character set the door does not speak).  The file is never changed, and
 * no text the caller or the host chose holds a control character once in
 * the control block.
 */
#include "fuzz_support.h"

#include "fake_platform.h"
#include "wk_door.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FZ_MAX_FILE 65536

static uint8_t fz_after[FZ_MAX_FILE + 1024];

/* A field that a status page or a door shows holds no control byte. */
static void fz_no_controls(const char *name, const char *field)
{
    for (const char *p = field; *p; p++) {
        if ((uint8_t)*p < 0x20 || *p == 0x7F) {
            fprintf(stderr, "wk_control.%s holds the control byte %02X\n", name, (uint8_t)*p);
            abort();
        }
    }
}

/* The ways a run may end, and nothing else on standard error. */
static void fz_check_bbsdev_ending(int code)
{
    static const char invalid[] =
        "Critical Error [Greyfell]: Invalid door caller information file\n\n";
    static const char no_link[] = "Critical Error [Greyfell]: Fossil driver not installed.\n\n";
    const FakePlatform &f = fake();
    int one_line = !f.warnings.empty() && f.warnings.find('\n') == f.warnings.size() - 1 &&
                   f.warnings.compare(0, 10, "Greyfell: ") == 0;
    if (code == 0 && (f.fatal == invalid || f.fatal == no_link) && one_line)
        return;
    if ((code == 1 || code == 3) && f.fatal.empty() &&
        (f.warnings.empty() ||
         (one_line && f.warnings.find(", line 12 names ") != std::string::npos)))
        return;
    fprintf(stderr, "unexpected ending: code %d, fatal line \"%s\", warnings \"%s\"\n", code,
            f.fatal.c_str(), f.warnings.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > FZ_MAX_FILE)
        return 0;
    fz_reset();
    fz_clear_dir();
    fz_write_file("BBSDEV.DRP", data, size);
    int code = fz_door_run();
    fz_check_bbsdev_ending(code);
    if (code != 0) {
        fz_no_controls("user_name", wk_control.user_name);
        fz_no_controls("user_handle", wk_control.user_handle);
        fz_no_controls("user_key", wk_control.user_key);
        fz_no_controls("system_name", wk_control.system_name);
        fz_no_controls("sysop_name", wk_control.sysop_name);
    }
    long n = fz_read_file("BBSDEV.DRP", fz_after, sizeof fz_after);
    if (n != (long)size || memcmp(fz_after, data, size) != 0 || fz_count_files() != 1) {
        fprintf(stderr, "BBSDEV.DRP was changed, or a file was left beside it\n");
        abort();
    }
    return 0;
}

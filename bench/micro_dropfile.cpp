/*
 * micro_dropfile.cpp - reading each drop-file format from a folder.
 *
 * Each line-oriented format gets a folder of its own holding only that file,
 * and one read is the kit's whole drop-file step (discovery of the five
 * candidates, the read, the EXITINFO.BBS look-up).  EXITINFO.BBS is timed
 * alone: its reader on a folder with the extended record beside a
 * DORINFO1.DEF.  The kit's state is saved before and put back after, since
 * the output benchmarks share the started kit.
 */
#include "bench_support.h"

#include "wk_kit.h"

#include <benchmark/benchmark.h>

#include <cstring>

/* A text file of lines, each with CR LF. */
static std::string df_lines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

static std::string df_door_sys()
{
    return df_lines({"COM1:",
                     "38400",
                     "8",
                     "1",
                     "38400",
                     "Y",
                     "Y",
                     "Y",
                     "Y",
                     "JOHN SMITH",
                     "SPRINGFIELD, OR",
                     "555-1212",
                     "555-3434",
                     "SECRET",
                     "100",
                     "12",
                     "01-15-93",
                     "3600",
                     "60",
                     "GR",
                     "24",
                     "Y",
                     "1,2,3",
                     "7",
                     "12-31-99",
                     "42",
                     "5",
                     "6",
                     "100"});
}

static std::string df_sfdoors()
{
    return df_lines(
        {"42",     "JOHN SMITH", "SECRET", "JOHN", "38400", "1",   "60",       "12:00",
         "C:\\SF", "TRUE",       "100",    "3",    "7",     "1",   "2",        "3",
         "FALSE",  "0",          "0",      "0",    "TRUE",  "0",   "0",        "0",
         "0",      "0",          "0",      "10",   "200",   "300", "555-1212", "SPRINGFIELD, OR"});
}

static std::string df_chain()
{
    return df_lines({"42",    "JOHNNY",   "JOHN SMITH", "",         "0",      "M",
                     "0",     "01-15-93", "80",         "24",       "100",    "0",
                     "0",     "1",        "1",          "3600.00",  "C:\\WC", "C:\\WC",
                     "SYSOP", "38400",    "1",          "GREYFELL", "SECRET", "0",
                     "0",     "0",        "0",          "0",        "8N1",    "0"});
}

static std::string df_callinfo()
{
    return df_lines({"JOHN SMITH", "1",        "SPRINGFIELD, OR",
                     "100",        "60",       "COLOR",
                     "SECRET",     "0",        "0",
                     "0",          "0",        "0",
                     "0",          "0",        "0",
                     "0",          "555-1212", "0",
                     "0",          "0",        "0",
                     "0",          "24",       "0",
                     "0",          "0",        "0",
                     "0",          "COM1",     "0",
                     "38400"});
}

/* An extended EXITINFO.BBS: base record, menu part and the 1017-byte extension. */
static std::string df_exitinfo()
{
    std::string rec(1493, '\0');
    rec[0] = (char)(38400 & 0xFF);
    rec[1] = (char)(38400 >> 8);
    const char name[] = "John Smith";
    rec[241] = (char)strlen(name);
    memcpy(&rec[242], name, strlen(name));
    rec[435] = 60;  // minutes left
    return rec;
}

struct df_case {
    const char *name;
    const char *file;
    std::string (*bytes)();
};

static std::string df_dorinfo()
{
    return bs_dorinfo(38400, 1);
}

static const df_case df_cases[] = {
    {"DORINFO1.DEF", "DORINFO1.DEF", df_dorinfo},  {"DOOR.SYS", "DOOR.SYS", df_door_sys},
    {"SFDOORS.DAT", "SFDOORS.DAT", df_sfdoors},    {"CHAIN.TXT", "CHAIN.TXT", df_chain},
    {"CALLINFO.BBS", "CALLINFO.BBS", df_callinfo}, {"EXITINFO.BBS", "EXITINFO.BBS", df_exitinfo},
};

/* The kit's state that a drop-file read changes, kept across one benchmark. */
struct df_saved {
    WK_SYS_S control;
    char path[sizeof wk_kit.ipath];
    df_saved()
    {
        memcpy(&control, &wk_control, sizeof control);
        memcpy(path, wk_kit.ipath, sizeof path);
    }
    ~df_saved()
    {
        memcpy(&wk_control, &control, sizeof control);
        memcpy(wk_kit.ipath, path, sizeof path);
    }
};

/* One read of the drop file of a format, from its own folder. */
static void BM_ReadDropfile(benchmark::State &state, const df_case *c)
{
    df_saved saved;
    std::string dir = bs_temp_dir("drop");
    bool xi_record = strcmp(c->file, "EXITINFO.BBS") == 0;
    if (xi_record)
        bs_write_file(dir, "DORINFO1.DEF", bs_dorinfo(38400, 1));
    bs_write_file(dir, c->file, c->bytes());
    snprintf(wk_kit.ipath, sizeof wk_kit.ipath, "%s", dir.c_str());
    int code = -1;
    for (auto _ : state) {
        wk_control.wk_rbbs_node = 1;
        code = bs_guard(xi_record ? wk_read_exitinfo : wk_read_dropfile);
        if (code >= 0)
            break;
        benchmark::DoNotOptimize(wk_control.user_name[0]);
    }
    if (code >= 0)
        state.SkipWithError(
            ("the read ended the process with code " + std::to_string(code)).c_str());
    else if (xi_record && wk_control.wk_info_type != 2)
        state.SetLabel("warning: EXITINFO.BBS not taken as extended (type " +
                       std::to_string(wk_control.wk_info_type) + ")");
}

BENCHMARK_CAPTURE(BM_ReadDropfile, DORINFO1_DEF, &df_cases[0]);
BENCHMARK_CAPTURE(BM_ReadDropfile, DOOR_SYS, &df_cases[1]);
BENCHMARK_CAPTURE(BM_ReadDropfile, SFDOORS_DAT, &df_cases[2]);
BENCHMARK_CAPTURE(BM_ReadDropfile, CHAIN_TXT, &df_cases[3]);
BENCHMARK_CAPTURE(BM_ReadDropfile, CALLINFO_BBS, &df_cases[4]);
BENCHMARK_CAPTURE(BM_ReadDropfile, EXITINFO_BBS, &df_cases[5]);

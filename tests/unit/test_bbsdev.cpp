// BBSDEV.DRP on real files in a scratch folder: what its nineteen lines
// give, the link, character set and display each choice hands the
// platform, every rule of the format broken once, and the three ways the
// file is found; the platform's link and process end are the fake's.
#include "fake_platform.h"
#include "scratch_folder.h"
#include "wk_dropfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utime.h>
#include <vector>

namespace {

// The general error lands in fake().fatal, while the line that says what was wrong lands in
// fake().warnings. The tests compare both, as one fatal text covers many reasons.
const char kInvalid[] = "Critical Error [Greyfell]: Invalid door caller information file\n\n";
const char kMissing[] = "Critical Error [Greyfell]: Door information file missing.\n\n";
const char kNoLink[] = "Critical Error [Greyfell]: Fossil driver not installed.\n\n";

// A UTC time seconds from the fake's calendar, in the file's form.
std::string utc(long seconds)
{
    // Counted from the fake's calendar and not the real clock, so the minutes left come out the
    // same on every run. utc(0) is the fake's present moment.
    time_t t = (time_t)fake().calendar + seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The nineteen lines of a socket caller, 90 minutes and a few seconds left.
std::vector<std::string> bbsdev_lines()
{
    return {"1.0",
            "socket",
            "5",
            "Example User",
            "550e8400-e29b-41d4-a716-446655440000",
            "80",
            "25",
            "Y",
            "N",
            "1.332",
            utc(90 * 60 + 30),
            "IBM437",
            "en-US",
            "Synchronet 3.21",
            "Example Board",
            "Example Sysop",
            "90",
            "1",
            "Y"};
}

// InfoFolder has already pointed info_path at the scratch folder, so wk_init() finds whatever is
// laid there. The put() below hides the base class's, which leaves the file's time alone; a test
// that wants that one names ScratchFolder::put.
class Bbsdev : public InfoFolder {
  protected:
    // Lay a file whose stamp is seconds_ago old.
    void put(const std::string &name, const std::string &bytes, int seconds_ago = 60) const
    {
        ScratchFolder::put(name, bytes);
        // File times are set from the real clock, unlike the times inside the file, which follow
        // the fake's calendar. The two must not be mixed when a case is added.
        stamp(name, time(nullptr) - seconds_ago);
    }
    // BBSDEV.DRP of these lines in the folder, and the kit started; the exit
    // code when it ended the process, else -1.
    int start_with(const std::vector<std::string> &lines, const char *end = "\r\n")
    {
        put("BBSDEV.DRP", join(lines, end));
        return start();
    }
    // Kept apart from start_with() so that a test can lay a body of its own, set the environment
    // or change info_path before the kit starts. In these tests -1 means wk_init() returned, 0
    // that the file or link was refused, and 3 that no time was left.
    int start()
    {
        return run_door([] { wk_init(); });
    }
    // The reason line for line n of the folder's BBSDEV.DRP.
    std::string reason(int n, const std::string &what) const
    {
        // The tests mostly compare this whole text with all of fake().warnings, so a second
        // warning, or a missing one, fails the case as surely as a wrong word.
        return "Greyfell: " + dir + "/BBSDEV.DRP, line " + std::to_string(n) + ": " + what + "\n";
    }
};

TEST_F(Bbsdev, NineteenLinesFillTheCallerTheBoardAndTheLink)
{
    ASSERT_EQ(start_with(bbsdev_lines()), -1) << fake().fatal << fake().warnings;
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 10);
    EXPECT_STREQ(c.user_name, "Example User");
    EXPECT_STREQ(c.user_handle, "Example User");
    EXPECT_STREQ(c.user_key, "550e8400-e29b-41d4-a716-446655440000");
    EXPECT_EQ(c.user_screenwidth, 80);
    EXPECT_EQ(c.user_screen_length, 25);
    EXPECT_EQ(c.user_ansi, 1);
    EXPECT_EQ(c.user_avatar, 0);
    EXPECT_EQ(c.user_timelimit, 90) << "seconds past a whole minute are not given";
    EXPECT_STREQ(c.system_name, "Example Board");
    EXPECT_STREQ(c.sysop_name, "Example Sysop");
    EXPECT_EQ(c.user_security, 90);
    EXPECT_EQ(c.wk_node, 1);
    // The tests tell a remote call from a local one by baud: not 0 for socket and stdio, 0 for
    // local.
    EXPECT_NE(c.baud, 0u) << "a remote call";
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(fake().default_fd, 5);
    EXPECT_EQ(fake().charset, PF_CHARSET_CP437);
    EXPECT_EQ(fake().charset_ansi, 1);
    EXPECT_FALSE(fake().no_local_display);
    EXPECT_EQ(c.wk_extended_info, 0);
    EXPECT_EQ(fake().fatal, "");
    EXPECT_EQ(fake().warnings, "");
    int cols, rows;
    wk_screen_size(&cols, &rows);
    // Both numbers are packed into one so that a single check shows them: 80 * 1000 + 25 = 80025,
    // and below 132 * 1000 + 50 = 132050.
    EXPECT_EQ(cols * 1000 + rows, 80025) << "the file's size while the link knows none";
    fake().screen_cols = 132;
    fake().screen_rows = 50;
    wk_screen_size(&cols, &rows);
    EXPECT_EQ(cols * 1000 + rows, 132050) << "the link's once it knows";
}

TEST_F(Bbsdev, EachValidFormOfALine)
{
    // Each check captures nothing and reads the kit's globals and the fake after the start, so it
    // must run before the next fresh(). A case that only shows a form is accepted checks that
    // wk_info_type is 10.
    struct Case {
        const char *what;
        int line;  // 1-based
        std::string text;
        std::function<void()> check;
    } cases[] = {
        {"stdio: the door's standard input and output", 2, "stdio",
         [] {
             EXPECT_NE(wk_control.baud, 0u);
             EXPECT_EQ(fake().default_fd, -2) << "no descriptor named";
         }},
        {"local: no link at all", 2, "local",
         [] {
             EXPECT_EQ(wk_control.baud, 0u);
             EXPECT_EQ(wk_control.port, -1);
             EXPECT_TRUE(fake().calls.empty()) << "the link is never opened";
         }},
        {"socket 0 is a descriptor too", 3, "0", [] { EXPECT_EQ(fake().default_fd, 0); }},
        {"a later minor version", 1, "1.27", [] { EXPECT_EQ(wk_control.wk_info_type, 10); }},
        {"UTF-8", 12, "UTF-8", [] { EXPECT_EQ(fake().charset, PF_CHARSET_UTF8); }},
        {"utf-8 in any case", 12, "utf-8", [] { EXPECT_EQ(fake().charset, PF_CHARSET_UTF8); }},
        {"csUTF8", 12, "csUTF8", [] { EXPECT_EQ(fake().charset, PF_CHARSET_UTF8); }},
        {"cp437", 12, "cp437", [] { EXPECT_EQ(fake().charset, PF_CHARSET_CP437); }},
        {"437", 12, "437", [] { EXPECT_EQ(fake().charset, PF_CHARSET_CP437); }},
        {"csPC8CodePage437", 12, "CSPC8CODEPAGE437",
         [] { EXPECT_EQ(fake().charset, PF_CHARSET_CP437); }},
        {"US-ASCII", 12, "US-ASCII",
         [] {
             EXPECT_EQ(fake().charset, PF_CHARSET_ASCII);
             // ASCII asked for by name is silent. The windows-1252 case ends in the same character
             // set but must leave a warning, so the two differ only here.
             EXPECT_EQ(fake().warnings, "");
         }},
        {"ANSI_X3.4-1968", 12, "ANSI_X3.4-1968",
         [] { EXPECT_EQ(fake().charset, PF_CHARSET_ASCII); }},
        {"a set the door does not speak gets plain ASCII, said once", 12, "windows-1252",
         [] {
             EXPECT_EQ(fake().charset, PF_CHARSET_ASCII);
             // Looks for a part of the warning only, so the rest of its wording may change without
             // failing this case.
             EXPECT_NE(fake().warnings.find(", line 12 names windows-1252"), std::string::npos)
                 << fake().warnings;
         }},
        {"no ANSI", 8, "N",
         [] {
             EXPECT_EQ(wk_control.user_ansi, 0);
             EXPECT_EQ(fake().charset_ansi, 0) << "no probe of a terminal without ANSI";
         }},
        {"sysop", 17, "sysop", [] { EXPECT_EQ(wk_control.user_security, WK_SECURITY_SYSOP); }},
        {"cosysop", 17, "cosysop",
         [] { EXPECT_EQ(wk_control.user_security, WK_SECURITY_COSYSOP); }},
        {"access 0", 17, "0", [] { EXPECT_EQ(wk_control.user_security, 0); }},
        {"access 65535", 17, "65535", [] { EXPECT_EQ(wk_control.user_security, 65535); }},
        {"node 12", 18, "12", [] { EXPECT_EQ(wk_control.wk_node, 12); }},
        {"node 0 names none", 18, "0", [] { EXPECT_EQ(wk_control.wk_node, 1); }},
        {"no local display", 19, "N", [] { EXPECT_TRUE(fake().no_local_display); }},
        {"no CTerm", 10, "", [] { EXPECT_EQ(wk_control.wk_info_type, 10); }},
        {"a wide screen", 6, "300",
         [] {
             // The file's rule allows widths up to 65535, so 300 is accepted and then cut to 255,
             // both in the field and in what wk_screen_size() reports.
             EXPECT_EQ(wk_control.user_screenwidth, 255) << "the member's most";
             int cols, rows;
             wk_screen_size(&cols, &rows);
             EXPECT_EQ(cols, 255) << "the most the kit models";
         }},
        {"no time limit", 11, "",
         [] {
             EXPECT_EQ(dl_unlimited_time, 1);
             static int hook_runs;
             // Static because the hook below captures nothing and can reach only such a variable.
             // It keeps its value between runs, hence the reset on the next line.
             hook_runs = 0;
             wk_on_time_left(5, [] { hook_runs++; });
             // With a limit in force, 0 minutes ends the call with exit code 3, as
             // LessThanAMinuteLeftEndsTheCallAtOnce shows. Here both the kernel and the key read
             // must return instead.
             wk_control.user_timelimit = 0;
             EXPECT_EQ(run_door([] { wk_kernal(); }), -1) << "no end for a call without limit";
             EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
             EXPECT_EQ(hook_runs, 0) << "no warning of an end that never comes";
         }},

        {"a month ahead: the most minutes the field holds", 11, utc(31L * 86400),
         [] { EXPECT_EQ(wk_control.user_timelimit, 32767); }},
        {"the alias in CP437, '?' for what CP437 lacks", 4,
         "Zo\xC3\xAB \xE2\x98\x83 \xC3\x84rger \xE2\x98\xBA",
         [] {
             // U+00EB and U+00C4 become the CP437 bytes 89 and 8E, and the snowman, which CP437
             // lacks, becomes '?'. The smiling face does have a CP437 picture, but at byte 01, a
             // control, so it becomes '?' as well.
             EXPECT_STREQ(wk_control.user_name, "Zo\x89 ? \x8Erger ?")
                 << "no control from a picture";
         }},
        {"a long alias is cut to the field", 4, std::string(50, 'A'),
         [] { EXPECT_EQ(std::string(wk_control.user_name), std::string(35, 'A')); }},
        {"a key of 127 bytes is kept whole", 5, std::string(127, 'k'),
         [] { EXPECT_EQ(std::string(wk_control.user_key), std::string(127, 'k')); }},
        {"a key in UTF-8 stays as written", 5, "cl\xC3\xA9-7",
         [] { EXPECT_STREQ(wk_control.user_key, "cl\xC3\xA9-7"); }},
        {"the board in CP437", 15, "Caf\xC3\xA9 \xE2\x95\x90",
         [] { EXPECT_STREQ(wk_control.system_name, "Caf\x82 \xCD"); }},
        {"a language with script and region", 13, "zh-Hant-TW",
         [] { EXPECT_EQ(wk_control.wk_info_type, 10); }},
    };
    // Each case starts from a good file with one line replaced, so a failure points at that line.
    // The fresh() call is needed because the kit's globals and the fake's records would otherwise
    // carry over from the case before.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        auto lines = bbsdev_lines();
        lines[k.line - 1] = k.text;
        if (k.line == 2 && k.text != "socket")
            lines[2] = "";
        // An ASSERT, since the check would read a half-filled kit if the start had failed.
        ASSERT_EQ(start_with(lines), -1) << fake().fatal << fake().warnings;
        k.check();
    }
}

TEST_F(Bbsdev, LessThanAMinuteLeftEndsTheCallAtOnce)
{
    auto lines = bbsdev_lines();
    // 59 seconds is still in the future, so the file itself is valid, but 59 / 60 leaves 0 whole
    // minutes. The call therefore ends with code 3 and no fatal text, unlike utc(0), which is
    // refused as past with code 0.
    lines[10] = utc(59);
    EXPECT_EQ(start_with(lines), 3) << "no whole minute left: the time is used up";
    EXPECT_EQ(wk_control.user_timelimit, 0);
    EXPECT_EQ(fake().fatal, "");
}

TEST_F(Bbsdev, LineEndsAndLinesPastNineteen)
{
    std::string lf = join(bbsdev_lines(), "\n");
    const auto all = bbsdev_lines();
    std::vector<std::string> bodies = {
        join(bbsdev_lines(), "\n"),
        lf.substr(0, lf.size() - 1),  // line 19 ends the file
        join({"1.0", "socket"}, "\n") + join({"5", "Example User"}, "\r\n") +
            join(std::vector<std::string>(all.begin() + 4, all.end())),
        join(bbsdev_lines()) + "a line 20\r\n\xFF\xFE not even UTF-8\r\r\n",
    };
    for (const std::string &body : bodies) {
        // Shows only the tail of the body. The subtraction needs a body of at least 30 bytes,
        // which all of these exceed.
        SCOPED_TRACE(testing::PrintToString(body.substr(body.size() - 30)));
        fresh();
        put("BBSDEV.DRP", body);
        ASSERT_EQ(start(), -1) << fake().fatal << fake().warnings;
        EXPECT_STREQ(wk_control.user_name, "Example User");
        EXPECT_EQ(wk_control.wk_info_type, 10);
    }
}

TEST_F(Bbsdev, EachRuleBrokenOnce)
{
    // Byte positions in the reasons count from 1, so the fault after "Bad" is byte 4. 4294967301
    // is 2^32 + 5, which would pass as descriptor 5 if it were cut to 32 bits. "10.0" shows that
    // the whole major number is compared and not its first digit. The name with a zero byte is
    // built with its length, 8, because a plain literal would stop at "Bad".
    struct Case {
        int line;  // the line changed, 0: the body below instead
        std::string text;
        int reason_line;
        std::string what;  // the second line after "line N: "
    } cases[] = {
        {1,
         "\xEF\xBB\xBF"
         "1.0",
         1, "begins with a byte-order mark (the file is UTF-8 without one)"},
        {4, "Example\rUser", 4, "a carriage return without a line feed (lines end in CR LF or LF)"},
        {1, "2.0", 1, "version 2.0: this door reads version 1 (1.x)"},
        {1, "10.0", 1, "version 10.0: this door reads version 1 (1.x)"},
        {1, "1", 1, "not a version (MAJOR.MINOR, such as 1.0): 1"},
        {1, "v1.0", 1, "not a version (MAJOR.MINOR, such as 1.0): v1.0"},
        {2, "Socket", 2,
         "not a connection type (local, stdio, socket, serial, winserial, uart or "
         "fossil): Socket"},
        {2, "telnet", 2,
         "not a connection type (local, stdio, socket, serial, winserial, uart or "
         "fossil): telnet"},
        {3, "", 3, "not a descriptor number (0 to 2147483647): "},
        {3, "-1", 3, "not a descriptor number (0 to 2147483647): -1"},
        {3, "5x", 3, "not a descriptor number (0 to 2147483647): 5x"},
        {3, " 5", 3, "not a descriptor number (0 to 2147483647):  5"},
        {3, "4294967301", 3, "not a descriptor number (0 to 2147483647): 4294967301"},
        {4, "", 4, "empty (only lines 3, 10 and 11 may be)"},
        {4, "Bad\x1b[2JUser", 4, "holds a control character (U+001B, byte 4)"},
        {4, "Bad\xC2\x85User", 4, "holds a control character (U+0085, byte 4)"},
        {4, std::string("Bad\0User", 8), 4, "holds a control character (U+0000, byte 4)"},
        {4, "Bad\x1aUser", 4, "holds a control character (U+001A, byte 4)"},
        {4, "Bad\xC3User", 4, "not UTF-8 (byte 4)"},
        {4, "Bad\xC0\xAFUser", 4, "not UTF-8 (byte 4)"},
        {5, std::string(128, 'k'), 5, "a key longer than 127 bytes (the door keeps keys whole)"},
        {6, "0", 6, "not a screen width (1 to 65535): 0"},
        {6, "65536", 6, "not a screen width (1 to 65535): 65536"},
        {7, "25 ", 7, "not a screen height (1 to 65535): 25 "},
        {8, "y", 8, "not Y or N: y"},
        {9, "", 9, "empty (only lines 3, 10 and 11 may be)"},
        {10, "1..332", 10, "not a CTerm version (digits and dots, such as 1.332): 1..332"},
        {11, utc(-60), 11, "the caller's time ended at " + utc(-60) + ", which is past"},
        {11, utc(0), 11, "the caller's time ended at " + utc(0) + ", which is past"},
        {11, "2026-02-30T20:00:00Z", 11,
         "not a UTC time (YYYY-MM-DDTHH:MM:SSZ): 2026-02-30T20:00:00Z"},
        {11, "2026-08-29 20:00:00Z", 11,
         "not a UTC time (YYYY-MM-DDTHH:MM:SSZ): 2026-08-29 20:00:00Z"},
        {11, "2026-08-29T20:00:00", 11,
         "not a UTC time (YYYY-MM-DDTHH:MM:SSZ): 2026-08-29T20:00:00"},
        {11, "2026-08-29T24:00:00Z", 11,
         "not a UTC time (YYYY-MM-DDTHH:MM:SSZ): 2026-08-29T24:00:00Z"},
        {12, "", 12, "empty (only lines 3, 10 and 11 may be)"},
        {12, "UTF 8", 12, "not the name of a character set: UTF 8"},
        {13, "en_US", 13, "not a language tag (such as en-US): en_US"},
        {13, "en-", 13, "not a language tag (such as en-US): en-"},
        {14, "", 14, "empty (only lines 3, 10 and 11 may be)"},
        {15, "", 15, "empty (only lines 3, 10 and 11 may be)"},
        {16, "", 16, "empty (only lines 3, 10 and 11 may be)"},
        {17, "Sysop", 17, "not an access level, sysop or cosysop, or (0 to 65535): Sysop"},
        {17, "65536", 17, "not an access level, sysop or cosysop, or (0 to 65535): 65536"},
        {18, "40000", 18, "not a node number (0 to 32767): 40000"},
        {19, "yes", 19, "not Y or N: yes"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        auto lines = bbsdev_lines();
        lines[k.line - 1] = k.text;
        if (k.line == 2)
            lines[2] = "";
        EXPECT_EQ(start_with(lines), 0);
        EXPECT_EQ(fake().fatal, kInvalid);
        // Exactly one reason is expected, for the line that was changed.
        EXPECT_EQ(fake().warnings, reason(k.reason_line, k.what));
        EXPECT_TRUE(fake().calls.empty()) << "no link for a file refused";
    }

    // A file refused says nothing of its character set (found by fuzzing).
    fresh();
    auto odd = bbsdev_lines();
    odd[11] = "windows-1252";
    odd[12] = "en_US";
    EXPECT_EQ(start_with(odd), 0);
    EXPECT_EQ(fake().warnings, reason(13, "not a language tag (such as en-US): en_US"));

    // stdio or local with a descriptor.
    for (const char *type : {"stdio", "local"}) {
        fresh();
        auto lines = bbsdev_lines();
        lines[1] = type;
        EXPECT_EQ(start_with(lines), 0);
        EXPECT_EQ(fake().warnings, reason(3, std::string("must be empty for ") + type + ": 5"));
    }
}

TEST_F(Bbsdev, AFileThatEndsEarlyOrIsEmpty)
{
    auto lines = bbsdev_lines();
    lines.resize(18);
    EXPECT_EQ(start_with(lines), 0);
    EXPECT_EQ(fake().fatal, kInvalid);
    EXPECT_EQ(fake().warnings,
              "Greyfell: " + dir + "/BBSDEV.DRP ends after line 18: line 19 is missing\n");

    fresh();
    std::string body = join(bbsdev_lines());
    put("BBSDEV.DRP", body.substr(0, body.find("Example Board") + 7));  // in line 15
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().warnings,
              "Greyfell: " + dir + "/BBSDEV.DRP ends after line 15: line 16 is missing\n");

    fresh();
    put("BBSDEV.DRP", "");
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().warnings, "Greyfell: " + dir + "/BBSDEV.DRP is empty\n");

    fresh();
    // Taken anew, because the list was shortened to 18 lines above and would fail for that reason
    // too.
    lines = bbsdev_lines();
    lines[3] = std::string(20000, 'A');
    EXPECT_EQ(start_with(lines), 0);
    EXPECT_EQ(fake().warnings, reason(4, "the first 19 lines are longer than 16384 bytes"));
}

TEST_F(Bbsdev, ALinkTheDoorCannotServeIsRefusedByName)
{
    for (const char *type : {"serial", "winserial", "uart", "fossil"}) {
        SCOPED_TRACE(type);
        fresh();
        auto lines = bbsdev_lines();
        lines[1] = type;
        EXPECT_EQ(start_with(lines), 0);
        EXPECT_EQ(fake().fatal, kNoLink);
        EXPECT_EQ(fake().warnings, "Greyfell: " + dir +
                                       "/BBSDEV.DRP, line 2: the caller is connected by " + type +
                                       ", which this door cannot serve (local, stdio or socket; "
                                       "or set WK_LINK)\n");
        EXPECT_TRUE(fake().calls.empty());

        // The sysop's WK_LINK wins, as over every drop file.
        fresh();
        // Set after fresh(), which resets the fake platform. The lines are the very ones refused
        // just above, so only WK_LINK can account for the start that follows.
        fake().env["WK_LINK"] = "device:/dev/ttyS0";
        EXPECT_EQ(start_with(lines), -1) << fake().warnings;
        EXPECT_NE(wk_control.baud, 0u);
    }

    // A socket that is not the caller's: no other way to the caller is taken.
    fresh();
    fake().default_fd_refusal = "descriptor 5 is a listening socket";
    EXPECT_EQ(start_with(bbsdev_lines()), 0);
    EXPECT_EQ(fake().fatal, kNoLink);
    EXPECT_EQ(fake().warnings,
              "Greyfell: " + dir + "/BBSDEV.DRP, line 3: descriptor 5 is a listening socket\n");
    EXPECT_TRUE(fake().calls.empty());
}

TEST_F(Bbsdev, FoundByTheEnvironmentTheArgumentOrTheFolder)
{
    // A first line and forty lines of "1" are enough for the kit to start from DOOR.SYS. In this
    // test info type 6 means that file was read and 10 means BBSDEV.DRP was.
    const std::string door_sys = "COM1:\n" + join(std::vector<std::string>(40, "1"));
    auto named = bbsdev_lines();
    // A name of its own marks this file, so the test can tell its contents from those of any
    // other.
    named[3] = "From BBSDEV";

    // BBSDEV_DRP names it, whatever its name, over a newer file in the folder.
    ScratchFolder::put("node1.drp", join(named));
    put("DOOR.SYS", door_sys, 1);
    fake().env["BBSDEV_DRP"] = dir + "/node1.drp";
    ASSERT_EQ(start(), -1) << fake().fatal << fake().warnings;
    EXPECT_EQ(wk_control.wk_info_type, 10);
    EXPECT_STREQ(wk_control.user_name, "From BBSDEV");

    // A drop file named by path wins over BBSDEV_DRP.
    fresh();
    put("node1.drp", join(named));
    put("DOOR.SYS", door_sys);
    fake().env["BBSDEV_DRP"] = dir + "/node1.drp";
    // Here info_path holds a full file name instead of the folder that InfoFolder put there, and
    // that outranks the environment.
    strcpy(wk_control.info_path, (dir + "/DOOR.SYS").c_str());
    wk_control.wk_disable |= 0x04;
    ASSERT_EQ(start(), -1) << fake().fatal << fake().warnings;
    EXPECT_EQ(wk_control.wk_info_type, 6);

    // Named by path, in any case.
    fresh();
    put("bbsdev.drp", join(named));
    strcpy(wk_control.info_path, (dir + "/bbsdev.drp").c_str());
    ASSERT_EQ(start(), -1) << fake().fatal << fake().warnings;
    EXPECT_EQ(wk_control.wk_info_type, 10);
    // When info_path names a file, ipath ends up as the folder part alone.
    EXPECT_STREQ(wk_kit.ipath, dir.c_str());

    // In the folder: the newest, a tie to the earlier candidate.
    struct Case {
        // Ages in seconds, so the smaller number is the newer file. {1, 60} gives BBSDEV.DRP, {60,
        // 1} gives DOOR.SYS, and equal ages go to DOOR.SYS.
        int bbsdev_ago, door_sys_ago;
        int info_type;
    } cases[] = {{1, 60, 10}, {60, 1, 6}, {60, 60, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bbsdev_ago);
        fresh();
        put("BBSDEV.DRP", join(named), c.bbsdev_ago);
        put("DOOR.SYS", door_sys, c.door_sys_ago);
        wk_control.wk_disable |= 0x04;
        ASSERT_EQ(start(), -1) << fake().fatal << fake().warnings;
        EXPECT_EQ(wk_control.wk_info_type, c.info_type);
    }

    // BBSDEV_DRP naming a file that is not there: the missing-file error.
    fresh();
    put("DOOR.SYS", door_sys);
    // DOOR.SYS lies in the folder, yet the start must fail: a name given in BBSDEV_DRP that leads
    // nowhere is an error and not a reason to search on.
    fake().env["BBSDEV_DRP"] = dir + "/gone.drp";
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kMissing);
    EXPECT_EQ(fake().warnings, "Greyfell: BBSDEV_DRP names " + dir +
                                   "/gone.drp, which is not there (or not a file)\n");
}

TEST_F(Bbsdev, NothingBesideItIsReadAndNothingIsWrittenBack)
{
    put("BBSDEV.DRP", join(bbsdev_lines()));
    // Filler bytes only. The checks after the start look for any trace of them in the info type,
    // the extended info and the caller's name.
    std::string xi_record(1493, 'x');
    put("EXITINFO.BBS", xi_record);
    ASSERT_EQ(start(), -1) << fake().fatal;
    EXPECT_EQ(wk_control.wk_info_type, 10) << "EXITINFO.BBS is not read after BBSDEV.DRP";
    EXPECT_EQ(wk_control.wk_extended_info, 0);
    EXPECT_STREQ(wk_control.user_name, "Example User");

    wk_control.user_timelimit = 3;
    wk_control.user_security = 0;
    // With this set wk_exit() returns instead of ending the process, hence the -1 expected next.
    wk_control.wk_noexit = 1;
    EXPECT_EQ(run_door([] { wk_exit(10, 0); }), -1);
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison. An
    // extra file left by the exit would fail it too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BBSDEV.DRP", "EXITINFO.BBS"}));
    std::ifstream in(dir + "/BBSDEV.DRP", std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, join(bbsdev_lines()));
}

}  // namespace

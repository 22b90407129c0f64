// Choosing the drop file, DORINFOn.DEF, the fatal messages and the name
// helpers, on real files in a scratch folder; the platform's link, screen
// and process end are the fake's.
#include "fake_platform.h"
#include "scratch_folder.h"
#include "wk_dropfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace fs = std::filesystem;

// Runs the kit's start-up, wk_init(), against real files in a scratch folder and checks which drop
// file it picks, what it reads from it, and the message it leaves when it gives up. The fixture
// lays files with chosen ages and start() reports the outcome: -1 when start-up came back,
// otherwise the exit code. Results are then read from the globals wk_control and wk_kit and from
// the record kept by fake(). Because those globals are shared, a test that loops over cases calls
// fresh() first, then lays files and sets fields, and calls start() last. Write-back and the two
// name helpers are called directly, without a start.
static const char kMissing[] = "Critical Error [Greyfell]: Door information file missing.\n\n";
// Both messages are compared whole with fake().fatal, so the wording and the two closing newlines
// are part of what is fixed here.
static const char kInvalid[] =
    "Critical Error [Greyfell]: Invalid door caller information file\n\n";

// The twelve lines of a DORINFOn.DEF, to be changed line by line.
static std::vector<std::string> dorinfo_lines()
{
    // Line n of the file is element n - 1. The values differ from what the kit should store, so
    // the conversions show: "COM2" becomes port 1 and "JANE" becomes "Jane".
    return {"GREYFELL BBS", "JOHN", "SMITH",           "COM2", "0 BAUD,N,8,1", " 0",
            "JANE",         "DOE",  "SPRINGFIELD, IL", "1",    "100",          "60"};
}

// Enough lines of "1" for any of the other formats' readers.
static std::string any_format()
{
    // Every line being "1" also settles how DOOR.SYS is classed: with this body the tests expect
    // type 7, while a body that opens with "COM1:" is expected to give 6.
    return join(std::vector<std::string>(80, "1"));
}

// Adds file ages and a start-up call to the scratch folder. Tests lay files with put(), override
// the stamp with stamp() where minutes are too coarse, and then call start().
class DropFile : public InfoFolder {
  protected:
    // Lay a file whose stamp is minutes_ago old.
    void put(const std::string &name, const std::string &bytes, int minutes_ago = 60) const
    {
        // The qualified name matters: a plain put(name, bytes) would pick this very method through
        // its default argument and recurse without end. The stamp has to follow the write, since
        // writing sets the modification time to now.
        ScratchFolder::put(name, bytes);
        stamp(name, time(nullptr) - 60 * minutes_ago);
    }
    // Start the kit; the exit code when it ended the process, else -1.  The
    // time limit is off, so that a caller with no minutes left (the other
    // formats' lines of "1") is not ended by a kernel pass of the start-up.
    int start()
    {
        // Set on each start rather than once per test, and or-ed in so that other bits a test may
        // have set survive.
        wk_control.wk_disable |= 0x04;
        return run_door([] { wk_init(); });
    }
};

// Each case lays its files, starts the kit and reads the winner from wk_info_type. On equal stamps
// the winner is the earlier name in the kit's own order, not the file laid first: DOOR.SYS is
// written before DORINFO1.DEF in the tie case and still loses.
TEST_F(DropFile, NewestCandidateWinsTiesKeepCandidateOrder)
{
    // The age is in seconds, counted back from a base shared by all files of a case.
    struct File {
        const char *name;
        int seconds_ago;
    };
    // The last case is the finest step: stamps of base - 2 and base fall in neighbouring
    // two-second units, so DOOR.SYS must win with 7 although CHAIN.TXT comes earlier in the order.
    struct Case {
        const char *what;
        std::vector<File> files;
        int info_type;
    } cases[] = {
        {"DOOR.SYS newer than DORINFO1.DEF", {{"DORINFO1.DEF", 1800}, {"DOOR.SYS", 600}}, 7},
        {"DORINFO1.DEF newer", {{"DORINFO1.DEF", 600}, {"DOOR.SYS", 1800}}, 0},
        {"equal stamps keep DORINFO1.DEF", {{"DOOR.SYS", 600}, {"DORINFO1.DEF", 600}}, 0},
        {"equal stamps: CHAIN.TXT before SFDOORS.DAT",
         {{"SFDOORS.DAT", 600}, {"CHAIN.TXT", 600}, {"CALLINFO.BBS", 600}},
         3},
        {"CALLINFO.BBS newest of all",
         {{"DORINFO1.DEF", 3000},
          {"CHAIN.TXT", 2400},
          {"SFDOORS.DAT", 1800},
          {"DOOR.SYS", 1200},
          {"CALLINFO.BBS", 600}},
         5},
        {"SFDOORS.DAT alone", {{"sfdoors.dat", 600}}, 4},
        {"names in any case", {{"dorinfo1.def", 1800}, {"Chain.Txt", 1200}}, 3},
        {"two seconds, one unit of the time word", {{"CHAIN.TXT", 2}, {"DOOR.SYS", 0}}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // Clearing the lowest bit makes the base even, so an age of 2 is exactly one two-second
        // unit and never straddles a boundary. The cast gives the mask the full width of time_t.
        // One base per case makes equal ages equal stamps, however long the writes take.
        time_t base = (time(nullptr) - 3600 * 5) & ~(time_t)1;
        for (const File &f : c.files) {
            // A DORINFO file needs its own twelve lines; the other formats start from the lines of
            // "1". The comparison ignores case because some cases lay lower-case names.
            bool dorinfo = strncasecmp(f.name, "DORINFO", 7) == 0;
            put(f.name, dorinfo ? join(dorinfo_lines()) : any_format());
            // Replaces the default age of an hour that put() has just given the file.
            stamp(f.name, base - f.seconds_ago);
        }
        EXPECT_EQ(start(), -1) << fake().fatal;
        EXPECT_EQ(wk_control.wk_info_type, c.info_type);
    }
}

// Guards against comparing times of day without the date. By hour alone DOOR.SYS at 23 would beat
// DORINFO1.DEF at 1 and give type 7; by date 2 June beats 1 June and gives 0.
TEST_F(DropFile, DateWordOutranksTimeWord)
{
    // DOOR.SYS is a day older but later in the day than DORINFO1.DEF.
    struct tm tm = {};
    // tm_year counts from 1900 and tm_mon from 0, so month 5 is June. A tm_isdst of -1 lets
    // mktime() work out summer time itself.
    tm.tm_year = 2020 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 2;
    tm.tm_hour = 1;
    tm.tm_isdst = -1;
    put("DORINFO1.DEF", join(dorinfo_lines()));
    stamp("DORINFO1.DEF", mktime(&tm));
    tm.tm_mday = 1;
    tm.tm_hour = 23;
    // mktime() writes its finding back into the structure, so the flag is set to -1 again before
    // the second conversion.
    tm.tm_isdst = -1;
    put("DOOR.SYS", any_format());
    stamp("DOOR.SYS", mktime(&tm));
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(wk_control.wk_info_type, 0);
}

TEST_F(DropFile, AFolderNamedLikeADropFileIsNotOne)
{
    // An hour old, while the folder created next is stamped now. Were the folder counted as a
    // candidate it would be the newest, so a result of 0 shows it was passed over.
    put("DORINFO1.DEF", join(dorinfo_lines()), 60);
    fs::create_directory(dir + "/DOOR.SYS");
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(wk_control.wk_info_type, 0);
}

// Numbers from 1 to 9 stand as they are; 0, 10, 12 and -5 all become 1. The corrected number is
// stored back in wk_rbbs_node, and it also selects the file.
TEST_F(DropFile, NodeNumberPicksTheDorinfoAndIsMadeOneToNine)
{
    struct Case {
        int8_t node;
        int8_t stored;
        const char *system;
    } cases[] = {
        {0, 1, "One"},  {3, 3, "Three"}, {9, 9, "Nine"},
        {10, 1, "One"}, {12, 1, "One"},  {-5, 1, "One"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        fresh();
        // Each file carries its own system name, so system_name tells which one was opened:
        // "THREE" is stored as "Three" only if DORINFO3.DEF was read.
        for (auto [n, name] : {std::pair{1, "ONE"}, std::pair{3, "THREE"}, std::pair{9, "NINE"}}) {
            auto lines = dorinfo_lines();
            lines[0] = name;
            put("DORINFO" + std::to_string(n) + ".DEF", join(lines));
        }
        wk_control.wk_rbbs_node = c.node;
        EXPECT_EQ(start(), -1);
        EXPECT_EQ(wk_control.wk_rbbs_node, c.stored);
        EXPECT_STREQ(wk_control.system_name, c.system);
    }
}

// With no node set the kit looks for DORINFO1.DEF, so a DORINFO2.DEF does not count, nor does
// EXITINFO.BBS by itself. The process ends with code 0, not an error code, and nothing has been
// sent by then.
TEST_F(DropFile, NoCandidateIsFatalWithTheMissingMessage)
{
    put("DORINFO2.DEF", join(dorinfo_lines()));  // not this node's
    put("EXITINFO.BBS", std::string(476, '\0'));
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kMissing);
    EXPECT_EQ(fake().tx, "");
    EXPECT_TRUE(fake().calls.empty()) << "no link before the drop file";
}

TEST_F(DropFile, ShortDorinfoIsFatalFourteenLinesAreFine)
{
    auto lines = dorinfo_lines();
    lines.pop_back();
    put("DORINFO1.DEF", join(lines));
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kInvalid);

    fresh();
    lines = dorinfo_lines();
    lines.push_back("extra 13");
    lines.push_back("extra 14");
    put("DORINFO1.DEF", join(lines));
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(fake().fatal, "");
    EXPECT_EQ(wk_control.user_timelimit, 60);

    fresh();
    put("DORINFO1.DEF", "");
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kInvalid);
}

// The contents are good, so the mode alone causes the failure. A file that is there but cannot be
// opened counts as invalid, not missing.
TEST_F(DropFile, UnreadableFileIsFatalWithTheInvalidMessage)
{
    // Root bypasses permission bits, so the open would succeed and the expectation would fail for
    // no fault of the kit.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    put("DORINFO1.DEF", join(dorinfo_lines()));
    fs::permissions(dir + "/DORINFO1.DEF", fs::perms::none);
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kInvalid);
}

TEST_F(DropFile, DorinfoFillsTheCallerAndSystem)
{
    wk_control.user_security = 77;
    put("DORINFO1.DEF", join(dorinfo_lines()));
    ASSERT_EQ(start(), -1);
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 0);
    EXPECT_STREQ(c.system_name, "Greyfell Bbs");
    EXPECT_STREQ(c.sysop_name, "John Smith");
    // The port is counted from 0: the 2 of "COM2" gives 1.
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 0);
    EXPECT_STREQ(c.user_name, "Jane Doe");
    EXPECT_STREQ(c.user_location, "Springfield, Il");
    EXPECT_EQ(c.user_ansi, 1);
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_timelimit, 60);
    EXPECT_EQ(c.wk_extended_info, 0);
}

// Every case replaces a single line of the good file and checks the field it feeds, covering cut
// lengths, letter case, missing digits and 16-bit wrap. The start must succeed each time: an odd
// value in a line is not a fatal error.
TEST_F(DropFile, DorinfoLineRules)
{
    // Both strings are longer than the fields they are put in: 40 characters against 39 for the
    // system name, 20 against 19 for the sysop's first name and 17 for each caller name.
    const std::string s40(40, 'S'), n20 = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        const char *what;
        int line;  // 1-based
        std::string text;
        // Gets wk_control after the start. Lambdas let each case compare a different field or
        // type.
        std::function<void(const WK_SYS_S &)> check;
    } cases[] = {
        {"40-character system name keeps 39", 1, s40,
         [&](const WK_SYS_S &c) {
             // The name rule capitalises the first letter and lowers the rest, so forty "S" cut to
             // 39 read as one "S" and 38 "s".
             EXPECT_EQ(std::string(c.system_name), "S" + std::string(38, 's'));
         }},
        {"empty sysop first name", 2, "",
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.sysop_name, " Smith"); }},
        {"sysop first name keeps 19", 2, n20,
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.sysop_name, "Abcdefghijklmnopqrs Smith"); }},
        {"COM1 is port 0", 4, "COM1", [](const WK_SYS_S &c) { EXPECT_EQ(c.port, 0); }},
        {"COM0 is port -1", 4, "COM0", [](const WK_SYS_S &c) { EXPECT_EQ(c.port, -1); }},
        {"rate without digits leaves baud", 5, "LOCAL",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.baud, 0); }},
        {"caller first name keeps 17", 7, n20,
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.user_name, "Abcdefghijklmnopq Doe"); }},
        {"caller last name keeps 17", 8, n20,
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.user_name, "Jane Abcdefghijklmnopq"); }},
        {"name rule: only the blank starts a word", 9, "JOHN o'BRIEN-SMITH",
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.user_location, "John O'brien-smith"); }},
        {"location keeps 25", 9, std::string(30, 'x'),
         [](const WK_SYS_S &c) {
             EXPECT_EQ(std::string(c.user_location), "X" + std::string(24, 'x'));
         }},
        {"graphics 0", 10, "0", [](const WK_SYS_S &c) { EXPECT_EQ(c.user_ansi, 0); }},
        {"graphics 2", 10, "2", [](const WK_SYS_S &c) { EXPECT_EQ(c.user_ansi, 1); }},
        {"graphics 0 with more after it", 10, "0 (ascii)",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.user_ansi, 0); }},
        {"empty graphics line", 10, "", [](const WK_SYS_S &c) { EXPECT_EQ(c.user_ansi, 1); }},
        {"security without digits is 0", 11, "none",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.user_security, 0); }},
        {"security keeps the low 16 bits", 11, "65636",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.user_security, 100); }},
        {"minutes without digits are 0", 12, "",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.user_timelimit, 0); }},
        {"minutes keep the low 16 bits", 12, "65535",
         [](const WK_SYS_S &c) { EXPECT_EQ(c.user_timelimit, -1); }},
        {"a 79-character line 6 is one line", 6, std::string(78, '6'),
         [](const WK_SYS_S &c) { EXPECT_STREQ(c.user_name, "Jane Doe"); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        // Both fields start at 77 so that the cases expecting 0 prove a write: a line without
        // digits stores 0 and does not leave the old value. With digits the low 16 bits are kept:
        // 65636 is 65536 + 100 and gives 100, and 65535 has all sixteen bits set and reads as -1
        // in a signed field.
        wk_control.user_security = 77;
        wk_control.user_timelimit = 77;
        auto lines = dorinfo_lines();
        // Case lines count from 1, the vector from 0.
        lines[k.line - 1] = k.text;
        put("DORINFO1.DEF", join(lines, "\n"));
        ASSERT_EQ(start(), -1) << fake().fatal;
        k.check(wk_control);
    }
}

// A line longer than the read limit must still count as one line. If its tail were taken for the
// next line, all later fields would move down by one.
TEST_F(DropFile, OverlongLinesShiftNothing)
{
    // Line 1 of 300 characters: cut for its field, the rest passed over.
    auto lines = dorinfo_lines();
    lines[0] = std::string(254, 'A') + std::string(46, 'B');
    put("DORINFO1.DEF", join(lines, "\n"));
    ASSERT_EQ(start(), -1);
    EXPECT_EQ(std::string(wk_control.system_name), "A" + std::string(38, 'a'));
    EXPECT_EQ(std::string(wk_control.sysop_name), "John Smith");
    EXPECT_EQ(wk_control.user_security, 100);
    EXPECT_EQ(wk_control.user_timelimit, 60);

    // Line 6 is read with the 79-character limit: 100 characters shift nothing.
    fresh();
    lines = dorinfo_lines();
    lines[5] = std::string(100, '6');
    put("DORINFO1.DEF", join(lines, "\n"));
    ASSERT_EQ(start(), -1);
    EXPECT_EQ(std::string(wk_control.user_name), "Jane Doe");

    // Eleven lines, one of them overlong, are eleven lines: too short.
    fresh();
    lines = dorinfo_lines();
    // If the 300 characters were counted as two lines, the eleven would pass for twelve and the
    // start would wrongly succeed.
    lines[0] = std::string(300, 'A');
    lines.pop_back();
    put("DORINFO1.DEF", join(lines, "\n"));
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kInvalid);
}

// The type number alone decides what is written, so no start is needed: 3 writes chain.txt, 4
// sfdoors.dat, and both 6 and 7 door.sys. The other types tried, -1 included, write nothing. The
// result is 1 in either case, so it does not tell whether a file was made.
TEST_F(DropFile, WriteBackGoesToTheFormatThatWasRead)
{
    // wk_write_dropfile() is called without wk_init() having run, so the folder it writes to is
    // set by hand.
    strcpy(wk_kit.ipath, dir.c_str());
    struct Case {
        int8_t info_type;
        const char *written;
    } cases[] = {
        {0, nullptr},       {1, nullptr}, {2, nullptr},    {3, "chain.txt"},
        {4, "sfdoors.dat"}, {5, nullptr}, {6, "door.sys"}, {7, "door.sys"},
        {8, nullptr},       {9, nullptr}, {10, nullptr},   {-1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.info_type);
        // Emptied before each write, so the listing afterwards holds just what this case produced.
        for (auto &e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        wk_control.wk_info_type = c.info_type;
        EXPECT_EQ(wk_write_dropfile(), 1);
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        if (c.written)
            EXPECT_EQ(names, std::vector<std::string>{c.written});
        else
            EXPECT_TRUE(names.empty());
    }
}

// The text splits at the first run of blanks. "John Paul Smith" gives "John" and "Paul Smith", the
// blank inside the rest being kept. A leading blank makes the first word empty, and a single word
// leaves an empty rest, even with blanks after it.
TEST(NameHelpers, FirstWordAndOtherWords)
{
    struct Case {
        const char *text, *first, *rest;
    } cases[] = {
        {"John Smith", "John", "Smith"},
        {"John  Smith", "John", "Smith"},
        {"John Paul Smith", "John", "Paul Smith"},
        {"Cher", "Cher", ""},
        {"Cher   ", "Cher", ""},
        {" Smith", "", "Smith"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        char dest[40];
        // Filled with "x" so that a terminator first_word() failed to write would show in the
        // string comparison.
        memset(dest, 'x', sizeof dest);
        EXPECT_EQ(first_word(c.text, dest), dest);
        EXPECT_STREQ(dest, c.first) << c.text;
        const char *rest = other_words(c.text);
        EXPECT_STREQ(rest, c.rest) << c.text;
        // A rest that is not empty points into the caller's text, not into a copy, so it lives
        // only as long as that text. An empty rest is left out of the check, as its address need
        // not lie before the terminator.
        if (*rest) {
            EXPECT_TRUE(rest > c.text && rest < c.text + strlen(c.text)) << "inside the text";
        }
    }
}

// A DOOR32.SYS for node, a remote caller on handle -1.
static std::string door32(int node = 4, const char *name = "DOOR32 CALLER")
{
    return join({"2", "-1", "115200", "ENiGMA 1/2 v0.0.14", "1", name, "alias", "20", "55", "1",
                 std::to_string(node)},
                "\n");
}

// On a tie with CALLINFO.BBS, DOOR32.SYS loses, so it ranks behind it; otherwise the newest wins
// as with the older formats. The name is found in either case.
TEST_F(DropFile, Door32IsTheLastCandidate)
{
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, int>> files;  // name, seconds ago
        int info_type;
    } cases[] = {
        {"door32.sys alone, lower case", {{"door32.sys", 60}}, 9},
        {"DOOR32.SYS alone, upper case", {{"DOOR32.SYS", 60}}, 9},
        {"newest of all", {{"DOOR.SYS", 120}, {"door32.sys", 60}}, 9},
        {"older than DOOR.SYS", {{"DOOR.SYS", 60}, {"door32.sys", 120}}, 6},
        {"a tie keeps the earlier candidate", {{"door32.sys", 60}, {"CALLINFO.BBS", 60}}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        for (auto [name, ago] : c.files) {
            // The DOOR.SYS body opens with "COM1:", which is why its case expects type 6 here and
            // not the 7 that the plain lines of "1" give.
            std::string body = strncasecmp(name, "DOOR32", 6) == 0 ? door32()
                               : strcmp(name, "DOOR.SYS") == 0
                                   ? "COM1:\n" + join(std::vector<std::string>(40, "1"))
                                   : any_format();
            put(name, body);
            stamp(name, time(nullptr) - 3600 - ago);
        }
        EXPECT_EQ(start(), -1) << fake().fatal;
        EXPECT_EQ(wk_control.wk_info_type, c.info_type);
    }
}

TEST_F(DropFile, NewestIsToTheNanosecond)
{
    // WWIV writes its files within a millisecond, CHAIN.TXT last; a DOS
    // stamp would see them all at once and keep DORINFO1.DEF.
    put("DORINFO1.DEF", join(dorinfo_lines()));
    put("CHAIN.TXT", any_format());
    for (auto [name, nsec] :
         {std::pair{"DORINFO1.DEF", 100000L}, std::pair{"CHAIN.TXT", 400000L}}) {
        // The two entries are access and modification time. Both files share the same second and
        // differ by 300000 nanoseconds, so a comparison in whole seconds would call it a tie and
        // keep DORINFO1.DEF, type 0, instead of 3.
        struct timespec ts[2] = {{1700000000, nsec}, {1700000000, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), ts, 0), 0);
    }
    EXPECT_EQ(start(), -1) << fake().fatal;
    EXPECT_EQ(wk_control.wk_info_type, 3);
}

// A node set by the door wins, then the one in the drop file, then 1. wk_node and the log keep the
// full number, while wk_rbbs_node holds it only from 1 to 9 and is 1 otherwise: node 300 gives 300
// and 1, node 7 gives 7 and 7.
TEST_F(DropFile, TheNodeFromTheDoorTheDropFileOrOne)
{
    struct Case {
        const char *what;
        int16_t door_node;
        const char *file;
        std::string body;
        int16_t node;
        int8_t rbbs;
        const char *system;  // which DORINFOn.DEF was read, when one was
    } cases[] = {
        {"the door's node 2 finds DORINFO2.DEF", 2, "", "", 2, 2, "Two"},
        {"the door's node 12: DORINFO1.DEF", 12, "", "", 12, 1, "One"},
        {"no node: 1", 0, "", "", 1, 1, "One"},
        {"DOOR32.SYS line 11", 0, "door32.sys", door32(7), 7, 7, nullptr},
        {"DOOR32.SYS node 300", 0, "door32.sys", door32(300), 300, 1, nullptr},
        {"the door's node wins over DOOR32.SYS", 5, "door32.sys", door32(7), 5, 5, nullptr},
        {"DOOR.SYS line 4", 0, "DOOR.SYS",
         join({"COM1:", "2400", "8", "6"}) + join(std::vector<std::string>(30, "1")), 6, 6,
         nullptr},
        {"DOOR32.SYS node 0: 1", 0, "door32.sys", door32(0), 1, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // Both are two hours old, so a drop file laid by the case, one minute old, is always the
        // newer and gets read. Without one, the door's node chooses between these two.
        for (auto [n, name] : {std::pair{1, "ONE"}, std::pair{2, "TWO"}}) {
            auto lines = dorinfo_lines();
            lines[0] = name;
            put("DORINFO" + std::to_string(n) + ".DEF", join(lines), 120);
        }
        if (*c.file)
            put(c.file, c.body, 1);
        // Has to be set before the start, since it decides which DORINFO file is looked for.
        wk_control.wk_node = c.door_node;
        EXPECT_EQ(start(), -1) << fake().fatal;
        EXPECT_EQ(wk_control.wk_node, c.node);
        EXPECT_EQ(wk_control.wk_rbbs_node, c.rbbs);
        EXPECT_EQ(fake().log_node, c.node);
        if (c.system) {
            EXPECT_STREQ(wk_control.system_name, c.system);
        }
    }
}

// A path to a file in info_path replaces the search: neither age nor node matters. The format
// follows from the name, in any case, and dorinfo7.def and DORINFOa.DEF are accepted though the
// node is not 7 or a digit at all.
TEST_F(DropFile, ADropFileNamedByItsPathIsReadWhateverIsNewer)
{
    struct Case {
        const char *name;
        std::string body;
        int info_type;
    } cases[] = {
        {"DORINFO1.DEF", join(dorinfo_lines()), 0}, {"dorinfo7.def", join(dorinfo_lines()), 0},
        {"DORINFOa.DEF", join(dorinfo_lines()), 0}, {"CHAIN.TXT", any_format(), 3},
        {"sfdoors.dat", any_format(), 4},           {"DOOR.SYS", any_format(), 7},
        {"CALLINFO.BBS", any_format(), 5},          {"door32.sys", door32(), 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        put(c.name, c.body, 120);
        // A newer drop file of another format beside it is not read.
        put(strcmp(c.name, "CHAIN.TXT") ? "CHAIN.TXT" : "SFDOORS.DAT", "JUNK\n", 1);
        std::string named = dir + "/" + c.name;
        strcpy(wk_control.info_path, named.c_str());
        EXPECT_EQ(start(), -1) << fake().fatal;
        EXPECT_EQ(wk_control.wk_info_type, c.info_type);
        EXPECT_STREQ(wk_kit.ipath, dir.c_str()) << "its folder is the drop-file folder";
    }
}

TEST_F(DropFile, ANamedDropFileThatIsNotThereOrNotOne)
{
    // A good file in the same folder, which must not be used as a substitute when the named
    // DOOR.SYS is absent.
    put("DORINFO1.DEF", join(dorinfo_lines()));
    strcpy(wk_control.info_path, (dir + "/DOOR.SYS").c_str());
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kMissing);

    fresh();
    // The contents are a valid DORINFO; the name alone makes it invalid.
    put("NOTES.TXT", join(dorinfo_lines()));
    strcpy(wk_control.info_path, (dir + "/NOTES.TXT").c_str());
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, kInvalid);

    // EXITINFO.BBS named: its folder is read as a folder.
    fresh();
    put("DORINFO1.DEF", join(dorinfo_lines()));
    put("EXITINFO.BBS", std::string(20, '\0'));
    strcpy(wk_control.info_path, (dir + "/EXITINFO.BBS").c_str());
    EXPECT_EQ(start(), -1) << fake().fatal;
    EXPECT_EQ(wk_control.wk_info_type, 0);
    EXPECT_STREQ(wk_kit.ipath, dir.c_str());
}

TEST_F(DropFile, APathIsTakenWholeOrRefusedNeverCut)
{
    // The longest folder the kit takes: 255 characters.
    std::string deep = dir;
    // Each pass adds a slash and up to 100 letters, ending at exactly 255. From 40 characters:
    // 141, then 242, then a slash and min(100, 254 - 242) = 12 letters make 255. The cap of 100
    // keeps each folder name within the usual file-system limit.
    while (deep.size() < 255)
        deep += "/" + std::string(std::min<size_t>(100, 254 - deep.size()), 'd');
    ASSERT_EQ(deep.size(), 255u);
    fs::create_directories(deep);
    // put() takes names below the scratch folder, so the folder and its slash are cut from the
    // front.
    put(deep.substr(dir.size() + 1) + "/DORINFO1.DEF", join(dorinfo_lines()));
    put("DORINFO1.DEF", join(dorinfo_lines()));
    wk_set_info_path(deep.c_str());
    EXPECT_EQ(start(), -1) << fake().fatal;
    // Both copies of DORINFO1.DEF hold the same lines, so this path, not the caller's data, tells
    // which folder was used.
    EXPECT_STREQ(wk_kit.ipath, deep.c_str());

    // One more character is refused, with nothing read or sent.
    fresh();
    put("DORINFO1.DEF", join(dorinfo_lines()));
    // The folder, a slash and 255 - dir.size() letters come to 256, one over the limit.
    std::string longer = dir + "/" + std::string(255 - dir.size(), 'x');
    wk_set_info_path(longer.c_str());
    // A refused path leaves info_path empty, yet the start below still ends with the too-long
    // message: the refusal is remembered and not taken for "no path given".
    EXPECT_EQ(wk_control.info_path[0], 0);
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, "Critical Error [Greyfell]: Door information path too long.\n\n");
    EXPECT_EQ(fake().tx, "");
    EXPECT_TRUE(fake().calls.empty());

    // A door that filled info_path to the end without a terminator.
    fresh();
    // With no zero byte in the array, the kit has to bound its own search by the array's size; a
    // plain strlen() would run on into the fields behind it.
    memset(wk_control.info_path, 'p', sizeof wk_control.info_path);
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, "Critical Error [Greyfell]: Door information path too long.\n\n");
}

// The first line, in fake().fatal, is the same for several causes; the second, in fake().warnings,
// names the path and the exact reason. Both are compared whole, so a change of wording must be
// made here too.
TEST_F(DropFile, StartUpErrorsSayWhatWasTriedOnASecondLine)
{
    const std::string seven =
        "DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, DOOR32.SYS or BBSDEV.DRP";
    auto short_dorinfo = dorinfo_lines();
    // Eleven lines, so the message must name 11 as the last line present and 12 as the one
    // lacking.
    short_dorinfo.resize(11);
    struct Case {
        const char *what;
        std::string file, body;  // laid in the folder when file is given
        std::string named;       // info_path below the folder, "" the folder itself
        const char *first;
        std::string second;  // "@" stands for the folder
    } cases[] = {
        {"nothing in the folder", "DORINFO2.DEF", join(dorinfo_lines()), "", kMissing,
         "Greyfell: no drop file in @: looked for " + seven + " (in any case)\n"},
        {"no such folder", "", "", "node9", kMissing,
         "Greyfell: @/node9 is neither a drop file nor a folder\n"},
        {"a named file that is not there", "", "", "DOOR.SYS", kMissing,
         "Greyfell: @/DOOR.SYS is neither a drop file nor a folder\n"},
        {"a named file of no known name", "NOTES.TXT", "x\n", "NOTES.TXT", kInvalid,
         "Greyfell: @/NOTES.TXT: not the name of a drop file this door reads (DORINFOn.DEF, "
         "CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, DOOR32.SYS or BBSDEV.DRP)\n"},
        {"a file that ends too early", "DORINFO1.DEF", join(short_dorinfo), "", kInvalid,
         "Greyfell: @/DORINFO1.DEF ends after line 11: line 12 is missing\n"},
        {"the same, named on disk in its own case", "dorinfo1.def", join(short_dorinfo), "",
         kInvalid, "Greyfell: @/dorinfo1.def ends after line 11: line 12 is missing\n"},
        {"an empty file, named", "door.sys", "", "door.sys", kInvalid,
         "Greyfell: @/door.sys is empty\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        if (!c.file.empty())
            put(c.file, c.body);
        // An empty name passes the folder itself, which makes the kit search; otherwise the path
        // goes below it and need not exist.
        strcpy(wk_control.info_path, (c.named.empty() ? dir : dir + "/" + c.named).c_str());
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(fake().fatal, c.first) << "the first line as it always was";
        // Copied because the case is const. Only the first "@" is replaced, so each expected text
        // must hold exactly one; with none, find() would return npos and replace() would throw.
        std::string second = c.second;
        second.replace(second.find('@'), 1, dir);
        EXPECT_EQ(fake().warnings, second);
    }

    fresh();
    wk_set_info_path((dir + "/" + std::string(300, 'x')).c_str());
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().warnings,
              "Greyfell: the drop-file folder or path given is longer than 255 characters\n");

    // A plain condition rather than a skip, so that the cases above still count as run for root.
    if (geteuid() != 0) {
        fresh();
        put("DOOR.SYS", any_format());
        fs::permissions(dir + "/DOOR.SYS", fs::perms::none);
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(fake().warnings, "Greyfell: " + dir + "/DOOR.SYS cannot be opened for reading\n");
    }
}

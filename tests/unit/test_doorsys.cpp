// DOOR.SYS: the two layouts, line by line, and the write-back.
#include "dropfile_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A full form as a host writes it, already in the shape the kit writes.
std::vector<std::string> full_form()
{
    return {"COM2:", "19200", "8",          "1",           "38400",        "Y",          "Y",
            "Y",     "Y",     "John Smith", "Springfield", "555-123-4567", "555-765-43", "Secret",
            "100",   "42",    "01-02-93",   "5400",        "90",           "G",          "23",
            "Y",     "",      "Z",          "12-31-99",    "17",           "3",          "4",
            "120"};
}

using DoorSys = DropDir;

void read_doorsys(int file)
{
    wk_read_doorsys(file);
}

}  // namespace

TEST_F(DoorSys, FullFormReadAndWrittenBackExactly)
{
    std::vector<std::string> lines = full_form();
    ASSERT_EQ(lines.size(), 29u);
    std::vector<std::string> host = lines;
    for (int i = 30; i <= 52; i++)  // hosts write 52 lines today
        host.push_back("extra " + std::to_string(i));
    ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(host, "\r\n")), -1);

    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 6);
    // The port counts from 0: the digit of "COM2:" less '1' gives 1.
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 38400);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield");
    EXPECT_STREQ(c.user_homephone, "555-123-4567");
    EXPECT_STREQ(c.user_dataphone, "555-765-43");
    EXPECT_STREQ(c.user_password, "Secret");
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_numcalls, 42);
    EXPECT_STREQ(c.user_lastdate, "01-02-93");
    EXPECT_EQ(c.user_timelimit, 90);
    EXPECT_EQ(c.user_ansi, 1);
    EXPECT_EQ(c.user_screen_length, 23);
    EXPECT_STREQ(c.user_subdate, "12-31-99");
    EXPECT_EQ(c.user_num, 17);
    EXPECT_EQ(c.user_uploads, 3);
    EXPECT_EQ(c.user_downloads, 4);
    EXPECT_EQ(c.user_todayk, 120);
    EXPECT_EQ(fake().fatal, "");

    // Nothing changed: the host's 52 lines come back as they were.
    EXPECT_EQ(wk_write_doorsys(), 1);
    // Compared byte for byte, which covers the CR LF ends as well as the text.
    EXPECT_EQ(get("door.sys"), join_lines(host, "\r\n"));
    EXPECT_EQ(fake().warnings, "");
}

TEST_F(DoorSys, HostsFiftyTwoLinesLoseOnlyWhatTheCallChanged)
{
    // As Synchronet and ENiGMA write it: line 5 at 115200, a location with
    // a comma, a password in capitals, GR, the protocol letter on line 27.
    std::vector<std::string> host = {"COM1:",
                                     "115200",
                                     "8",
                                     "1",
                                     "115200",
                                     "Y",
                                     "Y",
                                     "Y",
                                     "Y",
                                     "JOHN SMITH",
                                     "Portland, OR",
                                     "503-555-1212",
                                     "503-555-3434",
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
                                     "Z",
                                     "5",
                                     "6",
                                     "100",
                                     "9999",
                                     "01-01-70",
                                     "/sbbs/data/",
                                     "/sbbs/data/",
                                     "Sam Sysop",
                                     "Johnny",
                                     "00:00",
                                     "Y",
                                     "Y",
                                     "Y",
                                     "7",
                                     "0",
                                     "01-01-93",
                                     "12:00",
                                     "11:00",
                                     "9999",
                                     "0",
                                     "100",
                                     "200",
                                     "a comment",
                                     "0",
                                     "0"};
    // Guards the table above: with a line lost or added, the indexes 14, 17 and 18 used below
    // would point at other lines.
    ASSERT_EQ(host.size(), 52u);
    const std::string bytes = join_lines(host, "\r\n");
    ASSERT_EQ(read(read_doorsys, "door.sys", bytes), -1);
    EXPECT_EQ(wk_control.baud, 115200u);
    // The reader turns "JOHN SMITH" into "John Smith" in memory, yet the file must keep the
    // capitals. A write-back that simply printed the fields would fail here, so only a field that
    // differs from what was read may replace its line.
    EXPECT_EQ(wk_write_doorsys(), 1);
    EXPECT_EQ(get("door.sys"), bytes);

    // Two minutes used, then locked out: lines 15, 18 and 19, nothing else.
    wk_control.user_timelimit -= 2;
    wk_control.user_security = 0;
    EXPECT_EQ(wk_write_doorsys(), 1);
    host[14] = "0";
    // 58 minutes * 60 = 3480, which is the host's 3600 less the two minutes used. This second
    // write works on the file the first one left, without a new read in between.
    host[17] = "3480";
    host[18] = "58";
    EXPECT_EQ(get("door.sys"), join_lines(host, "\r\n"));
}

TEST_F(DoorSys, CarriedLinesOfAnyLengthSurvive)
{
    std::vector<std::string> lines = full_form();
    // Lengths of 78, 79 and 80 characters, then 253 and 700, test that a line the kit only carries
    // is neither cut nor split. A split line would count as two and move each later field down by
    // one.
    lines[1] = std::string(78, 'a');
    lines[2] = std::string(79, 'b');
    lines[3] = std::string(80, 'c');
    lines[5] = std::string(253, 'd');  // 254 with its line end
    lines[6] = std::string(700, 'e');  // longer than the line buffer
    lines[17] = "sec\tonds  left ";
    lines[22] = "";
    ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
    EXPECT_STREQ(wk_control.user_name, "John Smith");  // nothing shifted
    EXPECT_EQ(wk_control.user_todayk, 120);
    wk_control.user_security = 99;
    wk_write_doorsys();
    lines[14] = "99";
    EXPECT_EQ(get("door.sys"), join_lines(lines));
}

TEST_F(DoorSys, WrittenBackForEveryPortReadsTheSame)
{
    for (int port = 0; port <= 8; port++) {
        fake_reset();
        // wk_write_doorsys is given no path. A test that writes after fake_reset therefore puts
        // the directory back into wk_kit.ipath first; one that only reads has no need to.
        strcpy(wk_kit.ipath, dir.c_str());
        std::vector<std::string> lines = full_form();
        lines[0] = "COM" + std::to_string(port + 1) + ":";
        ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
        ASSERT_EQ(wk_control.port, port);
        // 16-bit fields of 32768 and more go out signed and come back whole.
        wk_control.user_security = 40000;
        wk_control.user_numcalls = 65535;
        wk_control.user_timelimit = -5;
        wk_control.baud = 57600;
        // A copy, not a reference: the second read fills wk_control again, and a reference would
        // then compare the fields with themselves.
        const WK_SYS_S before = wk_control;
        char carried[15][256];
        memcpy(carried, dl_stored, sizeof carried);
        strcpy(carried[7], "-300\n");  // line 18, seconds, follows the minutes
        wk_write_doorsys();
        std::string out = get("door.sys");
        // One line end for each of the 29 lines, so the write-back has neither added nor lost a
        // line.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 29) << port;
        EXPECT_NE(out.find("\n57600\n"), std::string::npos) << port;
        EXPECT_NE(out.find("\n-25536\n-1\n"), std::string::npos) << port;

        // Starts again before the second read, so that the values compared below come from the
        // file just written.
        fake_reset();
        ASSERT_EQ(read(read_doorsys, "door.sys", out), -1);
        const WK_SYS_S &c = wk_control;
        EXPECT_EQ(c.wk_info_type, 6);
        EXPECT_EQ(c.port, before.port);
        EXPECT_EQ(c.baud, before.baud);
        EXPECT_STREQ(c.user_name, before.user_name);
        EXPECT_STREQ(c.user_location, before.user_location);
        EXPECT_STREQ(c.user_password, before.user_password);
        EXPECT_STREQ(c.user_lastdate, before.user_lastdate);
        EXPECT_STREQ(c.user_subdate, before.user_subdate);
        EXPECT_EQ(c.user_security, before.user_security);
        EXPECT_EQ(c.user_numcalls, before.user_numcalls);
        EXPECT_EQ(c.user_timelimit, before.user_timelimit);
        EXPECT_EQ(c.user_ansi, before.user_ansi);
        EXPECT_EQ(c.user_todayk, before.user_todayk);
        // Slot 7 must hold the seconds worked out from the changed minutes, -5 * 60 = -300. The
        // other slots compared must come back as the first read stored them.
        for (int slot = 0; slot <= 10; slot++)
            EXPECT_STREQ(dl_stored[slot], carried[slot]) << port << " slot " << slot;
    }
}

TEST_F(DoorSys, Com0IsALocalCall)
{
    std::vector<std::string> lines = full_form();
    lines[0] = "COM0:";
    ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
    // '0' less '1' is -1, and a negative port marks a local call.
    EXPECT_EQ(wk_control.port, -1);
    EXPECT_EQ(wk_control.baud, 0);  // whatever line 5 holds
    wk_write_doorsys();
    EXPECT_EQ(get("door.sys"), join_lines(lines));  // still local: as read
}

TEST_F(DoorSys, LineOneChoosesTheLayout)
{
    // The full form needs capital COM, any fourth character and then a colon. Any other first line
    // is a caller's name in the short form, and the name rule turns "COM1" into "Com1". The fourth
    // character is not checked for being a digit, so "COMX:" gives port 'X' - '1' = 39.
    struct Case {
        const char *line1;
        int type;
        int port;
        const char *name;
    } cases[] = {
        {"COM1:", 6, 0, "John Smith"},
        {"COM9:", 6, 8, "John Smith"},
        {"COMX:", 6, 'X' - '1', "John Smith"},  // the 4th is not tested
        {"COM1", 7, 0, "Com1"},                 // no colon: the short form
        {"com1:", 7, 0, "Com1:"},
        {"COM", 7, 0, "Com"},
    };
    for (const Case &k : cases) {
        fake_reset();
        std::vector<std::string> lines = full_form();
        lines[0] = k.line1;
        if (k.type == 7)
            lines = {k.line1, "1", "2400", "60", "G"};
        ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1) << k.line1;
        EXPECT_EQ(wk_control.wk_info_type, k.type) << k.line1;
        EXPECT_EQ(wk_control.port, k.port) << k.line1;
        EXPECT_STREQ(wk_control.user_name, k.name) << k.line1;
    }
}

TEST_F(DoorSys, GraphicsLine)
{
    struct Case {
        const char *line;
        int ansi;
    } cases[] = {{"G", 1}, {"GR", 1}, {"M", 0}, {"N", 0}, {"", 0}, {"g", 0}};
    for (const Case &k : cases) {
        fake_reset();
        // Set to the opposite of what is expected, so the case fails if the reader leaves the flag
        // alone.
        wk_control.user_ansi = k.ansi ? 0 : 1;
        std::vector<std::string> lines = full_form();
        lines[19] = k.line;
        ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
        EXPECT_EQ(wk_control.user_ansi, k.ansi) << '"' << k.line << '"';
    }
}

TEST_F(DoorSys, FieldsCutAndShaped)
{
    std::vector<std::string> lines = full_form();
    // The limits the results below show are 35 characters for the name, 25 for the location, 15
    // for the password and 8 for the date. Text that is too long is cut there and the file is
    // still accepted.
    lines[9] = "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJK";  // 40 characters
    lines[10] = "SPRINGFIELD, ILLINOIS, UNITED STATES";
    lines[13] = "MY SECRET PASSWORD";
    lines[16] = "01-02-1993";
    lines[20] = "none";  // no digits: the default stays
    wk_control.user_screen_length = 23;
    ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
    EXPECT_STREQ(wk_control.user_name, "Abcdefghij Klmnopqrst Uvwxyzabcd Ef");
    EXPECT_STREQ(wk_control.user_location, "Springfield, Illinois, Un");
    EXPECT_STREQ(wk_control.user_password, "My Secret Passw");
    // The cut takes the first 8 characters and does not understand dates, so a four-digit year
    // loses its last two digits.
    EXPECT_STREQ(wk_control.user_lastdate, "01-02-19");
    EXPECT_EQ(wk_control.user_screen_length, 23);
}

TEST_F(DoorSys, ShortFormAndItsLocalWriteBack)
{
    std::vector<std::string> lines = {"JOHN SMITH", "2", "2400", "60", "GR", "more", "lines"};
    ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines)), -1);
    // A reference to the global, so it also shows the values of the later reads in this test.
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 7);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 2400);
    EXPECT_EQ(c.user_timelimit, 60);
    EXPECT_EQ(c.user_ansi, 1);
    wk_write_doorsys();
    // The two lines after the fifth are kept, and the name stays in capitals although the field
    // now holds "John Smith".
    EXPECT_EQ(get("door.sys"), join_lines(lines));
    wk_control.user_timelimit = 59;
    wk_write_doorsys();
    EXPECT_EQ(get("door.sys"), "JOHN SMITH\n2\n2400\n59\nGR\nmore\nlines\n");

    // A local call: line 2 begins with 0, line 3 is not looked at.
    fake_reset();
    strcpy(wk_kit.ipath, dir.c_str());
    ASSERT_EQ(read(read_doorsys, "door.sys", "Jane Doe\n0\n19200\n30\nM\n"), -1);
    EXPECT_EQ(c.port, -1);
    // The file says 19200, but a local call has rate 0. The write just below must still leave that
    // 19200 in place, because neither port nor rate has changed since the read.
    EXPECT_EQ(c.baud, 0);
    wk_write_doorsys();
    EXPECT_EQ(get("door.sys"), "Jane Doe\n0\n19200\n30\nM\n");
    // The local call made remote writes the port and rate lines anew.
    wk_control.baud = 57600;
    wk_control.port = 0;
    wk_write_doorsys();
    // The line holds the port counted from 1, so port 0 goes out as "1". Name, minutes and
    // graphics were not changed and stay as they are.
    EXPECT_EQ(get("door.sys"), "Jane Doe\n1\n57600\n30\nM\n");
    const std::string local = "Jane Doe\r\n-1\r\n0\r\n30\r\nM\r\n";

    // Read again, "-1" gives port -4 and the call stays local.
    fake_reset();
    strcpy(wk_kit.ipath, dir.c_str());
    ASSERT_EQ(read(read_doorsys, "door.sys", local), -1);
    // Only the first character of the line counts: '-' is 45 and '1' is 49, which gives -4. Code
    // that tests for a local call by comparing the port with -1 would miss this one.
    EXPECT_EQ(c.port, -4);
    EXPECT_EQ(c.baud, 0);
    EXPECT_EQ(c.user_ansi, 0);
    wk_write_doorsys();
    EXPECT_EQ(get("door.sys"), local);
}

TEST_F(DoorSys, ShortFormBarePortKeepsTheEarlierPort)
{
    // The port line is empty: there is no character 1 to take.
    wk_control.port = 3;
    ASSERT_EQ(read(read_doorsys, "door.sys", "Jane Doe\n\n2400\n30\nG\n"), -1);
    EXPECT_EQ(wk_control.port, 3);
    EXPECT_EQ(wk_control.baud, 2400);
}

TEST_F(DoorSys, OneLineShortIsInvalid)
{
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"full form of 28 lines",
         [] {
             std::vector<std::string> l = full_form();
             l.pop_back();
             return join_lines(l);
         }()},
        {"short form of 4 lines", "John Smith\n1\n2400\n60\n"},
        {"empty file", ""},
    };
    for (const Case &k : cases) {
        fake_reset();
        EXPECT_EQ(read(read_doorsys, "door.sys", k.file), 0) << k.what;
        EXPECT_EQ(fake().fatal, invalid_file_line) << k.what;
    }
}

TEST_F(DoorSys, LastLineWithoutItsEndIsRead)
{
    std::string file = join_lines(full_form());
    // Removes the final LF only. The file still has 29 lines, so it must be read, unlike the form
    // of 28 lines in the test before.
    file.pop_back();
    ASSERT_EQ(read(read_doorsys, "door.sys", file), -1);
    EXPECT_EQ(wk_control.user_todayk, 120);
}

// Line 18 (seconds left) follows line 19 (minutes left) when the call
// changed the minutes, keeping the part of a minute the host gave; else it
// goes back as the host wrote it.
TEST_F(DoorSys, SecondsLeftFollowTheMinutesLeft)
{
    // The new seconds are the new minutes * 60 plus the host's seconds past a whole minute. With
    // 3599 and 59 minutes that part is 3599 - 59 * 60 = 59, so 58 minutes give 58 * 60 + 59 =
    // 3539. If the host's lines disagree, the minutes win: 3600 beside 90 becomes 89 * 60 = 5340,
    // not 3600 - 60 = 3540. Empty or non-numeric seconds add nothing.
    struct Case {
        const char *seconds, *minutes;
        int16_t now;
        const char *written;
    } cases[] = {
        {"3600", "60", 59, "3540"},     {"3599", "59", 58, "3539"},  // 59 minutes and 59 seconds
        {"5400", "90", 91, "5460"},                                  // the sysop gave a minute
        {"3600", "90", 89, "5340"},  // the host's two lines disagreed
        {"", "60", 59, "3540"},         {"many", "60", 59, "3540"}, {"3600", "60", -2, "-120"},
        {" 3600 ", "60", 60, " 3600 "},  // minutes as read: the line as read
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.seconds) + "/" + k.minutes + " -> " + std::to_string(k.now));
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        std::vector<std::string> lines = full_form();
        lines[17] = k.seconds;
        lines[18] = k.minutes;
        ASSERT_EQ(read(read_doorsys, "door.sys", join_lines(lines, "\r\n")), -1);
        wk_control.user_timelimit = k.now;
        wk_control.user_security = 7;  // something changed either way
        EXPECT_EQ(wk_write_doorsys(), 1);
        lines[14] = "7";
        lines[17] = k.written;
        lines[18] = std::to_string(k.now);
        EXPECT_EQ(get("door.sys"), join_lines(lines, "\r\n"));
    }
}

// Which member goes back into which line at exit, as wk_door.h and the
// README table it: for DOOR.SYS (both forms), SFDOORS.DAT and CHAIN.TXT, a
// change of one member rewrites exactly its lines, with its value, and
// every other line comes back as the host wrote it.
#include "dropfile_fixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Drives the drop file readers and writers through a round trip, one changed member at a time.
// Each test supplies a sample host file and a table of Change rows; check_changes reads the file
// into wk_control, applies one row's setter, writes the file back and compares it with the host
// lines, patched only where the row says. The kit's state is global, so each row starts again from
// a reset and a new read. Sample lines such as "c14" carry their own line number, which shows at
// once where a misplaced line came from.
struct Change {
    // Label for failure messages only; nothing is looked up by it, so it can also describe a case,
    // as in "baud 0: a local call".
    const char *member;
    // Runs after the read, so it overrides what the host file gave.
    std::function<void(WK_SYS_S &)> set;
    // One member may own several lines, and an empty map means the file must come back unchanged.
    std::map<int, std::string> lines;  // line number (from 1) -> its new text
};

// Split a file's text into its lines (the line ends taken off).
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts: end becomes the text's size, and at then
        // passes it and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Fixture for the tests below; it adds the shared round trip to what DropDir provides.
class WrittenLines : public DropDir {
  protected:
    // Read name from host's lines with reader, make each change alone and
    // write it back with writer: only the change's lines differ.
    void check_changes(void (*reader)(int), int (*writer)(void), const char *name,
                       const std::vector<std::string> &host, const std::vector<Change> &changes)
    {
        // Changes do not build up, because the host file is read afresh for each row. An extra
        // line that differs can therefore be blamed on the one member just set.
        for (const Change &k : changes) {
            // Adds the row's label to failures inside the loop body, which would otherwise all
            // point at the same few source lines.
            SCOPED_TRACE(k.member);
            fake_reset();
            // Set after the reset, so that the reset cannot undo it, and before the read and write
            // that follow. The copy is unchecked, so dir has to fit in ipath.
            strcpy(wk_kit.ipath, dir.c_str());
            // Fatal, since a change applied to a block that was not read would prove nothing. It
            // returns from check_changes, so the remaining rows are skipped too.
            ASSERT_EQ(read(reader, name, join_lines(host)), -1);
            k.set(wk_control);
            EXPECT_EQ(writer(), 1);
            // The expectation starts as a full copy of the host's lines, so a line not named in
            // the row must return exactly as it was.
            std::vector<std::string> want = host;
            for (const auto &[line, text] : k.lines)
                want[(size_t)line - 1] = text;
            // Comparing whole vectors also catches a line added or lost, not just one with the
            // wrong text.
            EXPECT_EQ(lines_of(get(name)), want);
        }
    }
};

// Gives the reader the void (*)(int) type that check_changes takes; a result from the kit's
// function would be dropped here. The two wrappers below do the same.
void read_doorsys(int file)
{
    wk_read_doorsys(file);
}
void read_sfdoors(int file)
{
    wk_read_sfdoors(file);
}
void read_chain(int file)
{
    wk_read_chain(file);
}

}  // namespace

TEST_F(WrittenLines, DoorSysFullForm)
{
    const std::vector<std::string> host = {"COM2:",
                                           "19200",
                                           "8",
                                           "1",
                                           "38400",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "John Smith",
                                           "Springfield",
                                           "555-123-4567",
                                           "555-765-43",
                                           "Secret",
                                           "100",
                                           "42",
                                           "01-02-93",
                                           "5400",
                                           "90",
                                           "G",
                                           "23",
                                           "Y",
                                           "",
                                           "Z",
                                           "12-31-99",
                                           "17",
                                           "3",
                                           "4",
                                           "120",
                                           "line 30 kept"};
    check_changes(
        read_doorsys, wk_write_doorsys, "door.sys", host,
        {
            {"port", [](WK_SYS_S &c) { c.port = 2; }, {{1, "COM3:"}}},
            {"baud 0: a local call", [](WK_SYS_S &c) { c.baud = 0; }, {{1, "COM0:"}, {5, "0"}}},
            {"baud", [](WK_SYS_S &c) { c.baud = 9600; }, {{5, "9600"}}},
            {"user_name",
             [](WK_SYS_S &c) { strcpy(c.user_name, "Ann Reader"); },
             {{10, "Ann Reader"}}},
            {"user_location",
             [](WK_SYS_S &c) { strcpy(c.user_location, "Leeds"); },
             {{11, "Leeds"}}},
            {"user_homephone", [](WK_SYS_S &c) { strcpy(c.user_homephone, "1"); }, {{12, "1"}}},
            {"user_dataphone", [](WK_SYS_S &c) { strcpy(c.user_dataphone, "2"); }, {{13, "2"}}},
            {"user_password", [](WK_SYS_S &c) { strcpy(c.user_password, "Pw"); }, {{14, "Pw"}}},
            {"user_security", [](WK_SYS_S &c) { c.user_security = 0; }, {{15, "0"}}},
            {"user_numcalls", [](WK_SYS_S &c) { c.user_numcalls = 43; }, {{16, "43"}}},
            {"user_lastdate",
             [](WK_SYS_S &c) { strcpy(c.user_lastdate, "02-03-94"); },
             {{17, "02-03-94"}}},
            {"user_timelimit: minutes and seconds",
             [](WK_SYS_S &c) { c.user_timelimit = 30; },
             {{18, "1800"}, {19, "30"}}},
            {"user_ansi", [](WK_SYS_S &c) { c.user_ansi = 0; }, {{20, "M"}}},
            {"user_screen_length", [](WK_SYS_S &c) { c.user_screen_length = 50; }, {{21, "50"}}},
            {"user_subdate",
             [](WK_SYS_S &c) { strcpy(c.user_subdate, "01-01-30"); },
             {{25, "01-01-30"}}},
            {"user_num", [](WK_SYS_S &c) { c.user_num = 18; }, {{26, "18"}}},
            {"user_uploads", [](WK_SYS_S &c) { c.user_uploads = 5; }, {{27, "5"}}},
            {"user_downloads", [](WK_SYS_S &c) { c.user_downloads = 6; }, {{28, "6"}}},
            {"user_todayk", [](WK_SYS_S &c) { c.user_todayk = 7; }, {{29, "7"}}},
            {"a member no line holds", [](WK_SYS_S &c) { c.user_upk = 99; }, {}},
        });
}

// The same reader and writer handle this layout, so the file must be written back in the form it
// was read in, not turned into the long one.
TEST_F(WrittenLines, DoorSysShortForm)
{
    const std::vector<std::string> host = {"John Smith", "2", "2400", "60", "G", "line 6 kept"};
    // The port is a bare number counted from 1, so member value 3 becomes "4". A local call is
    // "-1" here, where the long form has COM0:. The time limit is in minutes only and takes one
    // line.
    check_changes(
        read_doorsys, wk_write_doorsys, "door.sys", host,
        {
            {"user_name",
             [](WK_SYS_S &c) { strcpy(c.user_name, "Ann Reader"); },
             {{1, "Ann Reader"}}},
            {"port", [](WK_SYS_S &c) { c.port = 3; }, {{2, "4"}}},
            {"baud 0: a local call", [](WK_SYS_S &c) { c.baud = 0; }, {{2, "-1"}, {3, "0"}}},
            {"user_timelimit", [](WK_SYS_S &c) { c.user_timelimit = 5; }, {{4, "5"}}},
            {"user_ansi", [](WK_SYS_S &c) { c.user_ansi = 0; }, {{5, "M"}}},
        });
}

// Flags in this format are the words TRUE and FALSE, and the port again counts from 1 in the file.
TEST_F(WrittenLines, SfDoors)
{
    std::vector<std::string> host = {
        "17",  "John Smith", "Secret",       "c4",          "2400",        "2",   "60",
        "c8",  "c9",         "TRUE",         "100",         "3",           "4",   "c14",
        "c15", "c16",        "FALSE",        "c18",         "c19",         "c20", "TRUE",
        "c22", "c23",        "c24",          "c25",         "c26",         "c27", "120",
        "300", "400",        "555-123-4567", "Springfield", "line 33 kept"};
    // The flag rows reverse the host's value in both directions: sysop_next goes from FALSE to
    // TRUE, user_ansi and user_error_free from TRUE to FALSE. A setter that repeated the host's
    // value would pass without proving that the line is written.
    check_changes(
        read_sfdoors, wk_write_sfdoors, "sfdoors.dat", host,
        {
            {"user_num", [](WK_SYS_S &c) { c.user_num = 18; }, {{1, "18"}}},
            {"user_name",
             [](WK_SYS_S &c) { strcpy(c.user_name, "Ann Reader"); },
             {{2, "Ann Reader"}}},
            {"user_password", [](WK_SYS_S &c) { strcpy(c.user_password, "Pw"); }, {{3, "Pw"}}},
            {"baud", [](WK_SYS_S &c) { c.baud = 9600; }, {{5, "9600"}}},
            {"port", [](WK_SYS_S &c) { c.port = 3; }, {{6, "4"}}},
            {"user_timelimit", [](WK_SYS_S &c) { c.user_timelimit = 5; }, {{7, "5"}}},
            {"user_ansi", [](WK_SYS_S &c) { c.user_ansi = 0; }, {{10, "FALSE"}}},
            {"user_security", [](WK_SYS_S &c) { c.user_security = 0; }, {{11, "0"}}},
            {"user_uploads", [](WK_SYS_S &c) { c.user_uploads = 5; }, {{12, "5"}}},
            {"user_downloads", [](WK_SYS_S &c) { c.user_downloads = 6; }, {{13, "6"}}},
            {"sysop_next", [](WK_SYS_S &c) { c.sysop_next = 1; }, {{17, "TRUE"}}},
            {"user_error_free", [](WK_SYS_S &c) { c.user_error_free = 0; }, {{21, "FALSE"}}},
            {"user_todayk", [](WK_SYS_S &c) { c.user_todayk = 7; }, {{28, "7"}}},
            {"user_upk", [](WK_SYS_S &c) { c.user_upk = 8; }, {{29, "8"}}},
            {"user_downk", [](WK_SYS_S &c) { c.user_downk = 9; }, {{30, "9"}}},
            {"user_homephone", [](WK_SYS_S &c) { strcpy(c.user_homephone, "1"); }, {{31, "1"}}},
            {"user_location",
             [](WK_SYS_S &c) { strcpy(c.user_location, "Leeds"); },
             {{32, "Leeds"}}},
        });
}

// Flags are 1 and 0 here, and the time limit is a number of seconds with two decimals, padded on
// the left.
TEST_F(WrittenLines, Chain)
{
    std::vector<std::string> host = {
        "17",  "Johnny", "John Smith", "W1aw",  "c5",  "m",   "c7",          "01-02-93",
        "80",  "23",     "100",        "1",     "0",   "1",   "1",           "    5400.00",
        "c17", "c18",    "c19",        "38400", "2",   "c22", "Secret",      "c24",
        "c25", "c26",    "c27",        "c28",   "c29", "c30", "line 31 kept"};
    check_changes(
        read_chain, wk_write_chain, "chain.txt", host,
        {
            {"user_num", [](WK_SYS_S &c) { c.user_num = 18; }, {{1, "18"}}},
            {"user_handle", [](WK_SYS_S &c) { strcpy(c.user_handle, "Annie"); }, {{2, "Annie"}}},
            {"user_name",
             [](WK_SYS_S &c) { strcpy(c.user_name, "Ann Reader"); },
             {{3, "Ann Reader"}}},
            {"user_callsign",
             [](WK_SYS_S &c) { strcpy(c.user_callsign, "G4abc"); },
             {{4, "G4abc"}}},
            {"user_sex", [](WK_SYS_S &c) { c.user_sex = 'f'; }, {{6, "f"}}},
            {"user_lastdate",
             [](WK_SYS_S &c) { strcpy(c.user_lastdate, "02-03-94"); },
             {{8, "02-03-94"}}},
            {"user_screenwidth", [](WK_SYS_S &c) { c.user_screenwidth = 132; }, {{9, "132"}}},
            {"user_screen_length", [](WK_SYS_S &c) { c.user_screen_length = 50; }, {{10, "50"}}},
            {"user_security", [](WK_SYS_S &c) { c.user_security = 0; }, {{11, "0"}}},
            {"user_ansi", [](WK_SYS_S &c) { c.user_ansi = 0; }, {{14, "0"}}},
            {"baud 0: a local call", [](WK_SYS_S &c) { c.baud = 0; }, {{15, "0"}, {20, "KB"}}},
            {"baud", [](WK_SYS_S &c) { c.baud = 9600; }, {{20, "9600"}}},
            {"user_timelimit, in seconds",
             [](WK_SYS_S &c) { c.user_timelimit = 30; },
             {{16, "    1800.00"}}},
            {"port", [](WK_SYS_S &c) { c.port = 3; }, {{21, "4"}}},
            {"user_password", [](WK_SYS_S &c) { strcpy(c.user_password, "Pw"); }, {{23, "Pw"}}},
        });
}

// CALLINFO.BBS: its 31 lines, read and never written.
#include "dropfile_fixture.h"

#include <string>
#include <vector>

namespace {

// CALLINFO.BBS, 31 lines.
std::vector<std::string> callinfo()
{
    // Index n holds line n + 1 of the file. Each line not set below keeps its own number as text,
    // such as "skip 2", so a reader that is one line off puts visible filler in a field instead of
    // passing by luck.
    std::vector<std::string> l(31);
    for (int i = 0; i < 31; i++)
        l[(size_t)i] = "skip " + std::to_string(i + 1);
    l[0] = "JOHN SMITH";
    l[2] = "SPRINGFIELD, IL";
    l[3] = "100";
    l[4] = "60";
    l[5] = "M";
    l[6] = "SECRET WORD";
    l[16] = "555-123-4567";
    l[22] = "24";
    l[28] = "COM2";
    l[30] = "2400";
    return l;
}

// Gives the fixture's read() a plain function that takes the open file.
void read_callinfo(int file)
{
    wk_read_callinfo(file);
}

using CallInfo = DropDir;

}  // namespace

TEST_F(CallInfo, ReadsItsLines)
{
    std::vector<std::string> lines = callinfo();
    for (int i = 32; i <= 52; i++)
        lines.push_back("extra");
    ASSERT_EQ(read(read_callinfo, "callinfo.bbs", join_lines(lines, "\r\n")), -1);
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 5);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield, Il");
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_timelimit, 60);
    EXPECT_EQ(c.user_ansi, 0);
    EXPECT_STREQ(c.user_password, "Secret Word");
    EXPECT_STREQ(c.user_homephone, "555-123-4567");
    EXPECT_EQ(c.user_screen_length, 24);
    // The port counts from zero, so COM2 is 1.
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 2400);
}

// Only a capital M at the start turns graphics off. A small m and an empty line both leave them
// on.
TEST_F(CallInfo, GraphicsLine)
{
    struct Case {
        const char *line;
        int ansi;
    } cases[] = {{"M", 0}, {"MONO", 0}, {"G", 1}, {"COLOR", 1}, {"m", 1}, {"", 1}};
    for (const Case &k : cases) {
        fake_reset();
        // Starts from the opposite value, so a read that never sets the field fails.
        wk_control.user_ansi = k.ansi ? 0 : 1;
        std::vector<std::string> lines = callinfo();
        lines[5] = k.line;
        ASSERT_EQ(read(read_callinfo, "callinfo.bbs", join_lines(lines)), -1);
        EXPECT_EQ(wk_control.user_ansi, k.ansi) << '"' << k.line << '"';
    }
}

TEST_F(CallInfo, OneLineShortIsInvalid)
{
    std::vector<std::string> lines = callinfo();
    // Leaves 30 lines, so the line with the rate is missing.
    lines.pop_back();
    EXPECT_EQ(read(read_callinfo, "callinfo.bbs", join_lines(lines)), 0);
    EXPECT_EQ(fake().fatal, invalid_file_line);
}

TEST_F(CallInfo, LongLinesShiftNothingAndFastRatesStayWhole)
{
    std::vector<std::string> lines = callinfo();
    lines[1] = std::string(500, 's');  // a skipped line
    lines[0] = "JOHN SMITH OF A VERY LONG FAMILY NAME INDEED";
    lines[30] = "115200";
    ASSERT_EQ(read(read_callinfo, "callinfo.bbs", join_lines(lines, "\r\n")), -1);
    // The name is cut to 35 characters, and the rest of its line must not spill into the next
    // field.
    EXPECT_STREQ(wk_control.user_name, "John Smith Of A Very Long Family Na");
    EXPECT_STREQ(wk_control.user_location, "Springfield, Il");
    EXPECT_EQ(wk_control.port, 1);
    // 115200 does not fit in 16 bits, so a narrower field would show here.
    EXPECT_EQ(wk_control.baud, 115200u);
}

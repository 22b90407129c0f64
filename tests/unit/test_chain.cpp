// CHAIN.TXT read and written back.
#include "dropfile_fixture.h"

#include <string>
#include <vector>

namespace {

// A CHAIN.TXT already in the shape the kit writes.
std::vector<std::string> chain()
{
    return {"17",  "Johnny", "John Smith", "W1aw",  "c5",  "m",   "c7",     "01-02-93",
            "80",  "23",     "100",        "1",     "0",   "1",   "1",      "    5400.00",
            "c17", "c18",    "c19",        "38400", "2",   "c22", "Secret", "c24",
            "c25", "c26",    "c27",        "c28",   "c29", "c30"};
}

void read_chain(int file)
{
    wk_read_chain(file);
}

using Chain = DropDir;

}  // namespace

TEST_F(Chain, ReadAndWrittenBackExactly)
{
    std::vector<std::string> lines = chain();
    ASSERT_EQ(lines.size(), 30u);
    std::vector<std::string> host = lines;
    for (int i = 31; i <= 52; i++)
        host.push_back("extra");
    // The surplus lines go in with CR LF ends, so the write below has to keep both the extra lines
    // and the host's line ends.
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(host, "\r\n")), -1);

    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 3);
    EXPECT_EQ(c.user_num, 17);
    EXPECT_STREQ(c.user_handle, "Johnny");
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_callsign, "W1aw");
    EXPECT_EQ(c.user_sex, 'm');
    EXPECT_STREQ(c.user_lastdate, "01-02-93");
    EXPECT_EQ(c.user_screenwidth, 80);
    EXPECT_EQ(c.user_screen_length, 23);
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(wk_kit.is_sysop, 1);
    EXPECT_EQ(wk_kit.is_cosys, 0);
    EXPECT_EQ(c.user_ansi, 1);
    EXPECT_EQ(c.user_timelimit, 90);
    EXPECT_EQ(c.baud, 38400);
    EXPECT_EQ(c.port, 1);
    EXPECT_STREQ(c.user_password, "Secret");

    // Nothing changed: the host's file, its 22 lines past line 30 too.
    EXPECT_EQ(wk_write_chain(), 1);
    EXPECT_EQ(get("chain.txt"), join_lines(host, "\r\n"));
    EXPECT_EQ(fake().warnings, "");
}

// Reading divides by 60 and drops the fraction toward zero: "119.99" gives 1 and "-90.00" gives
// -1, not -2. Writing multiplies the minutes by 60 after four spaces, so -1 less one minute
// becomes "    -120.00".
TEST_F(Chain, SecondsLeft)
{
    // Read, then one minute lost: the line is written as the minutes left.
    struct Case {
        const char *line;
        int minutes;
        const char *written;
    } cases[] = {
        {"120.00", 2, "    60.00"},
        {"59.00", 0, "    -60.00"},
        {"    36000.00", 600, "    35940.00"},
        {"119.99", 1, "    0.00"},
        {"-90.00", -1, "    -120.00"},
    };
    for (const Case &k : cases) {
        fake_reset();
        // This loop writes the file back, so the path is set again after each reset.
        strcpy(wk_kit.ipath, dir.c_str());
        std::vector<std::string> lines = chain();
        lines[15] = k.line;
        ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
        EXPECT_EQ(wk_control.user_timelimit, k.minutes) << k.line;
        // Without a change the host's own text would be kept, and the written form would not be
        // seen.
        wk_control.user_timelimit--;
        wk_write_chain();
        lines[15] = k.written;
        EXPECT_EQ(get("chain.txt"), join_lines(lines)) << k.line;
    }
}

TEST_F(Chain, SecondsWithoutDigitsDivideTheEarlierValue)
{
    std::vector<std::string> lines = chain();
    lines[15] = "none";
    // Must be set before the read. The text has no digits, so the old 600 stays in the field and
    // is still divided by 60, which gives 10.
    wk_control.user_timelimit = 600;
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
    EXPECT_EQ(wk_control.user_timelimit, 10);
}

TEST_F(Chain, LineRateAndPort)
{
    struct Case {
        const char *rate;
        unsigned baud;
        const char *remote;  // line 15 written back once the rate changed
        const char *changed;
    } cases[] = {
        {"KB", 0, "1", "115200"}, {"2400", 2400, "0", "KB"}, {"115200", 115200, "0", "KB"}};
    for (const Case &k : cases) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        std::vector<std::string> lines = chain();
        lines[19] = k.rate;
        lines[14] = "9";  // line 15 is not read
        ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
        EXPECT_EQ(wk_control.baud, k.baud) << k.rate;
        EXPECT_EQ(wk_control.port, 1) << k.rate;
        wk_write_chain();
        EXPECT_EQ(get("chain.txt"), join_lines(lines)) << k.rate;  // unchanged
        wk_control.baud = k.baud ? 0 : 115200;
        wk_write_chain();
        lines[14] = k.remote;
        lines[19] = k.changed;
        EXPECT_EQ(get("chain.txt"), join_lines(lines)) << k.rate;  // LF as read
    }
}

// Only a blank starts a new capital: "o'BRIEN-SMITH" becomes "O'brien-smith". The sex keeps one
// letter and the date eight characters, so a four-digit year loses its last two.
TEST_F(Chain, ShapedFields)
{
    std::vector<std::string> lines = chain();
    lines[1] = "THE DARK KNIGHT";
    lines[2] = "JOHN o'BRIEN-SMITH";
    lines[3] = "KA1ABC";
    lines[5] = "male";
    lines[7] = "01-02-1993";
    lines[22] = "SECRET WORD";
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
    const WK_SYS_S &c = wk_control;
    EXPECT_STREQ(c.user_handle, "The Dark Knight");
    EXPECT_STREQ(c.user_name, "John O'brien-smith");
    EXPECT_STREQ(c.user_callsign, "Ka1abc");
    EXPECT_EQ(c.user_sex, 'm');
    EXPECT_STREQ(c.user_lastdate, "01-02-19");
    EXPECT_STREQ(c.user_password, "Secret Word");
    // A call that changed nothing leaves them as the host wrote them.
    wk_write_chain();
    EXPECT_EQ(get("chain.txt"), join_lines(lines));
    // One changed field: its line alone takes the value form.
    strcpy(wk_control.user_handle, "Robin");
    wk_write_chain();
    lines[1] = "Robin";
    EXPECT_EQ(get("chain.txt"), join_lines(lines));
}

TEST_F(Chain, ShortDateAndEmptySexKeepTheLineCount)
{
    std::vector<std::string> lines = chain();
    // An empty line still counts as a line. If it were dropped on reading or writing, each line
    // after it would move up by one.
    lines[5] = "";
    lines[7] = "1-2-93";
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
    EXPECT_STREQ(wk_control.user_lastdate, "1-2-93");
    EXPECT_EQ(wk_control.user_sex, 0);
    wk_write_chain();
    EXPECT_EQ(get("chain.txt"), join_lines(lines));
}

TEST_F(Chain, LongFieldLinesAreCutAndShiftNothing)
{
    // 33 characters fit the alias whole, while 40 are cut to 34.
    const std::string a33(33, 'a'), a40(40, 'b');
    std::vector<std::string> lines = chain();
    lines[1] = a33;
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
    EXPECT_EQ(std::string(wk_control.user_handle), "A" + a33.substr(1));
    EXPECT_STREQ(wk_control.user_name, "John Smith");

    // WWIV's file: a 40-character alias and a sysop name of 16 characters
    // on line 23 fill their fields; the lines after them stay in place.
    fake_reset();
    strcpy(wk_kit.ipath, dir.c_str());
    lines[1] = a40;
    lines[22] = "SAMUEL SYSOPSSON";
    const std::string host = join_lines(lines, "\r\n");
    ASSERT_EQ(read(read_chain, "chain.txt", host), -1);
    WK_SYS_S &c = wk_control;
    EXPECT_EQ(std::string(c.user_handle), "B" + a40.substr(1, 33));
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_callsign, "W1aw");
    EXPECT_STREQ(dl_stored[0], "c5\n");
    EXPECT_EQ(c.user_sex, 'm');
    EXPECT_STREQ(c.user_password, "Samuel Sysopss");
    EXPECT_STREQ(dl_stored[6], "c24\n");
    EXPECT_STREQ(dl_stored[12], "c30\n");

    // Written back after a lost minute: the long lines as they were, and
    // only line 16 new, on every call.
    for (int call = 1; call <= 3; call++) {
        // Each round reads what the previous one wrote, so an error in the long lines would grow.
        // The seconds go 5340, 5280, 5220. The reference c stays valid because it names wk_control
        // itself.
        c.user_timelimit--;
        ASSERT_EQ(wk_write_chain(), 1);
        lines[15] = "    " + std::to_string((90 - call) * 60) + ".00";
        EXPECT_EQ(get("chain.txt"), join_lines(lines, "\r\n")) << call;
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        ASSERT_EQ(read(read_chain, "chain.txt", get("chain.txt")), -1);
        EXPECT_STREQ(c.user_password, "Samuel Sysopss");
    }
}

TEST_F(Chain, ChangedFieldsWriteBackAndReadTheSame)
{
    std::vector<std::string> lines = chain();
    lines[4] = std::string(79, 'x');
    lines[16] = std::string(80, 'y');
    // With its line feed and the closing NUL this takes 255 bytes, just inside a 256-byte slot.
    lines[29] = std::string(253, 'z');
    ASSERT_EQ(read(read_chain, "chain.txt", join_lines(lines)), -1);
    char carried[15][256];
    // Copied as one block, so the array must keep the same row size as dl_stored. The second read
    // overwrites the slots, hence the copy.
    memcpy(carried, dl_stored, sizeof carried);
    WK_SYS_S &c = wk_control;
    c.user_ansi = 200;  // written as a signed byte
    c.user_screenwidth = 132;
    // Above 32767, so a signed 16-bit conversion on either way would change it.
    c.user_security = 40000;
    c.user_timelimit = 600;
    c.baud = 0;
    c.port = -1;
    wk_kit.is_sysop = 0;
    wk_kit.is_cosys = -2;
    // A copy by value, since c is a reference and the second read refills what it names.
    const WK_SYS_S before = c;
    wk_write_chain();
    std::string out = get("chain.txt");
    EXPECT_EQ(crlf_lines(out), -1);  // the host's LF lines, the changed ones too
    EXPECT_NE(out.find("\n-56\n0\n    36000.00\n"), std::string::npos);
    EXPECT_NE(out.find("\n" + std::string(253, 'z') + "\n"), std::string::npos);

    fake_reset();
    ASSERT_EQ(read(read_chain, "chain.txt", out), -1);
    EXPECT_EQ(c.user_ansi, before.user_ansi);
    EXPECT_EQ(c.user_screenwidth, before.user_screenwidth);
    EXPECT_EQ(c.user_security, before.user_security);
    EXPECT_EQ(c.user_timelimit, 600);
    EXPECT_EQ(c.baud, 0);
    EXPECT_EQ(c.port, -1);
    EXPECT_EQ(wk_kit.is_sysop, 0);
    EXPECT_EQ(wk_kit.is_cosys, -2);
    EXPECT_STREQ(c.user_handle, before.user_handle);
    EXPECT_STREQ(c.user_name, before.user_name);
    EXPECT_STREQ(c.user_password, before.user_password);
    // Thirteen slots are in use, one for each carried line.
    for (int slot = 0; slot < 13; slot++)
        EXPECT_STREQ(dl_stored[slot], carried[slot]) << "slot " << slot;
}

TEST_F(Chain, OneLineShortIsInvalid)
{
    std::vector<std::string> lines = chain();
    lines.pop_back();
    EXPECT_EQ(read(read_chain, "chain.txt", join_lines(lines)), 0);
    EXPECT_EQ(fake().fatal, invalid_file_line);
}

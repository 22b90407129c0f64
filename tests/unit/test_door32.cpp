// The DOOR32.SYS reader on real files: what each of its eleven lines gives,
// the link handle it hands the platform, and the files it refuses.
#include "dropfile_fixture.h"

namespace {

// The eleven lines of a remote caller's DOOR32.SYS, to be changed by line.
std::vector<std::string> door32_lines()
{
    return {"2",  "5", "38400", "Mystic BBS v1.12 A48", "42", "JOHN SMITH", "JoHnNy", "100",
            "60", "1", "3"};
}

class Door32 : public DropDir {
  protected:
    // Returns what the reader returned: -1 for a file that was taken, 0 for one that was refused.
    // Lines end in CR LF unless a test passes another end.
    int read_lines(const std::vector<std::string> &lines, const char *end = "\r\n")
    {
        return read(wk_read_door32, "door32.sys", join_lines(lines, end));
    }
};

TEST_F(Door32, ElevenLinesFillTheCallerAndTheBbs)
{
    wk_control.user_handle[0] = 0;
    ASSERT_EQ(read_lines(door32_lines()), -1) << fake().fatal;
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 9);
    EXPECT_EQ(c.baud, 38400);
    // DOOR32.SYS has no port line. A remote call gets port 0 and a local one -1, as the last test
    // here checks.
    EXPECT_EQ(c.port, 0);
    EXPECT_STREQ(c.system_name, "Mystic BBS v1.12 A48");
    EXPECT_EQ(c.user_num, 42);
    EXPECT_STREQ(c.user_name, "John Smith") << "the name rule, as for the other formats";
    EXPECT_STREQ(c.user_handle, "JoHnNy") << "the handle as the host wrote it";
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_timelimit, 60);
    EXPECT_EQ(c.user_ansi, 1);
    EXPECT_EQ(c.user_avatar, 0);
    EXPECT_EQ(dl_host_node, 3);
    EXPECT_EQ(fake().default_fd, 5);
    EXPECT_EQ(fake().fatal, "");
}

TEST_F(Door32, EmulationCodes)
{
    // Code 2 sets both flags, while 1, 3 and 4 set ANSI alone. An unknown, empty or non-numeric
    // code gives neither and the file is still taken, unlike bad text on the number lines tested
    // further down.
    struct Case {
        const char *line;
        uint8_t ansi, avatar;
    } cases[] = {
        {"0", 0, 0}, {"1", 1, 0},  {"2", 1, 1}, {"3", 1, 0},    {"4", 1, 0},
        {"5", 0, 0}, {"-1", 0, 0}, {"", 0, 0},  {"ANSI", 0, 0},
    };
    for (const Case &c : cases) {
        auto lines = door32_lines();
        lines[9] = c.line;
        // Preset to 7, a value no case expects, so the reader has to store both flags even when
        // the result is 0.
        wk_control.user_ansi = wk_control.user_avatar = 7;
        ASSERT_EQ(read_lines(lines), -1) << c.line;
        EXPECT_EQ(wk_control.user_ansi, c.ansi) << c.line;
        EXPECT_EQ(wk_control.user_avatar, c.avatar) << c.line;
    }
}

TEST_F(Door32, TimeLeftIsMinutesUpToADayAndSecondsAbove)
{
    // 1440, the minutes in a day, is the last value taken as minutes. Above it the number is
    // divided by 60 and the rest dropped: 1441 gives 24 and 5459 gives 90, not 91.
    struct Case {
        const char *line;
        int16_t minutes;
    } cases[] = {
        {"0", 0},       {"1", 1},        {"60", 60},
        {"1440", 1440}, {"1441", 24},  // seconds: 24 minutes and a second
        {"3600", 60},                  // WWIV: an hour in seconds
        {"5459", 90},   {"86400", 1440},
    };
    for (const Case &c : cases) {
        auto lines = door32_lines();
        lines[8] = c.line;
        ASSERT_EQ(read_lines(lines), -1) << c.line;
        EXPECT_EQ(wk_control.user_timelimit, c.minutes) << c.line;
    }
}

TEST_F(Door32, LineEndsAndATrailingEmptyLineReadAlike)
{
    // The same eleven lines with CR LF and with LF ends, then each again with an empty twelfth
    // line, which must be neither an error nor a value.
    std::vector<std::string> bodies = {
        join_lines(door32_lines(), "\r\n"),
        join_lines(door32_lines(), "\n"),
        join_lines(door32_lines(), "\n") + "\n",
        join_lines(door32_lines(), "\r\n") + "\r\n",
    };
    std::string last = join_lines(door32_lines(), "\n");
    bodies.push_back(last.substr(0, last.size() - 1));  // no end on line 11
    for (const std::string &body : bodies) {
        SCOPED_TRACE(testing::PrintToString(body));
        fake_reset();
        ASSERT_EQ(read(wk_read_door32, "DOOR32.SYS", body), -1) << fake().fatal;
        EXPECT_STREQ(wk_control.user_name, "John Smith");
        EXPECT_STREQ(wk_control.system_name, "Mystic BBS v1.12 A48");
        EXPECT_EQ(wk_control.user_timelimit, 60);
        EXPECT_EQ(dl_host_node, 3);
    }
}

TEST_F(Door32, FewerThanElevenLinesAreInvalid)
{
    // From an empty file up to 10 lines, just one short. The missing node line alone is enough to
    // refuse the file.
    for (size_t keep : {0u, 1u, 5u, 10u}) {
        fake_reset();
        auto lines = door32_lines();
        lines.resize(keep);
        EXPECT_EQ(read_lines(lines), 0) << keep;
        EXPECT_EQ(fake().fatal, invalid_file_line) << keep;
    }
}

TEST_F(Door32, ANumberThatIsNotWholeOrOutOfItsRangeIsAnInvalidFile)
{
    struct Case {
        int line;  // 1-based
        const char *text;
        const char *wrong;  // 0: read
    } cases[] = {
        {2, "8abc", "not a whole number"},
        {2, "4294967300", "out of range (-1 to 2147483647)"},  // not 4
        {2, "2147483648", "out of range (-1 to 2147483647)"},
        {2, "-2", "out of range (-1 to 2147483647)"},
        {2, "", "not a whole number"},
        {2, "5 6", "not a whole number"},
        {2, "0x5", "not a whole number"},
        {2, "99999999999999999999999", "out of range (-1 to 2147483647)"},
        {2, " 5\t", nullptr},  // blanks around a number are no harm
        {2, "+5", nullptr},
        {2, "2147483647", nullptr},
        {3, "38400bps", "not a whole number"},
        {3, "4294967296", "out of range (0 to 4294967295)"},  // not a local call
        {3, "-1", "out of range (0 to 4294967295)"},
        {5, "42x", "not a whole number"},
        {5, "65536", "out of range (0 to 65535)"},
        {8, "100%", "not a whole number"},
        {9, "60 min", "not a whole number"},
        {9, "1966021", "out of range (-32768 to 1966020)"},
        {9, "1966020", nullptr},
        {11, "3rd", "not a whole number"},
        {11, "4294967299", "out of range (0 to 2147483647)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " " << c.text);
        // Puts the offered handle back to -2 and empties the messages. Without it the handle from
        // an accepted case would still be there when the next refused one is checked.
        fake_reset();
        auto lines = door32_lines();
        lines[c.line - 1] = c.text;
        if (!c.wrong) {
            EXPECT_EQ(read_lines(lines), -1) << fake().fatal;
            continue;
        }
        EXPECT_EQ(read_lines(lines), 0);
        EXPECT_EQ(fake().fatal, invalid_file_line);
        // The fatal text is the same for each bad file, so this warning is what tells the sysop
        // which line is wrong and why. Comparing the whole string also proves that only one
        // complaint is made.
        EXPECT_EQ(fake().warnings, "Greyfell: " + read_path + ", line " + std::to_string(c.line) +
                                       ": " + c.wrong + "\n");
        EXPECT_EQ(fake().default_fd, -2) << "nothing offered from a file refused";
    }
}

TEST_F(Door32, TheHandleIsOfferedWithTheLineThatNamesIt)
{
    ASSERT_EQ(read_lines(door32_lines()), -1) << fake().fatal;
    EXPECT_EQ(fake().default_fd_where, "DOOR32.SYS line 2");
    // A handle the platform passes over leaves the call as it was: the
    // platform's link is then standard input.
    fake_reset();
    // Makes the fake platform turn the handle down. The read must still succeed and keep its rate,
    // and default_fd still records 5 because the offer itself was made.
    fake().default_fd_refusal = "descriptor 5 is a listening socket";
    ASSERT_EQ(read_lines(door32_lines()), -1) << fake().fatal;
    EXPECT_EQ(fake().default_fd, 5);
    EXPECT_EQ(wk_control.baud, 38400u);
    EXPECT_EQ(fake().fatal, "");
}

TEST_F(Door32, OnlyARemoteCallsHandleIsOfferedAsTheLink)
{
    struct Case {
        const char *type, *handle, *rate;
        int offered;  // -2: nothing offered
        uint16_t baud;
    } cases[] = {
        {"2", "7", "115200", 7, (uint16_t)115200},  // Magicka, a socket
        {"0", "3", "38400", 3, 38400},              // WWIV writes 0 with a socket
        {"0", "-1", "38400", -2, 38400},            // Synchronet's stdio door
        {"2", "0", "38400", 0, 38400},              // Mystic: the caller on stdio
        {"0", "5", "0", -2, 0},                     // a local call has no link
    };
    for (const Case &c : cases) {
        fake_reset();
        auto lines = door32_lines();
        lines[0] = c.type;
        lines[1] = c.handle;
        lines[2] = c.rate;
        ASSERT_EQ(read_lines(lines), -1) << c.handle;
        EXPECT_EQ(fake().default_fd, c.offered) << c.type << " " << c.handle;
        // The table's baud has 16 bits, so 115200 is held there as 115200 - 65536 = 49664. The
        // cast cuts the value read in the same way before the two are compared.
        EXPECT_EQ((uint16_t)wk_control.baud, c.baud) << c.rate;
        EXPECT_EQ(wk_control.port, c.baud ? 0 : -1);
    }
}

}  // namespace

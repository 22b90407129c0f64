// SFDOORS.DAT: its 32 lines, the TRUE/FALSE switches and the write-back.
#include "dropfile_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A file already in the shape the kit writes.
std::vector<std::string> sfdoors()
{
    return {"17",        "John Smith", "Secret",       "carried 4",  "2400", "2",   "60",
            "carried 8", "",           "TRUE",         "100",        "3",    "4",   "carried 14",
            "c15",       "c16",        "FALSE",        "c18",        "c19",  "c20", "TRUE",
            "c22",       "c23",        "c24",          "c25",        "c26",  "c27", "120",
            "300",       "400",        "555-123-4567", "Springfield"};
}

void read_sfdoors(int file)
{
    wk_read_sfdoors(file);
}

using SfDoors = DropDir;

}  // namespace

TEST_F(SfDoors, ReadAndWrittenBackExactly)
{
    std::vector<std::string> lines = sfdoors();
    ASSERT_EQ(lines.size(), 32u);
    // The host's file has 20 lines more than the kit reads and ends its lines with CR LF; both
    // must survive the write-back.
    std::vector<std::string> host = lines;
    for (int i = 33; i <= 52; i++)
        host.push_back("extra");
    ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", join_lines(host, "\r\n")), -1);

    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 4);
    EXPECT_EQ(c.user_num, 17);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_password, "Secret");
    EXPECT_EQ(c.baud, 2400);
    EXPECT_EQ(c.port, 1);  // line 6 "2" is COM2
    EXPECT_EQ(c.user_timelimit, 60);
    EXPECT_NE(c.user_ansi, 0);
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_uploads, 3);
    EXPECT_EQ(c.user_downloads, 4);
    EXPECT_EQ(c.sysop_next, 0);
    EXPECT_NE(c.user_error_free, 0);
    EXPECT_EQ(c.user_todayk, 120);
    EXPECT_EQ(c.user_upk, 300);
    EXPECT_EQ(c.user_downk, 400);
    EXPECT_STREQ(c.user_homephone, "555-123-4567");
    EXPECT_STREQ(c.user_location, "Springfield");

    // Nothing changed: the host's file, its lines past line 32 too.
    EXPECT_EQ(wk_write_sfdoors(), 1);
    EXPECT_EQ(get("sfdoors.dat"), join_lines(host, "\r\n"));
    EXPECT_EQ(fake().warnings, "");

    // Minutes lost and a 115200 line: lines 5 and 7 and nothing else.
    wk_control.user_timelimit = 55;
    wk_control.baud = 115200;
    EXPECT_EQ(wk_write_sfdoors(), 1);
    host[4] = "115200";
    host[6] = "55";
    EXPECT_EQ(get("sfdoors.dat"), join_lines(host, "\r\n"));
}

TEST_F(SfDoors, SwitchesAreFalseOnlyForFalse)
{
    // The match is exact: a space after FALSE, or an empty line, already counts as true.
    struct Case {
        const char *line;
        bool truth;
    } cases[] = {{"FALSE", false}, {"TRUE", true}, {"True", true}, {"FALSE ", true}, {"", true}};
    for (int line : {10, 17, 21}) {
        for (const Case &k : cases) {
            fake_reset();
            strcpy(wk_kit.ipath, dir.c_str());
            std::vector<std::string> lines = sfdoors();
            lines[(size_t)line - 1] = k.line;
            ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", join_lines(lines)), -1);
            // Points into the global wk_control, so after the second read the same pointer shows
            // the new value.
            uint8_t *field = line == 10   ? &wk_control.user_ansi
                             : line == 17 ? &wk_control.sysop_next
                                          : &wk_control.user_error_free;
            EXPECT_EQ(*field != 0, k.truth) << "line " << line << " \"" << k.line << '"';
            // Written back as TRUE or FALSE on the same line, and read again alike.
            wk_write_sfdoors();
            std::string out = get("sfdoors.dat");
            fake_reset();
            // Reads the kit's own output, so a switch that was true through odd text such as
            // "FALSE " must still be true once it is written in the standard form.
            ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", out), -1);
            EXPECT_EQ(*field != 0, k.truth) << "line " << line << " \"" << k.line << '"';
        }
    }
}

TEST_F(SfDoors, ChangedFieldsWriteBackAndReadTheSame)
{
    std::vector<std::string> lines = sfdoors();
    // Long text on two carried lines must not be cut: 253 characters and the end mark still fit a
    // slot of 256 bytes.
    lines[3] = std::string(79, 'x');
    lines[7] = std::string(253, 'y');
    ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", join_lines(lines)), -1);
    // The second read fills dl_stored anew, so the slots are copied here for the comparison at the
    // end.
    char carried[15][256];
    memcpy(carried, dl_stored, sizeof carried);
    WK_SYS_S &c = wk_control;
    // A switch may hold a value other than 1. The file knows only TRUE and FALSE, so the checks
    // below ask for non-zero and not for 7.
    c.user_ansi = 7;
    c.sysop_next = 1;
    c.user_error_free = 0;
    c.user_num = 40000;
    c.user_timelimit = -3;
    c.baud = 57600;
    // The file's port is one higher than the kit's: -1 is written as 0, and reading takes the one
    // off again.
    c.port = -1;
    c.user_todayk = 65535;
    // A copy, since c refers to the live wk_control, which the second read changes.
    const WK_SYS_S before = c;
    wk_write_sfdoors();
    std::string out = get("sfdoors.dat");
    // The source had no lines past the 32nd, so none may be added.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 32);
    EXPECT_EQ(out.substr(0, 7), "-25536\n");
    EXPECT_NE(out.find("\n" + std::string(253, 'y') + "\n"), std::string::npos);

    fake_reset();
    ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", out), -1);
    EXPECT_EQ(c.user_num, before.user_num);
    EXPECT_EQ(c.user_timelimit, before.user_timelimit);
    EXPECT_EQ(c.baud, before.baud);
    EXPECT_EQ(c.port, -1);  // written as 0
    EXPECT_EQ(c.user_todayk, before.user_todayk);
    EXPECT_NE(c.user_ansi, 0);
    EXPECT_NE(c.sysop_next, 0);
    EXPECT_EQ(c.user_error_free, 0);
    EXPECT_STREQ(c.user_name, before.user_name);
    EXPECT_STREQ(c.user_location, before.user_location);
    for (int slot = 0; slot < 15; slot++)
        EXPECT_STREQ(dl_stored[slot], carried[slot]) << "slot " << slot;
}

TEST_F(SfDoors, PortWithoutDigitsStillDropsByOne)
{
    std::vector<std::string> lines = sfdoors();
    lines[5] = "none";
    lines[6] = "";
    // Both values are set before the read because a line without digits leaves its field as it
    // was. The port still loses one, 3 - 1 = 2, as the step from COM number to port follows in
    // either case, while the minutes stay at 45.
    wk_control.port = 3;
    wk_control.user_timelimit = 45;
    ASSERT_EQ(read(read_sfdoors, "sfdoors.dat", join_lines(lines)), -1);
    EXPECT_EQ(wk_control.port, 2);
    EXPECT_EQ(wk_control.user_timelimit, 45);
}

TEST_F(SfDoors, OneLineShortIsInvalid)
{
    std::vector<std::string> lines = sfdoors();
    // With 31 lines the read ends the door with code 0 and the invalid-file message instead of
    // going on with a partly filled wk_control.
    lines.pop_back();
    EXPECT_EQ(read(read_sfdoors, "sfdoors.dat", join_lines(lines)), 0);
    EXPECT_EQ(fake().fatal, invalid_file_line);
}

// wk_send_file and wk_more: a file to both screens with
// its SAUCE record left out, and the more prompt's keys.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A SAUCE record of 128 bytes announcing comments comment lines.
std::string sauce(int comments)
{
    // The fixed text takes 7 + 35 + 20 + 20 + 8 = 90 bytes. Zero bytes pad it to offset 104, where
    // the comment count sits as one raw byte, and further zeros fill the record to 128.
    std::string r = "SAUCE00";
    r += std::string(35, ' ') + std::string(20, ' ') + std::string(20, ' ') + "20261222";
    r.resize(128 - 24, '\0');  // up to the comment count
    r += (char)comments;
    r.resize(128, '\0');
    return r;
}

// The block that stands before the record when it announces comments: the five letters, then 64
// bytes a line with no line ends. Three lines make 5 + 3 * 64 = 197 bytes, and the count given to
// sauce() must match for the block to be found.
std::string comnt(int lines)
{
    std::string c = "COMNT";
    for (int i = 0; i < lines; i++)
        c += std::string(64, (char)('a' + i));
    return c;
}

// Each test gets a fresh folder and a clean local window of 23 rows in colour 07h. A failed
// mkdtemp is a fatal failure in SetUp, so the test body is then not run.
struct SendFile : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        kernel_setup(2400);
        char tmpl[] = "/tmp/wksf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        pf_con_window(1, 1, 80, 23);
        pf_con_set_attr(0x07);
        pf_con_clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The unnamed stream is destroyed at the end of its statement, so the file is written out and
    // closed before the path is returned. Binary mode keeps CR, LF and Ctrl-Z as given. The name
    // is fixed: a second put replaces the first file.
    std::string put(const std::string &bytes)
    {
        std::string p = dir + "/ART.ANS";
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

}  // namespace

TEST_F(SendFile, TextEndsBeforeSauceCommentsAndCtrlZ)
{
    // The art is 45 bytes long. With two comment lines announced, a block would need 5 + 2 * 64 =
    // 133 bytes before the record and so start ahead of the file. That case must lose the record
    // and none of the art. The @ and 0Eh must go out as they are.
    const std::string art = "\x1b[1;31mRed\x1b[0m\r\nline 2 @\x0e not a colour code\r\n";
    struct Case {
        const char *name;
        std::string file;
        std::string sent;
    } cases[] = {
        {"no SAUCE: all of it", art, art},
        {"SAUCE alone", art + sauce(0), art},
        {"Ctrl-Z and SAUCE", art + "\x1a" + sauce(0), art},
        {"Ctrl-Z, one comment line, SAUCE", art + "\x1a" + comnt(1) + sauce(1), art},
        {"three comment lines, no Ctrl-Z", art + comnt(3) + sauce(3), art},
        {"comments announced but no COMNT: only the record goes", art + sauce(2), art},
        {"SAUCE00 inside the text is text", "SAUCE00 is a word\r\n" + art,
         "SAUCE00 is a word\r\n" + art},
        {"a Ctrl-Z ends the text", "before\r\n\x1a after", "before\r\n"},
        {"shorter than a record", "hi", "hi"},
        {"an empty file", "", ""},
        {"lone line feeds get a carriage return", "a\nb\r\nc\n\n", "a\r\nb\r\nc\r\n\r\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        std::string path = put(k.file);
        int16_t result = 0;
        // run_door gives -1 when the door function runs to its end. Other tests here see 1 for
        // lost carrier and 2 for a hang-up by the sysop.
        ASSERT_EQ(run_door([&] { result = wk_send_file(path.c_str()); }), -1);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(fake().tx, k.sent);
    }
    // Guards the helper itself: with a record of another length the SAUCE cases above would prove
    // nothing.
    EXPECT_EQ(sauce(0).size(), 128u);
}

TEST_F(SendFile, FileThatCannotBeOpenedSendsNothing)
{
    // Starts at a value that the call is not expected to give, so the 0 below must have been set
    // by it.
    int16_t result = 5;
    std::string missing = dir + "/NONE.ANS";
    ASSERT_EQ(run_door([&] { result = wk_send_file(missing.c_str()); }), -1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(run_door([&] { result = wk_send_file(dir.c_str()); }), -1) << "a folder";
    EXPECT_EQ(result, 0);
}

// The local screen plays the ANSI that the caller's terminal reads.
TEST_F(SendFile, LocalScreenShowsTheArtNotItsSequences)
{
    // On row 5, X and Y go to columns 10 and 11, and two steps back let Z replace X. The cursor,
    // now at column 11, is saved, @ is put on row 3, and the restore brings ! down on Y. The mode
    // sequence before @ must leave no characters behind.
    std::string path = put("junk\x1b[2J\x1b[1;31mRed\x1b[0m \x1b[44mon blue\x1b[0m\r\n"
                           "\x1b[5;10HXY\x1b[2DZ\x1b[s\x1b[3;1H\x1b[?7h@\x1b[u!"
                           "\x1b[1;1Hwide\x1b[K");
    pf_con_goto(1, 1);
    pf_con_puts("old line text");
    ASSERT_EQ(run_door([&] { wk_send_file(path.c_str()); }), -1);
    EXPECT_EQ(screen_row(1).substr(0, 16), "wide            ") << "cleared, then erased to the end";
    EXPECT_EQ(screen_attr(1, 1), 0x07);
    EXPECT_EQ(screen_row(3).substr(0, 1), "@");
    EXPECT_EQ(screen_row(5).substr(8, 4), " Z! ") << "Z over X, then ! over Y at the saved place";
    EXPECT_EQ(screen_attr(10, 5), 0x07);
    // 0FFh stands for an unknown colour. The file may have left the terminal in another one, so
    // the next wk_set_attrib must send its sequence even for the colour set before.
    EXPECT_EQ(wk_kit.cur_attrib, 0xFF) << "the caller's colour is no longer known";
    // Row 1 was overwritten; check the colours on a copy sent again.
    kernel_setup(2400);
    pf_con_window(1, 1, 80, 23);
    pf_con_clear();
    // ANSI numbers red 1 and blue 4, the attribute byte the other way round. Bold red is thus 08h
    // + 04h = 0Ch, and blue behind light grey is 17h, which reverse turns into 71h. The letters of
    // "on" stand in columns 5 and 6, the mark in column 7.
    path = put("\x1b[1;31mRed\x1b[0m \x1b[44mon\x1b[7m!\x1b[0m");
    ASSERT_EQ(run_door([&] { wk_send_file(path.c_str()); }), -1);
    EXPECT_EQ(screen_row(1).substr(0, 7), "Red on!");
    EXPECT_EQ(screen_attr(1, 1), 0x0C);
    EXPECT_EQ(screen_attr(4, 1), 0x07);
    EXPECT_EQ(screen_attr(5, 1), 0x17);
    EXPECT_EQ(screen_attr(7, 1), 0x71) << "reverse swaps the colours";
    EXPECT_EQ(screen_row(1).find('\x1b'), std::string::npos);
}

TEST_F(SendFile, CarrierLostMidFileEndsTheSending)
{
    // The 2000 lines come to 50890 bytes, so fewer than 5024 sent shows that the sending was cut
    // short and did not just reach the end of the file.
    std::string big;
    for (int i = 0; i < 2000; i++)
        big += "line " + std::to_string(i) + " of a long file\r\n";
    std::string path = put(big);

    // The kernel ends the call as lost carrier.
    fake().carrier_lost_at = 4000;
    // The door is ended inside the call here, so there is no return value to look at, only the
    // exit code.
    EXPECT_EQ(run_door([&] { wk_send_file(path.c_str()); }), 1);
    EXPECT_LT(fake().tx.size(), 4000u + 1024u);

    // A door that keeps control (wk_noexit) hears it from the call.
    kernel_setup(2400);
    wk_control.wk_noexit = 1;
    fake().carrier_lost_at = 4000;
    int16_t result = 0;
    EXPECT_EQ(run_door([&] { result = wk_send_file(path.c_str()); }), -1);
    EXPECT_EQ(result, -1);
    EXPECT_LT(fake().tx.size(), 4000u + 1024u);

    // Carrier not watched by the kernel: the file still stops.
    kernel_setup(2400);
    // The kernel does not end the door in this setting, so wk_send_file has to notice the loss and
    // return -1 by itself.
    wk_control.wk_disable = 0x02;
    fake().carrier_lost_at = 4000;
    EXPECT_EQ(run_door([&] { result = wk_send_file(path.c_str()); }), -1);
    EXPECT_EQ(result, -1);
    EXPECT_LT(fake().tx.size(), 4000u + 1024u);
}

TEST_F(SendFile, SysopKeysActWhileAFileGoesOut)
{
    // One long run without a line end: the sysop's key must be noticed inside it, not only between
    // lines.
    std::string big(100000, 'x');
    std::string path = put(big);
    fake().keys = {0x2300};  // Alt-H: hang up
    EXPECT_EQ(run_door([&] { wk_send_file(path.c_str()); }), 2);
    EXPECT_LT(fake().tx.size(), big.size());
}

TEST(More, KeysThatStopAndKeysThatGoOn)
{
    // Only N, Q, 03h and 0Bh stop. The other keys tried go on, among them a lone Escape and a
    // letter with no meaning here.
    struct Case {
        uint8_t key;
        int16_t more;
    } cases[] = {
        {'N', 0}, {'n', 0}, {'Q', 0},  {'q', 0}, {0x03, 0}, {0x0B, 0},
        {'Y', 1}, {'y', 1}, {'\r', 1}, {' ', 1}, {0x1B, 1}, {'x', 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "key " << (int)k.key);
        kernel_setup(2400);
        pf_con_window(1, 1, 80, 23);
        pf_con_clear();
        // The key arrives in the third idle wait, so wk_more must keep waiting through two empty
        // ones first.
        fake().on_idle = [&] {
            if (fake().idle_waits == 3)
                fake().rx.push_back(k.key);
        };
        int16_t more = -1;
        ASSERT_EQ(run_door([&] { more = wk_more(); }), -1);
        EXPECT_EQ(more, k.more);
        // The prompt has 12 characters, its last space included. The wipe returns to the line's
        // start, writes as many blanks and returns again.
        EXPECT_EQ(fake().tx, "More? [Y/n] \r" + std::string(12, ' ') + "\r");
        EXPECT_EQ(screen_row(1), std::string(80, ' ')) << "the prompt is wiped locally too";
    }
}

// An arrow key is one key that goes on, and leaves none of its bytes.
TEST(More, AnArrowIsOneKey)
{
    kernel_setup(2400);
    // If only the Escape were taken, the next key would be '['. The 'n' behind the arrow would
    // have stopped the listing, so a result of 1 shows that it was not read as the answer.
    fake().rx = {0x1B, '[', 'B', 'n'};
    int16_t more = -1;
    ASSERT_EQ(run_door([&] { more = wk_more(); }), -1);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(wk_get_key(0), 'n');
}

TEST(More, PromptIsTheDoorsTextAndTheKernelRunsMeanwhile)
{
    kernel_setup(2400);
    wk_control.wk_more_prompt = "-- more --";
    fake().rx = {'n'};
    int16_t more = -1;
    ASSERT_EQ(run_door([&] { more = wk_more(); }), -1);
    EXPECT_EQ(more, 0);
    // The wipe follows the length of the door's own prompt, 10 characters here.
    EXPECT_EQ(fake().tx, "-- more --\r" + std::string(10, ' ') + "\r");

    kernel_setup(2400);
    // No key ever comes, so wk_more can end only because the kernel finds the carrier gone during
    // the wait.
    fake().on_idle = [] { fake().carrier = false; };
    EXPECT_EQ(run_door([] { wk_more(); }), 1) << "carrier lost while the caller reads";
}

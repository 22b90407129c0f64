// The kit's start-up: defaults around the drop file, the drop-file folder,
// the tick baselines, the local screen and the caller's link.
#include "fake_platform.h"
#include "scratch_folder.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// Twelve lines ending in CR LF. The rate of 0 makes the call local, so no link is opened; the
// caller is JANE DOE, and the last line gives 60 minutes.
static const char kDorinfo[] =
    "SYSTEM\r\nJOHN\r\nSMITH\r\nCOM1\r\n0 BAUD\r\n\r\nJANE\r\nDOE\r\nTOWN\r\n0\r\n50\r\n60\r\n";

class StartUp : public ScratchFolder {
  protected:
    // A DORINFO1.DEF whose line 4 and 5 give the port and the rate.
    void dorinfo(const char *com, const char *rate, const char *graphics = "0") const
    {
        // Plain LF line ends here and CR LF in kDorinfo, so start-up is run on both kinds.
        put("DORINFO1.DEF", std::string("SYSTEM\nJOHN\nSMITH\n") + com + "\n" + rate +
                                "\n\nJANE\nDOE\nTOWN\n" + graphics + "\n50\n60\n");
    }
    int start()
    {
        // Through run_door, so that a start-up that ends the door comes back as a number: -1 when
        // wk_init returned, 0 when it stopped on a fatal error.
        return run_door([] { wk_init(); });
    }
};

// Start-up writes in three steps: a first block of defaults, the drop file, then a second block. A
// value in the second block therefore wins over anything set earlier, while the drop file wins
// over the first.
TEST_F(StartUp, DefaultsAroundTheDropFile)
{
    put("DORINFO1.DEF", kDorinfo);
    strcpy(wk_control.info_path, dir.c_str());
    // Values a door sets before its first call are overwritten by the blocks.
    wk_control.user_attribute = 0x55;
    // None of the values set here is the default, so a field the blocks forgot would keep its old
    // value and fail below.
    wk_control.user_screen_length = 99;
    strcpy(wk_control.user_reasonforchat, "old reason");
    wk_control.wk_inactivity = 5;
    wk_control.wk_num_keys = 3;
    wk_control.wk_cbefore_chat = [] {};
    ASSERT_EQ(start(), -1) << fake().fatal;
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(wk_kit.inited, 1);
    // Block 1.
    EXPECT_EQ(c.wk_list_title_col, 0x0F);
    EXPECT_EQ(c.wk_list_name_col, 0x0E);
    EXPECT_EQ(c.wk_list_size_col, 0x0D);
    EXPECT_EQ(c.wk_list_comment_col, 0x03);
    EXPECT_EQ(c.wk_list_offline_col, 0x0C);
    EXPECT_EQ(c.wk_colour_char, '@');
    const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    EXPECT_EQ(memcmp(c.wk_box_chars, box, 6), 0);
    EXPECT_EQ(c.wk_user_keyboard_on, 1);
    EXPECT_EQ(c.user_attribute, 0x06);
    EXPECT_EQ(c.wk_page_len, 15);
    EXPECT_EQ(c.user_screen_length, 23);
    EXPECT_STREQ(c.user_reasonforchat, "");
    // Both lists run in the same order, and the index printed on a failure says which key is
    // wrong.
    const uint16_t keys[] = {c.key_hangup,      c.key_drop2bbs,  c.key_dosshell,
                             c.key_chat,        c.key_sysopnext, c.key_lockout,
                             c.key_keyboardoff, c.key_moretime,  c.key_lesstime};
    const uint16_t want[] = {0x2300, 0x2000, 0x2400, 0x2E00, 0x3100,
                             0x2600, 0x2500, 0x4800, 0x5000};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(keys[i], want[i]) << i;
    // Eight codes for eight entries, with a jump from 4000h to 4300h, so an entry cannot be worked
    // out from the first by counting on.
    const uint16_t status[8] = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4300, 0x4400};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(c.key_status[i], status[i]) << i;
    EXPECT_EQ(c.wk_list_stop, 1);
    EXPECT_EQ(c.wk_list_pause, 1);
    // The drop file, between the blocks.
    EXPECT_STREQ(c.user_name, "Jane Doe");
    // From the last line of the drop file, which shows that the second block leaves the time limit
    // alone.
    EXPECT_EQ(c.user_timelimit, 60);
    // Block 2.
    EXPECT_EQ(c.wk_status_on, 1);
    EXPECT_EQ(c.wk_okaytopage, 1);
    EXPECT_EQ(c.wk_pagestartmin, 480);
    EXPECT_EQ(c.wk_pageendmin, 1320);
    // The hook set before the call is gone. A door has to install its hooks after wk_init, or they
    // never run.
    EXPECT_EQ(c.wk_cbefore_chat, nullptr);
    EXPECT_EQ(c.wk_inactivity, 200);
    EXPECT_EQ(c.wk_clear_on_exit, 1);
    EXPECT_EQ(c.wk_chat_colour1, 0x0C);
    EXPECT_EQ(c.wk_chat_colour2, 0x0F);
    EXPECT_EQ(c.wk_num_keys, 0);
    ASSERT_NE(c.wk_press_key, nullptr);
    EXPECT_STREQ(c.wk_press_key, "Press any key to continue...\n\r\n\r");
    EXPECT_NE(c.wk_status_line[14], nullptr);
}

TEST_F(StartUp, TickBaselinesScreenAndSecondCall)
{
    put("DORINFO1.DEF", kDorinfo);
    strcpy(wk_control.info_path, dir.c_str());
    // An unusual reading, so that a baseline left at zero or at the fake's own starting tick is
    // noticed.
    fake().ticks = 123456;
    pf_con_puts("junk on the screen");
    ASSERT_EQ(start(), -1);
    EXPECT_EQ(wk_kit.last_activity, 123456u);
    EXPECT_EQ(wk_kit.last_minute, 123456u);
    EXPECT_EQ(wk_kit.last_statup, 123456u);
    // Rows 24 and 25 stay outside the caller's window, because the status line is drawn there.
    EXPECT_EQ(console_window(), "1,1-80,23 attr 07");
    pf_con_state s = console();
    EXPECT_EQ(s.curx, 1);
    EXPECT_EQ(s.cury, 1);
    EXPECT_EQ(screen_row(1), std::string(80, ' ')) << "the whole screen was cleared";
    EXPECT_NE(screen_row(24), std::string(80, ' ')) << "status page 1 is drawn";

    // Later calls change nothing.
    wk_control.wk_inactivity = 7;
    // If start-up ran a second time, the defaults would bring back 200 here for the inactivity and
    // the drop file 60 for the time limit.
    wk_control.user_timelimit = 3;
    fake().ticks = 999999;
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(wk_control.wk_inactivity, 7);
    EXPECT_EQ(wk_control.user_timelimit, 3);
    EXPECT_EQ(wk_kit.last_activity, 123456u);
}

// The folder comes from info_path, else from default_path, else it is the current one. An empty
// default_path takes over the folder that was settled on, while one that is set stays, even when
// info_path wins.
TEST_F(StartUp, DropFileFolderIsSettled)
{
    struct Case {
        const char *what;
        std::string info_path, default_path;
        bool chdir_in;
        std::string ipath, default_after;
    } cases[] = {
        {"info_path without a trailing slash", dir, "", false, dir, dir},
        {"info_path with a trailing slash", dir + "/", "", false, dir + "/", dir + "/"},
        {"empty info_path uses default_path", "", dir, false, dir, dir},
        {"info_path wins over default_path", dir, "/nowhere", false, dir, "/nowhere"},
        {"both empty: the current folder", "", "", true, "./", "./"},
    };
    std::string cwd = fs::current_path();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // wk_init does its work once, so without a reset the second case would find the kit
        // started and settle nothing.
        fake_reset();
        put("DORINFO1.DEF", kDorinfo);
        strcpy(wk_control.info_path, c.info_path.c_str());
        strcpy(wk_kit.default_path, c.default_path.c_str());
        if (c.chdir_in) {
            // Only the last case needs this: with both paths empty, the drop file is looked for
            // where the door runs.
            ASSERT_EQ(chdir(dir.c_str()), 0);
        }
        EXPECT_EQ(start(), -1) << fake().fatal;
        if (c.chdir_in) {
            // Back before any check, so that the tests after this one do not run inside the
            // scratch folder.
            ASSERT_EQ(chdir(cwd.c_str()), 0);
        }
        EXPECT_EQ(std::string(wk_kit.ipath), c.ipath);
        EXPECT_EQ(std::string(wk_kit.default_path), c.default_after);
        EXPECT_STREQ(wk_control.user_name, "Jane Doe");
    }
}

TEST_F(StartUp, MakepathJoinsWithOneSlash)
{
    // An empty folder adds no slash, since a leading one would turn the name into a path from the
    // root.
    EXPECT_STREQ(wk_make_path("", "DOOR.SYS"), "DOOR.SYS");
    EXPECT_STREQ(wk_make_path("/bbs", "DOOR.SYS"), "/bbs/DOOR.SYS");
    EXPECT_STREQ(wk_make_path("/bbs/", "DOOR.SYS"), "/bbs/DOOR.SYS");
    EXPECT_STREQ(wk_make_path("./", "DOOR.SYS"), "./DOOR.SYS");
    // The addresses are compared, not the texts. A result lasts only until the next call, so a
    // caller who needs two paths must copy the first.
    EXPECT_EQ(wk_make_path("a", "b"), wk_make_path("c", "d")) << "one shared buffer";
    // The longest folder the kit takes and the longest name it joins fit;
    // a join that would not fit whole gives an empty name, never a cut one.
    std::string dir255(255, 'd');
    // The name has 16 characters, so the join is 255 + 1 + 16 = 272 long and must fit with its
    // closing zero.
    EXPECT_EQ(std::string(wk_make_path(dir255.c_str(), "DORINFO32767.DEF")),
              dir255 + "/DORINFO32767.DEF");
    std::string name300(300, 'n');
    EXPECT_STREQ(wk_make_path("", name300.c_str()), "");
}

TEST_F(StartUp, DisabledDropFileStartsWithoutOne)
{
    // A folder is given on purpose: with the drop file disabled it must be ignored, and both paths
    // stay empty.
    strcpy(wk_control.info_path, dir.c_str());
    wk_control.wk_disable = 0x01;
    wk_control.port = 2;
    wk_control.baud = 2400;
    wk_control.user_timelimit = 30;
    ASSERT_EQ(start(), -1) << fake().fatal;
    // The cast keeps the comparison right for a signed byte, which would otherwise read as -1 and
    // not as 255.
    EXPECT_EQ((uint8_t)wk_control.wk_info_type, 0xFF);
    EXPECT_STREQ(wk_kit.ipath, "");
    EXPECT_STREQ(wk_kit.default_path, "");
    EXPECT_EQ(fake().fatal, "");
    // Port and rate are the door's own fields here, and the link is opened from them just as from
    // a drop file.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"init 2", "rate 2 A3"}));
    EXPECT_EQ(wk_control.wk_inactivity, 200) << "block 2 still runs";
}

TEST_F(StartUp, LinkIsOpenedWithTheRateOfTheTable)
{
    // COM1 is port 0, and text after the number in the rate is ignored. The rate bytes share their
    // low five bits, 03h, and differ in the top three: 300 gives 010 and so 43h. A rate of 0 opens
    // nothing; 14400 and 57600 have no entry, so the link is opened but its rate is left as it is.
    struct Case {
        const char *com, *rate;
        std::vector<std::string> calls;
    } cases[] = {
        {"COM1", "0 BAUD", {}},
        {"COM1", "300 BAUD", {"init 0", "rate 0 43"}},
        {"COM2", "600", {"init 1", "rate 1 63"}},
        {"COM1", "1200", {"init 0", "rate 0 83"}},
        {"COM1", "2400 BAUD,N,8,1", {"init 0", "rate 0 A3"}},
        {"COM1", "4800", {"init 0", "rate 0 C3"}},
        {"COM1", "9600", {"init 0", "rate 0 E3"}},
        {"COM1", "19200", {"init 0", "rate 0 03"}},
        {"COM4", "38400", {"init 3", "rate 3 23"}},
        {"COM1", "57600", {"init 0"}},
        {"COM1", "14400", {"init 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        fresh();
        dorinfo(c.com, c.rate);
        strcpy(wk_control.info_path, dir.c_str());
        ASSERT_EQ(start(), -1) << fake().fatal;
        std::vector<std::string> link;
        // Other link calls may come between, so only those that begin with init or rate are kept,
        // in their order.
        for (const std::string &call : fake().calls)
            if (call.rfind("init", 0) == 0 || call.rfind("rate", 0) == 0)
                link.push_back(call);
        EXPECT_EQ(link, c.calls);
    }
}

TEST_F(StartUp, AbsentLinkIsFatal)
{
    dorinfo("COM1", "2400");
    strcpy(wk_control.info_path, dir.c_str());
    // The fake's link now answers that no driver is there. Start-up must stop at that point with
    // errorlevel 0 and send nothing.
    fake().init_answer = 0;
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(fake().fatal, "Critical Error [Greyfell]: Fossil driver not installed.\n\n");
    EXPECT_EQ(fake().calls, std::vector<std::string>{"init 0"}) << "no rate after the failure";
    EXPECT_EQ(fake().tx, "");
    EXPECT_NE(screen_row(24), std::string(80, ' ')) << "the status line was drawn first";
}

TEST_F(StartUp, AttributeIsSetLastForAGraphicsCaller)
{
    // Graphics callers get light grey on black; a plain caller gets nothing.
    dorinfo("COM1", "2400", "1");
    strcpy(wk_control.info_path, dir.c_str());
    ASSERT_EQ(start(), -1);
    EXPECT_NE(fake().tx.find("\x1b["), std::string::npos) << testing::PrintToString(fake().tx);
    EXPECT_EQ(wk_kit.cur_attrib, 0x07);

    // The same call without graphics. The link is open at 2400 here too, so the empty output is
    // due to the graphics line alone.
    fresh();
    dorinfo("COM1", "2400", "0");
    strcpy(wk_control.info_path, dir.c_str());
    ASSERT_EQ(start(), -1);
    EXPECT_EQ(fake().tx, "");
}

// EXITINFO.BBS on real files: each variant by its length, every field at its
// offset, the write-back that changes only what changed, the text slots and
// the menu-stack count.
#include "fake_platform.h"
#include "scratch_folder.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

// The inode number of a path (0 when it is not there).
static ino_t inode_of(const std::string &path)
{
    // lstat looks at the name itself and does not follow a link. Tests compare the number before
    // and after a write-back to tell a replaced file from an untouched one.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

static const char kDorinfo[] = "SYSTEM\nJOHN\nSMITH\nCOM1\n0 BAUD\n\nJANE\nDOE\nTOWN\n0\n50\n60\n";

// Text slots (offset, capacity) of the record, by part.
struct Slot {
    // at is the place of the length byte and the text follows it, so a slot takes cap + 1 bytes:
    // the one at 6 with capacity 35 ends at 41.
    int at, cap;
};
// In the same order as the texts array in expect_base_fields, which is matched by index; a slot
// added here needs its field there.
static const Slot kBaseSlots[] = {{6, 35},   {170, 8},  {241, 35}, {277, 25}, {303, 15},
                                  {319, 12}, {332, 12}, {345, 5},  {351, 8},  {400, 5},
                                  {409, 8},  {420, 5},  {426, 8}};
// Left out for lengths 477 to 1492, where the same bytes hold the chat flag, the menu count and
// the menu stack.
static const Slot kTailSlots[] = {{453, 5}, {459, 15}};
// Offsets within the extension, so kExt is added for the place in the file: 453 is byte 929. The
// order matches the texts array of the extended-record test.
static const Slot kExtSlots[] = {{453, 35}, {489, 80}, {570, 8},  {604, 8},  {613, 8}, {627, 35},
                                 {709, 40}, {750, 40}, {791, 40}, {832, 40}, {873, 40}};
static const int kExt = 476;  // the extension's place in the file

// A record of length bytes: distinct non-zero bytes everywhere, and text
// slots whose length bytes fit (with bytes after the text left over).
static std::vector<uint8_t> record(int length, int menu_count = 3)
{
    std::vector<uint8_t> r(length);
    for (int i = 0; i < length; i++)
        r[i] = (uint8_t)((i * 37 + 11) % 251 + 1);
    auto slot = [&](int at, int cap) {
        if (at < length)
            r[at] = (uint8_t)(at % (cap + 1));
    };
    for (const Slot &s : kBaseSlots)
        slot(s.at, s.cap);
    r[241] = 9;     // a caller name of 9 characters
    r[360] = 0x0E;  // ANSI and screen clearing
    r[392] = 0x03;  // AVATAR
    if (length >= 1493) {
        for (const Slot &s : kTailSlots)
            slot(s.at, s.cap);
        for (int i = 0; i < 50; i++)
            slot(kExt + 2 + 9 * i, 8);
        for (const Slot &s : kExtSlots)
            slot(kExt + s.at, s.cap);
    } else if (length >= 477) {
        r[454] = (uint8_t)menu_count;
        for (int i = 0; i < 20; i++)
            slot(455 + 9 * i, 8);
        slot(635, 8);
    } else {
        for (const Slot &s : kTailSlots)
            slot(s.at, s.cap);
    }
    return r;
}

static std::string slot_text(const std::vector<uint8_t> &r, int at)
{
    return std::string((const char *)&r[at + 1], r[at]);
}

// Reads width bytes with the lowest first, independently of the kit's own reading code, and widens
// them to 64 bits so that signed and unsigned fields are compared alike.
static int64_t le(const std::vector<uint8_t> &r, int at, int width, bool is_signed)
{
    uint64_t v = 0;
    for (int k = width - 1; k >= 0; k--)
        v = v << 8 | r[at + k];
    // A set top bit means a negative number: FD FF is 65533, less 65536 gives -3.
    if (is_signed && (v >> (8 * width - 1)))
        return (int64_t)v - ((int64_t)1 << (8 * width));
    return (int64_t)v;
}

// Fixture for the record tests: a folder that already holds a drop file, byte-wise put() and
// get(), and a start() that must succeed. EXITINFO.BBS is laid by each test.
class ExitInfo : public ScratchFolder {
  protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        if (HasFatalFailure())
            return;
        // EXITINFO.BBS is not a drop file in its own right, so the kit needs this one to start at
        // all.
        put("DORINFO1.DEF", std::string(kDorinfo));
    }
    using ScratchFolder::put;
    // Declaring this overload would hide the base's put() for strings; the using line above keeps
    // both.
    void put(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        put(name, std::string(bytes.begin(), bytes.end()));
    }
    // Reads in binary so that offsets stay exact. A file that is not there gives an empty vector.
    std::vector<uint8_t> get(const std::string &name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string b = s.str();
        return std::vector<uint8_t>(b.begin(), b.end());
    }
    // Start the kit on the folder (the time limit off, so that a record's
    // minutes do not end the start-up's kernel passes).
    void start()
    {
        strcpy(wk_control.info_path, dir.c_str());
        // Assigned, not or-ed, so any other bit in wk_disable is cleared at each start.
        wk_control.wk_disable = 0x04;
        // A failure here leaves start() only; the calling test goes on to its own checks.
        ASSERT_EQ(run_door([] { wk_init(); }), -1) << fake().fatal;
    }
};

// Every numeric and raw field of the base record against its bytes.
static void expect_base_fields(const std::vector<uint8_t> &r)
{
    const WK_SYS_S &c = wk_control;
    struct Num {
        const char *name;
        int at, width;
        bool is_signed;
        int64_t got;
    } nums[] = {
        {"baud", 0, 2, false, c.baud},
        {"system_calls", 2, 4, true, c.system_calls},
        {"user_attribute", 360, 1, false, c.user_attribute},
        {"user_net_credit", 365, 2, false, c.user_net_credit},
        {"user_pending", 367, 2, false, c.user_pending},
        {"user_messages", 369, 2, false, c.user_messages},
        {"user_lastread", 371, 2, false, c.user_lastread},
        {"user_security", 373, 2, false, c.user_security},
        {"user_numcalls", 375, 2, false, c.user_numcalls},
        {"user_uploads", 377, 2, false, c.user_uploads},
        {"user_downloads", 379, 2, false, c.user_downloads},
        {"user_upk", 381, 2, false, c.user_upk},
        {"user_downk", 383, 2, false, c.user_downk},
        {"user_todayk", 385, 2, false, c.user_todayk},
        {"user_time_used", 387, 2, false, c.user_time_used},
        {"user_screen_length", 389, 2, false, c.user_screen_length},
        {"user_last_pwdchange", 391, 1, false, c.user_last_pwdchange},
        {"user_attrib2", 392, 1, false, c.user_attrib2},
        {"user_group", 393, 1, false, c.user_group},
        {"user_xi_record", 394, 2, false, c.user_xi_record},
        {"event_status", 399, 1, false, c.event_status},
        {"event_errorlevel", 406, 1, false, c.event_errorlevel},
        {"event_days", 407, 1, false, c.event_days},
        {"event_force", 408, 1, false, c.event_force},
        {"user_netmailentered", 418, 1, false, c.user_netmailentered},
        {"user_echomailentered", 419, 1, false, c.user_echomailentered},
        {"user_timelimit", 435, 2, true, c.user_timelimit},
        {"user_loginsec", 437, 4, true, c.user_loginsec},
        {"user_credit", 441, 4, true, c.user_credit},
        {"user_num", 445, 2, false, c.user_num},
        {"user_readthru", 447, 2, true, c.user_readthru},
        {"user_numpages", 449, 2, true, c.user_numpages},
        {"user_downlimit", 451, 2, true, c.user_downlimit},
    };
    for (const Num &n : nums)
        EXPECT_EQ(n.got, le(r, n.at, n.width, n.is_signed)) << n.name;
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(c.timelog_busyperhour[i], le(r, 179 + 2 * i, 2, true)) << "hour " << i;
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(c.timelog_busyperday[i], le(r, 227 + 2 * i, 2, true)) << "day " << i;
    EXPECT_EQ(memcmp(c.user_flags, &r[361], 4), 0);
    const char *texts[] = {c.system_last_caller, c.timelog_start_date, c.user_name,
                           c.user_location,      c.user_password,      c.user_dataphone,
                           c.user_homephone,     c.user_lasttime,      c.user_lastdate,
                           c.event_starttime,    c.event_last_run,     c.user_logintime,
                           c.user_logindate};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(std::string(texts[i]), slot_text(r, kBaseSlots[i].at))
            << "slot at " << kBaseSlots[i].at;
    EXPECT_EQ(c.user_ansi, 8);
    EXPECT_EQ(c.user_avatar, 2);
}

TEST_F(ExitInfo, EveryFieldOfTheBaseAndExtendedRecordIsRead)
{
    auto r = record(1493);
    put("EXITINFO.BBS", r);
    start();
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.wk_info_type, 2);
    EXPECT_EQ(c.wk_extended_info, 1);
    EXPECT_EQ(c.wk_ra_info, 1);
    expect_base_fields(r);
    EXPECT_EQ(std::string(c.user_timeofcreation), slot_text(r, 453));
    EXPECT_EQ(std::string(c.user_logonpassword), slot_text(r, 459));
    EXPECT_EQ(c.user_wantchat, r[475]);
    // The extension.
    EXPECT_EQ(c.user_deducted_time, le(r, kExt, 2, true));
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(std::string(c.user_menustack[i]), slot_text(r, kExt + 2 + 9 * i)) << i;
    EXPECT_EQ(c.user_menustackpointer, (int8_t)r[kExt + 452]);
    const char *texts[] = {c.user_handle,        c.user_comment,        c.user_firstcall,
                           c.user_birthday,      c.user_subdate,        c.user_forward_to,
                           c.user_emsi_crtdef,   c.user_emsi_protocols, c.user_emsi_capabilities,
                           c.user_emsi_requests, c.user_emsi_software};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(std::string(texts[i]), slot_text(r, kExt + kExtSlots[i].at)) << kExtSlots[i].at;
    EXPECT_EQ(memcmp(c.user_combinedrecord, &r[kExt + 579], 25), 0);
    const struct {
        int at;
        uint8_t got;
    } bytes[] = {{622, c.user_screenwidth}, {623, c.user_msg_area},     {624, c.user_file_area},
                 {625, c.user_language},    {626, c.user_date_format},  {706, c.user_error_free},
                 {707, c.sysop_next},       {708, c.user_emsi_session}, {914, c.user_hold_attr1},
                 {915, c.user_hold_attr2},  {916, c.user_hold_len}};
    for (const auto &b : bytes)
        EXPECT_EQ(b.got, r[kExt + b.at]) << b.at;
    // The line-oriented file's fields that the record does not carry stay.
    EXPECT_STREQ(c.sysop_name, "John Smith");
    EXPECT_STREQ(c.system_name, "System");
}

// The lengths stand on both sides of each limit: below 452 the record is ignored, up to 476 it is
// type 1, up to 1492 type 8 and from 1493 type 2. Bytes past the known layout, as at 1000 and
// 1600, must survive too.
TEST_F(ExitInfo, EachLengthIsReadAndWrittenBackUnchanged)
{
    struct Case {
        int length;
        int info_type;  // 0: not read
        // 477 bytes hold two whole stack slots, 455-463 and 464-472, so that case counts two menus
        // and not three.
        int menu_count;
    } cases[] = {
        {451, 0, 3},  {452, 1, 3},  {476, 1, 3},  {477, 8, 2},  {644, 8, 3},
        {1000, 8, 3}, {1492, 8, 3}, {1493, 2, 3}, {1600, 2, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.length);
        fresh();
        auto r = record(k.length, k.menu_count);
        put("EXITINFO.BBS", r);
        const ino_t before = inode_of(dir + "/EXITINFO.BBS");
        start();
        EXPECT_EQ(wk_control.wk_info_type, k.info_type);
        EXPECT_EQ(wk_control.wk_extended_info, k.info_type ? 1 : 0);
        EXPECT_EQ(wk_control.wk_ra_info, k.info_type == 2 ? 1 : 0);
        if (k.info_type) {
            auto buffer = r;  // bytes beyond the file read as the buffer's zeros
            // Grown to 644 at least, so that fields past the end of a 452-byte file compare as
            // zero and can be indexed at all.
            buffer.resize(std::max(k.length, 644), 0);
            expect_base_fields(buffer);
            wk_write_exitinfo();
        } else {
            // The record was passed over, so the name is the one from DORINFO1.DEF.
            EXPECT_STREQ(wk_control.user_name, "Jane Doe");
        }
        // Nothing changed: the file is as it was, and was never replaced.
        EXPECT_EQ(get("EXITINFO.BBS"), r);
        // The same inode means that no new file took its place. The two entries are the drop file
        // and the record, so no temporary file is left either.
        EXPECT_EQ(inode_of(dir + "/EXITINFO.BBS"), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    }
}

TEST_F(ExitInfo, ChangedFieldsLandAtTheirOffsetsAndNothingElseMoves)
{
    // One length for each of the three layouts.
    for (int length : {476, 644, 1493}) {
        SCOPED_TRACE(length);
        fresh();
        auto r = record(length);
        put("EXITINFO.BBS", r);
        start();
        WK_SYS_S &c = wk_control;
        // The byte check on the old name's end holds only if the name read was the longer one.
        ASSERT_EQ(strlen(c.user_name), 9u);
        strcpy(c.user_name, "Bob!");
        c.user_timelimit = -3;
        c.user_time_used = 0x1234;
        c.user_security = 0;
        c.user_wantchat = 0x5A;
        // This field exists in the extension only, so the two shorter records must not change
        // because of it.
        c.sysop_next = 0xA5;
        // These three are changed but not expected in the file: the graphics flags and the baud
        // rate are read from the record and never written back to it.
        c.user_ansi = 0;
        c.user_avatar = 0;
        c.baud = 12345;
        wk_write_exitinfo();
        auto expect = r;
        expect[241] = 4;
        memcpy(&expect[242], "Bob!", 4);  // bytes 246-250 keep the longer name's end
        // -3 is FFFD, stored low byte first as FD FF; 0x1234 below likewise as 34 12.
        expect[435] = 0xFD;
        expect[436] = 0xFF;
        expect[387] = 0x34;
        expect[388] = 0x12;
        expect[373] = expect[374] = 0;
        // The chat flag moves with the layout: byte 453 in the menu-stack form, 475 in the others.
        expect[length == 644 ? 453 : 475] = 0x5A;
        if (length == 1493)
            expect[kExt + 707] = 0xA5;
        EXPECT_EQ(get("EXITINFO.BBS"), expect);
    }
}

TEST_F(ExitInfo, SlotLengthAboveCapacityReadsEmpty)
{
    auto r = record(476);
    // One above the capacity gives an empty text and not a cut one, as such a length cannot be
    // right. A length equal to the capacity, as at 170, is still read in full.
    r[241] = 36;  // user_name, capacity 35
    r[170] = 8;   // timelog_start_date exactly full
    r[345] = 6;   // user_lasttime, capacity 5
    put("EXITINFO.BBS", r);
    start();
    EXPECT_STREQ(wk_control.user_name, "");
    EXPECT_EQ(std::string(wk_control.timelog_start_date), slot_text(r, 170));
    EXPECT_STREQ(wk_control.user_lasttime, "");
}

TEST_F(ExitInfo, DerivedGraphicsFlagsFollowTheAttributeBits)
{
    // 0xF7 has every bit but 0x08 and 0xFD every bit but 0x02, so no other bit may switch the
    // flags on.
    struct Case {
        uint8_t attribute, attrib2, ansi, avatar;
    } cases[] = {{0x08, 0x02, 8, 2}, {0x00, 0x00, 0, 0}, {0xF7, 0xFD, 0, 0}, {0xFF, 0xFF, 8, 2}};
    for (const Case &k : cases) {
        fresh();
        auto r = record(476);
        r[360] = k.attribute;
        r[392] = k.attrib2;
        put("EXITINFO.BBS", r);
        start();
        EXPECT_EQ(wk_control.user_ansi, k.ansi) << (int)k.attribute;
        EXPECT_EQ(wk_control.user_avatar, k.avatar) << (int)k.attrib2;
    }
}

// The count says how many slots are in use; the current menu has a slot of its own and is put into
// the entry after them. With a count of 3, entries 0 to 2 come from the stack and entry 3 from
// byte 635.
TEST_F(ExitInfo, MenuStackCountFillsTheEntriesAndTheCurrentMenu)
{
    auto r = record(644, 3);
    put("EXITINFO.BBS", r);
    // Beyond the current menu, so start-up has to leave it alone.
    strcpy(wk_control.user_menustack[4], "KEEP");
    start();
    const WK_SYS_S &c = wk_control;
    EXPECT_EQ(c.user_menustackpointer, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(c.user_menustack[i]), slot_text(r, 455 + 9 * i)) << i;
    EXPECT_EQ(std::string(c.user_menustack[3]), slot_text(r, 635));
    EXPECT_STREQ(c.user_menustack[4], "KEEP");
    EXPECT_EQ(c.user_wantchat, r[453]);

    // A menu pushed during the call goes into slot 3, the new current into 635.
    strcpy(wk_control.user_menustack[3], "PUSHED");
    strcpy(wk_control.user_menustack[4], "NOW");
    // The pointer now counts four slots, so entry 3 belongs to the stack and entry 4 is the
    // current menu on the way out.
    wk_control.user_menustackpointer = 4;
    wk_write_exitinfo();
    auto expect = r;
    expect[454] = 4;
    // Slot 3 begins at 455 + 3 * 9 = 482. Only the length and the new letters change; what
    // followed them in the slot stays.
    expect[455 + 27] = 6;
    memcpy(&expect[455 + 28], "PUSHED", 6);
    expect[635] = 3;
    memcpy(&expect[636], "NOW", 3);
    EXPECT_EQ(get("EXITINFO.BBS"), expect);
}

// The count is a signed byte: 128, 200 and 255 are negative and become 0, while 21 and 127 are cut
// to the 20 slots there are.
TEST_F(ExitInfo, MenuStackCountsOutsideTheSlotsAreClamped)
{
    struct Case {
        uint8_t count;
        int taken;
    } cases[] = {{200, 0}, {255, 0}, {128, 0}, {20, 20}, {21, 20}, {127, 20}};
    for (const Case &k : cases) {
        SCOPED_TRACE((int)k.count);
        fresh();
        // Longer than the 644 bytes the kit knows, so the end of the file can be checked for stray
        // writes.
        auto r = record(1000, k.count);
        put("EXITINFO.BBS", r);
        // Marks all entries, so that anything written past the current menu is noticed.
        for (int i = 0; i < 50; i++)
            strcpy(wk_control.user_menustack[i], "OLD");
        start();
        const WK_SYS_S &c = wk_control;
        EXPECT_EQ(c.user_menustackpointer, k.taken);
        for (int i = 0; i < k.taken; i++)
            EXPECT_EQ(std::string(c.user_menustack[i]), slot_text(r, 455 + 9 * i)) << i;
        EXPECT_EQ(std::string(c.user_menustack[k.taken]), slot_text(r, 635));
        for (int i = k.taken + 1; i < 50; i++)
            EXPECT_STREQ(c.user_menustack[i], "OLD") << i;
        // Unchanged by the call, the host's count stays as it was.
        wk_write_exitinfo();
        // A count of 200 was used as 0 but remains 200 in the file, because the write-back
        // compares with what was read and finds no change.
        EXPECT_EQ(get("EXITINFO.BBS"), r);
        // A menu pushed writes the count the slots hold.
        strcpy(wk_control.user_menustack[k.taken], "PUSHED");
        // With 20 taken the pointer becomes 21, one more than fits, and 20 is written.
        wk_control.user_menustackpointer = (int8_t)(k.taken + 1);
        wk_write_exitinfo();
        auto after = get("EXITINFO.BBS");
        ASSERT_EQ(after.size(), 1000u);
        EXPECT_EQ(after[454], std::min(k.taken + 1, 20));
        EXPECT_TRUE(std::equal(after.begin() + 644, after.end(), r.begin() + 644));
    }

    // A count the door set out of range is clamped on the way out too.
    for (int8_t pointer : {(int8_t)45, (int8_t)-7}) {
        fresh();
        auto r = record(644, 2);
        put("EXITINFO.BBS", r);
        start();
        wk_control.user_menustackpointer = pointer;
        wk_write_exitinfo();
        auto after = get("EXITINFO.BBS");
        ASSERT_EQ(after.size(), 644u);
        // 45 is cut to 20 and -7 raised to 0, the same limits as on reading.
        EXPECT_EQ(after[454], pointer < 0 ? 0 : 20);
    }
}

TEST_F(ExitInfo, PascalSlotsConvertBothWays)
{
    uint8_t slot[9];
    char text[9];
    memcpy(slot,
           "\x03"
           "abcdefgh",
           9);
    EXPECT_STREQ(xi_from_pascal(text, slot, 8), "abc");
    slot[0] = 8;
    EXPECT_STREQ(xi_from_pascal(text, slot, 8), "abcdefgh");
    slot[0] = 9;
    EXPECT_STREQ(xi_from_pascal(text, slot, 8), "");
    EXPECT_EQ(xi_to_pascal(slot, 8, "xy"), slot);
    EXPECT_EQ(memcmp(slot, "\x02xycdefgh", 9), 0) << "the bytes after the text stay";
    xi_to_pascal(slot, 8, "123456789ABC");
    EXPECT_EQ(memcmp(slot,
                     "\x08"
                     "12345678",
                     9),
              0);
    xi_to_pascal(slot, 8, "");
    EXPECT_EQ(slot[0], 0);
}

TEST_F(ExitInfo, WriteBackNeverCreatesTheFile)
{
    put("EXITINFO.BBS", record(476));
    start();
    ASSERT_EQ(wk_control.wk_info_type, 1);
    // The host has taken the file away during the call. A write-back must not bring it back under
    // either spelling of the name.
    fs::remove(dir + "/EXITINFO.BBS");
    wk_write_exitinfo();
    EXPECT_FALSE(fs::exists(dir + "/EXITINFO.BBS"));
    EXPECT_FALSE(fs::exists(dir + "/exitinfo.bbs"));
}

TEST_F(ExitInfo, DoorExitWritesOnlyTheRecordBack)
{
    // The drop file is DOOR.SYS, but the record read beside it is written.
    fs::remove(dir + "/DORINFO1.DEF");
    std::string doorsys;
    for (int i = 0; i < 52; i++)
        doorsys += "1\r\n";
    put("DOOR.SYS", doorsys);
    auto r = record(476);
    // Laid in lower case: the record is found and written back under the name it has.
    put("exitinfo.bbs", r);
    start();
    // The record's type takes the place of DOOR.SYS's own, and that is what sends the write-back
    // at exit to the record.
    ASSERT_EQ(wk_control.wk_info_type, 1);
    wk_control.user_timelimit = 0x0102;
    EXPECT_EQ(run_door([] { wk_exit(10, 0); }), 10);
    auto expect = r;
    // 0x0102 is stored low byte first, as 02 01.
    expect[435] = 0x02;
    expect[436] = 0x01;
    EXPECT_EQ(get("exitinfo.bbs"), expect);
    auto d = get("DOOR.SYS");
    EXPECT_EQ(std::string(d.begin(), d.end()), doorsys);
}

TEST_F(ExitInfo, NeverWrittenThroughALinkOrIntoAnotherFile)
{
    for (int link = 0; link < 2; link++) {
        SCOPED_TRACE(link);
        fresh();
        auto r = record(1493);
        put("EXITINFO.BBS", r);
        start();
        ASSERT_EQ(wk_control.wk_info_type, 2);
        // During the call the name comes to stand for something else.
        const std::vector<uint8_t> other(1493, 0x77);
        put("other", other);
        if (link)
            fs::create_symlink(dir + "/other", dir + "/new");
        else
            put("new", other);
        fs::rename(dir + "/new", dir + "/EXITINFO.BBS");
        wk_control.user_timelimit = 5;
        fake().warnings.clear();
        wk_write_exitinfo();
        EXPECT_EQ(get("other"), other);
        EXPECT_EQ(fs::is_symlink(dir + "/EXITINFO.BBS"), link == 1);
        EXPECT_EQ(get("EXITINFO.BBS"), other);
        const std::string &w = fake().warnings;
        EXPECT_NE(w.find("EXITINFO.BBS"), std::string::npos) << w;
        EXPECT_NE(w.find(link ? "symbolic link" : "changed by the host"), std::string::npos) << w;
        EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
        fs::remove(dir + "/EXITINFO.BBS");
        fs::remove(dir + "/other");
    }
}

TEST_F(ExitInfo, ChangedRecordReplacesTheFileWithItsRights)
{
    auto r = record(1600);
    put("EXITINFO.BBS", r);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir + "/EXITINFO.BBS").c_str(), 12345, 23456), 0);
    }
    ASSERT_EQ(chmod((dir + "/EXITINFO.BBS").c_str(), 0640), 0);
    start();
    const ino_t before = inode_of(dir + "/EXITINFO.BBS");
    wk_control.user_security = 0;
    wk_write_exitinfo();
    auto expect = r;
    expect[373] = expect[374] = 0;
    EXPECT_EQ(get("EXITINFO.BBS"), expect);
    EXPECT_NE(inode_of(dir + "/EXITINFO.BBS"), before);  // replaced whole
    struct stat st;
    ASSERT_EQ(stat((dir + "/EXITINFO.BBS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_EQ(fake().warnings, "");
}

// The shared line reader, the conversions of the format tables, the name
// rule and the writer's line helpers.
#include "dropfile_fixture.h"

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// dl_to_name() shapes the text in place: a letter at the start or after a space becomes upper
// case, other letters lower case, and one final line feed is removed. The apostrophe and the
// hyphen start no new word, so "o'BRIEN-SMITH" becomes "O'brien-smith".
TEST(ToName, CapitalisesAfterBlanksOnly)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"JOHN o'BRIEN-SMITH", "John O'brien-smith"},
        {"john smith\n", "John Smith"},
        {"123 main ST", "123 Main St"},
        {" leading", " Leading"},
        {"a  b", "A  B"},
        {"a\n\n", "A\n"},      // only the final line end goes
        {"x\ny z", "X\ny Z"},  // a line feed inside is no blank
        {"\n", ""},
        {"", ""},
        {"\xe9T\xc9 \xe9", "\xe9t\xc9 \xe9"},  // outside A-Z, a-z: left alone
    };
    for (const Case &k : cases) {
        char buf[64];
        strcpy(buf, k.in);
        dl_to_name(buf);
        EXPECT_STREQ(buf, k.out) << '"' << k.in << '"';
    }
}

// Both functions skip leading blanks, take a sign and digits, and ignore what follows, so "120.00"
// gives 120. The sign must touch its digits: "- 5" holds no number. 4294967297 is 2^32 + 1, and
// its low 32 bits give 1.
TEST(Conversions, DecimalAndNumber)
{
    struct Case {
        const char *line;
        int has;
        int32_t value;
    } cases[] = {
        {"2400\n", 1, 2400},  {"2400 BAUD\n", 1, 2400},
        {" \t-5\n", 1, -5},   {"+7x", 1, 7},
        {"120.00\n", 1, 120}, {"    36000.00\n", 1, 36000},
        {"65535", 1, 65535},  {"-1", 1, -1},
        {"", 0, 0},           {"\n", 0, 0},
        {"abc 12", 0, 0},     {"-", 0, 0},
        {"- 5", 0, 0},        {"4294967297", 1, 1},  // low bits, no overflow fault
    };
    for (const Case &k : cases) {
        // 77 is a marker: without a number dl_decimal() returns 0 and must leave the caller's
        // variable as it was, while dl_number() gives 0 for the same line.
        int32_t v = 77;
        EXPECT_EQ(dl_decimal(k.line, &v), k.has) << '"' << k.line << '"';
        EXPECT_EQ(v, k.has ? k.value : 77) << '"' << k.line << '"';
        EXPECT_EQ(dl_number(k.line), k.value) << '"' << k.line << '"';
    }
}

// The value is 0 for exactly "FALSE" in capitals, with or without a line feed. Other text, such as
// a trailing space, another case or an empty line, counts as true.
TEST(Conversions, FalseTest)
{
    struct Case {
        const char *line;
        uint8_t value;
    } cases[] = {
        {"FALSE\n", 0}, {"FALSE", 0},  {"FALSE \n", 1}, {"TRUE\n", 1},
        {"False\n", 1}, {"FALSEX", 1}, {"\n", 1},       {"", 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(dl_false_test(k.line) != 0, k.value != 0) << '"' << k.line << '"';
}

// The port is the character at position c, counted from 1, minus '1': in "COM1:" the fourth
// character is '1' and gives 0. The character is not checked for being a digit, so '-' (45 - 49)
// gives -4. A line end at position c counts as no character.
TEST(Conversions, PortFromCharacter)
{
    struct Case {
        const char *line;
        int c;
        int port;
    } cases[] = {
        {"COM1:\n", 4, 0},
        {"COM2\n", 4, 1},
        {"COM0:\n", 4, -1},
        {"COM9:", 4, 8},
        {"1\n", 1, 0},
        {"0\n", 1, -1},
        {"-1\n", 1, -4},
        // No character c: the port keeps its earlier value (here 5).
        {"1\n", 4, 5},
        {"COM\n", 4, 5},
        {"\n", 1, 5},
        {"", 1, 5},
    };
    for (const Case &k : cases)
        EXPECT_EQ(dl_port_from_char(k.line, k.c, 5), k.port) << '"' << k.line << "\" c=" << k.c;
}

// The line is cut to k characters first, then shaped, then stored in size bytes with its
// terminator. The long text keeps 33 characters for three words and their blanks, then "EF", which
// becomes "Ef". With size 9, "01-02-1993 LATE" keeps 8 characters, "01-02-19".
TEST(Conversions, NameCutsThenShapes)
{
    const std::string forty = "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJK";
    ASSERT_EQ(forty.size(), 40u);
    struct Case {
        std::string line;
        int k, size;
        std::string out;
    } cases[] = {
        {"JOHN SMITH\n", 35, 36, "John Smith"},
        {forty + "\n", 35, 36, "Abcdefghij Klmnopqrst Uvwxyzabcd Ef"},
        {std::string(34, 'a') + "\n", 35, 36, "A" + std::string(33, 'a')},
        {std::string(35, 'a') + "\n", 35, 36, "A" + std::string(34, 'a')},
        {"01-02-93\n", 15, 9, "01-02-93"},
        {"01-02-1993 LATE\n", 15, 9, "01-02-19"},
        {"\n", 25, 26, ""},
    };
    for (const Case &k : cases) {
        char field[40];
        // The X filling makes a missing terminator visible, since the compared text would then run
        // on into it.
        memset(field, 'X', sizeof field);
        dl_name(field, k.size, k.line.c_str(), k.k);
        EXPECT_EQ(std::string(field), k.out) << '"' << k.line << '"';
    }
}

using LineReader = DropDir;

// A line holds at most 254 characters including its line feed, and the CR does not count. 253
// letters fit with their end. 254 letters fill the limit, so that line comes back without a line
// feed and "TAIL" is skipped.
TEST_F(LineReader, LongLineIsCutAndTheRestPassedOver)
{
    const std::string fits(253, 'a');  // with its line end: 254
    const std::string over(254, 'b');  // with its line end: 255
    put("t.txt", fits + "\r\n" + over + "TAIL\r\nthird\nlast");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    std::vector<std::string> got;
    int code = run_door([&] {
        for (int i = 0; i < 5; i++)
            got.push_back(dl_next(f));
    });
    // The fifth read leaves the door from inside the lambda, so the file is closed out here, where
    // both ways out come past.
    pf_text_close(f);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], fits + "\n");
    EXPECT_EQ(got[1], over);       // the first 254 characters
    EXPECT_EQ(got[2], "third\n");  // the rest of line 2 never became a line
    EXPECT_EQ(got[3], "last");     // a last line without its end is read
    EXPECT_EQ(code, 0);            // the fifth is not there
    EXPECT_EQ(fake().fatal, invalid_file_line);
    EXPECT_EQ(fake().tx, "");
}

TEST_F(LineReader, FieldLimitLeavesNoRestForTheNextLine)
{
    struct Case {
        const char *file;
        int limit;
        const char *field, *next;
    } cases[] = {
        {"ABCDEFGHIJKL\nNEXT\n", 11, "ABCDEFGHIJK", "NEXT\n"},
        {"ABCDEFGHIJK\nNEXT\n", 11, "ABCDEFGHIJK", "NEXT\n"},  // only the line end left
        {"ABCDEFGHIJ\nNEXT\n", 11, "ABCDEFGHIJ\n", "NEXT\n"},  // fits with its end
        {"AB\r\r\nNEXT\r\n", 11, "AB\n", "NEXT\n"},            // CR dropped anywhere
        {"AB\x1A"
         "CD\nNEXT\n",
         11, "AB", 0},                // Ctrl-Z ends the text
        {"AB\n\r\r", 11, "AB\n", 0},  // CRs alone are no line
    };
    for (const Case &k : cases) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        put("t.txt", k.file);
        int f = pf_text_open(path("t.txt").c_str());
        ASSERT_GE(f, 0);
        // 12 bytes take the limit of 11 characters and the terminator.
        char field[12];
        // The marker remains if the door ends before a next line is read.
        std::string next = "(none)";
        int code = run_door([&] {
            dl_read(f, field, k.limit);
            next = dl_next(f);
        });
        pf_text_close(f);
        EXPECT_STREQ(field, k.field) << k.file;
        if (k.next) {
            EXPECT_EQ(code, -1) << k.file;
            EXPECT_EQ(next, k.next) << k.file;
        } else {
            EXPECT_EQ(code, 0) << k.file;
            EXPECT_EQ(fake().fatal, invalid_file_line) << k.file;
        }
    }
}

TEST_F(LineReader, FalseOnALastLineWithoutItsEnd)
{
    put("t.txt", "TRUE\nFALSE");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    // 9 is neither answer: if the door ended before the second read, second would stay 9 and the
    // check for 0 would fail.
    uint8_t first = 9, second = 9;
    run_door([&] {
        first = dl_false_test(dl_next(f));
        second = dl_false_test(dl_next(f));
    });
    pf_text_close(f);
    EXPECT_NE(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(LineReader, CarriedLinesGiveTheirTextToTheirSlots)
{
    put("t.txt", "\r\nshort\r\n" + std::string(300, 'x') + "\r\nno line end");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    // Slots 0 to 3 are filled, both ends included, so this reads four lines. The 300-character
    // line is cut to 254 and loses its line feed, as in the line reader.
    int code = run_door([&] { dl_carry_slots(f, 0, 3); });
    pf_text_close(f);
    ASSERT_EQ(code, -1);
    EXPECT_STREQ(dl_stored[0], "\n");
    EXPECT_STREQ(dl_stored[1], "short\n");
    EXPECT_EQ(std::string(dl_stored[2]), std::string(254, 'x'));
    EXPECT_STREQ(dl_stored[3], "no line end");
}

// A small writable format for the write-back: a security line, a carried
// line, the caller's name, then whatever the file holds after them.
static void tiny_lines(void)
{
    // This runs twice: for the snapshot at read time and again for the write-back, and a line
    // counts as changed when the two forms differ. The lines must come in the order in which
    // tiny_read() takes them. The cast writes the unsigned field as signed, so 65535 goes out as
    // -1.
    dl_valuef("%d", (int16_t)wk_control.user_security);
    dl_carry(1);
    dl_value(wk_control.user_name);
}

static void tiny_read(int file)
{
    dl_begin(file);
    dl_u16(file, &wk_control.user_security);
    dl_carried(file, 0);
    DL_NAME(file, wk_control.user_name, 35);
    dl_keep_rest(file);
    // The snapshot comes last, because it records the value forms of fields that the reads above
    // must already have filled.
    dl_snapshot(tiny_lines);
}

class WriteBack : public DropDir {
  protected:
    // Read bytes as the tiny format from t.txt, stamped long ago.
    void read_tiny(const std::string &bytes)
    {
        // The old stamp makes a rewrite show: a file written during the test gets a present-day
        // time, so untouched() can tell it apart.
        ASSERT_EQ(read(tiny_read, "t.txt", bytes, 946684800), -1);
        before = stat_of("t.txt");
    }

    struct stat stat_of(const std::string &name) const
    {
        struct stat st { };
        // lstat() does not follow a symbolic link, so a link put in place of the file is seen as
        // itself and not as its target.
        EXPECT_EQ(lstat(path(name).c_str(), &st), 0) << name;
        return st;
    }

    bool untouched() const
    {
        struct stat now = stat_of("t.txt");
        // The inode gives away a replacement by a new file, the time a write into the same one.
        return now.st_ino == before.st_ino && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    }

    size_t entries() const
    {
        size_t n = 0;
        // Whatever else lies in the folder is counted, so 0 shows that no temporary file was left
        // behind.
        for (auto &e : std::filesystem::directory_iterator(dir))
            n += e.path().filename() != "t.txt";
        return n;
    }

    struct stat before { };
};

// The comparison is between the value forms at read time and now, not between a value form and the
// file's text. "  100 points" therefore stays as it is, although its value form is "100", and
// "JOHN SMITH" stays in capitals although user_name holds "John Smith". With nothing to write, the
// result is still 1.
TEST_F(WriteBack, UnchangedFileIsNotTouchedAtAll)
{
    const std::string cases[] = {
        "100\r\ncarried\r\nJOHN SMITH\r\nline 4\r\n\x1A",
        "100\ncarried\nJOHN SMITH",                               // LF only, no last line end
        "  100 points\n\n" + std::string(900, 'n') + "\nrest\n",  // long line, as read
    };
    for (const std::string &bytes : cases) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        read_tiny(bytes);
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 1);
        EXPECT_TRUE(untouched()) << bytes;
        EXPECT_EQ(get("t.txt"), bytes);
        EXPECT_EQ(entries(), 0u);
        EXPECT_EQ(fake().warnings, "");
    }
}

// A changed line is replaced whole, so "100 LEVEL" becomes "0", but it keeps its own LF or CR LF
// even when the file mixes both. Other lines go back byte for byte, including a 600-character one
// that the reader would cut and the bytes after Ctrl-Z.
TEST_F(WriteBack, OnlyTheChangedLineIsWrittenWithItsOwnLineEnd)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"100\r\ncarried\r\nJOHN SMITH\r\nEXTRA 1\r\nEXTRA 2\r\n",
         "0\r\ncarried\r\nJOHN SMITH\r\nEXTRA 1\r\nEXTRA 2\r\n"},
        {"100 LEVEL\ncarried\nJOHN SMITH\n", "0\ncarried\nJOHN SMITH\n"},
        {"100\n" + std::string(600, 'c') + "\r\nJOHN SMITH",
         "0\n" + std::string(600, 'c') + "\r\nJOHN SMITH"},
        {"100\r\ncarried\r\nJOHN SMITH\r\n\x1A"
         "after\n",
         "0\r\ncarried\r\nJOHN SMITH\r\n\x1A"
         "after\n"},
    };
    for (const Case &k : cases) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        read_tiny(k.in);
        wk_control.user_security = 0;
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 1);
        EXPECT_EQ(get("t.txt"), k.out);
        EXPECT_FALSE(untouched());
        EXPECT_EQ(entries(), 0u);
        EXPECT_EQ(fake().warnings, "");
    }
    // A changed last line without its line end stays without one.
    fake_reset();
    strcpy(wk_kit.ipath, dir.c_str());
    read_tiny("1\nc\nJOHN SMITH");
    // The name is now the changed line, and it is also the last one, so its missing line end is
    // put to the test.
    strcpy(wk_control.user_name, "Ann Lee");
    EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 1);
    EXPECT_EQ(get("t.txt"), "1\nc\nAnn Lee");
}

// A one-line format whose line is a number's value form.
static int64_t number_line;
static void number_lines(void)
{
    dl_valuen(number_line);
}
static void number_read(int file)
{
    dl_begin(file);
    // The text of the line is passed over: the snapshot takes its form from number_line, not from
    // the file.
    dl_next(file);
    dl_snapshot(number_lines);
}

TEST_F(WriteBack, ANumberGoesBackInDecimalAsPrintfWouldWriteIt)
{
    // The ends of the range matter: UINT32_MAX does not fit 32 signed bits, and INT64_MIN has no
    // positive counterpart in 64 bits, so turning the sign around before writing the digits would
    // overflow.
    const int64_t cases[] = {0, 7, -1, 38400, INT16_MIN, UINT32_MAX, INT64_MAX, INT64_MIN};
    for (int64_t value : cases) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        // The value at read time must differ from the one written, or the line would count as
        // unchanged and "old" would stay in the file.
        number_line = value == 0 ? 1 : 0;  // the form at read time differs
        ASSERT_EQ(read(number_read, "t.txt", "old\r\n"), -1);
        number_line = value;
        EXPECT_EQ(dl_write_back("t.txt", number_lines), 1);
        char expect[32];
        snprintf(expect, sizeof expect, "%lld\r\n", (long long)value);
        EXPECT_EQ(get("t.txt"), expect);
    }
}

// Lines of 600 and 900 characters go back whole, but one of 5000 is too long to be kept. That does
// no harm while nothing has changed. With a change the file could not be rebuilt completely, so
// the write-back gives up with 0 and one warning.
TEST_F(WriteBack, ALineTooLongToKeepBlocksAChangeButNotAnUnchangedCall)
{
    const std::string bytes = "100\r\n" + std::string(5000, 'c') + "\r\nJOHN SMITH\r\n";
    read_tiny(bytes);
    EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 1);
    EXPECT_TRUE(untouched());
    wk_control.user_security = 0;
    EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(get("t.txt"), bytes);
    const std::string &w = fake().warnings;
    EXPECT_NE(w.find(path("t.txt")), std::string::npos) << w;
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    EXPECT_EQ(entries(), 0u);
}

TEST_F(WriteBack, RefusedWhenTheNameIsNoLongerTheFileRead)
{
    for (int link = 0; link < 2; link++) {
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        read_tiny("100\r\ncarried\r\nJOHN SMITH\r\n");
        put("other", "the host's other file\n");
        // The new name is made while the old file still stands, so the
        // file system cannot hand the old inode on to it.
        if (link) {
            std::filesystem::create_symlink(path("other"), path("new"));
        } else {
            put("new", "a new file of the host\n");
        }
        // rename() puts the new entry over the old name in one step, and for a link it moves the
        // link itself, not its target.
        std::filesystem::rename(path("new"), path("t.txt"));
        const std::string was = get("t.txt");
        wk_control.user_security = 0;
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
        EXPECT_EQ(get("t.txt"), was);
        // In the link round this shows that the write did not go through the link into its target.
        EXPECT_EQ(get("other"), "the host's other file\n");
        EXPECT_EQ(std::filesystem::is_symlink(path("t.txt")), link == 1);
        const std::string &w = fake().warnings;
        EXPECT_NE(w.find(link ? "symbolic link" : "changed by the host"), std::string::npos) << w;
        EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
        // The folder serves both rounds, so the names are cleared before the next one. Removing a
        // link leaves its target, which is why "other" is removed separately.
        std::filesystem::remove(path("t.txt"));
        std::filesystem::remove(path("other"));
    }
}

// A changed file is replaced by a new one, which would otherwise get the mode and owner of the
// running process. These have to be carried over from the old file.
TEST_F(WriteBack, ReplacementKeepsModeGroupAndOwner)
{
    // The host's file as it stands before the door reads it.
    put("t.txt", "");
    // Giving a file to another user takes root, so the owner and group are checked only then. The
    // mode is checked for both kinds of user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("t.txt").c_str(), 12345, 23456), 0);
    }
    ASSERT_EQ(chmod(path("t.txt").c_str(), 0640), 0);
    read_tiny("100\r\ncarried\r\nJOHN SMITH\r\n");
    wk_control.user_security = 0;
    EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 1);
    struct stat st = stat_of("t.txt");
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_EQ(get("t.txt"), "0\r\ncarried\r\nJOHN SMITH\r\n");
}

TEST_F(WriteBack, FailureIsToldOnStandardErrorAndKeepsTheOld)
{
    read_tiny("100\r\ncarried\r\nJOHN SMITH\r\n");
    wk_control.user_security = 0;
    // The folder cannot take a new file.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
        // The folder gets its write permission back, because its entries cannot be deleted without
        // it.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    } else {
        // Root writes anywhere: the old name has become a directory instead.
        std::filesystem::remove(path("t.txt"));
        std::filesystem::create_directory(path("t.txt"));
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
        EXPECT_TRUE(std::filesystem::is_directory(path("t.txt")));
    }
    const std::string &w = fake().warnings;
    EXPECT_NE(w.find(path("t.txt")), std::string::npos) << w;
    EXPECT_NE(w.find("could not be written"), std::string::npos) << w;
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    // The warning is meant for the sysop: nothing goes to the caller, and a failed write-back is
    // no fatal end.
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(fake().fatal, "");
}

// The host rewrites its file in place during the call (the same inode):
// the call's changes are not written over it, and the sysop is told once.
TEST_F(WriteBack, AFileTheHostChangedInPlaceIsKept)
{
    const std::string bytes = "100\r\ncarried\r\nJOHN SMITH\r\n";
    struct Case {
        const char *what;
        std::string host;  // the host's new bytes; empty: only touched
    } cases[] = {
        {"same size", "200\r\ncarried\r\nJANE SMITH\r\n"},
        {"longer", bytes + "ANOTHER LINE\r\n"},
        {"shorter", "7\r\ncarried\r\nJOHN SMITH\r\n"},
        {"touched", ""},
    };
    // The original is 26 bytes long and the host's versions are 26, 40 and 24, so size alone would
    // miss the first. The touched file has the same bytes and size and differs in its time, which
    // is enough to refuse.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        read_tiny(bytes);
        if (k.host.empty()) {
            // A null time pointer sets both stamps to now, far from the old one given by
            // read_tiny().
            ASSERT_EQ(utimensat(AT_FDCWD, path("t.txt").c_str(), nullptr, 0), 0);
        } else {
            std::fstream f(path("t.txt"), std::ios::in | std::ios::out | std::ios::binary);
            f << k.host;
            // The stream must be closed before the cut, so that its buffered bytes are in the
            // file. The shorter text covers 24 of 26 bytes, and truncate() removes the two left
            // over.
            f.close();
            ASSERT_EQ(truncate(path("t.txt").c_str(), (off_t)k.host.size()), 0);
        }
        const std::string host = get("t.txt");
        ASSERT_EQ(stat_of("t.txt").st_ino, before.st_ino) << "rewritten in place";
        wk_control.user_security = 0;
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
        EXPECT_EQ(get("t.txt"), host);
        EXPECT_EQ(stat_of("t.txt").st_ino, before.st_ino);
        EXPECT_EQ(entries(), 0u);
        const std::string &w = fake().warnings;
        EXPECT_NE(w.find("changed by the host while the door ran; the host's file is kept"),
                  std::string::npos)
            << w;
        EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    }
}

// The lines that tell the sysop name the file as it is on disk, not as
// the door asked for it.
TEST_F(WriteBack, LinesNameTheFileAsItIsOnDisk)
{
    // Three reasons to refuse, one a round: a line too long to keep, a file changed by the host
    // and a folder in its place. Each builds its own warning, so each has to name the file
    // correctly.
    for (int why = 0; why < 3; why++) {
        SCOPED_TRACE(why);
        fake_reset();
        strcpy(wk_kit.ipath, dir.c_str());
        const std::string bytes = why == 0 ? "100\r\n" + std::string(5000, 'c') +
                                                 "\r\nJOHN SMITH\r\n"  // too long to keep
                                           : "100\r\ncarried\r\nJOHN SMITH\r\n";
        ASSERT_EQ(read(tiny_read, "T.TXT", bytes, 946684800), -1);
        if (why == 1)
            put("T.TXT", "the host's new file\r\n");  // changed under the door
        if (why == 2) {
            std::filesystem::remove(path("T.TXT"));  // a folder in its place
            std::filesystem::create_directory(path("T.TXT"));
        }
        wk_control.user_security = 0;
        // The file was read as "T.TXT" and is asked for as "t.txt". The warning must carry the
        // spelling found on disk and not the one passed in here.
        EXPECT_EQ(dl_write_back("t.txt", tiny_lines), 0);
        const std::string &w = fake().warnings;
        EXPECT_NE(w.find(path("T.TXT")), std::string::npos) << w;
        EXPECT_EQ(w.find(path("t.txt")), std::string::npos) << w;
        EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
        // remove_all() clears both a plain file and the folder of the last round.
        std::filesystem::remove_all(path("T.TXT"));
    }
}

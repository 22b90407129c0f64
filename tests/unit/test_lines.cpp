// The shared line reader, the conversions of the format tables, the name
// rule and the writer's line helpers.
#include "dropfile_fixture.h"

#include <algorithm>
#include <string>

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
        {"a\n\n", "A\n"},     // only the final line end goes
        {"x\ny z", "X\ny Z"}, // a line feed inside is no blank
        {"\n", ""},
        {"", ""},
        {"\xe9T\xc9 \xe9", "\xe9t\xc9 \xe9"}, // outside A-Z, a-z: left alone
    };
    for (const Case &k : cases) {
        char buf[64];
        strcpy(buf, k.in);
        toname(buf);
        EXPECT_STREQ(buf, k.out) << '"' << k.in << '"';
    }
}

TEST(Conversions, DecimalAndNumber)
{
    struct Case {
        const char *line;
        int has;
        int32_t value;
    } cases[] = {
        {"2400\n", 1, 2400},       {"2400 BAUD\n", 1, 2400}, {" \t-5\n", 1, -5},
        {"+7x", 1, 7},             {"120.00\n", 1, 120},     {"    36000.00\n", 1, 36000},
        {"65535", 1, 65535},       {"-1", 1, -1},            {"", 0, 0},
        {"\n", 0, 0},              {"abc 12", 0, 0},         {"-", 0, 0},
        {"- 5", 0, 0},             {"4294967297", 1, 1}, // low bits, no overflow fault
    };
    for (const Case &k : cases) {
        int32_t v = 77;
        EXPECT_EQ(dl_decimal(k.line, &v), k.has) << '"' << k.line << '"';
        EXPECT_EQ(v, k.has ? k.value : 77) << '"' << k.line << '"';
        EXPECT_EQ(dl_number(k.line), k.value) << '"' << k.line << '"';
    }
}

TEST(Conversions, FalseTest)
{
    struct Case {
        const char *line;
        uint8_t value;
    } cases[] = {
        {"FALSE\n", 0}, {"FALSE", 0},   {"FALSE \n", 1}, {"TRUE\n", 1},
        {"False\n", 1}, {"FALSEX", 1},  {"\n", 1},       {"", 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(dl_false_test(k.line) != 0, k.value != 0) << '"' << k.line << '"';
}

TEST(Conversions, PortFromCharacter)
{
    struct Case {
        const char *line;
        int c;
        int port;
    } cases[] = {
        {"COM1:\n", 4, 0}, {"COM2\n", 4, 1}, {"COM0:\n", 4, -1}, {"COM9:", 4, 8},
        {"1\n", 1, 0},     {"0\n", 1, -1},   {"-1\n", 1, -4},
        // No character c: the port keeps its earlier value (here 5).
        {"1\n", 4, 5},     {"COM\n", 4, 5},  {"\n", 1, 5},       {"", 1, 5},
    };
    for (const Case &k : cases)
        EXPECT_EQ(dl_port_from_char(k.line, k.c, 5), k.port) << '"' << k.line << "\" c=" << k.c;
}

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
        memset(field, 'X', sizeof field);
        dl_name(field, k.size, k.line.c_str(), k.k);
        EXPECT_EQ(std::string(field), k.out) << '"' << k.line << '"';
    }
}

using LineReader = DropDir;

TEST_F(LineReader, LimitCountsTheLineEnd)
{
    const std::string fits(253, 'a');  // with its line end: 254
    const std::string over(254, 'b');  // with its line end: 255
    put("t.txt", fits + "\n" + over + "\nlast");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    std::vector<std::string> got;
    int code = run_door([&] {
        for (int i = 0; i < 5; i++)
            got.push_back(dl_next(f));
    });
    pf_text_close(f);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], fits + "\n");
    EXPECT_EQ(got[1], over);      // the first 254 characters
    EXPECT_EQ(got[2], "\n");      // the rest is the next line
    EXPECT_EQ(got[3], "last");    // a last line without its end is read
    EXPECT_EQ(code, 0);           // the fifth is not there
    EXPECT_EQ(fake().fatal, invalid_file_line);
    EXPECT_EQ(fake().tx, "");
}

TEST_F(LineReader, SmallLimitLeavesTheRest)
{
    put("t.txt", "ABCDEFGHIJKL\n");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    char field[12];
    memset(field, 'X', sizeof field);
    int code = run_door([&] {
        dl_read(f, field, 11);
        EXPECT_STREQ(field, "ABCDEFGHIJK");
        EXPECT_STREQ(dl_next(f), "L\n");
    });
    pf_text_close(f);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(fake().fatal, "");
}

TEST_F(LineReader, FalseOnALastLineWithoutItsEnd)
{
    put("t.txt", "TRUE\nFALSE");
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    uint8_t first = 9, second = 9;
    run_door([&] {
        first = dl_false_test(dl_next(f));
        second = dl_false_test(dl_next(f));
    });
    pf_text_close(f);
    EXPECT_NE(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(LineReader, CarriedLinesSurviveByteForByte)
{
    // 78 fitted the old 79-character slot; 79 and longer did not.
    const int lengths[] = {0, 78, 79, 80, 200, 253};
    std::string file;
    for (int n : lengths)
        file += std::string((size_t)n, (char)('a' + n % 26)) + "\n";
    file += "no line end";
    put("t.txt", file);
    int f = pf_text_open(path("t.txt").c_str());
    ASSERT_GE(f, 0);
    int code = run_door([&] {
        for (int slot = 0; slot < 7; slot++)
            dl_carried(f, slot);
    });
    pf_text_close(f);
    ASSERT_EQ(code, -1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(std::string(storestr[i]),
                  std::string((size_t)lengths[i], (char)('a' + lengths[i] % 26)) + "\n")
            << lengths[i];
    EXPECT_STREQ(storestr[6], "no line end");

    int w = dl_create("out.txt");
    ASSERT_GE(w, 0);
    for (int slot = 0; slot < 7; slot++)
        dl_put_carried(w, slot);
    EXPECT_EQ(dl_finish(w, "out.txt"), 1);
    std::string crlf;
    for (char ch : file)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(get("out.txt"), crlf);
}

using LineWriter = DropDir;

TEST_F(LineWriter, ValueLinesEndOnceCarriedLinesAsRead)
{
    put("out.txt", "an old file that is replaced whole, however long it was\n");
    strcpy(storestr[0], "kept\n");
    int f = dl_create("out.txt");
    ASSERT_GE(f, 0);
    dl_put(f, "John Smith");
    dl_putf(f, "%d:%u", -25536, 38400u);
    dl_put_carried(f, 0);
    dl_put_carried(f, 1); // never read: an empty line keeps the line count
    dl_put(f, "");
    EXPECT_EQ(dl_finish(f, "out.txt"), 1);
    EXPECT_EQ(get("out.txt"), "John Smith\r\n-25536:38400\r\nkept\r\n\r\n\r\n");
    EXPECT_EQ(fake().warnings, "");
}

TEST_F(LineWriter, CreateFailureIsToldOnStandardError)
{
    strcpy(ipath, (dir + "/gone").c_str());
    EXPECT_LT(dl_create("door.sys"), 0);
    EXPECT_EQ(dl_finish(-1, "door.sys"), 0);
    const std::string &w = fake().warnings;
    EXPECT_NE(w.find(dir + "/gone/door.sys"), std::string::npos) << w;
    EXPECT_NE(w.find("could not"), std::string::npos) << w;
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(fake().fatal, "");
}

TEST_F(LineWriter, CommitFailureKeepsTheOldAndSaysSo)
{
    // The old "file" is a directory that cannot be replaced.
    std::filesystem::create_directory(path("chain.txt"));
    put("chain.txt/inside", "old\n");
    int f = dl_create("chain.txt");
    if (f >= 0) {
        dl_put(f, "new");
        EXPECT_EQ(dl_finish(f, "chain.txt"), 0);
    }
    const std::string &w = fake().warnings;
    EXPECT_NE(w.find(path("chain.txt")), std::string::npos) << w;
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    EXPECT_EQ(get("chain.txt/inside"), "old\n");
    EXPECT_EQ(fake().tx, "");
}

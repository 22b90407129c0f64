// The quote door: its generator, its roll, and which block of QUOTES.TXT a
// caller sees, run through the door's whole flow on the fake platform.
#include "fake_platform.h"
#include "quotes.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

// The generator by its definition: state = state * 22695477 + 1 mod 2^32,
// yielding bits 16..30.
static int lcg_draw(uint64_t &state)
{
    state = (state * 22695477ull + 1ull) % 4294967296ull;
    return (int)((state >> 16) & 0x7FFF);
}

TEST(QuoteGenerator, FirstOutputsFollowTheFormula)
{
    for (uint32_t seed : {0u, 1u, 0x5678u, 0xFFFFu, 0x12345678u}) {
        quote_seed(seed);
        uint64_t state = seed & 0xFFFF;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(quote_rand(), lcg_draw(state)) << "seed " << seed << " draw " << i;
    }
}

TEST(QuoteGenerator, RollIsOneForZeroAndStaysInRange)
{
    quote_seed(7);
    uint64_t state = 7;
    for (int i = 0; i < 1000; i++) {
        int16_t maxdie = (int16_t)(i % 40);
        int expected = (int)((int32_t)maxdie * lcg_draw(state) / 32768) + 1;
        int16_t got = roll_die(maxdie);
        EXPECT_EQ(got, expected);
        EXPECT_GE(got, 1);
        EXPECT_LE(got, maxdie < 1 ? 1 : maxdie);
    }
}

// A seed whose first roll over count separators gives k.
static uint32_t seed_for(int count, int k)
{
    for (uint32_t seed = 0; seed < 65536; seed++) {
        uint64_t state = seed;
        if ((int32_t)count * lcg_draw(state) / 32768 + 1 == k)
            return seed;
    }
    ADD_FAILURE() << "no seed rolls " << k << " of " << count;
    return 0;
}

class QuoteDoor : public ::testing::Test {
  protected:
    fs::path dir, old_cwd;
    std::vector<std::pair<std::string, uint8_t>> waiting_screen;  // rows while waiting

    void SetUp() override
    {
        char tmpl[] = "/tmp/quotes-test-XXXXXX";
        dir = mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    static void write(const char *name, const std::string &bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Run the door as a plain-text remote call without a drop file; the
    // caller's key is waiting.  Gives the exit code and what the caller saw.
    int run(uint32_t seed, std::string &seen, const char *arg = nullptr, bool dropfile = false)
    {
        fake_reset();
        fake().rx.push_back('x');
        if (dropfile) {
            // The key comes once the door waits, so its screen can be read
            // before the exit clears it.
            fake().rx.clear();
            fake().on_idle = [this] {
                if (fake().rx.empty() && waiting_screen.empty()) {
                    for (int row = 1; row <= 25; row++)
                        waiting_screen.push_back({screen_row(row), screen_attr(1, row)});
                    fake().rx.push_back('x');
                }
            };
        } else {
            wk_control.wk_disable = 1;
            wk_control.baud = 2400;
            wk_control.user_timelimit = 60;
        }
        char name[] = "quotes";
        char *argv[] = {name, (char *)arg, nullptr};
        int code = run_door([&] { quotes_run(arg ? 2 : 1, argv, seed); });
        seen = fake().tx;
        return code;
    }

    // The quote block the caller saw between the header and the credit line.
    std::string shown(const std::string &quotes, uint32_t seed)
    {
        write("QUOTES.TXT", quotes);
        std::string seen;
        EXPECT_EQ(run(seed, seen), 10);
        const std::string head = "\f\n\r\n\r\n\r\n\r\n\r";
        const std::string tail = "\n\r\n\rSaymark, Greyfell Doors\n\rPress Any Key To Continue...";
        if (seen.size() < head.size() + tail.size() || seen.compare(0, head.size(), head) != 0 ||
            seen.compare(seen.size() - tail.size(), tail.size(), tail) != 0) {
            ADD_FAILURE() << "unexpected caller output: " << testing::PrintToString(seen);
            return "";
        }
        return seen.substr(head.size(), seen.size() - head.size() - tail.size());
    }
};

TEST_F(QuoteDoor, BlockChoiceEdgeCases)
{
    const std::string a79(79, 'a'), long100(100, 'L');
    struct Case {
        const char *what;
        std::string file;
        int count, roll;
        std::string block;
    } cases[] = {
        {"no separator", "only a preamble\n", 0, 1, ""},
        {"one separator shows the text after it", "pre\n\nafter\n", 1, 1, "after\n\r"},
        {"trailing empty line, last roll", "pre\n\nA\n\n", 2, 2, ""},
        {"trailing empty line, first roll", "pre\n\nA\n\n", 2, 1, "A\n\r"},
        {"two empty lines make an empty block", "pre\n\nA\n\n\nB\n", 3, 2, ""},
        {"block after the empty one", "pre\n\nA\n\n\nB\n", 3, 3, "B\n\r"},
        {"79-character line: its line feed is a separator", "pre\n\n" + a79 + "\nB\n", 2, 1,
         a79 + "\r"},
        {"after a 79-character line", "pre\n\n" + a79 + "\nB\n", 2, 2, "B\n\r"},
        {"one-character last line without line end", "pre\n\nA\nx", 2, 1, "A\n\r"},
        {"long line in pieces", "pre\n\n" + long100 + "\n", 1, 1,
         std::string(79, 'L') + "\r" + std::string(21, 'L') + "\n\r"},
        {"DOS line ends", "pre\r\n\r\nfirst\r\nsecond\r\n\r\nother\r\n", 2, 1,
         "first\n\rsecond\n\r"},
        {"Ctrl-Z ends the file", "pre\n\nA\n\x1a\nB\n", 1, 1, "A\n\r"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown(c.file, seed_for(c.count, c.roll)), c.block) << c.what;
}

TEST_F(QuoteDoor, HeaderInGreenAndQuoteInWhiteOnTheLocalScreen)
{
    write("HEADER.TXT", "Head line\n");
    write("QUOTES.TXT", "pre\n\nThe quote.\n");
    // An ANSI caller, so colours are set on both screens.
    write("DORINFO1.DEF", "BBS\nSAM\nSYSOP\nCOM1\n2400 BAUD\n0\nJOHN\nSMITH\nTOWN\n1\n100\n60\n");
    std::string seen;
    ASSERT_EQ(run(1, seen, ".", true), 10);
    EXPECT_NE(seen.find("Head line\n\r"), std::string::npos);
    // The local screen mirrors everything, in the door's colours.
    bool head = false, quote = false;
    ASSERT_EQ(waiting_screen.size(), 25u);
    for (const auto &[text, attr] : waiting_screen) {
        if (text.rfind("Head line", 0) == 0)
            head = attr == 0x0A;
        if (text.rfind("The quote.", 0) == 0)
            quote = attr == 0x0F;
    }
    EXPECT_TRUE(head);
    EXPECT_TRUE(quote);
}

TEST_F(QuoteDoor, MissingFilesShowNothingTellTheSysopAndTheDoorGoesOn)
{
    std::string seen;
    EXPECT_EQ(run(1, seen), 10);
    EXPECT_EQ(
        seen,
        "\f\n\r\n\r\n\r\n\r\n\r\n\r\n\rSaymark, Greyfell Doors\n\rPress Any Key To Continue...");
    const std::string folder = fs::current_path().string();
    EXPECT_EQ(fake().warnings, "quotes: HEADER.TXT not found in " + folder + "\n" +
                                   "quotes: QUOTES.TXT not found in " + folder + "\n");
}

TEST_F(QuoteDoor, FilesAreFoundWhateverTheCaseOfTheirNames)
{
    write("header.txt", "Head line\n");
    write("Quotes.Txt", "pre\n\nThe quote.\n");
    std::string seen;
    EXPECT_EQ(run(1, seen), 10);
    EXPECT_NE(seen.find("Head line\n\r"), std::string::npos);
    EXPECT_NE(seen.find("The quote.\n\r"), std::string::npos);
    EXPECT_EQ(fake().warnings, "");
}

TEST_F(QuoteDoor, ColourCodeInsideAQuoteLineIsTakenAsColour)
{
    EXPECT_EQ(shown("pre\n\nred @\x0ctext\n", 1), "red text\n\r");
}

TEST_F(QuoteDoor, FirstArgumentIsTakenWholeOrRefused)
{
    write("QUOTES.TXT", "pre\n\nq\n");
    std::string seen, whole(255, 'd'), too_long(256, 'd');
    ASSERT_EQ(run(1, seen, whole.c_str()), 10);
    EXPECT_EQ(std::string(wk_control.info_path), whole);

    // Started for real (the drop file read), a path that does not fit is
    // refused before anything is sent; nothing is read from a cut path.
    fake_reset();
    char name[] = "quotes";
    char *argv[] = {name, (char *)too_long.c_str(), nullptr};
    EXPECT_EQ(run_door([&] { quotes_run(2, argv, 1); }), 0);
    EXPECT_EQ(fake().fatal, "Critical Error [Greyfell]: Door information path too long.\n\n");
    EXPECT_EQ(fake().tx, "");
}

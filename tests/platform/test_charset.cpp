/*
 * test_charset.cpp - a UTF-8 caller: CP437 out as UTF-8 and UTF-8 in as
 * CP437, on its own and through the real link on a socket pair, with and
 * without telnet around it.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "link_fixture.h"

#include <string.h>
#include <vector>
#include <sys/socket.h>

using namespace link_test;

namespace {

std::string encode(const std::string &cp437)
{
    std::string out(cp437.size() * 3, '\0');
    size_t n = cs_encode((const uint8_t *)cp437.data(), cp437.size(), (uint8_t *)out.data());
    out.resize(n);
    return out;
}

std::string decode(std::string utf8)
{
    size_t n = cs_decode((uint8_t *)utf8.data(), utf8.size());
    utf8.resize(n);
    return utf8;
}

struct CharsetTest : LinkTest {
    void SetUp() override
    {
        LinkTest::SetUp();
        unsetenv("WK_CHARSET");
        pf_link_terminal(PF_CHARSET_NONE, 0);
        cs_open(nullptr);
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        unsetenv("WK_CHARSET");
        pf_link_terminal(PF_CHARSET_NONE, 0);
        cs_open(nullptr);
    }
};

// What cs_rx leaves of bytes received in one read (room for answers held
// back and put back).
std::string received(const std::string &bytes)
{
    uint8_t buf[256];
    memcpy(buf, bytes.data(), bytes.size());
    int tail = (int)bytes.size();
    cs_rx(buf, 0, &tail, (int)sizeof buf);
    return std::string((const char *)buf, (size_t)tail);
}

// The probe's question and, after answers that moved the cursor by moved,
// what blanks it.
const std::string kAsk = "\0337\033[6n\xC3\xA9\033[6n";
std::string cleanup(int moved)
{
    return "\0338\0337" + std::string((size_t)moved, ' ') + "\0338";
}

}  // namespace

TEST(Charset, SettingNamesASetOrAuto)
{
    EXPECT_EQ(cs_parse(nullptr), CS_CP437);
    EXPECT_EQ(cs_parse(""), CS_CP437);
    EXPECT_EQ(cs_parse("cp437"), CS_CP437);
    EXPECT_EQ(cs_parse("utf8"), CS_UTF8);
    EXPECT_EQ(cs_parse("ascii"), CS_ASCII);
    EXPECT_EQ(cs_parse("auto"), CS_AUTO);
    for (const char *bad : {"UTF-8", "utf-8", "latin1", "utf8 ", "437", "Auto"})
        EXPECT_EQ(cs_parse(bad), -1) << bad;
}

// Every upper-half byte goes out as its glyph and comes back as itself.
TEST(Charset, EveryHighByteRoundTrips)
{
    cs_open("utf8");
    for (int b = 0x80; b <= 0xFF; b++) {
        std::string one(1, (char)b);
        std::string wire = encode(one);
        ASSERT_GE(wire.size(), 2u) << std::hex << b;
        ASSERT_LE(wire.size(), 3u) << std::hex << b;
        for (char c : wire)
            EXPECT_GE((uint8_t)c, 0x80) << "no ASCII inside a character, byte " << std::hex << b;
        EXPECT_EQ(wire.find('\xff'), std::string::npos) << "no IAC on a telnet link";
        EXPECT_EQ(decode(wire), one) << std::hex << b;
    }
    // Known glyphs, written out.
    EXPECT_EQ(encode("\x80"), "\xC3\x87");      // C cedilla
    EXPECT_EQ(encode("\xE1"), "\xC3\x9F");      // sharp s
    EXPECT_EQ(encode("\xFF"), "\xC2\xA0");      // no-break space
    EXPECT_EQ(encode("\xDB"), "\xE2\x96\x88");  // full block
    cs_open(nullptr);
}

TEST(Charset, BoxDrawingRunAndPlainTextBesideIt)
{
    cs_open("utf8");
    std::string box = "\xDA\xC4\xC4\xBF\r\n\xB3ok\xB3\r\n\xC0\xC4\xC4\xD9\x1b[0m";
    std::string want = "┌──┐\r\n│ok│\r\n└──┘\x1b[0m";
    EXPECT_EQ(encode(box), want);
    EXPECT_EQ(decode(want), box);
    std::string doubled = "\xC9\xCD\xBB\xBA\xC8\xCD\xBC";
    EXPECT_EQ(encode(doubled), "╔═╗║╚═╝");
    EXPECT_EQ(encode(all_bytes().substr(0, 128)), all_bytes().substr(0, 128));
    cs_open(nullptr);
}

TEST(Charset, InputThatIsNotACp437CharacterIsDropped)
{
    struct Case {
        const char *name;
        std::string typed;
        std::string kept;
    } cases[] = {
        {"ASCII and controls as they are", "a\x1b[A\x7f\r\x03", "a\x1b[A\x7f\r\x03"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "ab"},
        {"bytes that lead nothing",
         "\xC0\xC1\xF5\xFF"
         "b",
         "b"},
        {"an overlong slash",
         "\xC0\xAF"
         "b",
         "b"},
        {"an overlong NUL in three bytes",
         "\xE0\x80\x80"
         "b",
         "b"},
        {"a surrogate",
         "\xED\xA0\x80"
         "b",
         "b"},
        {"past the last code point",
         "\xF4\x90\x80\x80"
         "b",
         "b"},
        {"a character cut short by ASCII",
         "\xE2\x94"
         "A",
         "A"},
        {"a character cut short by another", "\xE2\xC3\xA9", "\x82"},
        {"not in the set: euro sign",
         "\xE2\x82\xAC"
         "b",
         "b"},
        {"not in the set: an emoji",
         "\xF0\x9F\x98\x80"
         "b",
         "b"},
        {"a control picture is not a control key", "☺♪⌂◘", ""},
        {"e acute and a half block", "é▀", "\x82\xDF"},
    };
    cs_open("utf8");
    for (const Case &k : cases) {
        cs_open("utf8");
        EXPECT_EQ(decode(k.typed), k.kept) << k.name;
    }
    cs_open(nullptr);
}

TEST(Charset, CharacterSplitAcrossReadsIsPutTogether)
{
    cs_open("utf8");
    std::string wire = "─é█";
    std::string got;
    for (char c : wire)
        got += decode(std::string(1, c));
    EXPECT_EQ(got, "\xC4\x82\xDB");
    EXPECT_EQ(decode("\xE2\x96"), "");
    EXPECT_EQ(decode("\x88x"), "\xDBx");
    cs_open(nullptr);
}

TEST_F(CharsetTest, BadSettingIsNoDriverWithAReason)
{
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int saved = dup(2);
    dup2(err[1], 2);
    SocketPair p;
    setenv("WK_CHARSET", "latin1", 1);
    bool opened = open_link(p.fd_link());
    dup2(saved, 2);
    close(saved);
    close(err[1]);
    std::string said = peer_read(err[0], 1, 500);
    close(err[0]);
    EXPECT_FALSE(opened);
    EXPECT_EQ(pf_link_status(0), 0);
    EXPECT_NE(said.find("WK_CHARSET: latin1"), std::string::npos) << said;
    EXPECT_NE(said.find("cp437, utf8, ascii or auto"), std::string::npos) << said;
}

TEST_F(CharsetTest, Utf8LinkTranslatesBothWays)
{
    SocketPair p;
    setenv("WK_CHARSET", "utf8", 1);
    ASSERT_TRUE(open_link(p.fd_link()));
    link_send("A\xC4\xB3");  // byte by byte
    pf_link_tx_block(0, (const uint8_t *)"\xDA\xC4\xBF ok", 6);
    pf_link_flush();
    std::string want = "A─│┌─┐ ok";
    EXPECT_EQ(peer_read(p.host, want.size()), want);

    // A character split over two writes, read in between.
    peer_write(p.host, "x\xE2\x94");
    EXPECT_EQ(link_read(1), "x");
    EXPECT_EQ(link_read(1, 200), "") << "half a character is held back";
    peer_write(p.host, "\x82y");
    EXPECT_EQ(link_read(2), "\xB3y");

    // A purge drops a half-received character too: its last byte alone,
    // coming after, is no character.
    peer_write(p.host, "\xE2\x94");
    EXPECT_EQ(link_read(1, 200), "");
    pf_link_purge(0);
    peer_write(p.host, "\x82z");
    EXPECT_EQ(link_read(1), "z");
}

TEST_F(CharsetTest, Cp437LinkIsUntouched)
{
    SocketPair p;
    setenv("WK_CHARSET", "cp437", 1);
    ASSERT_TRUE(open_link(p.fd_link()));
    link_send(all_bytes());
    pf_link_flush();
    EXPECT_EQ(peer_read(p.host, 256), all_bytes());
    peer_write(p.host, "\xE2\x94\x80");
    EXPECT_EQ(link_read(3), "\xE2\x94\x80");
}

// Translation comes before FFh doubling on the way out and after the
// telnet commands are taken out on the way in.
TEST_F(CharsetTest, TelnetLinkTranslatesInsideItsFraming)
{
    SocketPair p;
    setenv("WK_CHARSET", "utf8", 1);
    ASSERT_TRUE(open_link(p.fd_link(), "on"));
    link_send("\xFF\xC4");
    pf_link_flush();
    EXPECT_EQ(peer_read(p.host, 5), "\xC2\xA0\xE2\x94\x80") << "FFh is a glyph, not IAC";

    // IAC NOP in the middle of a character, and CR LF folded.
    peer_write(p.host, "\xE2\x94\xFF\xF1\x80\r\n"
                       "\xFF\xFF");
    EXPECT_EQ(link_read(2), "\xC4\r");
    EXPECT_EQ(link_read(1, 200), "") << "a lone FFh data byte is not UTF-8";
}

// However the caller's bytes are cut into reads, the same CP437 comes out,
// and ASCII is never lost or invented.
TEST(Charset, AnySplitOfAnyInputDecodesAlike)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    // Pieces to build inputs from: glyphs, ASCII, and broken pieces.
    const std::string pieces[] = {
        "a",    "\r",   "\x7f", encode("\xC4"),     encode("\xDB"), encode("\x82"),
        "\xE2", "\x94", "\x80", "\xF0\x9F\x98\x80", "\xC0\xAF",     "\xFF"};
    for (int round = 0; round < 2000; round++) {
        std::string in;
        int n = 1 + (int)(next() % 12);
        for (int i = 0; i < n; i++)
            in += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        cs_open("utf8");
        std::string whole = decode(in);
        cs_open("utf8");
        std::string split;
        for (size_t at = 0; at < in.size();) {
            size_t len = 1 + next() % 3;
            split += decode(in.substr(at, len));
            at += len;
        }
        ASSERT_EQ(split, whole) << "round " << round;
        std::string ascii_in, ascii_out;
        for (char c : in)
            if ((uint8_t)c < 0x80)
                ascii_in += c;
        for (char c : whole)
            if ((uint8_t)c < 0x80)
                ascii_out += c;
        ASSERT_EQ(ascii_out, ascii_in) << "round " << round;
    }
    cs_open(nullptr);
}

// A caller with plain ASCII: lines and blocks as + - | #, letters without
// their accents; what the caller types past ASCII is dropped.
TEST_F(CharsetTest, AsciiCallerGetsStandIns)
{
    SocketPair p;
    setenv("WK_CHARSET", "ascii", 1);
    ASSERT_TRUE(open_link(p.fd_link()));
    std::string box =
        "\xDA\xC4\xBF\xC9\xCD\xBB\r\n\xB3ok\xBA\xDB\xB0\r\nCaf\x82 \x8E\x9A\xE1 \xE3\x1b[0m";
    pf_link_tx_block(0, (const uint8_t *)box.data(), (int)box.size());
    pf_link_flush();
    std::string want = "+-++-+\r\n|ok|##\r\nCafe AUs ?\x1b[0m";
    EXPECT_EQ(peer_read(p.host, want.size()), want);
    peer_write(p.host, "a\xC3\xA9\x82"
                       "b\x1b[A");
    EXPECT_EQ(link_read(5), "ab\x1b[A");
    for (int b = 0x80; b <= 0xFF; b++) {
        uint8_t one = (uint8_t)b, out[3];
        ASSERT_EQ(cs_translate(&one, 1, out), 1u);
        EXPECT_TRUE(out[0] >= 0x20 && out[0] < 0x7F) << std::hex << b;
    }
}

// The sysop's WK_CHARSET wins; unset (or auto) the drop file's set is used.
TEST_F(CharsetTest, TheDropFilesSetUnlessTheSysopNamesOne)
{
    struct Case {
        const char *setting;  // 0: unset
        int file;
        int set;
    } cases[] = {
        {0, PF_CHARSET_UTF8, CS_UTF8},       {0, PF_CHARSET_ASCII, CS_ASCII},
        {0, PF_CHARSET_CP437, CS_CP437},     {0, PF_CHARSET_NONE, CS_CP437},
        {"", PF_CHARSET_UTF8, CS_UTF8},      {"cp437", PF_CHARSET_UTF8, CS_CP437},
        {"utf8", PF_CHARSET_ASCII, CS_UTF8}, {"ascii", PF_CHARSET_UTF8, CS_ASCII},
        {"auto", PF_CHARSET_UTF8, CS_UTF8},  {"auto", PF_CHARSET_ASCII, CS_ASCII},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + " " + std::to_string(c.file));
        pf_link_reset_for_test();
        SocketPair p;
        if (c.setting)
            setenv("WK_CHARSET", c.setting, 1);
        else
            unsetenv("WK_CHARSET");
        pf_link_terminal(c.file, 1);
        ASSERT_TRUE(open_link(p.fd_link()));
        EXPECT_EQ(cs_current(), c.set);
        EXPECT_EQ(peer_read(p.host, 1, 0), "") << "the terminal is not asked";
    }
}

// The terminal's answers to where the cursor is never reach the door as
// keys; what the caller typed around them does, in order.
TEST(Charset, AnswersAreTakenOutOfTheInput)
{
    struct Case {
        const char *what;
        std::vector<std::string> reads;
        std::string kept;
        int answers;
    } cases[] = {
        {"two answers among typing", {"a\x1b[12;1Rb\x1b[12;2Rc"}, "abc", 2},
        {"an answer cut between reads", {"x\x1b[3", ";4", "0Ry"}, "xy", 1},
        {"cut after its escape", {"\x1b", "[1;1R\x1b[1;2R"}, "", 2},
        {"arrow keys are keys", {"\x1b[A\x1b[1;5C\x1b[2~"}, "\x1b[A\x1b[1;5C\x1b[2~", 0},
        {"a cut arrow key comes whole", {"\x1b[", "B"}, "\x1b[B", 0},
        {"no more than asked for: Shift-F3 is a key",
         {"\x1b[1;1R\x1b[1;2R\x1b[1;2R"},
         "\x1b[1;2R",
         2},
        {"five digits are no answer", {"\x1b[12345;1R"}, "\x1b[12345;1R", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cs_open(nullptr);
        cs_expect_answers(2, pf_now_ms() + 60000, 1);
        std::string kept;
        for (const std::string &r : c.reads)
            kept += received(r);
        int col[2], row[2];
        EXPECT_EQ(cs_answers(col, row, 2), c.answers);
        EXPECT_EQ(kept, c.kept);
    }
    int col[2], row[2];
    cs_open(nullptr);
    cs_expect_answers(2, pf_now_ms() + 60000, 1);
    received("\x1b[12;1R\x1b[12;3R");
    ASSERT_EQ(cs_answers(col, row, 2), 2);
    EXPECT_EQ(col[0] * 100 + row[0], 112);
    EXPECT_EQ(col[1] * 100 + row[1], 312);

    // Once the time for answers is over, one is a key again.
    cs_open(nullptr);
    cs_expect_answers(2, pf_now_ms() - 1, 0);
    EXPECT_EQ(received("\x1b[1;2R"), "\x1b[1;2R");
    // Held back while the probe waits, put back when it stops holding.
    cs_open(nullptr);
    cs_expect_answers(2, pf_now_ms() + 60000, 1);
    EXPECT_EQ(received("k\x1b["), "k");
    cs_expect_answers(2, pf_now_ms() + 60000, 0);
    EXPECT_EQ(received(""), "\x1b[");
    cs_open(nullptr);
}

// WK_CHARSET=auto asks the terminal: one column for the two bytes of an
// e acute is UTF-8, two are CP437, no answer keeps CP437.  The answers
// here wait on the socket before the question goes out, as a quick
// terminal's would; the caller's typing around them is kept.
TEST_F(CharsetTest, AutoAsksTheTerminal)
{
    struct Case {
        const char *what;
        std::string answers;
        int set;
        std::string cleaned;
        std::string typed;  // what the door then reads
    } cases[] = {
        {"a UTF-8 terminal", "\x1b[7;9Rhi\x1b[7;10R\xC3\xA9", CS_UTF8, cleanup(1), "hi\x82"},
        {"a CP437 terminal", "\x1b[7;9R\x1b[7;11Rok", CS_CP437, cleanup(2), "ok"},
        {"answers from two rows tell nothing", "\x1b[7;1R\x1b[8;2R", CS_CP437, cleanup(2), ""},
        {"one that never answers", "", CS_CP437, cleanup(2), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pf_link_reset_for_test();
        SocketPair p;
        setenv("WK_CHARSET", "auto", 1);
        pf_link_terminal(PF_CHARSET_NONE, 1);
        if (!c.answers.empty())
            peer_write(p.host, c.answers);
        ASSERT_TRUE(open_link(p.fd_link()));
        EXPECT_EQ(cs_current(), c.set);
        std::string sent = kAsk + c.cleaned;
        EXPECT_EQ(peer_read(p.host, sent.size()), sent);
        EXPECT_EQ(link_read(c.typed.size() + 1, 300), c.typed);
    }

    // A terminal that answers late keeps CP437, and its answers are still
    // no keys.
    pf_link_reset_for_test();
    SocketPair p;
    pf_link_terminal(PF_CHARSET_NONE, 1);
    ASSERT_TRUE(open_link(p.fd_link()));
    EXPECT_EQ(cs_current(), CS_CP437);
    peer_write(p.host, "\x1b[7;1Rz\x1b[7;2R");
    EXPECT_EQ(link_read(2, 500), "z");
    EXPECT_EQ(cs_current(), CS_CP437);
}

// No question for a terminal without ANSI, nor when the drop file names
// the set.
TEST_F(CharsetTest, AutoAsksOnlyAnAnsiTerminalOfNoKnownSet)
{
    for (auto [file, ansi] : {std::pair{PF_CHARSET_NONE, 0}, std::pair{PF_CHARSET_UTF8, 1}}) {
        pf_link_reset_for_test();
        SocketPair p;
        setenv("WK_CHARSET", "auto", 1);
        pf_link_terminal(file, ansi);
        ASSERT_TRUE(open_link(p.fd_link()));
        EXPECT_EQ(peer_read(p.host, 1, 0), "");
    }
}

/*
 * test_charset.cpp - a UTF-8 caller: CP437 out as UTF-8 and UTF-8 in as
 * CP437, on its own and through the real link on a socket pair, with and
 * without telnet around it.
 */
#include "charset.h"
#include "link_fixture.h"

#include <string.h>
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
        cs_open(nullptr);
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        unsetenv("WK_CHARSET");
        cs_open(nullptr);
    }
};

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
    EXPECT_EQ(encode("\x80"), "\xC3\x87");          // C cedilla
    EXPECT_EQ(encode("\xE1"), "\xC3\x9F");          // sharp s
    EXPECT_EQ(encode("\xFF"), "\xC2\xA0");          // no-break space
    EXPECT_EQ(encode("\xDB"), "\xE2\x96\x88");      // full block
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
        {"a stray continuation byte", "a\x80" "b", "ab"},
        {"bytes that lead nothing", "\xC0\xC1\xF5\xFF" "b", "b"},
        {"an overlong slash", "\xC0\xAF" "b", "b"},
        {"an overlong NUL in three bytes", "\xE0\x80\x80" "b", "b"},
        {"a surrogate", "\xED\xA0\x80" "b", "b"},
        {"past the last code point", "\xF4\x90\x80\x80" "b", "b"},
        {"a character cut short by ASCII", "\xE2\x94" "A", "A"},
        {"a character cut short by another", "\xE2\xC3\xA9", "\x82"},
        {"not in the set: euro sign", "\xE2\x82\xAC" "b", "b"},
        {"not in the set: an emoji", "\xF0\x9F\x98\x80" "b", "b"},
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
    EXPECT_EQ(decode("\x88" "x"), "\xDB" "x");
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
    link_send("A\xC4\xB3");   // byte by byte
    pf_link_tx_block(0, (const uint8_t *)"\xDA\xC4\xBF ok", 6);
    pf_link_flush();
    std::string want = "A─│┌─┐ ok";
    EXPECT_EQ(peer_read(p.host, want.size()), want);

    // A character split over two writes, read in between.
    peer_write(p.host, "x\xE2\x94");
    EXPECT_EQ(link_read(1), "x");
    EXPECT_EQ(link_read(1, 200), "") << "half a character is held back";
    peer_write(p.host, "\x82" "y");
    EXPECT_EQ(link_read(2), "\xB3" "y");

    // A purge drops a half-received character too: its last byte alone,
    // coming after, is no character.
    peer_write(p.host, "\xE2\x94");
    EXPECT_EQ(link_read(1, 200), "");
    pf_link_purge(0);
    peer_write(p.host, "\x82" "z");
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
    peer_write(p.host, "\xE2\x94\xFF\xF1\x80\r\n" "\xFF\xFF");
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
    const std::string pieces[] = {"a", "\r", "\x7f", encode("\xC4"), encode("\xDB"), encode("\x82"),
                                  "\xE2", "\x94", "\x80", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xFF"};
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

/*
 * test_telnet.cpp - the telnet filter on its own: what the caller's client
 * sends comes out as the caller's data, the filter answers and refuses
 * options properly, and random input never breaks it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pf_link.h"

namespace {

struct Filter {
    std::string sent;
    tn_filter *f;
    Filter() { f = tn_create(&Filter::on_send, this); }
    ~Filter() { tn_destroy(f); }
    static void on_send(void *ctx, const uint8_t *b, size_t n)
    {
        static_cast<Filter *>(ctx)->sent.append(reinterpret_cast<const char *>(b), n);
    }
    std::string decode(const std::string &in)
    {
        std::string out(in.size(), '\0');
        size_t n = tn_decode(f, reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                             reinterpret_cast<uint8_t *>(&out[0]));
        EXPECT_LE(n, in.size());
        out.resize(n);
        return out;
    }
};

const std::string IAC = "\xff";
std::string cmd(int a, int b)
{
    return IAC + char(a) + char(b);
}
const int WILL = 251, WONT = 252, DO = 253, DONT = 254;

TEST(Telnet, DataCommandsAndLineEnds)
{
    struct Case {
        const char *what;
        std::string in, out;
    } cases[] = {
        {"plain text", "hello\x03\x1b[0m", "hello\x03\x1b[0m"},
        {"doubled IAC is one FFh", "a" + IAC + IAC + "b",
         "a\xff"
         "b"},
        {"NOP and AYT vanish", "a" + IAC + "\xf1" + IAC + "\xf6" + "b", "ab"},
        {"negotiations vanish", "x" + cmd(WILL, 31) + cmd(DO, 24) + "y", "xy"},
        {"subnegotiation vanishes", "x" + IAC + "\xfa\x1f\x00\x50\x00\x18" + IAC + "\xf0" + "y",
         "xy"},
        {"CR LF is CR", "a\r\nb", "a\rb"},
        {"CR NUL is CR", std::string("a\r\0b", 4), "a\rb"},
        {"CR CR LF", "\r\r\n", "\r\r"},
        {"CR then other byte", "\rx", "\rx"},
        {"LF alone stays", "\n\r", "\n\r"},
        {"NUL alone stays", std::string("\0a", 2), std::string("\0a", 2)},
        {"command between CR and LF", "\r" + IAC + "\xf1" + "\n", "\r"},
    };
    for (const Case &c : cases) {
        Filter t;
        EXPECT_EQ(t.decode(c.in), c.out) << c.what;
    }
}

TEST(Telnet, StateCarriesAcrossReads)
{
    Filter t;
    EXPECT_EQ(t.decode("a\r"), "a\r");
    EXPECT_EQ(t.decode("\nb"), "b");
    EXPECT_EQ(t.decode("c" + IAC), "c");
    EXPECT_EQ(t.decode(IAC + "d"), "\xff"
                                   "d");
    EXPECT_EQ(t.decode(IAC + "\xfb"), "");
    EXPECT_EQ(t.decode("\x1f"
                       "e"),
              "e");
}

TEST(Telnet, OfferAndAnswers)
{
    Filter t;
    tn_negotiate(t.f);
    EXPECT_EQ(t.sent,
              cmd(WILL, 1) + cmd(WILL, 3) + cmd(DO, 3) + cmd(WILL, 0) + cmd(DO, 0) + cmd(DO, 31));
    t.sent.clear();
    // The client agrees: nothing more to say.
    t.decode(cmd(DO, 1) + cmd(DO, 3) + cmd(WILL, 3) + cmd(DO, 0) + cmd(WILL, 0) + cmd(WILL, 31));
    EXPECT_EQ(t.sent, "");
    // Options the door does not do are refused; the client's echo too.
    t.decode(cmd(DO, 24) + cmd(WILL, 39) + cmd(WILL, 1) + cmd(DO, 34) + cmd(DO, 31));
    EXPECT_EQ(t.sent, cmd(WONT, 24) + cmd(DONT, 39) + cmd(DONT, 1) + cmd(WONT, 34) + cmd(WONT, 31));
    EXPECT_FALSE(tn_failed(t.f));
}

TEST(Telnet, ClientAsksFirst)
{
    Filter t;
    t.decode(cmd(DO, 3) + cmd(WILL, 0));
    EXPECT_EQ(t.sent, cmd(WILL, 3) + cmd(DO, 0));
}

// A subnegotiation of any length is swallowed to its IAC SE, however the
// reads cut it (an IAC at the end of a read included); what follows is the
// caller's data again and the filter still answers.
TEST(Telnet, LongSubnegotiationIsSwallowedWhateverTheReads)
{
    for (size_t length : {size_t(10), size_t(TN_SB_KEEP - 1), size_t(TN_SB_KEEP),
                          size_t(TN_SB_KEEP + 1), size_t(17000), size_t(100000)}) {
        std::string body;
        for (size_t i = 0; body.size() < length; i++)
            body += i % 5 ? std::string("x") : IAC + IAC;  // FFh escaped inside
        std::string in =
            "a" + IAC + "\xfa\x18" + std::string(1, '\0') + body + IAC + "\xf0" + "b" + cmd(DO, 24);
        for (size_t chunk : {size_t(1), size_t(3), size_t(4096), in.size()}) {
            SCOPED_TRACE(testing::Message() << length << " bytes in reads of " << chunk);
            Filter t;
            std::string out;
            for (size_t at = 0; at < in.size(); at += chunk)
                out += t.decode(in.substr(at, chunk));
            EXPECT_EQ(out, "ab");
            EXPECT_EQ(t.sent, cmd(WONT, 24));
            EXPECT_FALSE(tn_failed(t.f));
        }
    }
}

// A client that says it compresses from here on (IAC SB COMPRESS2 IAC SE)
// is not believed: the door never agreed to it, so what follows is read as
// sent.  A command inside a subnegotiation ends it and is a command, and
// FFh right after IAC SB is the option.  All of it however the reads cut
// it, and the filter keeps working.
TEST(Telnet, AClientsCompressionStartAndBrokenSubnegotiations)
{
    const std::string SB = IAC + "\xfa", SE = IAC + "\xf0";
    const std::string nul(1, '\0');
    struct Case {
        const char *what;
        std::string in, out;
        int refusals;  // WONT TTYPE answers
    } cases[] = {
        {"compression start", "a" + SB + "\x56" + SE + "hello", "ahello", 1},
        {"a new subnegotiation inside one, then compression",
         "a" + SB + "\x24" + nul + SB + "\x56" + SE + "hello", "ahello", 1},
        {"a new subnegotiation of option SB inside one",
         "a" + SB + "\x24" + nul + SB + "\xfa\x56" + SE + "hello", "ahello", 1},
        {"negotiation inside a subnegotiation", "a" + SB + "\x18" + nul + cmd(DO, 24) + "b", "ab",
         2},
        {"NOP inside a subnegotiation", "a" + SB + "\x24x" + IAC + "\xf1" + "b" + SE + "c", "abc",
         1},
        {"option FFh", "a" + SB + "\xff\x56" + SE + "b", "ab", 1},
    };
    for (const Case &k : cases) {
        const std::string in = k.in + cmd(DO, 24);
        std::string refused;
        for (int i = 0; i < k.refusals; i++)
            refused += cmd(WONT, 24);
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), in.size()}) {
            SCOPED_TRACE(testing::Message() << k.what << ", reads of " << chunk);
            Filter t;
            std::string out;
            for (size_t at = 0; at < in.size(); at += chunk)
                out += t.decode(in.substr(at, chunk));
            EXPECT_EQ(out, k.out);
            EXPECT_EQ(t.sent, refused);
            EXPECT_FALSE(tn_failed(t.f));
        }
    }
}

TEST(Telnet, EscapeDoublesFFhInWholeRuns)
{
    struct Case {
        std::string in, out;
        int puts;
    } cases[] = {
        {"", "", 0},
        {"plain", "plain", 1},
        {"\xff", "\xff\xff", 2},
        {"a\xff\xff"
         "b",
         "a\xff\xff\xff\xff"
         "b",
         5},
        {std::string(5000, 'z') + "\xff", std::string(5000, 'z') + "\xff\xff", 2},
    };
    for (const Case &c : cases) {
        struct Out {
            std::string bytes;
            int puts = 0;
        } out;
        tn_escape(
            reinterpret_cast<const uint8_t *>(c.in.data()), c.in.size(),
            [](void *ctx, const uint8_t *b, size_t n) {
                Out *o = static_cast<Out *>(ctx);
                o->bytes.append(reinterpret_cast<const char *>(b), n);
                o->puts++;
            },
            &out);
        EXPECT_EQ(out.bytes, c.out);
        EXPECT_EQ(out.puts, c.puts);
    }
}

// Fold CR LF and CR NUL the way the filter must, for input without IAC.
static std::string reference_fold(const std::string &in)
{
    std::string out;
    bool cr = false;
    for (char ch : in) {
        if (cr && (ch == '\n' || ch == '\0')) {
            cr = false;
            continue;
        }
        cr = (ch == '\r');
        out += ch;
    }
    return out;
}

TEST(Telnet, RandomInputNeverBreaksIt)
{
    std::mt19937 rng(1954);
    for (int round = 0; round < 2000; round++) {
        Filter t;
        std::string all_in, all_out;
        bool has_iac = (round % 2) == 0;
        for (int chunk = 0; chunk < 8; chunk++) {
            std::string in(rng() % 64, '\0');
            for (char &ch : in) {
                // A small alphabet makes commands, CRs and subnegotiations common.
                static const unsigned char alphabet[] = {0xff, 0xfa, 0xf0, 0xfb, 0xfc, 0xfd,
                                                         0xfe, 0x01, 0x03, 0x18, '\r', '\n',
                                                         0,    'a',  0x1f, 0xf1};
                ch = char(alphabet[rng() % sizeof alphabet]);
                if (!has_iac && (unsigned char)ch == 0xff)
                    ch = 'b';
            }
            all_in += in;
            all_out += t.decode(in);
        }
        if (!has_iac) {
            ASSERT_EQ(all_out, reference_fold(all_in)) << "round " << round;
        }
    }
}

}  // namespace

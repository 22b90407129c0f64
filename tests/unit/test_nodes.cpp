// Doors on other nodes as the kit offers them: wk_who, wk_send_line, and
// lines from other nodes delivered when the door asks for a key, shown
// above the row the caller is on (a prompt, a line half typed) or handed
// to wk_on_line.
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A started remote kit for an ANSI caller (or a plain one).
void start_caller(bool ansi)
{
    fake_start_remote_kit();
    wk_control.user_ansi = ansi ? 1 : 0;
    wk_control.wk_node = 2;
    strcpy(wk_control.user_name, "John Smith");
}

pf_line line_from(int node, const char *name, const char *text)
{
    pf_line l;
    memset(&l, 0, sizeof l);
    l.from_node = (int16_t)node;
    strcpy(l.from_name, name);
    strcpy(l.from_door, "teleconf");
    strcpy(l.text, text);
    return l;
}

// What the caller received with the ANSI colour sequences taken out.
std::string without_colours(const std::string &tx)
{
    std::string out;
    for (size_t i = 0; i < tx.size(); i++) {
        if (tx[i] == '\x1b' && i + 1 < tx.size() && tx[i + 1] == '[') {
            size_t j = i + 2;
            while (j < tx.size() && (isdigit((unsigned char)tx[j]) || tx[j] == ';'))
                j++;
            if (j < tx.size() && tx[j] == 'm') {
                i = j;
                continue;
            }
        }
        out += tx[i];
    }
    return out;
}

// The row of the local screen that holds needle (0 when none does).
int row_with(const std::string &needle)
{
    for (int r = 1; r <= 23; r++)
        if (screen_row(r).find(needle) != std::string::npos)
            return r;
    return 0;
}

}  // namespace

// A caller types a name, a line comes in the middle: it stands above the
// prompt, and the prompt with what was typed so far is drawn again below
// it, so the caller types on and the line read is whole.
TEST(NodeLines, ShownAboveTheLineBeingTypedWhichIsDrawnAgain)
{
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
        start_caller(ansi);
        fake().on_idle = [] {
            if (fake().idle_waits == 1)
                fake().rx.insert(fake().rx.end(), {'J', 'o'});
            if (fake().idle_waits == 2)
                fake().lines.push_back(line_from(3, "Ann", "hello there"));
            if (fake().idle_waits == 3)
                fake().rx.insert(fake().rx.end(), {'h', 'n', '\r'});
        };
        char name[30] = "";
        EXPECT_EQ(run_door([&] {
                      wk_disp_str("Your name: ");
                      wk_input_str(name, 25, 32, 126);
                  }),
                  -1);
        EXPECT_STREQ(name, "John");
        int at = row_with("Node 3, Ann: hello there");
        ASSERT_GT(at, 0) << screen_row(1) << "\n" << screen_row(2);
        EXPECT_EQ(screen_row(at + 1).substr(0, 15), "Your name: John");
        // The caller's screen went the same way: the row wiped, the line,
        // the row again with the typing so far, then the rest of it.
        std::string tx = without_colours(fake().tx);
        // A plain terminal's row is wiped with blanks and backspaces.
        std::string wipe = ansi ? "\r\x1b[K" : "\r" + std::string(79, ' ') + std::string(79, '\b');
        size_t shown = tx.find(wipe + "Node 3, Ann: hello there\n\rYour name: Jo");
        EXPECT_NE(shown, std::string::npos) << tx;
        EXPECT_EQ(tx.substr(tx.size() - 4), "hn\n\r");
    }
}

// A line being edited with wk_edit_str, the cursor inside it and the
// characters masked: the row is drawn again from the editor's own line
// (the mask shown, never the text), the cursor back inside it, and the
// editing goes on where it was.
TEST(NodeLines, LineBeingEditedIsDrawnFromItsEditor)
{
    for (uint8_t mask : {(uint8_t)0, (uint8_t)'*'}) {
        SCOPED_TRACE(mask ? "masked" : "plain");
        start_caller(true);
        fake().on_idle = [] {
            if (fake().idle_waits == 1)
                fake().rx.insert(fake().rx.end(), {0x1B, '[', 'D', 0x1B, '[', 'D'});
            if (fake().idle_waits == 3)
                fake().lines.push_back(line_from(6, "Eve", "hi"));
            if (fake().idle_waits == 4)
                fake().rx.insert(fake().rx.end(), {'X', '\r'});
        };
        char buf[20] = "hello";
        int16_t n = 0;
        EXPECT_EQ(run_door([&] {
                      wk_disp_str("Secret: ");
                      n = wk_edit_str(buf, 10, mask, 0);
                  }),
                  -1);
        EXPECT_EQ(n, 6);
        EXPECT_STREQ(buf, "helXlo");
        int at = row_with("Node 6, Eve: hi");
        ASSERT_GT(at, 0);
        EXPECT_EQ(screen_row(at + 1).substr(0, 14), mask ? "Secret: ******" : "Secret: helXlo");
        std::string tx = without_colours(fake().tx);
        std::string redrawn = mask ? "Secret: *****\b\b" : "Secret: hello\b\b";
        EXPECT_NE(tx.find("Node 6, Eve: hi\n\r" + redrawn), std::string::npos) << tx;
        if (mask) {
            EXPECT_EQ(tx.find("hello"), std::string::npos);
        }
    }
}

// The cursor in the middle of a row (text to its right) comes back to its
// column after the row is drawn again.
TEST(NodeLines, CursorComesBackToItsColumn)
{
    start_caller(true);
    wk_disp_str("Pick: [   ]");
    wk_disp_str("\b\b\b\b");  // the cursor inside the brackets
    fake().lines.push_back(line_from(4, "Bob", "hi"));
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    int at = row_with("Node 4, Bob: hi");
    ASSERT_GT(at, 0);
    EXPECT_EQ(screen_row(at + 1).substr(0, 11), "Pick: [   ]");
    pf_con_state s = console();
    EXPECT_EQ(s.cury, at + 1);
    EXPECT_EQ(s.curx, 8);
}

// Nothing in a line or a sender's name is read for colour codes, and no
// control byte reaches the caller: each shows as a middle dot (FAh).
TEST(NodeLines, ControlsShowAsDotsAndColourCodesAsText)
{
    struct Case {
        const char *name, *text, *shown;
    } cases[] = {
        {"Ann",
         "a\x1b[2Jb\x07"
         "c",
         "Node 3, Ann: a\xfa[2Jb\xfa"
         "c"},
        {"Ann", "@\x0Cred @@ \x7f", "Node 3, Ann: @\xfared @@ \xfa"},
        {"A\x1b]0;x\x07", "ok", "Node 3, A\xfa]0;x\xfa: ok"},
        {"Ann", "caf\x82 \xb3", "Node 3, Ann: caf\x82 \xb3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        start_caller(false);
        fake().lines.push_back(line_from(3, c.name, c.text));
        EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
        EXPECT_NE(fake().tx.find(c.shown), std::string::npos) << fake().tx;
        for (unsigned char b : fake().tx)
            EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == '\b') << (int)b;
        EXPECT_GT(row_with(std::string(c.shown).substr(0, 9)), 0);
    }
}

// The notes a line carries: lines lost before it, its cut, the sysop as
// sender; each in the texts the door may change.
TEST(NodeLines, LostCountCutAndTheSysop)
{
    start_caller(false);
    pf_line l = line_from(5, "Cy", "long text");
    l.cut = 1;
    l.lost = 2;
    fake().lines.push_back(l);
    fake().lines.push_back(line_from(0, "Sysop", "The BBS goes down in 5 minutes"));
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    EXPECT_NE(fake().tx.find("(2 lines lost) Node 5, Cy: long text (cut)\n\r"), std::string::npos);
    EXPECT_NE(fake().tx.find("Sysop: The BBS goes down in 5 minutes\n\r"), std::string::npos);

    start_caller(false);
    wk_control.wk_line_from = "<%2$s on %1$d> ";
    wk_control.wk_line_sysop = "*** ";
    fake().lines.push_back(line_from(5, "Cy", "a"));
    fake().lines.push_back(line_from(0, "Sysop", "b"));
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    EXPECT_NE(fake().tx.find("<Cy on 5> a\n\r*** b\n\r"), std::string::npos) << fake().tx;
}

// The sender and the text each in the door's line colour, and the colour
// the door had set is back afterwards.
TEST(NodeLines, InTheLineColoursAndTheDoorsColourAfter)
{
    start_caller(true);
    wk_set_attrib(0x1A);
    wk_control.wk_line_colour1 = 0x0B;
    wk_control.wk_line_colour2 = 0x0C;
    fake().lines.push_back(line_from(3, "Ann", "hey"));
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    int at = row_with("Node 3, Ann: hey");
    ASSERT_GT(at, 0);
    EXPECT_EQ(screen_attr(1, at), 0x0B);
    EXPECT_EQ(screen_attr(14, at), 0x0C);
    EXPECT_EQ(console().attr, 0x1A);
}

// With wk_on_line set the door gets every line, in order, at the same safe
// points: when it asks for a key, waiting or not; never inside chat or a
// kernel pass (a hook of the kit's), and a hook that asks for a key itself
// gets the next line only after it returns.
TEST(NodeLines, HookGetsEachLineInOrderAtSafePoints)
{
    static std::vector<std::string> got;
    static int depth, deepest;
    got.clear();
    depth = deepest = 0;
    start_caller(true);
    wk_control.wk_on_line = [](const wk_line *l) {
        depth++;
        deepest = depth > deepest ? depth : deepest;
        got.push_back(std::to_string(l->from_node) + " " + l->from_name + " " + l->from_door + " " +
                      l->text + (l->cut ? " cut" : "") +
                      (l->lost ? " lost " + std::to_string(l->lost) : ""));
        wk_get_key(0);
        depth--;
    };
    pf_line second = line_from(4, "Bob", "two");
    second.lost = 3;
    second.cut = 1;
    fake().lines.push_back(line_from(3, "Ann", "one"));
    fake().lines.push_back(second);
    std::string before = fake().tx;

    // Not inside chat, not inside a kernel pass.
    wk_kit.in_chat = 1;
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    wk_kit.in_chat = 0;
    wk_kit.kernal_active = 1;
    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    wk_kit.kernal_active = 0;
    EXPECT_TRUE(got.empty());

    EXPECT_EQ(run_door([] { wk_get_key(0); }), -1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "3 Ann teleconf one");
    EXPECT_EQ(got[1], "4 Bob teleconf two cut lost 3");
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(fake().tx, before);  // the hook showed nothing, so nothing went
}

// A waiting door is woken by a line (the platform's loop ends the wait);
// it shows the line and goes on waiting for the key.
TEST(NodeLines, WaitingDoorShowsTheLineAndWaitsOn)
{
    start_caller(false);
    fake().on_idle = [] {
        if (fake().idle_waits == 2)
            fake().lines.push_back(line_from(7, "Di", "ping"));
        if (fake().idle_waits == 4)
            fake().rx.push_back('k');
    };
    int16_t key = 0;
    EXPECT_EQ(run_door([&] { key = wk_get_key(1); }), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_NE(fake().tx.find("Node 7, Di: ping\n\r"), std::string::npos);
}

// wk_send_line's targets, the sender it names and its answers.
TEST(SendLine, TargetsSenderCutAndAnswers)
{
    struct Case {
        int16_t to;
        const char *text;
        int answer;    // what the platform says took it
        int16_t want;  // wk_send_line's return
        int sent_to = -9, same_door = 0;
    } cases[] = {
        {3, "hi", 1, 1, 3, 0},
        {3, "hi", 0, 0, 3, 0},  // no door on node 3 (or it ended)
        {WK_DOOR_NODES, "hi", 4, 4, 0, 1},
        {WK_ALL_NODES, "hi", 6, 6, 0, 0},
        {0, "hi", 1, -1},
        {-3, "hi", 1, -1},
        {3, nullptr, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        start_caller(true);
        fake().send_answer = c.answer;
        EXPECT_EQ(wk_send_line(c.to, c.text), c.want);
        if (c.want < 0) {
            EXPECT_TRUE(fake().sent.empty());
            continue;
        }
        ASSERT_EQ(fake().sent.size(), 1u);
        EXPECT_EQ(fake().sent[0].to, c.sent_to);
        EXPECT_EQ(fake().sent[0].same_door, c.same_door);
        EXPECT_EQ(fake().sent[0].line.from_node, 2);
        EXPECT_STREQ(fake().sent[0].line.from_name, "John Smith");
        EXPECT_STREQ(fake().sent[0].line.text, "hi");
        EXPECT_EQ(fake().sent[0].line.cut, 0);
    }

    // The handle is the sender's name when the drop file gave one; a long
    // text is cut at WK_LINE_MAX and marked.
    start_caller(true);
    strcpy(wk_control.user_handle, "Johnny");
    std::string longer(WK_LINE_MAX + 40, 'x');
    longer[WK_LINE_MAX - 1] = 'y';
    EXPECT_EQ(wk_send_line(5, longer.c_str()), 1);
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_STREQ(fake().sent[0].line.from_name, "Johnny");
    EXPECT_EQ(std::string(fake().sent[0].line.text), longer.substr(0, WK_LINE_MAX));
    EXPECT_EQ(fake().sent[0].line.cut, 1);
    EXPECT_EQ(wk_send_line(5, longer.substr(0, WK_LINE_MAX).c_str()), 1);
    EXPECT_EQ(fake().sent[1].line.cut, 0);
}

// wk_who hands on the platform's list, at most max, itself marked.
TEST(Who, ListsTheRunningDoorsAtMostMax)
{
    start_caller(true);
    for (int n : {1, 2, 9}) {
        pf_node p;
        memset(&p, 0, sizeof p);
        p.node = (int16_t)n;
        p.self = n == 2;
        p.paging = n == 9;
        p.since = 1000u + (uint32_t)n;
        snprintf(p.door, sizeof p.door, "door%d", n);
        snprintf(p.name, sizeof p.name, "Caller %d", n);
        snprintf(p.handle, sizeof p.handle, "H%d", n);
        fake().nodes.push_back(p);
    }
    wk_who_entry who[4];
    ASSERT_EQ(wk_who(who, 4), 3);
    EXPECT_EQ(who[1].node, 2);
    EXPECT_EQ(who[1].self, 1);
    EXPECT_EQ(who[0].self, 0);
    EXPECT_EQ(who[2].paging, 1);
    EXPECT_EQ(who[2].since, 1009u);
    EXPECT_STREQ(who[2].door, "door9");
    EXPECT_STREQ(who[2].user_name, "Caller 9");
    EXPECT_STREQ(who[2].user_handle, "H9");
    EXPECT_EQ(wk_who(who, 2), 2);
    EXPECT_EQ(wk_who(who, 0), 0);
    EXPECT_EQ(wk_who(nullptr, 4), 0);
}

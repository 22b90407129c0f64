/*
 * test_nodes.cpp - the doors of other nodes on real files and sockets:
 * the registry tells living doors from dead ones by their kernel-held
 * locks, trusts only the user's own folder and sound slots; a line's frame
 * survives the wire and bad frames are refused; the sender never waits and
 * never reaches another user's socket; the receiving queue drops the
 * oldest and says how many.
 */
#include "pf_os.h"
#include "pf_sysop.h"
#include "wk_platform.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The doors this test started: the test itself and its children.
std::vector<pid_t> started;

// A runtime folder of our own, so that the socket folder is <it>/wk.
struct NodesTest : ::testing::Test {
    std::string runtime, folder;
    std::string saved_runtime;
    bool had_runtime = false;
    void SetUp() override
    {
        char tmpl[] = "/tmp/wk-nodes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime = tmpl;
        folder = runtime + "/wk";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const char *was = getenv("XDG_RUNTIME_DIR");
        had_runtime = was != nullptr;
        saved_runtime = was ? was : "";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        // A child left by a failed check would hold the test's output open.
        for (pid_t pid : started)
            if (kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        started.clear();
        nr_release();
        if (had_runtime)
            setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(runtime);
    }
};

nr_entry entry(int node, const char *name, const char *path)
{
    nr_entry e = {};
    e.node = node;
    e.pid = (int)getpid();
    e.since = 1234;
    snprintf(e.door, sizeof e.door, "teleconf");
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.path, sizeof e.path, "%s", path);
    return e;
}

// The living doors of this test (doors of other runs on the machine may
// share the user's /tmp folder, which a listing also reads).
std::vector<nr_entry> listed()
{
    std::vector<nr_entry> all;
    nr_each(
        -1, nullptr,
        [](const nr_entry *e, void *ctx) {
            auto *list = (std::vector<nr_entry> *)ctx;
            if (e->pid == (int)getpid() ||
                std::find(started.begin(), started.end(), (pid_t)e->pid) != started.end())
                list->push_back(*e);
        },
        &all);
    return all;
}

// A child that takes a slot for node in the registry, writes its entry,
// says so on the pipe and waits to be killed.
pid_t door_in_child(const std::string &folder, int node)
{
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        nr_release();  // the parent's slot is not the child's (its unlock is refused)
        int fd = nr_open(folder.c_str(), 1);
        int slot = fd >= 0 ? nr_take(fd, node) : -1;
        nr_entry e = entry(node, "Child", "/tmp/child.sock");
        e.pid = (int)getpid();
        if (slot < 0 || !nr_claim(fd, slot, &e))
            _exit(1);
        char one = 1;
        if (write(ready[1], &one, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    started.push_back(pid);
    close(ready[1]);
    char got = 0;
    EXPECT_EQ(read(ready[0], &got, 1), 1);
    close(ready[0]);
    return pid;
}

// A listening socket at path; its descriptor.
int listen_at(const std::string &path, int backlog)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd, (struct sockaddr *)&a, sizeof a), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    return fd;
}

pf_line a_line(const char *text)
{
    pf_line l = {};
    l.from_node = 3;
    snprintf(l.from_name, sizeof l.from_name, "Ann");
    snprintf(l.from_door, sizeof l.from_door, "teleconf");
    snprintf(l.text, sizeof l.text, "%s", text);
    return l;
}

}  // namespace

// A living door is listed, itself marked; a door killed with SIGKILL is
// not (the kernel marks its mutex's owner dead), although its slot still
// holds its words; a slot is taken at the node's own place first and two
// doors never share one.
TEST_F(NodesTest, RegistryListsLivingDoorsOnly)
{
    int fd = nr_open(folder.c_str(), 1);
    ASSERT_GE(fd, 0);
    int slot = nr_take(fd, 3);
    EXPECT_EQ(slot, 2);
    nr_entry me = entry(3, "John", "/tmp/me.sock");
    ASSERT_TRUE(nr_claim(fd, slot, &me));

    pid_t child = door_in_child(folder, 3);  // node 3's slot is taken: the next
    std::vector<nr_entry> all = listed();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].self, 1);
    EXPECT_STREQ(all[0].name, "John");
    EXPECT_EQ(all[0].since, 1234u);
    EXPECT_STREQ(all[0].path, "/tmp/me.sock");
    EXPECT_EQ(all[1].self, 0);
    EXPECT_EQ(all[1].pid, child);
    EXPECT_STREQ(all[1].name, "Child");

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    all = listed();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pid, getpid());
    // The dead door's words are still in its slot (slot 3), only unheld.
    char raw[512];
    ASSERT_EQ(pread(fd, raw, sizeof raw, 3 * 512), 512);
    EXPECT_EQ(std::string(raw + 92), "Child");

    // A door taking the dead one's slot overwrites it.
    pid_t again = door_in_child(folder, 4);
    all = listed();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].node, 4);
    kill(again, SIGKILL);
    waitpid(again, nullptr, 0);
    nr_release();
    close(fd);
    EXPECT_TRUE(listed().empty());
}

// What the registry trusts: only a folder and file of the user's own,
// closed to others, and only whole slots (a broken checksum is passed
// over); a slot with nonsense in range is passed over too, and so is one
// its door let go of.
TEST_F(NodesTest, RegistryTrustsOnlyTheUsersFolderAndSoundSlots)
{
    int fd = nr_open(folder.c_str(), 1);
    ASSERT_GE(fd, 0);
    int slot = nr_take(fd, 1);
    nr_entry me = entry(1, "John", "/tmp/me.sock");
    ASSERT_TRUE(nr_claim(fd, slot, &me));
    ASSERT_EQ(listed().size(), 1u);

    // A byte changed behind the checksum: not listed.
    char b = 'X';
    ASSERT_EQ(pwrite(fd, &b, 1, slot * 512 + 100), 1);
    EXPECT_TRUE(listed().empty());
    nr_update(&me);
    ASSERT_EQ(listed().size(), 1u);

    // A socket path that is not absolute: not listed.
    nr_entry odd = entry(1, "John", "relative.sock");
    nr_update(&odd);
    EXPECT_TRUE(listed().empty());
    nr_update(&me);

    // Let go of: its words stay, it is no longer listed.
    nr_release();
    EXPECT_TRUE(listed().empty());
    ASSERT_TRUE(nr_claim(fd, slot, &me));
    ASSERT_EQ(listed().size(), 1u);

    // The folder open to others, or the file: nothing is read from it.
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(listed().empty());
    EXPECT_LT(nr_open(folder.c_str(), 1), 0);
    chmod(folder.c_str(), 0700);
    chmod((folder + "/nodes").c_str(), 0644);
    EXPECT_TRUE(listed().empty());
    chmod((folder + "/nodes").c_str(), 0600);
    EXPECT_EQ(listed().size(), 1u);

    // A symbolic link in the registry's place is not followed.
    nr_release();
    close(fd);
    std::string real = runtime + "/elsewhere";
    std::filesystem::rename(folder + "/nodes", real);
    ASSERT_EQ(symlink(real.c_str(), (folder + "/nodes").c_str()), 0);
    EXPECT_LT(nr_open(folder.c_str(), 0), 0);
    EXPECT_LT(nr_open(folder.c_str(), 1), 0);
}

// A line's frame comes out as it went in; frames that do not hold a line
// are refused; a text too long arrives cut and marked, one with a NUL
// ends there.
TEST_F(NodesTest, LineFrameRoundTripAndBadFrames)
{
    uint8_t req[NS_REQUEST_MAX];
    pf_line in = a_line("hello \x01 there");
    in.cut = 1;
    int len = ns_request(&in, req);
    ASSERT_GE(len, 7);
    EXPECT_EQ(std::string((char *)req, 5), "LINE\n");
    EXPECT_EQ(req[5], SYSOP_LINE);
    EXPECT_EQ(req[6], len - 7);
    pf_line out;
    ASSERT_TRUE(ns_parse(req + 7, req[6], &out));
    EXPECT_EQ(out.from_node, 3);
    EXPECT_STREQ(out.from_name, "Ann");
    EXPECT_STREQ(out.from_door, "teleconf");
    EXPECT_STREQ(out.text, "hello \x01 there");
    EXPECT_EQ(out.cut, 1);
    EXPECT_EQ(out.lost, 0);

    struct Case {
        const char *what;
        std::vector<uint8_t> payload;
        bool ok;
        const char *text;
        int cut;
    } cases[] = {
        {"too short", {0, 3, 0, 0}, false, "", 0},
        {"name longer than a name", std::vector<uint8_t>{0, 3, 0, 36, 0}, false, "", 0},
        {"lengths past the end", {0, 3, 0, 3, 2, 'A', 'n'}, false, "", 0},
        {"node out of range", {0x80, 0, 0, 0, 0, 'x'}, false, "", 0},
        {"no name, no door", {0, 0, 0, 0, 0, 'h', 'i'}, true, "hi", 0},
        {"a NUL ends the text", {0, 3, 0, 0, 0, 'a', 0, 'b'}, true, "a", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ns_parse(c.payload.data(), (int)c.payload.size(), &out), c.ok);
        if (c.ok) {
            EXPECT_STREQ(out.text, c.text);
            EXPECT_EQ(out.cut, c.cut);
        }
    }
    // More text than a line holds (a frame of another sender): cut, marked.
    std::vector<uint8_t> longer = {0, 3, 0, 0, 0};
    longer.insert(longer.end(), 200, 'y');
    ASSERT_TRUE(ns_parse(longer.data(), (int)longer.size(), &out));
    EXPECT_EQ(strlen(out.text), (size_t)PF_LINE_MAX);
    EXPECT_EQ(out.cut, 1);
}

// The sender hands the request to this user's listener and is done; where
// no door listens, or the door is too stopped to have room in its backlog,
// it answers 0 at once instead of waiting.
TEST_F(NodesTest, SendNeverWaits)
{
    std::string path = folder + "/node5.sock";
    int lfd = listen_at(path, 0);
    uint8_t req[NS_REQUEST_MAX];
    pf_line l = a_line("hi");
    int len = ns_request(&l, req);
    alarm(10);  // a hang fails the test instead of stalling it
    ASSERT_EQ(ns_send(path.c_str(), req, len), 1);
    int got = accept(lfd, nullptr, nullptr);
    ASSERT_GE(got, 0);
    uint8_t buf[512];
    EXPECT_EQ(recv(got, buf, sizeof buf, 0), len);
    EXPECT_EQ(memcmp(buf, req, (size_t)len), 0);
    close(got);

    // Nobody accepts: the backlog fills, and then a send is refused at once.
    int taken = 0;
    for (int i = 0; i < 8; i++)
        taken += ns_send(path.c_str(), req, len);
    EXPECT_GE(taken, 1);
    EXPECT_LT(taken, 8);
    close(lfd);

    // A socket left by a door that died, and no socket at all.
    EXPECT_EQ(ns_send(path.c_str(), req, len), 0);
    EXPECT_EQ(ns_send((folder + "/none.sock").c_str(), req, len), 0);
    // Not a socket.
    EXPECT_EQ(ns_send((folder).c_str(), req, len), 0);
    alarm(0);
    unlink(path.c_str());
}

// A line goes only where the folder and the peer rule both hold: not a
// byte reaches another user's listener, in a folder open to others or once
// moved into the user's own, and the user's own listener in the open
// folder is not even connected to (root runs this; others cannot make a
// socket of another user).
TEST_F(NodesTest, SendNeverReachesAnotherUsersSocket)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    std::string open_dir = runtime + "/shared";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
    chmod(open_dir.c_str(), 0777);
    chmod(runtime.c_str(), 0755);
    std::string path = open_dir + "/node9.sock";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int lfd = listen_at(path, 8);
        char one = 1;
        if (write(ready[1], &one, 1) != 1)
            _exit(2);
        if (read(done[0], &one, 1) != 1)
            _exit(2);
        // Not a byte came: a connection the peer rule then refused (in the
        // user's own folder) was closed at once with nothing sent on it.
        int got;
        while ((got = accept(lfd, nullptr, nullptr)) >= 0) {
            char byte;
            if (recv(got, &byte, 1, 0) != 0)
                _exit(1);
            close(got);
        }
        _exit(errno == EAGAIN ? 0 : 1);
    }
    char one;
    ASSERT_EQ(read(ready[0], &one, 1), 1);
    uint8_t req[NS_REQUEST_MAX];
    pf_line l = a_line("password?");
    int len = ns_request(&l, req);
    EXPECT_EQ(ns_send(path.c_str(), req, len), 0);
    std::string moved = folder + "/node9.sock";
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(ns_send(moved.c_str(), req, len), 0);
    std::string own = open_dir + "/node8.sock";
    int own_fd = listen_at(own, 8);
    EXPECT_EQ(ns_send(own.c_str(), req, len), 0);
    EXPECT_LT(accept(own_fd, nullptr, nullptr), 0);
    close(own_fd);
    ASSERT_EQ(write(done[1], &one, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The receiving queue keeps sixteen lines; when more come before the kit
// takes them, the oldest go, and the first line kept after the gap says
// how many; lines come out in the order they came.  A queue just filled,
// or just taken from while full, holds new lines back in the socket's
// backlog for a moment (a door emptying its queue loses none); full for
// half a second, the door is busy and the oldest go.
TEST_F(NodesTest, QueueDropsTheOldestAndCountsThem)
{
    pf_line got;
    while (pf_line_take(&got)) { }
    uint8_t req[NS_REQUEST_MAX];
    for (int i = 1; i <= 20; i++) {
        pf_line l = a_line(std::to_string(i).c_str());
        ns_request(&l, req);
        ASSERT_TRUE(nd_line_frame(req + 7, req[6]));
    }
    int64_t now = pf_now_ms();
    EXPECT_GT(nd_hold_ms(now), 0);
    EXPECT_LE(nd_hold_ms(now), 500);
    EXPECT_EQ(nd_hold_ms(now + 600), 0);
    std::vector<std::string> texts;
    std::vector<int> lost;
    while (pf_line_take(&got)) {
        texts.push_back(got.text);
        lost.push_back(got.lost);
    }
    ASSERT_EQ(texts.size(), 16u);
    EXPECT_EQ(texts.front(), "5");
    EXPECT_EQ(texts.back(), "20");
    EXPECT_EQ(lost[0], 4);
    for (size_t i = 1; i < lost.size(); i++)
        EXPECT_EQ(lost[i], 0);
    EXPECT_FALSE(nd_line_frame((const uint8_t *)"\0\3", 2));
    EXPECT_FALSE(pf_line_take(&got));
    EXPECT_EQ(nd_hold_ms(pf_now_ms()), 0);  // room again
}

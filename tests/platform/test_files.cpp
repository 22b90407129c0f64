// The file services on a real temporary folder: case-blind names, full
// stamps, text read line by line, whole-file replacement, record files.
#include "pf_os.h"
#include "wk_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

// Run once by the write-back's next fchmod (made after its first look at
// the old file, before the rename): the host acting meanwhile.
static std::function<void()> during_write_back;

extern "C" int __real_fchmod(int fd, mode_t mode);
extern "C" int __wrap_fchmod(int fd, mode_t mode)
{
    if (during_write_back) {
        std::function<void()> act = std::move(during_write_back);
        during_write_back = nullptr;
        act();
    }
    return __real_fchmod(fd, mode);
}

// A process id that no process has now: a child's, once it has been reaped.
static pid_t dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Gives each test a new empty folder of its own. The helpers put, get and entries use the standard
// library with exact names, so what the pf_ calls report is checked against a second view of the
// disk.
class Files : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/wk-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // Handles outlive a test that does not close them, as the handle limit test below does
        // with two, and would take up places in the table for the next one.
        pf_files_close_all();
        // A test that stopped while its folder was read-only would otherwise leave files that
        // remove_all cannot delete.
        chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void put(const std::string &name, const std::string &bytes) const
    {
        // The stream is a temporary, so it is flushed and closed by the end of this statement and
        // a pf_ call right after sees all the bytes. A file of the same exact name is emptied
        // first.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // A directory is iterated in no fixed order, so the names are sorted to compare with a
        // literal list. Nothing is filtered out, so a leftover temporary file would show.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every line of a text file as its bytes stand.
    std::vector<std::string> lines(const std::string &name) const
    {
        std::vector<std::string> out;
        int h = pf_text_open(path(name).c_str());
        EXPECT_GE(h, 0);
        // Holds a line of up to 299 bytes and its closing NUL; longer lines would come back cut. A
        // failed open is recorded as a test failure and yields an empty list.
        char buf[300];
        while (h >= 0 && pf_text_read_line(h, buf, sizeof buf))
            out.push_back(buf);
        if (h >= 0) {
            EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 0) << "end stays the end";
            pf_text_close(h);
        }
        return out;
    }
};

TEST_F(Files, NamesAreFoundWhateverTheirCaseExactNameFirst)
{
    put("DOOR.SYS", "upper\n");
    int64_t st;
    for (const char *name : {"DOOR.SYS", "door.sys", "Door.Sys"}) {
        EXPECT_EQ(pf_find_first(path(name).c_str(), &st), 1) << name;
        EXPECT_EQ(lines(name), std::vector<std::string>{"upper\n"}) << name;
    }
    // One letter short and one letter long: a match has to cover the whole name, not a common
    // beginning.
    EXPECT_EQ(pf_find_first(path("DOOR.SY").c_str(), &st), 0);
    EXPECT_EQ(pf_find_first(path("DOOR.SYSX").c_str(), &st), 0);

    // This makes a second file beside DOOR.SYS, which needs a file system that tells case apart.
    // From here on each spelling has an exact match, and that must win over the other one.
    put("door.sys", "lower\n");
    EXPECT_EQ(lines("door.sys"), std::vector<std::string>{"lower\n"});
    EXPECT_EQ(lines("DOOR.SYS"), std::vector<std::string>{"upper\n"});
}

// Lookups one after another may share one reading of a settled folder,
// yet a name added, removed or made in another folder after it is seen at
// once, and "." follows the current directory.
TEST_F(Files, LookupsSeeEveryLaterChangeOfTheFolder)
{
    int64_t t;
    put("door.sys", "x\n");
    usleep(120 * 1000);  // settled, so that its names may be kept
    EXPECT_EQ(pf_find_first(path("CHAIN.TXT").c_str(), &t), 0);
    EXPECT_EQ(pf_find_first(path("DOOR.SYS").c_str(), &t), 1);
    put("chain.txt", "y\n");
    EXPECT_EQ(pf_find_first(path("CHAIN.TXT").c_str(), &t), 1) << "added after the reading";
    EXPECT_EQ(pf_find_first(path("DOOR.SYS").c_str(), &t), 1);
    fs::remove(path("door.sys"));
    EXPECT_EQ(pf_find_first(path("DOOR.SYS").c_str(), &t), 0) << "removed after it";

    fs::create_directory(path("sub"));
    put("sub/sfdoors.dat", "z\n");
    usleep(120 * 1000);
    char was[1024];
    ASSERT_NE(getcwd(was, sizeof was), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(pf_find_first("./SFDOORS.DAT", &t), 0);
    EXPECT_EQ(pf_find_first("./Chain.Txt", &t), 1);
    ASSERT_EQ(chdir(path("sub").c_str()), 0);
    EXPECT_EQ(pf_find_first("./SFDOORS.DAT", &t), 1) << "another folder behind the same name";
    EXPECT_EQ(pf_find_first("./Chain.Txt", &t), 0);
    ASSERT_EQ(chdir(was), 0);
}

// One reading of the folder answers as pf_find_first would for each name,
// in a small folder and in one too big for the kept listing.
TEST_F(Files, FindNamesAnswersAsFindFirstForEachName)
{
    const char *names[] = {"DOOR.SYS", "CHAIN.TXT", "SFDOORS.DAT", "CALLINFO.BBS", "DOOR32.SYS"};
    const int count = 5;
    put("DOOR.SYS", "exact\n");
    put("door.sys", "other case\n");
    struct utimbuf later = {time(nullptr) + 3600, time(nullptr) + 3600};
    ASSERT_EQ(utime(path("door.sys").c_str(), &later), 0);  // told apart by its stamp
    put("chain.txt", "x\n");
    fs::create_directory(path("SFDOORS.DAT"));  // not a plain file
    put("target", "y\n");
    fs::create_symlink(path("target"), path("Door32.Sys"));
    for (int big = 0; big < 2; big++) {
        if (big)
            for (int i = 0; i < 200; i++)
                put("a-rather-long-file-name-that-fills-the-listing-" + std::to_string(i), "");
        int64_t stamps[count];
        uint32_t found = pf_find_names(dir.c_str(), names, count, stamps);
        EXPECT_EQ(found, (1u << 0) | (1u << 1) | (1u << 4)) << "big " << big;
        for (int i = 0; i < count; i++) {
            int64_t one = 0;
            EXPECT_EQ((found >> i) & 1, (uint32_t)pf_find_first(path(names[i]).c_str(), &one))
                << names[i];
            if (found & (1u << i)) {
                EXPECT_EQ(stamps[i], one) << names[i];
            }
        }
    }
    int64_t t[1];
    EXPECT_EQ(pf_find_names(path("gone").c_str(), names, 1, t), 0u);
    EXPECT_EQ(pf_find_names(path("DOOR.SYS").c_str(), names, 1, t), 0u) << "a file is no folder";
}

TEST_F(Files, FindFirstSeesRegularFilesOnly)
{
    int64_t st;
    fs::create_directory(path("CHAIN.TXT"));
    EXPECT_EQ(pf_find_first(path("CHAIN.TXT").c_str(), &st), 0);
    EXPECT_EQ(pf_find_first(path("chain.txt").c_str(), &st), 0);
    EXPECT_EQ(pf_find_first(path("NONE.DEF").c_str(), &st), 0);
    EXPECT_EQ(pf_find_first("", &st), 0);
    // On Linux open() for reading succeeds on a directory, so this refusal cannot be left to
    // open() alone.
    EXPECT_EQ(pf_text_open(path("CHAIN.TXT").c_str()), -1);
    EXPECT_EQ(pf_rec_open(path("CHAIN.TXT").c_str(), 0), -1);
}

TEST_F(Files, StampIsTheFileSystemsOwnToTheNanosecond)
{
    struct Case {
        int64_t sec;
        long nsec;
    } cases[] = {
        {1600000000, 123456789},  // within one 2-second DOS step of the next
        {1600000000, 123456790}, {1600000001, 0}, {315532800, 0},  // 1980, the first DOS day
        {100000000, 999999999},                                    // before DOS
        {4200000000, 1},  // after 2106, past DOS and 32-bit seconds
    };
    put("DORINFO1.DEF", "x\n");
    for (const Case &c : cases) {
        struct timespec ts[2] = {{(time_t)c.sec, c.nsec}, {(time_t)c.sec, c.nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("DORINFO1.DEF").c_str(), ts, 0), 0);
        int64_t st = 0;
        ASSERT_EQ(pf_find_first(path("dorinfo1.def").c_str(), &st), 1);
        EXPECT_EQ(st, c.sec * 1000000000 + c.nsec) << c.sec;
    }
}

TEST_F(Files, LongFileCrossesTheReadBuffer)
{
    // The 3000 lines are 3 to 6 bytes long and total 16,890 bytes, so line ends fall at shifting
    // offsets. A byte lost or doubled when a buffer is refilled would change the joined text.
    std::string bytes;
    for (int i = 0; i < 3000; i++)
        bytes += std::to_string(i) + "\r\n";
    put("BIG.TXT", bytes);
    std::string got;
    for (const std::string &l : lines("BIG.TXT"))
        got += l;
    EXPECT_EQ(got, bytes);
}

TEST_F(Files, WriteFailureKeepsTheOldFileByteForByte)
{
    // A child with a 1000-byte file size limit, so a write runs into EFBIG.
    std::string old;
    // Every byte value occurs once, among them NUL, CR, LF and Ctrl-Z, so any text translation of
    // the old content would show.
    for (int i = 0; i < 256; i++)
        old += (char)i;
    put("DOOR.SYS", old);
    // The size limit applies to a whole process and an ordinary user cannot raise a lowered hard
    // limit again, so it is set in a child only.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process that passes the limit; when it is ignored, the
        // write fails with EFBIG and the code under test can handle it.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &rl);
        std::string big(6000, 'x');
        char why[200];
        // The result, 1 for replaced and 0 for refused, becomes the exit status. _exit leaves
        // without running the exit handlers inherited from the test program.
        _exit(pf_file_replace((dir + "/door.sys").c_str(), big.data(), (int32_t)big.size(), nullptr,
                              why, sizeof why));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the replacement reports the failure";
    EXPECT_EQ(get("DOOR.SYS"), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(Files, ReadOnlyFolderRefusesTheNewFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    put("CHAIN.TXT", "old\r\n");
    chmod(dir.c_str(), 0555);
    char why[200] = "";
    EXPECT_EQ(pf_file_replace(path("chain.txt").c_str(), "new\r\n", 5, nullptr, why, sizeof why),
              0);
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(get("CHAIN.TXT"), "old\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"CHAIN.TXT"});
}

TEST_F(Files, RecordFilesAreNeverCreatedOrTruncated)
{
    EXPECT_EQ(pf_rec_open(path("EXITINFO.BBS").c_str(), 1), -1);
    EXPECT_EQ(pf_rec_open(path("EXITINFO.BBS").c_str(), 0), -1);
    EXPECT_TRUE(entries().empty());

    put("EXITINFO.BBS", "0123456789");
    int h = pf_rec_open(path("exitinfo.bbs").c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pf_rec_length(h), 10);
    char buf[16] = {};
    EXPECT_EQ(pf_rec_read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(pf_rec_write(h, "AB", 2), 2);  // at the current position
    EXPECT_EQ(pf_rec_read(h, buf, 16), 4);   // a short read gives its count
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(pf_rec_write(h, "\r\n", 2), 2);  // untranslated
    pf_rec_close(h);
    EXPECT_EQ(get("EXITINFO.BBS"), "0123AB6789\r\n");

    h = pf_rec_open(path("EXITINFO.BBS").c_str(), 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pf_rec_write(h, "zz", 2), 0) << "a read-only open does not write";
    pf_rec_close(h);
    EXPECT_EQ(get("EXITINFO.BBS"), "0123AB6789\r\n");
}

TEST_F(Files, HandlesAreReusedAndTheTableHasALimit)
{
    put("A.TXT", "a\n");
    // 100 rounds are more than the table can hold, as the limit below 64 checked further down
    // shows, so a close that kept its place taken would make a later open fail.
    for (int i = 0; i < 100; i++) {
        int h = pf_text_open(path("A.TXT").c_str());
        ASSERT_GE(h, 0) << "round " << i;
        pf_text_close(h);
    }
    std::vector<int> open;
    // Ends at the first refused open; the bound of 64 keeps the loop finite if no refusal ever
    // comes.
    for (int h; (h = pf_rec_open(path("A.TXT").c_str(), 0)) >= 0 && open.size() < 64;)
        open.push_back(h);
    EXPECT_GE(open.size(), 4u);
    EXPECT_LT(open.size(), 64u) << "a full table refuses";
    for (int h : open)
        pf_rec_close(h);
    EXPECT_GE(pf_rec_open(path("A.TXT").c_str(), 0), 0);

    // Handles of another kind are refused, not misused.
    int h = pf_rec_open(path("A.TXT").c_str(), 0);
    char buf[8];
    EXPECT_EQ(pf_text_read_line(h, buf, 8), 0);
    EXPECT_EQ(pf_rec_read(-1, buf, 8), 0);
}

TEST_F(Files, RawLinesKeepTheirBytesAndTheRestFollowsTheText)
{
    const std::string tail = "\x1A"
                             "after the end\r\nmore";
    put("DOOR.SYS", "one\r\ntwo\r\r\n" + std::string(300, 'x') + "\nlast" + tail);
    int h = pf_text_open(path("door.sys").c_str());
    ASSERT_GE(h, 0);
    char buf[64];
    EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "one\r\n");
    EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "two\r\r\n");
    // A line longer than the buffer: its length whole, its start stored,
    // the rest passed over.
    EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 301);
    EXPECT_EQ(std::string(buf), std::string(63, 'x'));
    EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(pf_text_read_line(h, buf, sizeof buf), 0) << "Ctrl-Z ends the text";
    char rest[64];
    ASSERT_EQ(pf_text_read_rest(h, rest, sizeof rest), (int32_t)tail.size());
    EXPECT_EQ(std::string(rest, tail.size()), tail);
    EXPECT_EQ(pf_text_read_rest(h, rest, sizeof rest), 0);
    pf_text_close(h);
}

TEST_F(Files, ReplaceChecksTheNameAndKeepsTheOldRights)
{
    put("EXITINFO.BBS", "old record");
    chmod(path("EXITINFO.BBS").c_str(), 0604);
    int h = pf_rec_open(path("EXITINFO.BBS").c_str(), 0);
    ASSERT_GE(h, 0);
    pf_file_id id;
    ASSERT_EQ(pf_file_identity(h, &id), 1);
    pf_rec_close(h);
    char why[200] = "";
    // Found in another case, replaced whole, mode kept; no temporary left.
    ASSERT_EQ(pf_file_replace(path("exitinfo.bbs").c_str(), "new", 3, &id, why, sizeof why), 1)
        << why;
    EXPECT_EQ(get("EXITINFO.BBS"), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"EXITINFO.BBS"});
    struct stat st;
    ASSERT_EQ(stat(path("EXITINFO.BBS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // Now it is another file than the one of id: refused, left alone.
    EXPECT_EQ(pf_file_replace(path("EXITINFO.BBS").c_str(), "x", 1, &id, why, sizeof why),
              PF_REPLACE_CHANGED);
    EXPECT_NE(std::string(why).find("changed it"), std::string::npos) << why;
    EXPECT_EQ(get("EXITINFO.BBS"), "new");
    // A directory or a name that is gone is no file to replace.
    fs::create_directory(path("DIR"));
    EXPECT_EQ(pf_file_replace(path("DIR").c_str(), "x", 1, nullptr, why, sizeof why), 0);
    EXPECT_NE(std::string(why).find("not a plain file"), std::string::npos) << why;
    EXPECT_EQ(pf_file_replace(path("GONE").c_str(), "x", 1, &id, why, sizeof why), 0);
    EXPECT_TRUE(fs::is_directory(path("DIR")));
    EXPECT_FALSE(fs::exists(path("GONE")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"DIR", "EXITINFO.BBS"}));
}

// The host replaces or rewrites its file while the new one is being
// written, after the first look: the look just before the rename sees it.
TEST_F(Files, AChangeJustBeforeTheRenameKeepsTheHostsFile)
{
    for (int in_place = 0; in_place < 2; in_place++) {
        SCOPED_TRACE(in_place);
        put("DOOR.SYS", "as read\r\n");
        struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("DOOR.SYS").c_str(), old, 0), 0);
        int h = pf_text_open(path("DOOR.SYS").c_str());
        ASSERT_GE(h, 0);
        pf_file_id id;
        ASSERT_EQ(pf_file_identity(h, &id), 1);
        pf_text_close(h);
        during_write_back = [&] {
            if (in_place) {
                put("DOOR.SYS", "host\r\n");
            } else {
                put("new", "the host's next file\r\n");
                fs::rename(path("new"), path("DOOR.SYS"));
            }
        };
        char why[200] = "";
        EXPECT_EQ(
            pf_file_replace(path("door.sys").c_str(), "the door's\r\n", 12, &id, why, sizeof why),
            PF_REPLACE_CHANGED)
            << why;
        EXPECT_EQ(during_write_back, nullptr) << "the host acted during the write-back";
        EXPECT_EQ(get("DOOR.SYS"), in_place ? "host\r\n" : "the host's next file\r\n");
        EXPECT_EQ(entries(), std::vector<std::string>{"DOOR.SYS"}) << "no temporary left";
        fs::remove(path("DOOR.SYS"));
    }
}

// While it is written, the temporary names its writer and is locked by it;
// a sweep then leaves it alone.
TEST_F(Files, ATemporaryNamesItsLivingWriterAndHoldsItsLock)
{
    put("CHAIN.TXT", "old\r\n");
    std::vector<std::string> seen;
    int locked_out = 0, swept = -1;
    during_write_back = [&] {
        for (const std::string &name : entries()) {
            if (name == "CHAIN.TXT")
                continue;
            seen.push_back(name);
            int fd = open(path(name).c_str(), O_RDONLY);
            locked_out = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            close(fd);
        }
        const char *names[] = {"CHAIN.TXT"};
        swept = pf_file_sweep(dir.c_str(), names, 1);
    };
    char why[200] = "";
    ASSERT_EQ(pf_file_replace(path("CHAIN.TXT").c_str(), "new\r\n", 5, nullptr, why, sizeof why), 1)
        << why;
    ASSERT_EQ(seen.size(), 1u);
    const std::string stem = ".CHAIN.TXT." + std::to_string(getpid()) + ".";
    EXPECT_EQ(seen[0].substr(0, stem.size()), stem);
    EXPECT_EQ(seen[0].size(), stem.size() + 6);
    EXPECT_TRUE(locked_out);
    EXPECT_EQ(swept, 0);
    EXPECT_EQ(get("CHAIN.TXT"), "new\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"CHAIN.TXT"});
}

// A writer killed in the middle of its write-back leaves its temporary and
// the old file whole; the next door's sweep of the folder removes it.
TEST_F(Files, TheTemporaryOfAWriterKilledMidWayIsSweptByTheNextDoor)
{
    put("DOOR.SYS", "the host's\r\n");
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        during_write_back = [] { raise(SIGKILL); };
        char why[200];
        pf_file_replace(path("DOOR.SYS").c_str(), "the door's\r\n", 12, nullptr, why, sizeof why);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".DOOR.SYS." + std::to_string(writer) + ".", 0), 0u) << left[0];
    EXPECT_EQ(get("DOOR.SYS"), "the host's\r\n");
    // The next door reads the folder at start-up and sweeps it at its end.
    const char *names[] = {"DOOR.SYS", "CHAIN.TXT"};
    int64_t stamps[2];
    EXPECT_EQ(pf_find_names(dir.c_str(), names, 2, stamps), 1u);
    EXPECT_EQ(pf_file_sweep(dir.c_str(), names, 2), 1);
    EXPECT_EQ(entries(), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(get("DOOR.SYS"), "the host's\r\n");
}

// Only a write-back's own kind of temporary, of the files named, in the
// folder itself, of this user, whose writer is gone, is removed.
TEST_F(Files, TheSweepRemovesOnlyTemporariesOfGoneWriters)
{
    const std::string dead = std::to_string(dead_pid());
    const std::string alive = std::to_string(getpid());
    const std::vector<std::string> removed = {
        ".DOOR.SYS." + dead + ".aB3xYz",
        ".chain.txt." + dead + ".000000",  // the file's own case on disk
    };
    std::vector<std::string> kept = {
        ".DOOR.SYS." + alive + ".aB3xYz",  // its writer runs
        ".DOOR.SYS." + dead + ".LockEd",   // locked: a writer this system cannot see
        ".DOOR.SYS.aB3xYz",                // no writer named
        ".NOTES.TXT." + dead + ".aB3xYz",  // not a drop file written back
        ".DOOR.SYS." + dead + ".aB3xY",    // not its kind of name
        ".DOOR.SYS." + dead + ".aB3x-z",
        "DOOR.SYS." + dead + ".aB3xYz",
        ".DOOR.SYS.0" + dead + ".aB3xYz",
        "DOOR.SYS",
    };
    for (const std::string &name : removed)
        put(name, "x");
    for (const std::string &name : kept)
        put(name, "x");
    int lock = open(path(".DOOR.SYS." + dead + ".LockEd").c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Of the right name, but no file of this user's to remove.
    fs::create_symlink(path("DOOR.SYS"), path(".DOOR.SYS." + dead + ".SymLnk"));
    kept.push_back(".DOOR.SYS." + dead + ".SymLnk");
    ASSERT_EQ(mkfifo(path(".DOOR.SYS." + dead + ".FiFo12").c_str(), 0600), 0);
    kept.push_back(".DOOR.SYS." + dead + ".FiFo12");
    if (geteuid() == 0) {
        put(".DOOR.SYS." + dead + ".Theirs", "x");
        ASSERT_EQ(chown(path(".DOOR.SYS." + dead + ".Theirs").c_str(), 4242, 4242), 0);
        kept.push_back(".DOOR.SYS." + dead + ".Theirs");
    }
    fs::create_directory(path("sub"));
    put("sub/.DOOR.SYS." + dead + ".aB3xYz", "x");  // not the drop-file folder
    kept.push_back("sub");

    const char *names[] = {"DOOR.SYS", "SFDOORS.DAT", "CHAIN.TXT", "EXITINFO.BBS"};
    EXPECT_EQ(pf_file_sweep(dir.c_str(), names, 4), 2);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    EXPECT_TRUE(fs::exists(path("sub/.DOOR.SYS." + dead + ".aB3xYz")));
    close(lock);
}

// Shared data: wk_lock waits for a lock another door holds with the kernel
// running and without spinning, wk_unlock, and wk_replace_file.  The locks
// and files are real (the platform's shared_data.cpp); the clock, the
// link and the keys are the fake's.
#include "scratch_folder.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Another door's lock on path: an open file description of its own.
int held_elsewhere(const std::string &path)
{
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
}

// Non-zero when some other open file description may lock path now.
bool free_for_others(const std::string &path)
{
    int fd = open((path + ".lock").c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SharedData : public ScratchFolder {
  protected:
    std::string data;
    void SetUp() override
    {
        ScratchFolder::SetUp();
        fake_start_remote_kit();
        data = dir + "/WALL.DAT";
    }
};

}  // namespace

// A free lock is taken at once; the same door taking it again gets the
// same number, and only the last unlock lets another door have it.
TEST_F(SharedData, LockNestsAndUnlockFrees)
{
    int16_t a = wk_lock(data.c_str(), 5);
    ASSERT_GE(a, 0);
    EXPECT_EQ(fake().sleeps, 0);
    EXPECT_FALSE(free_for_others(data));
    EXPECT_EQ(wk_lock(data.c_str(), 5), a);
    wk_unlock(a);
    EXPECT_FALSE(free_for_others(data));
    wk_unlock(a);
    EXPECT_TRUE(free_for_others(data));
    wk_unlock(a);  // once too often: nothing happens
    int16_t b = wk_lock((dir + "/OTHER.DAT").c_str(), 0);
    EXPECT_GE(b, 0);
    EXPECT_GE(wk_lock(data.c_str(), 0), 0);
}

// Held by another door: wk_lock tries once a tick, sleeping between tries
// (one sleep per try, no spinning), runs the kernel meanwhile (the sysop's
// key works), and gives up when the seconds are over; with 0 it only tries.
TEST_F(SharedData, WaitsTickByTickWithTheKernelRunningThenGivesUp)
{
    int other = held_elsewhere(data);
    fake().keys.push_back(0x4800);  // the sysop's "more time" key
    uint32_t start = fake().ticks;
    EXPECT_EQ(wk_lock(data.c_str(), 2), -1);
    uint32_t waited = fake().ticks - start;
    EXPECT_GE(waited, 36u);
    EXPECT_LE(waited, 38u);
    EXPECT_EQ(fake().sleeps, (int)waited);
    EXPECT_EQ(wk_control.user_timelimit, 61);

    int sleeps = fake().sleeps;
    EXPECT_EQ(wk_lock(data.c_str(), 0), -1);
    EXPECT_EQ(fake().sleeps, sleeps);

    // Let go of by the other door while we wait: ours then.
    fake().on_idle = [&] {
        if (fake().sleeps == sleeps + 5 && other >= 0) {
            close(other);
            other = -1;
        }
    };
    EXPECT_GE(wk_lock(data.c_str(), 10), 0);
    EXPECT_EQ(fake().sleeps, sleeps + 5);
    if (other >= 0)
        close(other);
}

// A caller who hangs up while the door waits for a lock ends the call as
// anywhere else (errorlevel 1), and a lock file that cannot be made is -2.
TEST_F(SharedData, HangUpWhileWaitingEndsTheCallAndBadPathsSayNo)
{
    int other = held_elsewhere(data);
    fake().on_idle = [] {
        if (fake().sleeps == 3)
            fake().carrier = false;
    };
    EXPECT_EQ(run_door([&] { wk_lock(data.c_str(), 30); }), 1);
    EXPECT_LE(fake().sleeps, 4);
    close(other);

    fake_start_remote_kit();
    EXPECT_EQ(wk_lock((dir + "/no/such/folder/X").c_str(), 5), -2);
    EXPECT_EQ(wk_lock("", 5), -2);
    EXPECT_EQ(wk_lock(nullptr, 5), -2);
    EXPECT_EQ(fake().sleeps, 0);
}

// The whole replacement: new contents, the old file's mode, never through
// a symbolic link, a stale temporary of a dead writer swept away, and a
// failure says why and keeps the old file.
TEST_F(SharedData, ReplaceKeepsModeRefusesLinksAndSweeps)
{
    put("WALL.DAT", "old\n");
    chmod(data.c_str(), 0640);
    // A temporary left by a writer killed long ago (no such process).
    put(".WALL.DAT.2147483600.tmp", "half");
    put(".WALL.DAT.notapid.tmp", "kept");
    EXPECT_EQ(wk_replace_file(data.c_str(), "new\nlines\n", 10), 1);
    EXPECT_EQ(slurp(data), "new\nlines\n");
    struct stat st;
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(access((dir + "/.WALL.DAT.2147483600.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir + "/.WALL.DAT.notapid.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir + "/.WALL.DAT." + std::to_string(getpid()) + ".tmp").c_str(), F_OK), -1);

    // A new file, and an empty one.
    EXPECT_EQ(wk_replace_file((dir + "/NEW.DAT").c_str(), "x", 1), 1);
    EXPECT_EQ(slurp(dir + "/NEW.DAT"), "x");
    EXPECT_EQ(wk_replace_file((dir + "/NEW.DAT").c_str(), nullptr, 0), 1);
    EXPECT_EQ(slurp(dir + "/NEW.DAT"), "");

    // Through a symbolic link: refused, the link and its target as they were.
    put("TARGET", "target\n");
    ASSERT_EQ(symlink((dir + "/TARGET").c_str(), (dir + "/LINK.DAT").c_str()), 0);
    EXPECT_EQ(wk_replace_file((dir + "/LINK.DAT").c_str(), "evil", 4), 0);
    EXPECT_EQ(slurp(dir + "/TARGET"), "target\n");
    struct stat lst;
    ASSERT_EQ(lstat((dir + "/LINK.DAT").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_NE(fake().warnings.find("LINK.DAT was not replaced: it is a symbolic link"),
              std::string::npos)
        << fake().warnings;

    // A folder that is not there: refused and said.
    fake().warnings.clear();
    EXPECT_EQ(wk_replace_file((dir + "/gone/W.DAT").c_str(), "x", 1), 0);
    EXPECT_NE(fake().warnings.find("W.DAT was not replaced: the new file cannot be made"),
              std::string::npos);
    EXPECT_EQ(wk_replace_file(data.c_str(), nullptr, 3), 0);
    EXPECT_EQ(slurp(data), "new\nlines\n");
}

// The caller's descriptor a drop file names (DOOR32.SYS line 2): which
// handles stand in for an unset WK_LINK, on real descriptors.
#include "link.h"
#include "wk_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the link would open for handle with WK_LINK as given (0: unset).
std::string setting(int handle, const char *wk_link = nullptr)
{
    pf_link_default_fd(handle);
    const char *s = lk_link_setting(wk_link);
    pf_link_default_fd(-1);
    return s ? s : "(unset)";
}

TEST(LinkDefault, OpenSocketsAndTerminalsOtherThanStandardInputOnly)
{
    int sv[2], master, slave;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int file = open("/proc/self/exe", O_RDONLY);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    int closed = dup(sv[0]);
    close(closed);

    const std::string sock = "fd:" + std::to_string(sv[1]);
    EXPECT_EQ(setting(sv[1]), sock);
    EXPECT_EQ(setting(slave), "fd:" + std::to_string(slave));
    EXPECT_EQ(setting(sv[1], ""), sock) << "an empty WK_LINK is unset";
    EXPECT_EQ(setting(sv[1], "stdio"), "stdio") << "WK_LINK wins";
    EXPECT_EQ(setting(sv[1], "fd:9"), "fd:9");
    EXPECT_EQ(setting(-1), "(unset)");
    EXPECT_EQ(setting(closed), "(unset)");
    EXPECT_EQ(setting(file), "(unset)") << "a plain file is no caller";
    EXPECT_EQ(setting(pipefd[0]), "(unset)") << "a pipe is neither socket nor terminal";

    // The caller on standard input: handle 0, or another number for the
    // same socket, is the stdio link.
    int saved = dup(0);
    ASSERT_EQ(dup2(sv[1], 0), 0);
    EXPECT_EQ(setting(0), "(unset)");
    EXPECT_EQ(setting(sv[1]), "(unset)");
    EXPECT_EQ(setting(sv[0]), "fd:" + std::to_string(sv[0])) << "the other end is another socket";
    dup2(saved, 0);
    close(saved);

    for (int fd : {sv[0], sv[1], master, slave, file, pipefd[0], pipefd[1]})
        close(fd);
}

}  // namespace

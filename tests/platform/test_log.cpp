// The sysop's log (WK_LOG) and the lines on standard error: the log is a
// plain file reached without a link and without waiting, or nothing is
// logged and one line says why; every text is one line with its controls
// shown as escapes.  Each case runs in a child, as one door run.
#include "pf_os.h"
#include "wk_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Log : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/wk-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string get(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Run body in a child with WK_LOG set to log and standard error caught;
    // what it wrote there.  A child that does not end in 5 s fails.
    std::string door(const std::string &log, const std::function<void()> &body)
    {
        std::string err = path("stderr");
        pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            setenv("WK_LOG", log.c_str(), 1);
            body();
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the door hung or died";
        std::string got = get("stderr");
        fs::remove(err);
        return got;
    }
};

// The text of each line of a log file, after "node N pid P: ".
std::vector<std::string> logged(const std::string &bytes)
{
    std::vector<std::string> texts;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(": ", 20);
        texts.push_back(at == std::string::npos ? "?" + line : line.substr(at + 2));
    }
    return texts;
}

void two_warnings()
{
    pf_warn_line("first");
    pf_warn_line("second");
}

}  // namespace

TEST_F(Log, APlainFileIsAppendedToOneLineEach)
{
    std::ofstream(path("door.log")) << "an older line\n";
    EXPECT_EQ(door(path("door.log"), two_warnings), "first\nsecond\n");
    std::string bytes = get("door.log");
    ASSERT_EQ(bytes.rfind("an older line\n", 0), 0u) << bytes;
    EXPECT_EQ(logged(bytes.substr(14)), (std::vector<std::string>{"first", "second"}));
    // A log that is not there yet is made.
    EXPECT_EQ(door(path("new.log"), two_warnings), "first\nsecond\n");
    EXPECT_EQ(logged(get("new.log")), (std::vector<std::string>{"first", "second"}));
}

// Anything but a plain file, or a plain file behind a link, is not used:
// nothing is written anywhere, the door does not wait, and one line says
// so before the door's own lines.
TEST_F(Log, AnythingButAPlainFileIsRefusedOnce)
{
    std::ofstream(path("target")) << "the sysop's file\n";
    fs::create_symlink(path("target"), path("link"));
    fs::create_symlink(path("nowhere"), path("dangling"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("read-fifo").c_str(), 0600), 0);
    int reader = open(path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_directory(path("folder"));
    struct Case {
        std::string log, why;
    } cases[] = {
        {path("link"), "is a symbolic link"},
        {path("dangling"), "is a symbolic link"},
        {path("fifo"), "is not a plain file"},  // nobody reads it
        {path("read-fifo"), "is not a plain file"},
        {"/dev/null", "is not a plain file"},
        {path("folder"), "cannot be opened (Is a directory)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.log);
        EXPECT_EQ(door(k.log, two_warnings),
                  "WK_LOG: " + k.log + " " + k.why + "; nothing is logged\nfirst\nsecond\n");
    }
    EXPECT_EQ(get("target"), "the sysop's file\n");
    EXPECT_FALSE(fs::exists(path("nowhere")));
    char buf[16];
    EXPECT_EQ(read(reader, buf, sizeof buf), 0) << "nothing went into the FIFO";
    close(reader);
}

// One call is one line: every control byte, C1 control or byte of no
// whole UTF-8 character shows as \xNN and a backslash as \\, in the log
// and on standard error alike.
TEST_F(Log, EveryTextIsOneLineWithItsControlsEscaped)
{
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"two\nlines", "two\\x0alines"},
        {"forged\n2026-01-01 00:00:00 node 1 pid 1: all is well",
         "forged\\x0a2026-01-01 00:00:00 node 1 pid 1: all is well"},
        {"\x1b]52;c;AAAA\x07 clipboard", "\\x1b]52;c;AAAA\\x07 clipboard"},
        {"tab\there, del \x7f", "tab\\x09here, del \\x7f"},
        {"back\\slash \\x41", "back\\\\slash \\\\x41"},
        {"J\xc3\xb6rg \xe2\x94\x80 \xf0\x9f\x98\x80", "J\xc3\xb6rg \xe2\x94\x80 \xf0\x9f\x98\x80"},
        {"csi \xc2\x9b"
         "31m, nel \xc2\x85",
         "csi \\xc2\\x9b31m, nel \\xc2\\x85"},
        {"cp437 J\x94rg", "cp437 J\\x94rg"},
        {"overlong \xc0\xaf, cut \xe2\x94", "overlong \\xc0\\xaf, cut \\xe2\\x94"},
        {"separator \xe2\x80\xa8 here", "separator \\xe2\\x80\\xa8 here"},
    };
    std::string want_err;
    std::vector<std::string> want_log;
    for (const Case &k : cases) {
        want_err += k.shown + "\n";
        want_log.push_back(k.shown);
    }
    EXPECT_EQ(door(path("door.log"),
                   [&] {
                       for (const Case &k : cases)
                           pf_warn_line(k.text.c_str());
                   }),
              want_err);
    EXPECT_EQ(logged(get("door.log")), want_log);

    // A text's own line end ends its line in the log; on standard error it
    // stays as it is (a start-up error is followed by an empty line there).
    EXPECT_EQ(door(path("end.log"), [] { pf_warn_line("ends\r\n"); }), "ends\r\n\n");
    EXPECT_EQ(logged(get("end.log")), std::vector<std::string>{"ends"});

    // A text too long for a line is cut, and still one line.
    const std::string controls(4000, '\x01');
    std::string err = door(path("long.log"), [&] { pf_warn_line(controls.c_str()); });
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(err.substr(err.size() - 4), "...\n");
    std::vector<std::string> lines = logged(get("long.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 8), "\\x01\\x01");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "...");
}

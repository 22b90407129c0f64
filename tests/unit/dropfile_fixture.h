// dropfile_fixture.h - a fresh kit and a scratch drop-file directory for
// the tests of the line-oriented formats: write a file, read it with a
// reader through the real text files, write it back through ipath.
#ifndef DROPFILE_FIXTURE_H
#define DROPFILE_FIXTURE_H

#include "fake_platform.h"
#include "scratch_folder.h"
#include "wk_dropfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class DropDir : public ScratchFolder {
  protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_LT(dir.size(), sizeof wk_kit.ipath);
        strcpy(wk_kit.ipath, dir.c_str());
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string read_path;  // the file read() reads, as the error lines name it

    std::string get(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Put bytes in name (stamped at stamp seconds, when given, as a host
    // wrote it long ago) and run reader on the open file; the exit code
    // when the reader ended the process, -1 when it returned.
    int read(void (*reader)(int), const std::string &name, const std::string &bytes,
             time_t stamp = 0)
    {
        put(name, bytes);
        if (stamp) {
            struct timespec at[2] = {{stamp, 0}, {stamp, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, path(name).c_str(), at, 0), 0) << name;
        }
        read_path = path(name);
        dl_open(read_path.c_str());
        int file = pf_text_open(read_path.c_str());
        EXPECT_GE(file, 0) << name;
        if (file < 0)
            return -2;
        int code = run_door([&] { reader(file); });
        pf_text_close(file);
        return code;
    }
};

// The lines, each followed by end.
inline std::string join_lines(const std::vector<std::string> &lines, const char *end = "\n")
{
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

// The number of CR LF line ends; -1 when a line feed stands without its CR.
inline int crlf_lines(const std::string &bytes)
{
    int n = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] != '\n')
            continue;
        if (i == 0 || bytes[i - 1] != '\r')
            return -1;
        n++;
    }
    return n;
}

inline const char invalid_file_line[] =
    "Critical Error [Greyfell]: Invalid door caller information file\n\n";

#endif

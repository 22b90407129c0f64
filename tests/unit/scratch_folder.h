// scratch_folder.h - a fresh fake platform and an empty folder under /tmp
// for each test of the kit's start-up and the files it reads and writes;
// put() lays a file there, stamp() dates it, fresh() starts a table's next
// case over.  InfoFolder is the same folder named as the drop file's.
#ifndef SCRATCH_FOLDER_H
#define SCRATCH_FOLDER_H

#include "fake_platform.h"
#include "wk_door.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Lines as a file holds them, each with end after it.
inline std::string join(const std::vector<std::string> &lines, const char *end = "\r\n")
{
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

class ScratchFolder : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        fake_reset();
        char tmpl[] = "/tmp/wk-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A fresh kit and an empty folder (the fixture's own SetUp), for the
    // next case of a table.
    void fresh()
    {
        TearDown();
        SetUp();
    }
    // Lay a file of these bytes in the folder.
    void put(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    // Date a file in the folder as written at when.
    void stamp(const std::string &name, time_t when) const
    {
        struct utimbuf ut = {when, when};
        ASSERT_EQ(utime((dir + "/" + name).c_str(), &ut), 0);
    }
};

// The scratch folder as the folder the drop file is looked for in.
class InfoFolder : public ScratchFolder {
  protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        if (HasFatalFailure())
            return;
        strcpy(wk_control.info_path, dir.c_str());
    }
};

#endif

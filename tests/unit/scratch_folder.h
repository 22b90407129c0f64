// scratch_folder.h - a fresh fake platform and an empty folder under /tmp
// for each test of the kit's start-up and the files it reads and writes;
// put() lays a file there, fresh() starts a table's next case over.
#ifndef SCRATCH_FOLDER_H
#define SCRATCH_FOLDER_H

#include "fake_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
};

#endif

// A fresh folder per test, removed afterwards, and small helpers for files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/dos/dos.h"
#include "tests/support/files.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twdos");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // A file of `size` bytes opened with `mode`; the test fails when it does not open.
  int openFile(const std::string& name, int mode) const {
    int h = host::dos::open(path(name), mode);
    EXPECT_GE(h, 0) << "open " << name << " error " << host::dos::lastError();
    return h;
  }

  std::string dir_;
};

// Open modes the database driver uses.
inline constexpr int kShared = host::dos::kAccessReadWrite | host::dos::kShareDenyNone;
inline constexpr int kExclusive = host::dos::kAccessReadWrite | host::dos::kShareDenyAll;

// Test support for the database driver: a fresh folder per test with copies of the reference
// tables, an error block that records every error and answers false (so a failed operation
// returns its neutral result instead of ending the test program), and small table builders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "fixture_data.h"
#include "tests/support/files.h"

namespace rddtest {

using host::Item;
namespace rdd = host::rdd;
namespace err = host::error;

class RddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twrdd");
    rdd::closeAll();
    rdd::setHideDeleted(false);
    err::setNetErr(false);
    saved_ = err::setErrorBlock(Item::block([this](host::Args a) {
      errors_.push_back(err::readError(a.empty() ? Item() : a[0]));
      return Item::logical(false);
    }));
  }
  void TearDown() override {
    rdd::closeAll();
    rdd::setHideDeleted(false);
    err::setErrorBlock(saved_);
    std::filesystem::remove_all(dir_);
  }

  // Copies reference files into the test folder (writable); returns the path of the first.
  std::string copyFixtures(const std::vector<std::string>& names) {
    return twtest::copyReference(names, dir_);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // A structure array row {name, type, len, dec}.
  static Item row(const char* name, const char* type, int len, int dec = 0) {
    return Item::arrayOf({Item::text(name), Item::text(type), Item::integer(len), Item::integer(dec)});
  }

  // The last error's general code, subcode and file; 0 / "" when none was raised.
  int lastGen() const { return errors_.empty() ? 0 : errors_.back().genCode; }
  int lastSub() const { return errors_.empty() ? 0 : errors_.back().subCode; }
  std::string lastFile() const { return errors_.empty() ? "" : errors_.back().fileName; }

  std::string dir_;
  std::vector<err::ErrorSpec> errors_;
  Item saved_;
};

// Record numbers met walking the current area from top to bottom.
inline std::vector<uint32_t> walk(rdd::WorkArea* a) {
  std::vector<uint32_t> r;
  for (a->goTop(); !a->eof(); a->skip(1)) r.push_back(a->recNo());
  return r;
}

}  // namespace rddtest

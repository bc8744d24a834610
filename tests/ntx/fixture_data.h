// Test support for the NTX tests: the reference files of another xBase runtime (their .hex
// descriptions parsed), temporary directories, and a few page-level readers for comparing
// index files page by page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/rdd/ntx_file.h"

namespace ntxtest {

struct FixField {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
};

struct FixRecord {
  uint32_t recno = 0;
  bool deleted = false;
  std::vector<std::string> values;  // raw field bytes as stored (dates blank when empty; L as T/F)
};

struct FixIndex {
  std::string name;  // file name without extension
  std::string expr;
  std::string forExpr;
  bool unique = false;
  bool descending = false;
  uint16_t keySize = 0;
  std::vector<host::rdd::NtxEntry> entries;  // in index order
};

struct FixTable {
  std::string name;
  std::vector<FixField> fields;
  std::vector<FixRecord> records;
  std::vector<FixIndex> indexes;
};

// Folder of the reference files (TW_FIXTURES_DIR, else shared/fixtures/xbase-runtime beside
// the source tree).
std::string fixtureDir();
// Parses <dir>/<table>.hex.  Fails the calling test (ADD_FAILURE) and returns an empty table
// when the file is missing or malformed.
FixTable loadFixture(const std::string& table);

// A fresh directory under the system temp folder, removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Copies a file into the directory (writable) and returns the copy's path.
  std::string copyIn(const std::string& from, const std::string& name) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Every (key, recno) of an open index, walked with first()/next().
std::vector<host::rdd::NtxEntry> walkForward(host::rdd::NtxFile& f);
// The same walked with last()/previous(), returned in forward order.
std::vector<host::rdd::NtxEntry> walkBackward(host::rdd::NtxFile& f);

// A tree page as its entries in key order: (child, recno, key) plus the right child.
struct PageItems {
  uint16_t count = 0;
  std::vector<uint32_t> children;  // count + 1
  std::vector<host::rdd::NtxEntry> entries;
  friend bool operator==(const PageItems&, const PageItems&) = default;
};
// Decodes the page at `offset` of raw index file bytes.
PageItems decodePage(const std::string& file, uint32_t offset);

}  // namespace ntxtest

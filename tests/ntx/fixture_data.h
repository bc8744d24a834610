// Test support for the NTX tests: the reference files of another xBase runtime (their .hex
// descriptions parsed), temporary directories, and a few page-level readers for comparing
// index files page by page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/rdd/ntx_file.h"
#include "tests/support/files.h"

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

// Parses the reference file <table>.hex.  Throws (failing the calling test) when it is
// missing; fails the calling test (ADD_FAILURE) when it is malformed.
FixTable loadFixture(const std::string& table);

// A fresh directory under the system temp folder, removed with its files on destruction.
class TempDir : public twtest::ScopedTempDir {
 public:
  TempDir() : ScopedTempDir("ntxtest") {}
  // Copies a file into the directory (writable) and returns the copy's path.
  std::string copyIn(const std::string& from, const std::string& name) const;
  // Copies the reference file `name` into the directory and returns the copy's path.
  std::string copyReference(const std::string& name) const;
};

inline std::string readFile(const std::string& path) { return twtest::readWholeFile(path); }
inline void writeFile(const std::string& path, const std::string& bytes) {
  twtest::writeWholeFile(path, bytes);
}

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

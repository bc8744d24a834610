// The reference tables' .hex descriptions (one line per table, field, record, index and key;
// byte strings in hex), parsed for the driver's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rddtest {

struct FixField {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
};

struct FixRecord {
  uint32_t recno = 0;
  bool deleted = false;
  std::vector<std::string> values;  // field bytes as stored; "T"/"F"/" " for L; memo text
};

struct FixEntry {
  std::string key;
  uint32_t recno = 0;
};

struct FixIndex {
  std::string name;  // file name without extension
  std::string expr;
  std::string forExpr;
  bool unique = false;
  bool descending = false;
  std::vector<FixEntry> entries;  // in index order
};

struct FixTable {
  std::vector<FixField> fields;
  std::vector<FixRecord> records;
  std::vector<FixIndex> indexes;
};

// Parses the reference file <table>.hex; throws (failing the calling test) when it is missing.
FixTable loadFixture(const std::string& table);

}  // namespace rddtest

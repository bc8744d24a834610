/*
 * Reads a table's .hex description line by line and dispatches on the first word of each line.
 * FIELD lines add fields, REC lines add a record with one value per field read so far, INDEX lines
 * add an index, and KEY lines add entries to the most recent index. So FIELD lines must come
 * before the records that use them.
 */
#include "fixture_data.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace rddtest {

namespace {
// Reads two hex digits per byte; a final odd digit is dropped, so "414" gives "A".
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}
}  // namespace

FixTable loadFixture(const std::string& table) {
  FixTable t;
  std::ifstream in(twtest::referencePath(table + ".hex"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "FIELD") {
      FixField f;
      std::string type;
      ls >> f.name >> type >> f.len >> f.dec;
      f.type = type[0];
      t.fields.push_back(f);
    } else if (tag == "REC") {
      FixRecord r;
      std::string del;
      ls >> r.recno >> del;
      r.deleted = del == "Y";
      for (const FixField& f : t.fields) {
        std::string v;
        ls >> v;
        // "-" marks an empty value: a blank for L, empty text for M, and the field's width of
        // blanks otherwise. Logical values are taken as written, not unhexed.
        if (f.type == 'L') r.values.push_back(v == "-" ? " " : v);
        else if (v == "-") r.values.push_back(f.type == 'M' ? "" : std::string(f.len, ' '));
        else r.values.push_back(unhex(v));
      }
      t.records.push_back(r);
    } else if (tag == "INDEX") {
      FixIndex x;
      std::string expr, forExpr, u, d;
      ls >> x.name >> expr >> forExpr >> u >> d;
      x.expr = unhex(expr);
      x.forExpr = forExpr == "-" ? "" : unhex(forExpr);
      x.unique = u == "Y";
      x.descending = d == "Y";
      t.indexes.push_back(x);
    } else if (tag == "KEY" && !t.indexes.empty()) {
      FixEntry e;
      std::string k;
      ls >> e.recno >> k;
      e.key = unhex(k);
      t.indexes.back().entries.push_back(e);
    }
  }
  return t;
}

}  // namespace rddtest

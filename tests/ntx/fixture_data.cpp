/*
 * Turns the line-based .hex reference descriptions into a FixTable, and supplies helpers that
 * compare index files. The supported tags are TABLE, FIELD, REC, INDEX and KEY. A REC line reads
 * one value for each FIELD seen so far, so FIELD lines must come first, and each KEY is added to
 * the most recent INDEX. The walk helpers collect (key, recno) pairs from an open NtxFile, and
 * decodePage reads one raw tree page using the layout held in the file header.
 */
#include "fixture_data.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/rdd/ntx_format.h"
#include "host/rdd/ntx_page.h"

namespace ntxtest {

using host::rdd::NtxEntry;

namespace {

// Two hex digits make each byte, so "4142" gives "AB". Input of odd length gives an empty string.
std::string unhex(const std::string& h) {
  std::string out;
  if (h.size() % 2) return out;
  for (size_t i = 0; i < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

FixTable loadFixture(const std::string& table) {
  FixTable t;
  std::string path = twtest::referencePath(table + ".hex");
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "TABLE") {
      ls >> t.name;
    } else if (tag == "FIELD") {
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
        if (f.type == 'L') {
          // Logical values are kept as written, and "-" stands for one blank byte.
          r.values.push_back(v == "-" ? " " : v);
        } else if (v == "-") {
          // A "-" in any other field gives an empty memo, or f.len spaces: a field of length 8
          // becomes eight blanks.
          r.values.push_back(f.type == 'M' ? "" : std::string(size_t(f.len), ' '));
        } else {
          r.values.push_back(unhex(v));
        }
      }
      t.records.push_back(r);
    } else if (tag == "INDEX") {
      FixIndex x;
      std::string expr, forExpr, u, d;
      size_t count;
      ls >> x.name >> expr >> forExpr >> u >> d >> x.keySize >> count;
      x.expr = unhex(expr);
      x.forExpr = forExpr == "-" ? "" : unhex(forExpr);
      x.unique = u == "Y";
      x.descending = d == "Y";
      // The space is only reserved here; the KEY lines that follow fill the entries.
      x.entries.reserve(count);
      t.indexes.push_back(x);
    } else if (tag == "KEY") {
      if (t.indexes.empty()) {
        ADD_FAILURE() << "KEY before INDEX in " << path;
        // The break ends the whole parse, and the table read so far is returned.
        break;
      }
      NtxEntry e;
      std::string k;
      ls >> e.recno >> k;
      e.key = unhex(k);
      t.indexes.back().entries.push_back(e);
    }
  }
  return t;
}

std::string TempDir::copyIn(const std::string& from, const std::string& name) const {
  std::string to = file(name);
  writeFile(to, readFile(from));
  return to;
}

std::string TempDir::copyReference(const std::string& name) const {
  return twtest::copyReference({name}, path());
}

std::vector<NtxEntry> walkForward(host::rdd::NtxFile& f) {
  std::vector<NtxEntry> out;
  for (bool ok = f.first(); ok; ok = f.next()) out.push_back({std::string(f.key()), f.recno()});
  return out;
}

std::vector<NtxEntry> walkBackward(host::rdd::NtxFile& f) {
  std::vector<NtxEntry> out;
  for (bool ok = f.last(); ok; ok = f.previous()) out.push_back({std::string(f.key()), f.recno()});
  // The entries are collected last to first and reversed, so the result compares directly with
  // walkForward.
  return {out.rbegin(), out.rend()};
}

PageItems decodePage(const std::string& file, uint32_t offset) {
  namespace ntx = host::rdd::ntx;
  const auto* h = reinterpret_cast<const uint8_t*>(file.data());
  ntx::Layout l;
  // The key size, item size and key capacity come from the header at file offset 0, and PageView
  // needs them.
  l.keySize = ntx::rd16(h + ntx::kHdrKeySize);
  l.itemSize = ntx::rd16(h + ntx::kHdrItemSize);
  l.maxKeys = ntx::rd16(h + ntx::kHdrMaxKeys);
  PageItems p;
  // A page that does not fit completely inside the file decodes as empty, with count 0.
  if (size_t(offset) + ntx::kPageSize > file.size()) return p;
  ntx::PageView v(h + offset, l);
  p.count = v.count();
  // The loop reads count + 1 children but never more than maxKeys + 1. A key goes with every child
  // except the last.
  for (uint32_t i = 0; i <= v.count() && i <= l.maxKeys; ++i) {
    p.children.push_back(v.child(i));
    if (i < v.count())
      p.entries.push_back({std::string(reinterpret_cast<const char*>(v.key(i)), l.keySize), v.recno(i)});
  }
  return p;
}

}  // namespace ntxtest

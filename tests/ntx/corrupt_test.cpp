// Damaged index files give NtxError naming the file (or a problem in the check report), never a
// crash, a hang or a wrong answer; odd but valid shapes of other writers are read and changed
// correctly.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "fixture_data.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"

namespace {

using host::rdd::NtxEntry;
using host::rdd::NtxError;
using host::rdd::NtxFile;
namespace ntx = host::rdd::ntx;

// BXNAME: key size 21, 30 keys per page, root at 21504 over 20 leaves at 1024 ... 20480.
constexpr uint32_t kRoot = 21504;
constexpr uint32_t kItemBase = 64;  // 2 + 2 * 31
constexpr uint32_t kItemSize = 29;

uint8_t* at(std::string& b, uint32_t off) { return reinterpret_cast<uint8_t*>(b.data()) + off; }
uint16_t entryOffset(std::string& b, uint32_t page, uint32_t i) { return ntx::rd16(at(b, page + 2 + 2 * i)); }
void setChild(std::string& b, uint32_t page, uint32_t i, uint32_t child) {
  ntx::wr32(at(b, page + entryOffset(b, page, i)), child);
}

struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
  bool headerBad;  // open() itself refuses the file
};

std::vector<Damage> damages() {
  return {
      {"root beyond the end", [](std::string& b) { ntx::wr32(at(b, 4), 1024 * 100); }, true},
      {"root not on a page", [](std::string& b) { ntx::wr32(at(b, 4), 1500); }, true},
      {"bad signature", [](std::string& b) { ntx::wr16(at(b, 0), 0x4242); }, true},
      {"item size mismatch", [](std::string& b) { ntx::wr16(at(b, 12), 40); }, true},
      {"too many keys per page", [](std::string& b) { ntx::wr16(at(b, 18), 200); }, true},
      {"file cut short", [](std::string& b) { b.resize(1500); }, true},
      {"child beyond the end", [](std::string& b) { setChild(b, kRoot, 3, 1024 * 500); }, false},
      {"child not on a page", [](std::string& b) { setChild(b, kRoot, 3, 2050); }, false},
      {"child is the header", [](std::string& b) { setChild(b, kRoot, 3, 0x40000000); }, false},
      {"huge key count", [](std::string& b) { ntx::wr16(at(b, 2048), 60000); }, false},
      {"key count one over", [](std::string& b) { ntx::wr16(at(b, 2048), 31); }, false},
      {"item outside the page", [](std::string& b) { ntx::wr16(at(b, 3072 + 2 + 2 * 5), 1020); }, false},
      {"item in the offset table", [](std::string& b) { ntx::wr16(at(b, 3072 + 2 + 2 * 5), 10); }, false},
      {"two entries one item",
       [](std::string& b) { ntx::wr16(at(b, 3072 + 2 + 2 * 5), entryOffset(b, 3072, 4)); }, false},
      {"loop leaf to root", [](std::string& b) { setChild(b, 4096, 0, kRoot); }, false},
      {"root its own child", [](std::string& b) { setChild(b, kRoot, 0, kRoot); }, false},
      {"two-page cycle",
       [](std::string& b) {
         setChild(b, 5120, 2, 6144);
         setChild(b, 6144, 2, 5120);
       },
       false},
  };
}

TEST(DamagedFiles, GiveAnErrorNamingTheFile) {
  std::string original = ntxtest::readFile(twtest::referencePath("BXNAME.ntx"));
  ASSERT_EQ(original.size(), 22528u);
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    ntxtest::TempDir dir;
    std::string path = dir.file("bad.ntx");
    std::string bytes = original;
    d.apply(bytes);
    ntxtest::writeFile(path, bytes);
    if (d.headerBad) {
      try {
        NtxFile::open(path);
        ADD_FAILURE() << "opened";
      } catch (const NtxError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
      }
      continue;
    }
    auto f = NtxFile::open(path);
    // A full walk reaches the damage.
    try {
      ntxtest::walkForward(*f);
      ADD_FAILURE() << "walked";
    } catch (const NtxError& e) {
      EXPECT_EQ(e.file(), path) << e.what();
    }
    EXPECT_TRUE(f->atEnd());  // the cursor is parked after an error
    EXPECT_THROW(f->count(), NtxError);
    auto report = f->check();
    EXPECT_FALSE(report.ok());
    // Other operations either work on the sound part or throw; never anything else.
    auto tryIt = [&](auto op) {
      try {
        op();
      } catch (const NtxError&) {
      }
    };
    tryIt([&] { ntxtest::walkBackward(*f); });
    for (const char* k : {"A", "AM", "AZ", "Z", "ZZZ"}) tryIt([&] { f->seek(k); });
    tryIt([&] { f->insert("AMIDDLE", 9999); });
    tryIt([&] { f->remove("AMIDDLE", 9999); });
    tryIt([&] { f->check(); });
  }
}

// Random bytes changed in the tree pages of a copy: every operation finishes, with a result or
// an NtxError.
TEST(DamagedFiles, RandomPageDamageNeverCrashes) {
  std::string original = ntxtest::readFile(twtest::referencePath("BXNAME.ntx"));
  std::mt19937 rng(4242);
  ntxtest::TempDir dir;
  std::string path = dir.file("fuzz.ntx");
  int errors = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = original;
    int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) {
      uint32_t page = 1024 * (1 + rng() % 21);
      // Mostly the count and offset table, where damage matters most.
      uint32_t off = page + (rng() % 3 ? rng() % 70 : rng() % 1024);
      bytes[off] = char(rng() % 4 ? rng() : bytes[off] ^ (1 << (rng() % 8)));
    }
    ntxtest::writeFile(path, bytes);
    try {
      auto f = NtxFile::open(path);
      ntxtest::walkForward(*f);
      f->seek("AM");
      f->insert("AMMMMMM", 7777);
      f->remove("AMMMMMM", 7777);
      f->check();
      ntxtest::walkBackward(*f);
    } catch (const NtxError&) {
      ++errors;
    }
  }
  EXPECT_GT(errors, 0);  // the damage was noticed at least sometimes
}

// Shapes other writers may leave behind: items off the slot grid, garbage in the free part of
// the offset table, an empty leaf and an interior page with a missing child.  They read
// correctly, and changes keep them valid.
TEST(OtherWritersShapes, AreReadAndChangedCorrectly) {
  ntxtest::FixTable t = ntxtest::loadFixture("FIXB");
  ASSERT_FALSE(t.indexes.empty());
  const ntxtest::FixIndex& x = t.indexes[0];
  ASSERT_EQ(x.name, "BXNAME");
  std::string bytes = ntxtest::readFile(twtest::referencePath("BXNAME.ntx"));
  std::set<uint32_t> lost;  // records whose keys the reshaping drops
  auto drop = [&](uint32_t page) {
    for (const NtxEntry& e : ntxtest::decodePage(bytes, page).entries) lost.insert(e.recno);
  };
  // Leaf 1024: items moved one byte up (off the slot grid), table rewritten to match.
  {
    std::string page = bytes.substr(1024, 1024);
    uint16_t k = ntx::rd16(at(page, 0));
    std::string moved = page;
    for (uint32_t i = 0; i <= k; ++i) {
      uint16_t from = entryOffset(page, 0, i);
      uint16_t to = uint16_t(kItemBase + 1 + i * kItemSize);
      moved.replace(to, kItemSize, page.substr(from, kItemSize));
      ntx::wr16(at(moved, 2 + 2 * i), to);
    }
    bytes.replace(1024, 1024, moved);
  }
  // Leaf 19456 (21 keys): free entries of the offset table zeroed; leaf 20480 (20 keys): junk.
  for (uint32_t i = 22; i <= 30; ++i) ntx::wr16(at(bytes, 19456 + 2 + 2 * i), 0);
  for (uint32_t i = 21; i <= 30; ++i) ntx::wr16(at(bytes, 20480 + 2 + 2 * i), 7);
  // Leaf 4096 emptied; root child 6 (leaf 7168) cut off.
  drop(4096);
  ntx::wr16(at(bytes, 4096), 0);
  drop(7168);
  setChild(bytes, kRoot, 6, 0);

  ntxtest::TempDir dir;
  std::string path = dir.file("odd.ntx");
  ntxtest::writeFile(path, bytes);
  std::vector<NtxEntry> want;
  for (const NtxEntry& e : x.entries)
    if (!lost.count(e.recno)) want.push_back(e);
  auto f = NtxFile::open(path);
  EXPECT_EQ(ntxtest::walkForward(*f), want);
  EXPECT_EQ(ntxtest::walkBackward(*f), want);
  auto r = f->check();
  EXPECT_TRUE(r.ok());
  EXPECT_LT(r.minLeafDepth, r.maxLeafDepth);  // the root now has a gap at leaf depth

  // Remove every second entry (root separators next to the empty and the missing leaf
  // included), then add new keys everywhere.
  std::vector<NtxEntry> kept;
  for (size_t i = 0; i < want.size(); ++i) {
    if (i % 2) {
      ASSERT_TRUE(f->remove(want[i].key, want[i].recno)) << i;
    } else {
      kept.push_back(want[i]);
    }
  }
  EXPECT_EQ(ntxtest::walkForward(*f), kept);
  for (size_t i = 0; i < kept.size(); i += 3) {
    NtxEntry e{kept[i].key, 5000 + uint32_t(i)};
    ASSERT_TRUE(f->insert(e.key, e.recno));
    kept.insert(kept.begin() + long(i) + 1, e);  // same key, higher record: right after it
  }
  auto r2 = f->check();
  ASSERT_TRUE(r2.ok()) << r2.problems[0];
  EXPECT_EQ(r2.entries, kept);
}

// A tree whose equal keys are not in record order (another writer may insert them in arrival
// order): entries are still found and removed.
TEST(OtherWritersShapes, EqualKeysOutOfRecordOrder) {
  ntxtest::TempDir dir;
  host::rdd::NtxDefinition d;
  d.keySize = 100;  // 8 keys per page: the run of equal keys spans pages
  host::rdd::NtxBuilder b(d);
  for (uint32_t r = 1; r <= 40; ++r) b.add(r % 2 ? "SAME" : "OTHER" + std::to_string(r), r);
  std::string path = dir.file("dup.ntx");
  NtxFile::create(path, b).reset();
  // Reverse the record numbers of the run of "SAME" keys in place (20 entries, several pages).
  std::string bytes = ntxtest::readFile(path);
  std::vector<uint32_t> where;  // byte offsets of the record numbers
  for (uint32_t off = 1024; off < bytes.size(); off += 1024) {
    uint16_t k = ntx::rd16(at(bytes, off));
    for (uint32_t i = 0; i < k; ++i) {
      uint32_t item = off + entryOffset(bytes, off, i);
      if (bytes.compare(item + 8, 4, "SAME") == 0) where.push_back(item + 4);
    }
  }
  ASSERT_EQ(where.size(), 20u);
  // Reverse the record numbers in file order: any permutation that breaks record order will do.
  std::vector<uint32_t> recs;
  for (uint32_t w : where) recs.push_back(ntx::rd32(at(bytes, w)));
  for (size_t i = 0; i < where.size(); ++i) ntx::wr32(at(bytes, where[i]), recs[recs.size() - 1 - i]);
  ntxtest::writeFile(path, bytes);

  auto f = NtxFile::open(path);
  for (uint32_t r = 1; r <= 39; r += 2) {
    ASSERT_TRUE(f->find("SAME", r)) << r;
    EXPECT_EQ(f->recno(), r);
  }
  for (uint32_t r = 1; r <= 39; r += 4) ASSERT_TRUE(f->remove("SAME", r)) << r;
  EXPECT_FALSE(f->remove("SAME", 1));
  auto rep = f->check();
  ASSERT_TRUE(rep.ok()) << rep.problems[0];
  EXPECT_EQ(rep.entries.size(), 30u);
}

}  // namespace

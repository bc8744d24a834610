// Changes to the tree: inserts and removes against an oracle with small pages (many splits,
// borrows and merges), bulk build against inserting one by one, the free list, the cursor
// across changes, and changes to copies of the reference files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "fixture_data.h"
#include "host/dos/dos.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"

namespace {

using host::rdd::NtxBuilder;
using host::rdd::NtxDefinition;
using host::rdd::NtxEntry;
using host::rdd::NtxFile;
using host::rdd::NtxOpenOptions;
namespace ntx = host::rdd::ntx;

struct Config {
  const char* name;
  uint16_t keySize;
  bool unique;
  bool descending;
};

NtxDefinition def(const Config& c) {
  NtxDefinition d;
  d.keyExpr = "KEY";
  d.keySize = c.keySize;
  d.unique = c.unique;
  d.descending = c.descending;
  return d;
}

std::string makeKey(std::mt19937& rng, uint16_t size, int alphabet) {
  std::string k(size, ' ');
  // Three significant bytes from a small alphabet: many equal keys, many equal prefixes.
  for (size_t i = 0; i < 3 && i < k.size(); ++i) k[i] = char('A' + rng() % unsigned(alphabet));
  return k;
}

// The oracle: entries in index order (key order, reversed when descending; equal keys by
// record number).
struct Oracle {
  bool desc = false;
  bool unique = false;
  struct Less {
    bool desc;
    bool operator()(const NtxEntry& a, const NtxEntry& b) const {
      int c = a.key.compare(b.key);
      if (desc) c = -c;
      return c != 0 ? c < 0 : a.recno < b.recno;
    }
  };
  std::set<NtxEntry, Less> set{Less{false}};
  explicit Oracle(const Config& c) : desc(c.descending), unique(c.unique), set(Less{c.descending}) {}
  bool hasKey(const std::string& k) const {
    return std::any_of(set.begin(), set.end(), [&](const NtxEntry& e) { return e.key == k; });
  }
  bool insert(const NtxEntry& e) {
    if (unique && hasKey(e.key)) return false;
    return set.insert(e).second;
  }
  bool remove(const NtxEntry& e) { return set.erase(e) > 0; }
  std::vector<NtxEntry> entries() const { return {set.begin(), set.end()}; }
};

// Our own trees keep every non-root page at least half full and all leaves at one depth.
void expectSound(NtxFile& f, const std::vector<NtxEntry>& want) {
  auto r = f.check();
  ASSERT_TRUE(r.ok()) << r.problems[0];
  ASSERT_EQ(r.entries, want);
  EXPECT_EQ(r.minLeafDepth, r.maxLeafDepth);
  std::string bytes = ntxtest::readFile(f.path());
  uint32_t root = ntx::rd32(reinterpret_cast<const uint8_t*>(bytes.data()) + ntx::kHdrRoot);
  // Every page reached from the root (breadth first) other than the root is half full.
  std::vector<uint32_t> todo = {root};
  while (!todo.empty()) {
    uint32_t page = todo.back();
    todo.pop_back();
    auto p = ntxtest::decodePage(bytes, page);
    if (page != root) {
      EXPECT_GE(p.count, f.halfPage()) << "page " << page;
    }
    for (uint32_t c : p.children)
      if (c) todo.push_back(c);
  }
}

class RandomChanges : public ::testing::TestWithParam<Config> {};

// A few thousand inserts and removes with pages of 8 keys (key size 100) or 2 keys (key size
// 250): the tree must equal the oracle throughout and stay sound, also after reopening.
TEST_P(RandomChanges, TreeFollowsTheOracle) {
  const Config c = GetParam();
  ntxtest::TempDir dir;
  NtxBuilder none(def(c));
  auto f = NtxFile::create(dir.file("r.ntx"), none);
  Oracle o(c);
  std::mt19937 rng(20240611);
  std::vector<NtxEntry> live;
  uint32_t nextRecno = 1;
  for (int step = 0; step < 3000; ++step) {
    // Grow for the first half, then shrink towards empty: splits, then merges down to the root.
    bool grow = step < 1500 ? rng() % 4 != 0 : rng() % 4 == 0;
    if (grow || live.empty()) {
      NtxEntry e{makeKey(rng, c.keySize, 6), nextRecno++};
      bool added = f->insert(e.key, e.recno);
      ASSERT_EQ(added, o.insert(e)) << "step " << step;
      if (added) live.push_back(e);
    } else {
      size_t i = rng() % live.size();
      NtxEntry e = live[i];
      live[i] = live.back();
      live.pop_back();
      ASSERT_TRUE(f->remove(e.key, e.recno)) << "step " << step;
      ASSERT_TRUE(o.remove(e));
      ASSERT_FALSE(f->remove(e.key, e.recno));  // gone now
    }
    if (step % 250 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectSound(*f, o.entries())) << "step " << step;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expectSound(*f, o.entries()));
  EXPECT_EQ(ntxtest::walkForward(*f), o.entries());
  EXPECT_EQ(ntxtest::walkBackward(*f), o.entries());
  std::string path = f->path();
  f.reset();
  f = NtxFile::open(path);
  EXPECT_EQ(ntxtest::walkForward(*f), o.entries());
}

INSTANTIATE_TEST_SUITE_P(
    Configs, RandomChanges,
    ::testing::Values(Config{"plain8", 100, false, false}, Config{"descending8", 100, false, true},
                      Config{"unique8", 100, true, false}, Config{"plain2", 250, false, false}),
    [](const ::testing::TestParamInfo<Config>& tpi) { return std::string(tpi.param.name); });

// Building in one pass and inserting one key at a time give the same entries; a unique build
// keeps the first record of each key.  Records come in no particular order, and long keys also
// differ beyond their first eight bytes (where the build's sort compares whole keys).
TEST(Build, EqualsInsertingOneByOne) {
  for (Config c : {Config{"plain", 100, false, false}, Config{"desc", 100, false, true},
                   Config{"unique", 100, true, false}, Config{"small", 4, false, false}}) {
    SCOPED_TRACE(c.name);
    ntxtest::TempDir dir;
    std::mt19937 rng(7);
    NtxBuilder b(def(c)), none(def(c));
    auto one = NtxFile::create(dir.file("one.ntx"), none);
    std::vector<uint32_t> records(700);
    for (uint32_t r = 1; r <= records.size(); ++r) records[r - 1] = r;
    // (A unique index keeps the key of the record inserted first, a build the lowest record's.)
    if (!c.unique) std::shuffle(records.begin(), records.end(), rng);
    for (uint32_t r : records) {
      std::string k = makeKey(rng, c.keySize, 5);
      if (k.size() > 9) k[9] = char('a' + rng() % 3);
      b.add(k, r);
      one->insert(k, r);
    }
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    auto bulk = NtxFile::create(dir.file("bulk.ntx"), b, {},
                                [&](uint64_t done, uint64_t total) { calls.push_back({done, total}); }, 100);
    auto want = ntxtest::walkForward(*one);
    EXPECT_EQ(ntxtest::walkForward(*bulk), want);
    ASSERT_NO_FATAL_FAILURE(expectSound(*bulk, want));
    ASSERT_NO_FATAL_FAILURE(expectSound(*one, want));
    // Progress every 100 keys written, then once at the end.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(uint64_t(want.size()), uint64_t(want.size())));
    EXPECT_EQ(calls.size(), want.size() / 100 + 1);
  }
}

TEST(Build, EmptyIndexHasAnEmptyRootAndAcceptsKeys) {
  ntxtest::TempDir dir;
  NtxBuilder none(def({"e", 10, false, false}));
  auto f = NtxFile::create(dir.file("e.ntx"), none);
  EXPECT_EQ(ntxtest::readFile(f->path()).size(), 2048u);
  EXPECT_FALSE(f->first());
  EXPECT_TRUE(f->atEnd());
  EXPECT_FALSE(f->seek("A"));
  EXPECT_TRUE(f->insert("B", 1));
  EXPECT_TRUE(f->seek("B"));
  EXPECT_EQ(f->key(), "B         ");  // padded to the key size
}

TEST(Build, RejectsBadDefinitions) {
  ntxtest::TempDir dir;
  NtxDefinition d;
  d.keySize = 0;
  EXPECT_THROW(NtxFile::create(dir.file("a.ntx"), NtxBuilder(d)), host::rdd::NtxError);
  d.keySize = 300;
  EXPECT_THROW(NtxFile::create(dir.file("a.ntx"), NtxBuilder(d)), host::rdd::NtxError);
  d.keySize = 10;
  d.keyExpr = std::string(300, 'X');
  EXPECT_THROW(NtxFile::create(dir.file("a.ntx"), NtxBuilder(d)), host::rdd::NtxError);
}

// A build stopped by its progress callback leaves no file behind; a read-only opening refuses
// changes.
TEST(Build, FailuresLeaveNothingHalfDone) {
  ntxtest::TempDir dir;
  NtxBuilder b(def({"p", 10, false, false}));
  for (uint32_t r = 1; r <= 500; ++r) b.add(std::to_string(r), r);
  std::string path = dir.file("p.ntx");
  auto stop = [](uint64_t done, uint64_t) {
    if (done >= 200) throw std::runtime_error("stopped");
  };
  EXPECT_THROW(NtxFile::create(path, b, {}, stop, 100), std::runtime_error);
  EXPECT_FALSE(host::dos::exists(path));
  NtxFile::create(path, b).reset();
  auto f = NtxFile::open(path, NtxOpenOptions{false, true, 1000});
  EXPECT_THROW(f->insert("X", 1), host::rdd::NtxError);
  EXPECT_THROW(f->remove("1", 1), host::rdd::NtxError);
  EXPECT_EQ(f->count(), 500u);
}

// Released pages go on the free list and are taken again before the file grows.
TEST(FreeList, ReleasedPagesAreReused) {
  ntxtest::TempDir dir;
  Config c{"f", 100, false, false};
  NtxBuilder b(def(c));
  for (uint32_t r = 1; r <= 400; ++r) b.add(std::to_string(100000 + r), r);
  auto f = NtxFile::create(dir.file("f.ntx"), b);
  size_t size0 = ntxtest::readFile(f->path()).size();
  for (uint32_t r = 1; r <= 300; ++r) ASSERT_TRUE(f->remove(std::to_string(100000 + r), r));
  auto r1 = f->check();
  ASSERT_TRUE(r1.ok()) << r1.problems[0];
  EXPECT_GT(r1.freePages, 10u);
  EXPECT_EQ(r1.pages + r1.freePages + 1, size0 / 1024);  // every page is in the tree or free
  for (uint32_t r = 1; r <= 300; ++r) ASSERT_TRUE(f->insert(std::to_string(100000 + r), r));
  // Ascending inserts leave split pages half full, so the file grows, but only once every free
  // page is back in the tree.
  auto r2 = f->check();
  ASSERT_TRUE(r2.ok()) << r2.problems[0];
  EXPECT_EQ(r2.entries.size(), 400u);
  EXPECT_EQ(r2.freePages, 0u);
  EXPECT_EQ(r2.pages + 1, ntxtest::readFile(f->path()).size() / 1024);
}

// A free page whose link sits in its first four bytes (the other convention) is followed too.
TEST(FreeList, FollowsTheFirstFourBytesConvention) {
  ntxtest::TempDir dir;
  NtxBuilder b(def({"f", 100, false, false}));
  for (uint32_t r = 1; r <= 20; ++r) b.add(std::to_string(1000 + r), r);
  std::string path = dir.file("f.ntx");
  NtxFile::create(path, b).reset();
  // Append two free pages linked the other way: header -> A -> B -> end.
  std::string bytes = ntxtest::readFile(path);
  uint32_t a = uint32_t(bytes.size()), bpage = a + 1024;
  std::string pa(1024, '\0'), pb(1024, '\0');
  ntx::wr32(reinterpret_cast<uint8_t*>(pa.data()), bpage);
  bytes += pa + pb;
  ntx::wr32(reinterpret_cast<uint8_t*>(bytes.data()) + ntx::kHdrFree, a);
  ntxtest::writeFile(path, bytes);
  auto f = NtxFile::open(path);
  EXPECT_EQ(f->check().freePages, 2u);
  // Enough inserts to split twice: the new pages come from the free list, not the file's end.
  for (uint32_t r = 21; r <= 30; ++r) ASSERT_TRUE(f->insert(std::to_string(1000 + r), r));
  auto r = f->check();
  ASSERT_TRUE(r.ok()) << r.problems[0];
  EXPECT_EQ(r.entries.size(), 30u);
  EXPECT_EQ(r.freePages, 0u);
  EXPECT_EQ(ntxtest::readFile(path).size(), bytes.size());
}

// The cursor keeps its place when its entry goes away and when entries come and go around it.
TEST(Cursor, KeepsItsPlaceAcrossChanges) {
  ntxtest::TempDir dir;
  NtxBuilder b(def({"c", 100, false, false}));
  for (uint32_t r = 1; r <= 200; ++r) b.add(std::to_string(1000 + r * 2), r);  // 1002, 1004, ...
  auto f = NtxFile::create(dir.file("c.ntx"), b);
  ASSERT_TRUE(f->seek("1100"));
  EXPECT_EQ(f->recno(), 50u);
  // Removing the current entry: next goes to the entry after it, previous to the one before.
  ASSERT_TRUE(f->remove("1100", 50));
  EXPECT_FALSE(f->refresh());
  ASSERT_TRUE(f->next());
  EXPECT_EQ(f->recno(), 51u);
  ASSERT_TRUE(f->remove("1102", 51));
  ASSERT_TRUE(f->previous());
  EXPECT_EQ(f->recno(), 49u);
  // Many changes elsewhere (splits and merges move the entry between pages): still in place.
  for (uint32_t r = 201; r <= 400; ++r) f->insert(std::to_string(1001 + (r - 200) * 2), r);
  for (uint32_t r = 100; r <= 200; ++r) f->remove(std::to_string(1000 + r * 2), r);
  ASSERT_TRUE(f->refresh());
  EXPECT_EQ(f->recno(), 49u);
  ASSERT_TRUE(f->next());
  EXPECT_EQ(f->key().substr(0, 4), "1099");
  // The ends: previous from the first entry is the beginning, next from there the first again.
  ASSERT_TRUE(f->first());
  EXPECT_FALSE(f->previous());
  EXPECT_TRUE(f->atBeginning());
  ASSERT_TRUE(f->next());
  EXPECT_EQ(f->recno(), 1u);
  ASSERT_TRUE(f->last());
  EXPECT_FALSE(f->next());
  EXPECT_TRUE(f->atEnd());
  ASSERT_TRUE(f->previous());
  EXPECT_EQ(f->recno(), 400u);
}

// Inserting and removing in copies of the reference files (two-level trees of another writer
// included) keeps them valid, readable and equal to the oracle.
TEST(ReferenceCopies, InsertsAndRemovesKeepThemValid) {
  for (const char* table : {"FIXM", "FIXB"}) {
    ntxtest::FixTable t = ntxtest::loadFixture(table);
    for (const ntxtest::FixIndex& x : t.indexes) {
      SCOPED_TRACE(x.name);
      ntxtest::TempDir dir;
      std::string path = dir.copyIn(twtest::referencePath(x.name + ".ntx"), "x.ntx");
      auto f = NtxFile::open(path);
      Config c{"x", x.keySize, x.unique, x.descending};
      Oracle o(c);
      for (const NtxEntry& e : x.entries) o.set.insert(e);
      std::mt19937 rng(99);
      std::vector<NtxEntry> all = x.entries;
      // Remove two thirds of the entries (merges down to few pages), then insert new ones,
      // some with keys that exist already.
      std::shuffle(all.begin(), all.end(), rng);
      for (size_t i = 0; i < all.size() * 2 / 3; ++i) {
        ASSERT_TRUE(f->remove(all[i].key, all[i].recno));
        o.remove(all[i]);
      }
      for (uint32_t r = 1000; r < 1000 + x.entries.size(); ++r) {
        NtxEntry e{r % 3 ? all[r % all.size()].key : makeKey(rng, x.keySize, 20), r};
        ASSERT_EQ(f->insert(e.key, e.recno), o.insert(e));
      }
      auto rep = f->check();
      ASSERT_TRUE(rep.ok()) << rep.problems[0];
      EXPECT_EQ(rep.entries, o.entries());
      f.reset();
      f = NtxFile::open(path, NtxOpenOptions{true, true, 1000});
      EXPECT_EQ(ntxtest::walkBackward(*f), o.entries());
    }
  }
}

}  // namespace

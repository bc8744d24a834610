// The driver under I/O failures and kills: every failed write reaches the program as the
// driver's error with the DOS code and loses nothing written before it; a process killed in
// exclusive use leaves a table that opens, holds what was written back and is named by no
// index beyond it; a failed write-back at close leaves the table as it was.
#include <signal.h>

#include <cerrno>
#include <functional>

#include "host/dos/dos.h"
#include "rdd_support.h"
#include "tests/support/child_process.h"

namespace rddtest {
namespace {

namespace dos = host::dos;

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Gives record `rec` a new key, written when its lock is released.
void rename(rdd::WorkArea* a, uint32_t rec) {
  a->goTo(rec);
  a->lockRecord();
  a->putField(1, Item::text("C" + std::to_string(rec)));
  a->unlockAll();
}

class Failures : public RddTest {
 public:
  std::string path(const std::string& name) const { return file(name); }

 protected:
  void TearDown() override {
    dos::setIoFaultHook(nullptr);
    RddTest::TearDown();
  }

  // T: NAME C 10, NOTE M; index T.NTX on NAME; kBase records "B1" ... with a memo each.
  static constexpr int kBase = 20;
  void makeTable() {
    Item st = Item::arrayOf({row("NAME", "C", 10), row("NOTE", "M", 10)});
    ASSERT_TRUE(rdd::createTable(file("T"), st));
    ASSERT_TRUE(rdd::use(file("T"), "T", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    ASSERT_TRUE(a->orderCreate(file("T.NTX"), "NAME", {}));
    for (int i = 1; i <= kBase; ++i) {
      ASSERT_TRUE(a->append());
      a->putField(1, Item::text("B" + std::to_string(i)));
      a->putField(2, Item::text("memo of B" + std::to_string(i)));
    }
    rdd::closeAll();
    ASSERT_TRUE(errors_.empty());
  }

  rdd::WorkArea* openTable(bool shared) {
    if (!rdd::use(file("T"), "T", true, rdd::OpenOptions{shared, false})) return nullptr;
    rdd::WorkArea* a = rdd::area();
    if (!a->orderListAdd(file("T.NTX"))) return nullptr;
    return a;
  }

  // Every base record is there with its memo, found through the index, and the index names
  // no record beyond the table's count.
  void expectBaseIntact(const std::string& what) {
    rdd::closeAll();
    std::vector<err::ErrorSpec> before = errors_;
    rdd::WorkArea* a = openTable(true);
    ASSERT_NE(a, nullptr) << what;
    EXPECT_GE(a->lastRec(), uint32_t(kBase)) << what;
    for (int i = 1; i <= kBase; ++i) {
      std::string name = "B" + std::to_string(i);
      EXPECT_TRUE(a->seek(Item::text(name), false)) << what << ": " << name;
      EXPECT_EQ(a->getField(2).textCopy(), "memo of " + name) << what;
    }
    for (a->goTop(); !a->eof(); a->skip(1)) EXPECT_LE(a->recNo(), a->lastRec()) << what;
    rdd::closeAll();
    EXPECT_EQ(errors_.size(), before.size()) << what << ": the table must open and read cleanly";
  }
};

// Each kind of write fails once with a full disk and once with an I/O error: the driver's
// error comes with the DOS code, and every record written before is still there.
TEST_F(Failures, EachKindOfWriteFailsWithItsDosCodeAndLosesNothingEarlier) {
  struct Kind {
    const char* name;
    bool shared;
    const char* ext;  // the file whose writes fail
    std::function<bool(const dos::IoRequest&)> strikes;
    int gen;          // general code of the error expected
    std::function<void(rdd::WorkArea*, Failures*)> act;
  };
  auto any = [](const dos::IoRequest&) { return true; };
  const Kind kinds[] = {
      {"append", true, ".DBF", [](const dos::IoRequest& r) { return r.offset > 32; },
       err::kGenWrite, [](rdd::WorkArea* a, Failures*) { a->append(); }},
      {"table header", true, ".DBF", [](const dos::IoRequest& r) { return r.offset < 32; },
       err::kGenWrite, [](rdd::WorkArea* a, Failures*) { a->append(); }},
      {"memo", true, ".DBT", any, err::kGenWrite,
       [](rdd::WorkArea* a, Failures*) {
         a->goTo(3);
         a->lockRecord();
         a->putField(2, Item::text("a new memo"));
       }},
      {"key change", true, ".NTX", [](const dos::IoRequest& r) { return r.offset != 0; },
       err::kGenWrite, [](rdd::WorkArea* a, Failures*) { rename(a, 4); }},
      {"index header", true, ".NTX", [](const dos::IoRequest& r) { return r.offset == 0; },
       err::kGenWrite, [](rdd::WorkArea* a, Failures*) { rename(a, 5); }},
      {"index build", false, ".tmp", any, err::kGenWrite,
       [](rdd::WorkArea* a, Failures* t) { a->orderCreate(t->path("T.NTX"), "NAME", {}); }},
      {"close", false, ".DBF", any, err::kGenWrite,
       [](rdd::WorkArea* a, Failures*) {
         a->orderListClear();  // no index: the new records wait in the cache until the close
         for (int i = 0; i < 5; ++i) a->append();
         rdd::closeAll();
       }},
  };
  for (const Kind& k : kinds) {
    for (auto [errnoValue, code] : {std::pair{ENOSPC, dos::kErrDiskFull},
                                    std::pair{EIO, dos::kErrWriteFault}}) {
      std::string what = std::string(k.name) + " errno " + std::to_string(errnoValue);
      makeTable();
      rdd::WorkArea* a = openTable(k.shared);
      ASSERT_NE(a, nullptr) << what;
      errors_.clear();
      dos::setIoFaultHook([&](const dos::IoRequest& r) {
        bool hit = (r.kind == dos::IoKind::Write || r.kind == dos::IoKind::SetSize) &&
                   endsWith(r.path, k.ext) && k.strikes(r);
        return hit ? errnoValue : 0;
      });
      k.act(a, this);
      dos::setIoFaultHook(nullptr);
      ASSERT_FALSE(errors_.empty()) << what << ": the failure was not reported";
      EXPECT_EQ(errors_.front().genCode, k.gen) << what;
      EXPECT_EQ(errors_.front().osCode, code) << what;
      EXPECT_TRUE(endsWith(errors_.front().fileName, k.ext) ||
                  endsWith(errors_.front().fileName, ".NTX"))
          << what << ": " << errors_.front().fileName;
      errors_.clear();
      expectBaseIntact(what);
      rdd::closeAll();
      std::filesystem::remove(file("T.DBF"));
      std::filesystem::remove(file("T.DBT"));
      std::filesystem::remove(file("T.NTX"));
    }
  }
}

// A process killed in exclusive use: the table opens, holds all but the last few records (at
// most what was not yet written back), and no index names a record beyond its count.
TEST_F(Failures, AProcessKilledInExclusiveUseLeavesNoIndexAheadOfTheTable) {
  for (bool indexed : {true, false}) {
    Item st = Item::arrayOf({row("NAME", "C", 10), row("FILL", "C", 89)});
    std::string t = file(indexed ? "K1" : "K2");
    ASSERT_TRUE(rdd::createTable(t, st));
    constexpr int kRecords = 6000;  // 600,000 bytes: beyond what may wait for a write-back
    twtest::ChildResult r = twtest::runInChild([&] {
      if (!rdd::use(t, "K", true, rdd::OpenOptions{false, false})) return 1;
      rdd::WorkArea* a = rdd::area();
      if (indexed && !a->orderCreate(t + ".NTX", "NAME", {})) return 2;
      for (int i = 1; i <= kRecords; ++i) {
        a->append();
        a->putField(1, Item::text("N" + std::to_string(i)));
      }
      ::raise(SIGKILL);
      return 3;
    });
    EXPECT_FALSE(r.exited);
    ASSERT_TRUE(rdd::use(t, "K", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    uint32_t count = a->lastRec();
    EXPECT_GE(count, uint32_t(indexed ? kRecords - 1 : kRecords - 256 * 1024 / 100));
    for (uint32_t rec = 1; rec <= count; rec += 97) {
      a->goTo(rec);
      EXPECT_EQ(a->getField(1).textCopy(), "N" + std::to_string(rec) + std::string(9 - std::to_string(rec).size(), ' '));
    }
    if (indexed) {
      ASSERT_TRUE(a->orderListAdd(t + ".NTX"));
      uint32_t keyed = 0;
      for (a->goTop(); !a->eof(); a->skip(1)) {
        EXPECT_LE(a->recNo(), count);
        ++keyed;
      }
      EXPECT_GE(keyed, count - 1);
    }
    rdd::closeAll();
  }
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace rddtest

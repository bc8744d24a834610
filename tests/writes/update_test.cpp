// The session's write path `update` in its three modes, called directly on contexts: what
// reaches the record (cells, null indicators, owner, signature), the log rows of a transaction
// and their order against the table's bytes, singleton tables, auto-increment values with and
// without grouping, record recycling, post-update triggers, the update block, the refusals after
// a system rollback and without the update semaphore.
#include <algorithm>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "native/locks/process_flags.h"
#include "tests/writes/writes_fixture.h"

namespace {

using namespace writestest;
using host::classkit::send;

constexpr int kInsert = 1;
constexpr int kRewrite = 2;
constexpr int kDelete = 3;

class UpdateTest : public WritesTest {
 protected:
  void SetUp() override {
    WritesTest::SetUp();
    logOnAndOpen();
  }

  // Inserts a row of "items" through update; the context is left on it.
  Context insert(const Table& t, const std::string& code, const std::string& name, int qty) {
    Context c = newRow(t, {{"code", Item::text(code)}, {"name", Item::text(name)},
                           {"qty", Item::integer(qty)}});
    EXPECT_TRUE(update(c, kInsert)) << code;
    c.movePhysical(areaOf(t).recNo());  // the write path leaves the context where it was
    return c;
  }

  // A context standing on record r.
  Context on(const Table& t, uint32_t r) {
    Context c = Context::open(t);
    EXPECT_TRUE(c.movePhysical(r));
    c.loadRec();
    return c;
  }
};

TEST_F(UpdateTest, AnInsertWritesTheCellsTheNullIndicatorsAndTheBlankOwner) {
  Table t = items();
  Context c = newRow(t, {{"code", Item::text("A1")}, {"name", Item::text("ANN")}});
  ASSERT_TRUE(update(c, kInsert));
  EXPECT_EQ(rowText(t, 1), "A1|ANN|NULL|NULL");  // qty and notes were never given
  EXPECT_EQ(tw::keys::ownerCode(controlOf(t, 1)), 0);
  EXPECT_TRUE(logRows().empty()) << "no transaction, no log";
  EXPECT_TRUE(codes().empty());
}

TEST_F(UpdateTest, ARewriteWritesTheLoadedSignaturePlusOne) {
  Table t = items();
  insert(t, "A1", "ANN", 1);
  Context c = on(t, 1);
  const int loaded = c.get("SIG").asInt();
  c.assign("qty", Item::integer(2));
  ASSERT_TRUE(update(c, kRewrite));
  EXPECT_EQ(rowText(t, 1), "A1|ANN|2|NULL");
  EXPECT_EQ(tw::keys::recordSignature(controlOf(t, 1)), static_cast<int16_t>(loaded + 1));
}

TEST_F(UpdateTest, InsideATransactionEveryWriteIsLoggedWithItsImagesAndOwned) {
  Table t = items();
  pretendTransaction();
  insert(t, "A1", "ANN", 1);
  Context c = on(t, 1);
  c.assign("qty", Item::integer(2));
  ASSERT_TRUE(update(c, kRewrite));
  c = on(t, 1);
  ASSERT_TRUE(update(c, kDelete));
  EXPECT_EQ(tw::keys::ownerCode(controlOf(t, 1)), db.id());

  std::vector<LogRow> rows = logRows();
  ASSERT_EQ(rows.size(), 3u);
  for (const LogRow& r : rows) {
    EXPECT_EQ(r.table, "ITEMS");
    EXPECT_EQ(r.record, 1u);
  }
  // Insert: no before-image; the after-image holds the values and the null indicators.
  EXPECT_EQ(rows[0].pre.length(), 0u);
  ASSERT_EQ(rows[0].post.length(), 5u);
  EXPECT_EQ(rows[0].post.get(1).str(), "A1");
  EXPECT_EQ(rows[0].post.get(3).asInt(), 1);
  // Rewrite: the record as loaded (with its control field) and the new values.
  ASSERT_EQ(rows[1].pre.length(), 5u);
  EXPECT_EQ(rows[1].pre.get(3).asInt(), 1);
  EXPECT_EQ(rows[1].post.get(3).asInt(), 2);
  // Delete: no after-image.
  EXPECT_EQ(rows[2].pre.get(3).asInt(), 2);
  EXPECT_EQ(rows[2].post.length(), 0u);
  pretendTransaction(false);
}

TEST_F(UpdateTest, ADeleteEmptiesTheVariableLengthFields) {
  Table t = items();
  Context c = newRow(t, {{"code", Item::text("A1")}, {"notes", Item::text("long text")}});
  ASSERT_TRUE(update(c, kInsert));
  EXPECT_EQ(rowText(t, 1), "A1|NULL|NULL|long text");
  c = on(t, 1);
  ASSERT_TRUE(update(c, kDelete));
  host::rdd::WorkArea& a = areaOf(t);
  a.goTo(1);
  EXPECT_TRUE(a.deleted());
  EXPECT_EQ(a.getField(4).str(), "");
}

TEST_F(UpdateTest, ASingletonTableIsNeverLoggedAndKeepsTheBlankOwner) {
  Table t = Table::declare("settings", "", "", true, true);
  t.column("k", "C", 4);
  ASSERT_TRUE(t.open());
  pretendTransaction();
  Context c = Context::open(t);
  c.assign("k", Item::text("ON"));
  ASSERT_TRUE(update(c, kRewrite));
  EXPECT_EQ(rowText(t, 1), "ON");
  EXPECT_EQ(tw::keys::ownerCode(controlOf(t, 1)), 0);
  EXPECT_TRUE(logRows().empty());
  pretendTransaction(false);
}

TEST_F(UpdateTest, AutoIncrementCountsPastTheHighestLiveValueWithinItsGroup) {
  Table seq = Table::declare("seq");
  seq.column(ColumnDef("n", "N", 4).withAutoInc());
  seq.column("what", "C", 4);
  seq.index(IndexDef::on({"n"}).asPrimary());
  seq.engage();
  Table lines = Table::declare("lines");
  lines.column("inv", "N", 4);
  lines.column(ColumnDef("line", "N", 3).withAutoInc().withIncBy("inv"));
  lines.index(IndexDef::on({"inv", "line"}).asPrimary());
  lines.engage();
  ASSERT_TRUE(seq.open());
  ASSERT_TRUE(lines.open());

  for (int i = 0; i < 3; ++i) {
    Context c = newRow(seq, {{"what", Item::text("x")}});
    ASSERT_TRUE(update(c, kInsert));
  }
  EXPECT_EQ(rowTexts(seq), (std::vector<std::string>{"1|x", "2|x", "3|x"}));
  struct Case {
    int inv;
    int line;  // expected
  } cases[] = {{7, 1}, {7, 2}, {5, 1}, {7, 3}, {9, 1}, {5, 2}};
  for (const Case& k : cases) {
    Context c = newRow(lines, {{"inv", Item::integer(k.inv)}});
    ASSERT_TRUE(update(c, kInsert));
    EXPECT_EQ(rowText(lines, areaOf(lines).lastRec()),
              std::to_string(k.inv) + "|" + std::to_string(k.line));
  }
  EXPECT_TRUE(codes().empty());
}

TEST_F(UpdateTest, AnAutoIncrementColumnWithoutAnIndexIs950AndTakesOne) {
  Table t = Table::declare("seq");
  t.column("code", "C", 4);
  t.column(ColumnDef("n", "N", 4).withAutoInc());
  t.index(IndexDef::on({"code"}).asPrimary());  // not engaged: nothing indexes n
  ASSERT_TRUE(t.open());
  Context c = newRow(t, {{"code", Item::text("A")}});
  ASSERT_TRUE(update(c, kInsert));
  EXPECT_EQ(codes(), std::vector<int>{950});
  EXPECT_EQ(errors[0].operation, "N");
  EXPECT_EQ(rowText(t, 1), "A|1");
}

// Recycling takes the last deleted record in primary-key order, unless another user's
// unfinished transaction owns it or recycling is off.
TEST_F(UpdateTest, AnInsertRecyclesTheLastDeletedRecordThatNoOtherUserOwns) {
  struct Case {
    const char* what;
    bool recycle;
    int owner;         // stored on the deleted records; -1: this session's id
    uint32_t landsOn;  // record of the new row
  } cases[] = {
      {"nobody's", true, tw::keys::kNoOwnerStored, 3},
      {"own", true, -1, 3},
      {"another user's", true, 99, 4},
      {"recycling off", false, tw::keys::kNoOwnerStored, 4},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Table t = items("items" + std::to_string(++n));
    for (const char* code : {"A", "B", "C"}) insert(t, code, code, 1);
    for (uint32_t r : {2u, 3u}) {
      Context c = on(t, r);
      ASSERT_TRUE(update(c, kDelete));
    }
    for (uint32_t r : {2u, 3u}) stampOwner(t, r, static_cast<uint16_t>(k.owner < 0 ? db.id() : k.owner));
    tw::access::setVar(db.object(), tw::dbv::recycle, Item::logical(k.recycle));
    Context c = insert(t, "D", "D", 4);
    EXPECT_EQ(c.recno(), k.landsOn);
    EXPECT_EQ(rowText(t, k.landsOn), "D|D|4|NULL");
    if (k.landsOn == 3) {
      EXPECT_EQ(areaOf(t).lastRec(), 3u);
    }
    tw::access::setVar(db.object(), tw::dbv::recycle, Item::logical(true));
  }
  EXPECT_TRUE(codes().empty());
}

TEST_F(UpdateTest, AFailingPostTriggerMakesTheWriteFailButTheRecordStaysOutsideATransaction) {
  struct Case {
    const char* what;
    Item answer;
    int code;
  } cases[] = {{"false", Item::logical(false), 938}, {"a number", Item::integer(1), 939}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Table t = items("items" + std::to_string(++n));
    Item result = k.answer;
    tw::Trigger::declare("after", t, Item::block([result](host::Args) { return result; }), 1);
    int updates = 0;
    db.updateBlock(Item::block([&updates](host::Args) {
      ++updates;
      return Item();
    }));
    errors.clear();
    Context c = newRow(t, {{"code", Item::text("A1")}});
    EXPECT_FALSE(update(c, kInsert));
    EXPECT_EQ(codes(), std::vector<int>{k.code});
    EXPECT_EQ(rowText(t, 1), "A1|NULL|NULL|NULL");
    EXPECT_EQ(updates, 0);
    db.updateBlock(Item::block([](host::Args) { return Item(); }));
  }
}

TEST_F(UpdateTest, TheUpdateBlockGetsTheContextAndBothImages) {
  Table t = items();
  std::vector<Item> seen;
  db.updateBlock(Item::block([&seen](host::Args a) {
    for (const Item& x : a) seen.push_back(x);
    return Item();
  }));
  Context c = insert(t, "A1", "ANN", 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].sameRef(c.object()));
  EXPECT_EQ(seen[1].length(), 0u);  // an insert has no before-image
  EXPECT_EQ(seen[2].get(2).str(), "ANN");
  seen.clear();
  c = on(t, 1);
  c.assign("name", Item::text("BOB"));
  ASSERT_TRUE(update(c, kRewrite));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].get(2).str(), "ANN       ");  // as loaded from the file
  EXPECT_EQ(seen[2].get(2).str(), "BOB");
  db.updateBlock(Item::block([](host::Args) { return Item(); }));
}

TEST_F(UpdateTest, AfterASystemRollbackNothingIsWritten) {
  Table t = items();
  tw::access::setVar(db.object(), tw::dbv::sysRollback, Item::logical(true));
  Context c = newRow(t, {{"code", Item::text("A1")}});
  EXPECT_FALSE(update(c, kInsert));
  EXPECT_EQ(areaOf(t).lastRec(), 0u);
  tw::access::setVar(db.object(), tw::dbv::sysRollback, Item::logical(false));
}

// The update semaphore held by another holder: an insert or a rewrite waits its ten seconds (a
// fast clock here), reports 952 and changes nothing.  The semaphore is not left held.
TEST_F(UpdateTest, WithoutTheUpdateSemaphoreNothingIsWrittenAndTheErrorIs952) {
  Table t = items();
  insert(t, "A1", "ANN", 1);
  host::rdd::WorkArea& a = areaOf(t);
  ASSERT_TRUE(host::dos::lock(a.dbfHandle(), tw::locks::kUpdateSemaphoreOffset, 1));
  static uint32_t fakeTicks = 0;
  host::dos::setTickSource([] { return fakeTicks += 20; });  // about a second a call
  Context c = on(t, 1);
  c.assign("qty", Item::integer(9));
  EXPECT_FALSE(update(c, kRewrite));
  Context n = newRow(t, {{"code", Item::text("B1")}});
  EXPECT_FALSE(update(n, kInsert));
  host::dos::setTickSource(nullptr);
  ASSERT_TRUE(host::dos::unlock(a.dbfHandle(), tw::locks::kUpdateSemaphoreOffset, 1));
  EXPECT_EQ(codes(), (std::vector<int>{952, 952}));
  EXPECT_EQ(rowTexts(t), std::vector<std::string>{"A1|ANN|1|NULL"});
  EXPECT_FALSE(tw::locks::updateSemaphoreHeld());
}

// Write-ahead: with alwaysCommit on, the log row and its images are forced to disk before any
// byte of the table or its indexes is written, in every mode.
TEST_F(UpdateTest, TheLogReachesTheDiskBeforeTheTableChanges) {
  Table t = items();
  insert(t, "A1", "ANN", 1);
  pretendTransaction();
  struct Io {
    host::dos::IoKind kind;
    std::string path;
  };
  std::vector<Io> ios;
  host::dos::setIoFaultHook([&ios](const host::dos::IoRequest& r) {
    ios.push_back({r.kind, tw::schema::upper(std::string(r.path))});
    return 0;
  });
  auto isTable = [](const std::string& p) {
    return p.find("/ITEMS.DBF") != std::string::npos || p.find("/ITEMS.K") != std::string::npos ||
           p.find("/ITEMS.DBT") != std::string::npos;
  };
  auto isLog = [](const std::string& p) {
    return p.ends_with(".LOG") || p.ends_with(".TWK");
  };
  // At the first write of the table, every log file written before it was committed since.
  auto logFirst = [&](const char* what) {
    auto first = std::find_if(ios.begin(), ios.end(), [&](const Io& io) {
      return io.kind == host::dos::IoKind::Write && isTable(io.path);
    });
    ASSERT_NE(first, ios.end()) << what << ": the table was not written";
    bool sawLogWrite = false;
    for (auto it = ios.begin(); it != first; ++it) {
      if (!isLog(it->path)) continue;
      if (it->kind == host::dos::IoKind::Write) sawLogWrite = true;
      bool committedLater = false;
      for (auto jt = it; jt != first && !committedLater; ++jt)
        committedLater = jt->kind == host::dos::IoKind::Commit && jt->path == it->path;
      EXPECT_TRUE(it->kind != host::dos::IoKind::Write || committedLater)
          << what << ": " << it->path << " written and not committed before the table";
    }
    EXPECT_TRUE(sawLogWrite) << what << ": no log row before the table changed";
    ios.clear();
  };
  Context n = newRow(t, {{"code", Item::text("B1")}});
  ASSERT_TRUE(update(n, kInsert));
  logFirst("insert");
  Context c = on(t, 1);
  ios.clear();
  c.assign("qty", Item::integer(5));
  ASSERT_TRUE(update(c, kRewrite));
  logFirst("rewrite");
  c = on(t, 1);
  ios.clear();
  ASSERT_TRUE(update(c, kDelete));
  logFirst("delete");
  host::dos::setIoFaultHook(nullptr);
  pretendTransaction(false);
}

}  // namespace

// Transactions of one session: begin and F5, commit clearing the owner stamps and emptying the
// log, rollbacks of rewrites, inserts and deletes, savepoints, the system rollback after an
// error, and the edge cases of savepoints and commit outside a transaction.
#include <gtest/gtest.h>

#include "session/error_table.h"
#include "tests/transactions/tx_fixture.h"

namespace txtest {
namespace {

class Transactions : public TxTest {
 protected:
  bool commit() { return send("COMMIT").asLogical(); }
  void rollback(const std::string& savepoint = "") {
    if (savepoint.empty()) {
      send("ROLLBACK");
    } else {
      send("ROLLBACK", Item::text(savepoint));
    }
  }
  void save(const Item& name) { send("SAVE", name); }
  Item savepoints() { return dbVar(tw::dbv::aSavePoints); }
  uint32_t logRows() { return tw::txlog::logArea()->lastRec(); }
};

TEST_F(Transactions, CommitKeepsTheWritesClearsTheOwnerStampsAndEndsTheTransaction) {
  Table t = items(3);
  send("BEGIN");
  EXPECT_TRUE(db.inProcess());
  EXPECT_TRUE(usersRowInTransaction());
  rewrite(t, 2, 50);
  uint32_t added = insert(t, "I004", 4);
  erase(t, 3);
  EXPECT_EQ(ownerOf(t, 2), db.id());
  EXPECT_TRUE(commit());
  EXPECT_FALSE(db.inProcess());
  EXPECT_FALSE(db.tx());
  EXPECT_FALSE(usersRowInTransaction());
  EXPECT_EQ(logRows(), 0u);
  for (uint32_t r : {2u, added, 3u}) EXPECT_EQ(ownerOf(t, r), 0) << r;
  EXPECT_EQ(rows(t), (std::vector<std::string>{"I001|1", "I002|50", "*I003|3", "I004|4"}));
  EXPECT_FALSE(physicallyLocked(t, 2)) << "the transaction's locks went with it";
  EXPECT_TRUE(indexesAgree(t));
  EXPECT_TRUE(codes().empty());
}

TEST_F(Transactions, RollbackPutsBackEveryRewriteInsertAndDelete) {
  Table t = items(3);
  std::vector<std::string> before = rows(t);
  send("BEGIN");
  rewrite(t, 1, 10);
  uint32_t added = insert(t, "I004", 4);
  erase(t, 3);
  rewrite(t, 1, 11);  // the same record twice
  rollback();
  EXPECT_FALSE(db.tx());
  EXPECT_FALSE(usersRowInTransaction());
  std::vector<std::string> after = rows(t);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "*I004|4") << "a logged insert is undone by deleting its record";
  after.pop_back();
  EXPECT_EQ(after, before);
  for (uint32_t r : {1u, 3u, added}) EXPECT_EQ(ownerOf(t, r), 0) << r;
  EXPECT_EQ(logRows(), 0u);
  EXPECT_TRUE(indexesAgree(t));
  EXPECT_TRUE(codes().empty());
}

TEST_F(Transactions, SavepointEdgeCases) {
  Table t = items(4);
  // Outside a transaction, and with an empty name, save does nothing.
  save(Item::text("a"));
  send("BEGIN");
  save(Item::text("  "));
  save(Item());
  EXPECT_EQ(savepoints().length(), 0u);
  save(Item::text(" zero "));  // before any write: row 0
  rewrite(t, 1, 10);
  save(Item::text("a"));
  rewrite(t, 2, 20);
  save(Item::text("b"));
  save(Item::text("A"));  // the same name moves to the later row
  ASSERT_EQ(savepoints().length(), 3u);
  EXPECT_EQ(savepoints().get(1).get(1).str(), "ZERO");
  EXPECT_EQ(savepoints().get(2).get(2).asInt(), 2);
  rewrite(t, 3, 30);
  rollback("a");
  EXPECT_EQ(rows(t)[2], "I003|3");
  EXPECT_EQ(rows(t)[1], "I002|20") << "the writes before the savepoint stay";
  EXPECT_TRUE(db.inProcess());
  EXPECT_EQ(logRows(), 2u);
  // B was made before A's new row... and is kept; a savepoint beyond the log would be dropped.
  rollback("b");
  EXPECT_EQ(rows(t)[1], "I002|20");
  rewrite(t, 4, 40);
  save(Item::text("c"));
  rewrite(t, 4, 41);
  rollback("b");
  EXPECT_EQ(rows(t)[3], "I004|4");
  EXPECT_EQ(savepoints().length(), 3u) << "c lay beyond b and is gone";
  // Back to before the first write: everything undone, the transaction still open.
  rollback("zero");
  EXPECT_TRUE(db.inProcess());
  EXPECT_EQ(rows(t), (std::vector<std::string>{"I001|1", "I002|2", "I003|3", "I004|4"}));
  EXPECT_EQ(logRows(), 0u);
  EXPECT_TRUE(codes().empty());
  // An unknown savepoint is 924; like every error the handler does not resolve, it ends in a
  // system rollback.
  rollback("c");
  EXPECT_EQ(codes(), std::vector<int>{tw::err::kNoSavepoint});
  EXPECT_TRUE(db.sysRollback());
  EXPECT_FALSE(commit());
  EXPECT_TRUE(indexesAgree(t));
}

// A record changed before a savepoint and again after it: rolling back to the savepoint keeps
// its owner stamp (its earlier change still belongs to the transaction), so that a crash or a
// rollback afterwards still undoes the earlier change.
TEST_F(Transactions, ARecordChangedOnBothSidesOfASavepointStaysStamped) {
  Table t = items(2);
  send("BEGIN");
  rewrite(t, 1, 10);
  save(Item::text("s"));
  rewrite(t, 1, 11);
  rewrite(t, 2, 20);
  rollback("s");
  EXPECT_EQ(ownerOf(t, 1), db.id());
  EXPECT_EQ(ownerOf(t, 2), 0) << "a record written only after the savepoint is released";
  EXPECT_EQ(rows(t)[0], "I001|10");
  rollback();
  EXPECT_EQ(rows(t), (std::vector<std::string>{"I001|1", "I002|2"}));
  EXPECT_EQ(ownerOf(t, 1), 0);
}

TEST_F(Transactions, CommitOutsideATransactionAnswersFalseAndStillDestroysPendingContexts) {
  Table t = items(2);
  Context c = Context::open(t);
  dbVar(tw::dbv::aToDestroy).append(c.object());
  EXPECT_FALSE(commit());
  EXPECT_FALSE(c.status()) << "destroyed";
  EXPECT_EQ(dbVar(tw::dbv::aToDestroy).length(), 0u);
}

TEST_F(Transactions, AnErrorTheHandlerDoesNotResolveRollsTheTransactionBack) {
  Table t = items(2);
  send("BEGIN");
  rewrite(t, 1, 10);
  // 925 cannot be retried: rolled back before the application's handler sees it.
  db.error(tw::err::kNullColumn);
  EXPECT_EQ(rows(t)[0], "I001|1");
  EXPECT_TRUE(db.tx());
  EXPECT_FALSE(db.inProcess());
  EXPECT_TRUE(db.sysRollback());
  EXPECT_FALSE(usersRowInTransaction());
  EXPECT_FALSE(commit()) << "the system rolled it back";
  EXPECT_FALSE(db.tx());
  EXPECT_FALSE(db.sysRollback());
  // 902 answered true: retried, nothing rolled back.
  send("BEGIN");
  rewrite(t, 2, 20);
  answer = Item::logical(true);
  EXPECT_TRUE(db.error(tw::err::kLockFailed).asLogical());
  EXPECT_TRUE(db.inProcess());
  EXPECT_TRUE(commit());
  EXPECT_EQ(rows(t)[1], "I002|20");
}

TEST_F(Transactions, ALockTakenBeforeATransactionOutlivesItsCommit) {
  Table t = items(3);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 1));
  send("BEGIN");
  rewrite(t, 1, 10);  // locks it again inside
  rewrite(t, 2, 20);
  EXPECT_TRUE(commit());
  EXPECT_TRUE(recLocked(t, 1));
  EXPECT_TRUE(physicallyLocked(t, 1));
  EXPECT_FALSE(recLocked(t, 2));
}

}  // namespace
}  // namespace txtest

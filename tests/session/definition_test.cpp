// The class db and `define`: variables in layout order with their access levels, the class
// function, the definition's state, and the users table it creates.
#include "host/classkit/natives.h"
#include "tests/session/session_test_support.h"
#include "session/session_util.h"

namespace {

using host::Item;
using host::classkit::ClassHandle;
using twtest::dbVar;
using twtest::SessionTest;

TEST(DbClass, DeclaresItsClassVariablesInLayoutOrder) {
  const char* names[] = {"aLocks", "lRecovering", "aToDestroy", "aSavePoints", "aContexts",
                         "bOnUpdate", "inRollback", "password", "usrErrHandler", "currTab",
                         "init", "nextContext", "autoAlter", "alwaysCommit", "errorBlip",
                         "nEscalate", "onOpen", "multiUser", "recycle", "lImplicit",
                         "specialNeg", "status", "userID", "accessLevel", "teststruct", "name",
                         "aLRU", "inProcess", "path", "logpath", "oImplicit", "aTables",
                         "bWait", "nTimeOut", "sysRollback", "current", "id", "indexClass",
                         "cargo"};
  ClassHandle meta = host::classkit::metaclassOf(tw::session::dbClass());
  ASSERT_EQ(host::classkit::varCount(meta), tw::dbv::kVarCount);
  for (int i = 0; i < tw::dbv::kVarCount; ++i)
    EXPECT_EQ(host::classkit::varIndex(meta, names[i]), i + 1) << names[i];
  EXPECT_EQ(host::classkit::varIndex(meta, "status"), tw::dbv::status);
  EXPECT_EQ(host::classkit::varIndex(meta, "indexClass"), tw::dbv::indexClass);
}

TEST(DbClass, ClassFunctionAnswersTheOneClassObject) {
  Item a = host::callNative("DB");
  Item b = tw::session::db();
  EXPECT_TRUE(a.sameRef(b));
  EXPECT_EQ(host::classkit::className(a.classHandle()), "DB CLASS");
  EXPECT_EQ(host::classkit::superclassOf(tw::session::dbClass()), host::classkit::objectClass());
  EXPECT_EQ(host::classkit::send(a, "VERSION").str(), "1.1b");
}

TEST_F(SessionTest, AccessLevelsHoldFromOutside) {
  define();
  // Hidden variables and messages are refused from outside the session; read-only ones can be
  // read but not assigned; exported ones both.
  size_t before = errors.size();
  host::classkit::send(db.object(), "PASSWORD");
  host::classkit::send(db.object(), "CONFIGURE");
  host::classkit::sendWith(db.object(), "_STATUS", Item::logical(true));
  ASSERT_EQ(errors.size(), before + 3);
  EXPECT_EQ(errors[before].spec.subCode, host::classkit::kSubCodeNoMethod);
  EXPECT_EQ(errors[before + 1].spec.subCode, host::classkit::kSubCodeNoMethod);
  EXPECT_EQ(errors[before + 2].spec.subCode, host::classkit::kSubCodeNoVarAssign);
  EXPECT_FALSE(db.isOpen());
  host::classkit::sendWith(db.object(), "_CARGO", Item::integer(7));
  EXPECT_EQ(db.get("CARGO").asInt(), 7);
}

TEST_F(SessionTest, DefineSetsTheStateAndOpensTheUsersTable) {
  Item indexClass = Item::integer(42);  // any object will do: define only keeps it
  db.define("  demo ", dir_, std::nullopt, true, Item(), indexClass);
  EXPECT_EQ(db.get("NAME").str(), "DEMO");
  // Directories end in "\" and are kept in upper case; the log path defaults to the data path.
  EXPECT_EQ(db.path(), tw::session::upper(dir_) + "\\");
  EXPECT_EQ(db.logPath(), db.path());
  EXPECT_TRUE(db.get("TESTSTRUCT").asLogical());
  EXPECT_EQ(db.get("INDEXCLASS").asInt(), 42);
  EXPECT_EQ(db.accessLevel(), -1);
  EXPECT_TRUE(db.userID().isNil());
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(dbVar(tw::dbv::nextContext).asInt(), 1);
  EXPECT_EQ(dbVar(tw::dbv::current).asInt(), 0);
  EXPECT_TRUE(db.updateBlock().isBlock());
  EXPECT_TRUE(db.waitBlock().isBlock());
  // The natives find the session through SYSHANDLE.
  EXPECT_TRUE(tw::access::sessionObject().sameRef(db.object()));
  // The users table and its index exist and are open under SYSU.
  EXPECT_TRUE(std::filesystem::exists(file("sysusers.dbf")));
  EXPECT_TRUE(std::filesystem::exists(file("sysusers.twk")));
  host::rdd::WorkArea* users = tw::users::area();
  ASSERT_NE(users, nullptr);
  EXPECT_TRUE(users->shared());
  EXPECT_EQ(users->orderKey(1), "IF(DELETED(),'Z','A')+F1");
  ASSERT_EQ(users->fieldCount(), 5);
  EXPECT_EQ(users->field(1).len, 15);
  EXPECT_EQ(users->field(2).len, 10);
  EXPECT_EQ(users->field(5).type, 'L');
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(SessionTest, BlocksAreExchanged) {
  define();
  Item update = Item::block([](host::Args) { return Item::integer(1); });
  Item previous = db.updateBlock(update);
  EXPECT_TRUE(previous.isBlock());
  EXPECT_TRUE(db.updateBlock().sameRef(update));  // NIL keeps the block
  Item wait = Item::block([](host::Args) { return Item(); });
  db.waitBlock(wait);
  EXPECT_TRUE(db.waitBlock(Item::integer(3)).sameRef(wait));  // not a block: kept
  EXPECT_TRUE(db.get("BWAIT").sameRef(wait));
  Item handler = Item::block([](host::Args) { return Item::logical(true); });
  Item app = db.errorBlock(handler);
  EXPECT_TRUE(app.isBlock());  // the handler installed before define
  EXPECT_TRUE(db.errorBlock().sameRef(handler));
}

}  // namespace

// Defining the database: messages `define`, `version`, `updateBlock` and `waitBlock`, and the
// reset that lets a test define a database again.
#include "host/classkit/natives.h"
#include "host/rdd/work_areas.h"
#include "native/log/log_file_set.h"
#include "session/db.h"
#include "session/error_reporting.h"
#include "session/exclusive_mode.h"
#include "session/log_module.h"
#include "session/session_util.h"
#include "session/users_table.h"
#include "session/version.h"

namespace tw::session {
namespace {

constexpr int32_t kFirstContextHandle = 1;
constexpr int32_t kNoAccessLevel = -1;

// A block that does nothing: the default update block and the default wait block.
Item emptyBlock() {
  return Item::block([](host::Args) { return Item(); });
}

std::string directory(const Item& given) { return withBackslash(trimUpper(given.str())); }

void resetState(const Item& indexClass, bool testStruct, const Item& updateBlock) {
  setSv(dbv::nextContext, Item::integer(kFirstContextHandle));
  setSv(dbv::indexClass, indexClass);
  for (int array : {dbv::aTables, dbv::aLocks, dbv::aContexts, dbv::aLRU, dbv::aSavePoints,
                    dbv::aToDestroy})
    setSv(array, Item::array(0));
  for (int flag : {dbv::status, dbv::inProcess, dbv::inRollback, dbv::sysRollback, dbv::init,
                   dbv::lRecovering})
    setSv(flag, Item::logical(false));
  setSv(dbv::teststruct, Item::logical(testStruct));
  setSv(dbv::bOnUpdate, updateBlock);
  setSv(dbv::accessLevel, Item::integer(kNoAccessLevel));
  setSv(dbv::bWait, emptyBlock());
  setSv(dbv::current, Item::integer(0));
}

// define (name, data path, log path, test-structure flag, update block, index class).
void define(host::Frame& f) {
  Item dataPath = f.item(2).isText() ? f.item(2) : Item::text("");
  Item logPath = f.item(3).isText() ? f.item(3) : dataPath;
  Item updateBlock = f.item(5).isBlock() ? f.item(5) : emptyBlock();
  host::callNativeWith("SYSHANDLE", Item::integer(dbClass()));
  resetState(f.item(6), f.item(4).asLogical(), updateBlock);
  setSv(dbv::path, Item::text(directory(dataPath)));
  setSv(dbv::logpath, Item::text(directory(logPath)));
  setSv(dbv::name, Item::text(trimUpper(f.text(1))));
  sendDb("CONFIGURE");
  sendDb("OPENSYSTEMFILE");
  installInterceptor();
  f.ret(f.receiver());
}

void version(host::Frame& f) { f.retText(kLibraryVersion); }

// updateBlock (block): the previous update block; anything but NIL replaces it.
void updateBlock(host::Frame& f) {
  f.ret(sv(dbv::bOnUpdate));
  if (!f.item(1).isNil()) setSv(dbv::bOnUpdate, f.item(1));
}

// waitBlock (block): the previous wait block; a block replaces it.
void waitBlock(host::Frame& f) {
  f.ret(sv(dbv::bWait));
  if (f.item(1).isBlock()) setSv(dbv::bWait, f.item(1));
}

}  // namespace

void resetForTesting() {
  if (host::rdd::WorkArea* log = txlog::logArea()) host::rdd::closeArea(log->number());
  txlog::closeLogFiles();
  logio::initLogFiles(-1, -1, "");
  logio::setInTransaction(false);
  if (host::rdd::WorkArea* users = users::area()) host::rdd::closeArea(users->number());
  forgetExclusiveMode();
  removeInterceptor();
  for (int pos = 1; pos <= dbv::kVarCount; ++pos) setSv(pos, Item());
}

TW_DB_MESSAGE("define", define, Access::Exported);
TW_DB_MESSAGE("version", version, Access::Exported);
TW_DB_MESSAGE("updateBlock", updateBlock, Access::Exported);
TW_DB_MESSAGE("waitBlock", waitBlock, Access::Exported);

}  // namespace tw::session

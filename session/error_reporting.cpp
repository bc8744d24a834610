// Messages `error`, `errIntercept` and `errorBlock`, and the interceptor block.
#include "session/error_reporting.h"

#include <algorithm>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/item/frame.h"
#include "native/context/layouts.h"
#include "native/log/line_reader.h"
#include "session/error_table.h"
#include "session/session_util.h"

namespace tw::session {

namespace ho = host::error;

namespace {

// The audible traces: three rising tones on every error, two high ones with "/TWPONG" when
// file handles are recovered.  Each lasts one clock tick.
constexpr double kBlipFrequencies[] = {1000, 2000, 3000};
constexpr double kPongFrequency = 4000;
constexpr int kPongCount = 2;
constexpr double kToneTicks = 1;
constexpr std::string_view kPongSwitch = "/TWPONG";

// The interceptor block while installed, NIL otherwise; kept to recognise it in the slot.
Item& interceptorBlock() {
  static Item* block = new Item();
  return *block;
}

// The application's answer to an error: its handler, or the host's default handler when the
// session holds none.
Item askApplication(const Item& error) {
  Item handler = sv(dbv::usrErrHandler);
  if (handler.isBlock()) return handler.evalWith(error);
  return ho::defaultErrorHandler(error);
}

// A transaction is open and no rollback is running: the system rolls it back.
void rollBackUnresolved() {
  if (!svLogical(dbv::inProcess) || svLogical(dbv::inRollback)) return;
  setSv(dbv::sysRollback, Item::logical(true));
  sendDb("S_ROLLBACK");
}

// Out of file handles while a table opens: close least recently used tables for as many
// handles as that table needs, and let the open retry.  During `open` the open gives up.
// When no table can be closed, the open gives up too, so that it is not retried for ever.
Item recoverFileHandles(const Item& announcedTable) {
  if (svLogical(dbv::init)) return Item::logical(false);
  if (logio::isCommandArg(kPongSwitch))
    for (int i = 0; i < kPongCount; ++i) host::dos::tone(kPongFrequency, kToneTicks);
  // At least one handle: freeing none would retry the failing open for ever.
  int32_t needed = std::max<int32_t>(access::varInt(announcedTable, tbl::handles), 1);
  return Item::logical(sendDb("FREEHANDLES", Item::integer(needed)).asLogical());
}

// errIntercept (error object): the session's error handler.
void errIntercept(host::Frame& f) {
  const Item& error = f.item(1);
  ho::ErrorSpec spec = ho::readError(error);
  Item announced = sv(dbv::currTab);
  if (!announced.isNil() && spec.osCode == host::dos::kErrTooManyOpenFiles) {
    f.ret(recoverFileHandles(announced));
    return;
  }
  if (svLogical(dbv::errorBlip))
    for (double hz : kBlipFrequencies) host::dos::tone(hz, kToneTicks);
  if (spec.canRetry) {
    Item answer = askApplication(error);
    if (!answer.asLogical()) rollBackUnresolved();
    f.ret(answer);
    return;
  }
  rollBackUnresolved();
  f.ret(askApplication(error));
}

// error (code, operation, file name, arguments): reports a library error; the answer of the
// current error block.
void error(host::Frame& f) {
  Item object = makeLibraryError(f.i32(1), f.item(2), f.item(3), f.item(4));
  f.ret(ho::raise(object));
}

// errorBlock (new block): the previous application handler; a block replaces it.
void errorBlock(host::Frame& f) {
  f.ret(sv(dbv::usrErrHandler));
  if (f.item(1).isBlock()) setSv(dbv::usrErrHandler, f.item(1));
}

}  // namespace

Item makeLibraryError(int code, const Item& operation, const Item& fileName, const Item& args) {
  ho::ErrorSpec spec;
  spec.subSystem = std::string(err::kSubsystem);
  spec.subCode = code;
  if (const err::Entry* e = err::entry(code)) {
    spec.description = std::string(e->description);
    spec.canDefault = e->canDefault;
    spec.canRetry = e->canRetry;
  }
  spec.severity = spec.canDefault ? ho::kWarning : ho::kError;
  Item object = ho::makeError(spec);
  // The details exactly as given: NIL stays NIL (making them strings would turn them into "").
  object.put(ho::errobj::operation, operation);
  object.put(ho::errobj::fileName, fileName);
  object.put(ho::errobj::args, args);
  if (spec.description.empty()) object.put(ho::errobj::description, Item::text(""));
  return object;
}

void installInterceptor() {
  Item& block = interceptorBlock();
  if (!block.isNil() && ho::errorBlock().sameRef(block)) return;
  block = Item::block([](host::Args a) {
    return sendDb("ERRINTERCEPT", a.empty() ? Item() : a[0]);
  });
  setSv(dbv::usrErrHandler, ho::setErrorBlock(block));
}

void removeInterceptor() {
  Item& block = interceptorBlock();
  if (block.isNil()) return;
  if (ho::errorBlock().sameRef(block)) ho::setErrorBlock(sv(dbv::usrErrHandler));
  block = Item();
}

TW_DB_MESSAGE("error", error, Access::Exported);
TW_DB_MESSAGE("errIntercept", errIntercept, Access::Exported);
TW_DB_MESSAGE("errorBlock", errorBlock, Access::Exported);

}  // namespace tw::session

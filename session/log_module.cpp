// The log module: the user's log table and image file.
#include "session/log_module.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/dos/owner_only.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "native/log/array_serialiser.h"
#include "native/log/buffered_log_file.h"
#include "native/log/log_file_set.h"
#include "session/error_table.h"
#include "session/session_util.h"
#include "session/users_table.h"

namespace tw::txlog {

using host::Item;

namespace {

// The module's state: the image file of the open log.
struct LogState {
  int image = 0;          // handle of the buffered layer, 0 when closed
  int imageDos = -1;      // its DOS handle
  std::string imagePath;  // logpath + base name + ".twk"
  std::string basePath;   // logpath + base name
  std::string baseName;   // base name alone
};

LogState& state() {
  static LogState* s = new LogState();  // never destroyed: exit procedures may look at it
  return *s;
}

std::string logPath() { return session::sv(dbv::logpath).textCopy(); }

// The first base name with no log table in logpath; "" when every number is taken.
std::string freeBaseName(const std::string& dir) {
  for (int n = 0; n <= kMaxBaseNumber; ++n) {
    std::string name = baseName(n);
    if (!host::dos::exists(dir + name + std::string(kTableExt))) return name;
  }
  return "";
}

// Runs body with an error block that turns every host error into a BREAK; true when body ran
// to its end.  The previous error block is back in place afterwards, on every path.
bool withoutHostErrors(const std::function<void()>& body) {
  Item previous = host::error::setErrorBlock(Item::block([](host::Args) -> Item {
    host::error::breakWith();
  }));
  bool ok = false;
  try {
    ok = host::error::protect(body);
  } catch (...) {
    host::error::setErrorBlock(previous);
    throw;
  }
  host::error::setErrorBlock(previous);
  return ok;
}

void closeImage() {
  LogState& s = state();
  if (s.image != 0) logio::close(s.image);
  s.image = 0;
  s.imageDos = -1;
}

// Opens (creating it when missing) the image file; only its owner may read it.
bool openImage(const std::string& path) {
  LogState& s = state();
  s.imagePath = path;
  s.image = logio::open(path, kImageBufferSize);
  s.imageDos = logio::dosHandle(s.image);
  return s.image != 0 && host::dos::restrictToOwner(path);
}

// Writes the identity array at the start of a new, empty image file.
bool writeIdentity() {
  LogState& st = state();
  Item identity = Item::arrayOf({Item::text(kIdentityTag),
                                 Item::integer(access::varInt(session::db(), dbv::id)),
                                 Item::text(st.baseName)});
  return !logio::writeArray(st.image, identity).empty();
}

void closeLogTable() {
  int n = host::rdd::aliasArea(kAlias);
  if (n != 0) host::rdd::closeArea(n);
}

// The files of a log under base name `base`: created when `fresh`, then opened, and
// registered with the native layer's exit clean-up.  False when a step failed without a host
// error.
bool openLogFiles(const std::string& dir, const std::string& base, bool fresh) {
  std::string basePath = dir + base;
  std::string table = basePath + std::string(kTableExt);
  if (fresh && !(host::rdd::createTable(table, structure()) && host::dos::restrictToOwner(table)))
    return false;
  host::rdd::OpenOptions exclusive;
  exclusive.shared = false;
  if (!host::rdd::use(table, kAlias, true, exclusive)) return false;
  if (!openImage(basePath + std::string(kImageExt))) return false;
  state().baseName = base;
  if (fresh && !writeIdentity()) return false;
  logio::initLogFiles(logArea()->dbfHandle(), state().imageDos, basePath);
  state().basePath = basePath;
  return true;
}

void storeBaseName(host::rdd::WorkArea& users, const std::string& base) {
  users.putField(users::kFieldLogBase, Item::text(base));
  users.flush();
}

Item readImage(std::string_view field) {
  host::rdd::WorkArea* log = logArea();
  if (!log) return Item::array(0);
  std::optional<logio::Locator> locator = logio::decodeLocator(log->getField(field).str());
  if (!locator) return Item::array(0);
  return logio::readArray(state().image, *locator);
}

void writeImage(std::string_view field, const Item& array) {
  host::rdd::WorkArea* log = logArea();
  if (!log) return;
  log->putField(field, Item::text(logio::writeArray(state().image, array)));
}

}  // namespace

std::string baseName(int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", kBaseDigits, number);
  return std::string(kBasePrefix) + digits;
}

Item structure() {
  auto field = [](std::string_view name, const char* type, int width) {
    return Item::arrayOf(
        {Item::text(name), Item::text(type), Item::integer(width), Item::integer(0)});
  };
  return Item::arrayOf({field(kFieldTable, "C", kTableWidth),
                        field(kFieldRecord, "N", kRecordWidth),
                        field(kFieldPreImage, "C", kLocatorWidth),
                        field(kFieldPostImage, "C", kLocatorWidth)});
}

bool initLog() {
  host::rdd::WorkArea* users = users::area();
  // A log that is open stays as it is: a second one could not take its alias, and the clean-up
  // of the failure would close the first.
  if (logArea() != nullptr || state().image != 0) {
    session::reportError(err::kLogCreateFailed);
    return false;
  }
  if (!users) {
    session::reportError(err::kLogCreateFailed);
    return false;
  }
  std::string dir = logPath();
  bool resume = users->getField(users::kFieldInTx).asLogical();
  std::string base = resume ? session::trim(users->getField(users::kFieldLogBase).str())
                            : freeBaseName(dir);
  bool ok = false;
  if (!base.empty()) {
    ok = withoutHostErrors([&] {
      if (!openLogFiles(dir, base, !resume)) host::error::breakWith();
      storeBaseName(*users, base);
    });
  }
  if (!ok) {
    closeImage();
    closeLogTable();
    state().basePath.clear();
    state().baseName.clear();
    session::reportError(err::kLogCreateFailed);
  }
  return ok;
}

// The image file goes first: a row that reaches the disk names images that are there.
void flushLog() { forceLog(); }

bool forceLog() {
  bool ok = state().image == 0 || logio::flush(state().image);
  // A failed write of the log table raises the host's write error on the way.
  if (host::rdd::WorkArea* log = logArea()) log->flush();
  return ok;
}

uint32_t appendRow(std::string_view tableFile, uint32_t recNo, const Item& pre, const Item& post) {
  host::rdd::WorkArea* log = logArea();
  if (!log || !log->append()) return 0;
  const uint32_t row = log->recNo();
  log->putField(kFieldTable, Item::text(tableFile));
  log->putField(kFieldRecord, Item::integer(recNo));
  const std::string preLocator = logio::writeArray(state().image, pre);
  const std::string postLocator = logio::writeArray(state().image, post);
  if (preLocator.empty() || postLocator.empty()) {
    log->putField(kFieldRecord, Item::integer(0));
    return 0;
  }
  log->putField(kFieldPreImage, Item::text(preLocator));
  log->putField(kFieldPostImage, Item::text(postLocator));
  return row;
}

void setRowRecord(uint32_t row, uint32_t recNo) {
  host::rdd::WorkArea* log = logArea();
  if (!log || row == 0) return;
  if (log->recNo() != row) log->goTo(row);
  log->putField(kFieldRecord, Item::integer(recNo));
}

bool writeAhead() {
  host::rdd::WorkArea* log = logArea();
  if (!log) return false;
  bool ok = state().image == 0 || logio::writeOut(state().image);
  ok = log->writeOut() && ok;
  if (session::svLogical(dbv::alwaysCommit)) ok = forceLog() && ok;
  return ok;
}

std::optional<LogIdentity> readIdentity() {
  if (state().image == 0) return std::nullopt;
  logio::Locator first;
  first.count = kIdentityElements;
  bool complete = false;
  Item identity = logio::readArray(state().image, first, &complete);
  if (!complete || !identity.get(1).isText() || identity.get(1).str() != kIdentityTag ||
      !identity.get(2).isNumeric() || !identity.get(3).isText())
    return std::nullopt;
  return LogIdentity{identity.get(2).asInt(), identity.get(3).textCopy()};
}

int64_t imageSize() {
  if (state().image == 0) return -1;
  return logio::seek(state().image, 0, logio::kFromEnd);
}

std::string openBaseName() { return state().baseName; }

void zapLog() {
  if (host::rdd::WorkArea* log = logArea()) log->zap();
  LogState& s = state();
  if (s.image == 0) return;
  std::string path = s.imagePath;
  closeImage();
  host::dos::remove(path);
  openImage(path);
  writeIdentity();
  logio::resetSecondHandle(s.imageDos);
}

void packLog() {
  if (host::rdd::WorkArea* log = logArea()) log->pack();
}

void closeLogFiles() {
  LogState& s = state();
  bool hadImage = s.image != 0;
  closeImage();
  if (hadImage) host::dos::remove(s.imagePath);
  s.imagePath.clear();
  s.basePath.clear();
  s.baseName.clear();
}

void forgetLogFiles() {
  LogState& s = state();
  closeImage();
  s.imagePath.clear();
  s.basePath.clear();
  s.baseName.clear();
}

void setPreImage(const Item& array) { writeImage(kFieldPreImage, array); }
void setPostImage(const Item& array) { writeImage(kFieldPostImage, array); }
Item preImage() { return readImage(kFieldPreImage); }
Item postImage() { return readImage(kFieldPostImage); }

host::rdd::WorkArea* logArea() {
  int n = host::rdd::aliasArea(kAlias);
  return n != 0 ? host::rdd::area(n) : nullptr;  // area(0) would be the current area
}
const std::string& logBasePath() { return state().basePath; }
int imageHandle() { return state().image; }

namespace {

void twinitlog(host::Frame& f) { f.retLogical(initLog()); }
void twlogflsh(host::Frame&) { flushLog(); }
void twlogzap(host::Frame&) { zapLog(); }
void twpacklog(host::Frame&) { packLog(); }
void twclslog(host::Frame&) { closeLogFiles(); }
void twsetpre(host::Frame& f) { setPreImage(f.item(1)); }
void twsetpost(host::Frame& f) { setPostImage(f.item(1)); }
void twgetpre(host::Frame& f) { f.ret(preImage()); }
void twgetpost(host::Frame& f) { f.ret(postImage()); }

}  // namespace

TW_NATIVE("_TWINITLOG", twinitlog);
TW_NATIVE("_TWLOGFLSH", twlogflsh);
TW_NATIVE("_TWLOGZAP", twlogzap);
TW_NATIVE("_TWPACKLOG", twpacklog);
TW_NATIVE("_TWCLSLOG", twclslog);
TW_NATIVE("_TWSETPRE", twsetpre);
TW_NATIVE("_TWSETPOST", twsetpost);
TW_NATIVE("_TWGETPRE", twgetpre);
TW_NATIVE("_TWGETPOST", twgetpost);

}  // namespace tw::txlog

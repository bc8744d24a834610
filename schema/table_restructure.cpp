// The table's messages `alter`, `pack` and `grab`, and the recovery that `open` runs first (see
// table_restructure.h).
#include "schema/table_restructure.h"

#include <vector>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/rdd_errors.h"
#include "host/rdd/work_areas.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/column.h"
#include "schema/index.h"
#include "schema/schema_util.h"
#include "schema/table.h"
#include "schema/table_copy.h"
#include "schema/table_files.h"
#include "schema/table_swap.h"
#include "session/error_table.h"
#include "session/exclusive_mode.h"

namespace tw::schema::restructure {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::send;
using host::classkit::sendWith;
using host::rdd::WorkArea;

// Memo file extensions of the database drivers that a table may be declared for.
constexpr std::string_view kDriverFlexFile = "FLEXFILE";
constexpr std::string_view kDriverSixNsx = "SIXNSX";
constexpr std::string_view kDriverSixCdx = "SIXCDX";
constexpr std::string_view kMemoFlexFile = ".DBV";
constexpr std::string_view kMemoSixNsx = ".SMT";
constexpr std::string_view kMemoSixCdx = ".FPT";
constexpr std::string_view kMemoDbt = ".DBT";
constexpr char kMemoFieldType = 'M';

enum class Operation { Alter, Pack };

// Installs an error block that turns every host error into a BREAK carrying the error object,
// and puts the previous block back when the scope ends.
class BreakOnError {
 public:
  BreakOnError()
      : previous_(host::error::setErrorBlock(Item::block([](host::Args a) -> Item {
          host::error::breakWith(a.empty() ? Item() : a[0]);
        }))) {}
  ~BreakOnError() { host::error::setErrorBlock(previous_); }
  BreakOnError(const BreakOnError&) = delete;
  BreakOnError& operator=(const BreakOnError&) = delete;

 private:
  Item previous_;
};

// Hands what a protected step broke with to the error block now installed: an error object is
// raised through it, any other BREAK value goes on outwards.
void handOn(const Item& caught) {
  if (caught.isObject() && caught.classHandle() == host::error::errorClass())
    host::error::raise(caught);
  else
    host::error::breakWith(caught);
}

// Exclusive database mode for the life of a scope, when it could be had.
class ExclusiveScope {
 public:
  ExclusiveScope() : held_(session::goExclusive()) {}
  ~ExclusiveScope() {
    if (held_) session::goNormal();
  }
  ExclusiveScope(const ExclusiveScope&) = delete;
  ExclusiveScope& operator=(const ExclusiveScope&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

void closeAlias(std::string_view alias) {
  if (int n = host::rdd::aliasArea(alias)) host::rdd::closeArea(n);
}

// Opens a table file exclusively under `alias` in a new work area; the current area is kept.
// nullptr when the driver refused (its error was raised).
WorkArea* openExclusive(const std::string& path, std::string_view alias) {
  host::rdd::AreaScope keepSelection(host::rdd::currentArea());
  host::rdd::OpenOptions exclusive;
  exclusive.shared = false;
  if (!host::rdd::use(path, alias, true, exclusive)) return nullptr;
  return host::rdd::areaByAlias(alias);
}

std::string memoFileExtension(Operation op) {
  return memoExtension(host::rdd::defaultDriver(), op == Operation::Pack);
}

// The files of the table for a swap; the index files are stale once the copy is in place.
swap::SwapFiles swapFilesOf(const Item& table, const std::string& memoExt) {
  swap::SwapFiles files;
  files.dir = access::varText(table, tbl::path);
  const std::string name = access::varText(table, tbl::filename);
  files.table = name + std::string(kTableExtension);
  files.memo = name + memoExt;
  Item indices = access::var(table, tbl::aIndices);
  for (size_t i = 1; i <= indices.length(); ++i)
    files.staleFiles.push_back(ntxFileName(indices.get(i)).substr(files.dir.size()));
  return files;
}

// Per stored column: an autoincrement column numbered over the whole table (no incBy column).
std::vector<bool> numberedByRecord(const Item& table) {
  std::vector<bool> numbered;
  Item stored = access::var(table, tbl::aPColumns);
  for (size_t i = 1; i <= stored.length(); ++i) {
    Item column = stored.get(i);
    Item incBy = access::var(column, col::incBy);
    numbered.push_back(access::varLogical(column, col::autoinc) &&
                       (!incBy.isText() || trim(incBy.str()).empty()));
  }
  return numbered;
}

// Raises the host error that says why a directory could not be put in order.
void raiseRecoveryError(const swap::Recovery& r, const std::string& dir) {
  if (r.outcome == swap::Recovery::Outcome::Busy)
    host::rdd::raiseOpenError(dir + std::string(swap::kJournalFile),
                              host::dos::kErrSharingViolation);
  else if (r.failure.dosError != 0)
    host::rdd::raiseOpenError(r.failure.file, r.failure.dosError);
  else
    host::rdd::raiseCorruption(r.failure.file, r.failure.what);
}

// What the copy steps have done, so that a failure can take back exactly that.
struct CopyState {
  swap::SwapFiles files;
  bool copyStarted = false;  // the new copy's files may exist
  bool committed = false;    // the journal was written
  bool inPlace = false;      // the swap finished: the new table stands under the table's name
};

// The table file opened as "__SRC__" when it is to be copied: by alter when it does not match
// the definition, by pack when it does.  The structure is tested on the table's own area while
// it is open (also while `open` runs, before its status is set), else on the file itself; the
// table is closed before its file is copied.  nullptr when there is nothing to copy.
WorkArea* sourceToCopy(const Item& table, Operation op, const std::string& path) {
  if (!host::dos::exists(path)) return nullptr;
  WorkArea* source = nullptr;
  WorkArea* own = workAreaOf(table);
  if (!own && !(source = openExclusive(path, kSourceAlias))) return nullptr;
  const bool matches = files::structureMatches(table, own ? *own : *source);
  if (matches != (op == Operation::Pack)) {
    closeAlias(kSourceAlias);
    return nullptr;
  }
  send(table, "CLOSE");
  return source ? source : openExclusive(path, kSourceAlias);
}

// Makes the new file beside the table ("__TRG__") from the definition and copies the live
// records into it, flushed to disk and closed; false when the driver refused (its error was
// raised).
bool makeCopy(const Item& table, Operation op, WorkArea& source, CopyState& st) {
  // Old files under the names the swap parks them at would be taken for this swap's.
  for (const std::string& parked : {st.files.oldTable(), st.files.oldMemo()}) {
    if (host::dos::exists(parked)) {
      host::rdd::raiseCreateError(parked, host::dos::kErrFileExists);
      return false;
    }
  }
  st.copyStarted = true;
  if (!host::rdd::createTable(st.files.newTable(), files::fileStructure(table))) return false;
  WorkArea* target = openExclusive(st.files.newTable(), kTargetAlias);
  if (!target) return false;
  st.files.newHasMemo = target->memo() != nullptr;
  const std::vector<host::rdd::FieldDesc>& from = source.dbf().fields();
  const copy::FieldMap map =
      op == Operation::Alter
          ? copy::mapFields(from, target->dbf().fields(), numberedByRecord(table))
          : copy::sameLayout(from);
  copy::copyRecords(source, *target, map);
  target->flush();  // to disk: nothing may be pending once the journal says the copy is whole
  closeAlias(kTargetAlias);
  closeAlias(kSourceAlias);
  return true;
}

// Commits the swap and puts the copy in place; false when a step was refused (its error was
// raised).
bool putInPlace(CopyState& st) {
  swap::Failure failure;
  if (!swap::commit(st.files, &failure)) {
    host::rdd::raiseWriteError(failure.file, failure.dosError);
    return false;
  }
  st.committed = true;
  if (!swap::finish(st.files, &failure)) {
    host::rdd::raiseCreateError(failure.file, failure.dosError);
    return false;
  }
  st.inPlace = true;
  return true;
}

// The copy of alter or pack, made beside the table, committed and swapped into place; true when
// the copy completed.  Whatever a crash left unfinished in the folder is finished or dropped
// first.  Host errors leave by BREAK (see restructure()).
bool copySteps(const Item& table, Operation op, CopyState& st) {
  if (!sendDb("STATUS").asLogical()) return false;
  const std::string memoExt = memoFileExtension(op);
  st.files = swapFilesOf(table, memoExt);
  swap::Recovery leftover = swap::recover(st.files.dir, memoExt);
  if (leftover.outcome == swap::Recovery::Outcome::Busy ||
      leftover.outcome == swap::Recovery::Outcome::Failed) {
    raiseRecoveryError(leftover, st.files.dir);
    return false;
  }
  WorkArea* source = sourceToCopy(table, op, st.files.path(st.files.table));
  return source && makeCopy(table, op, *source, st) && putInPlace(st);
}

// After a host error in the copy steps: the work areas are closed and the old table is put
// back whole.  A committed swap that cannot be taken back keeps its journal: the next open
// finishes it.
void takeBack(CopyState& st) {
  // The first error is the one the application hears of.  Closing a copy that cannot be
  // written raises again as its files close: that error is answered (give up) instead of
  // BREAKing, which would leave a destructor.
  Item breaking = host::error::setErrorBlock(
      Item::block([](host::Args) { return Item::logical(false); }));
  host::error::protect([&] {
    closeAlias(kTargetAlias);
    closeAlias(kSourceAlias);
    swap::Failure ignored;
    if (st.committed && !st.inPlace) swap::undo(st.files, &ignored);
    else if (st.copyStarted && !st.committed)
      swap::dropCopy(st.files.dir, st.files.memoExtension(), &ignored);
  });
  host::error::setErrorBlock(breaking);
}

// The table opened again with its indexes: after alter the index files are erased first and
// built by the open; after pack the open builds those the swap erased, or, when nothing was
// copied, every index is built anew and opened.
void reopen(const Item& table, Operation op, bool copied) {
  if (op == Operation::Alter) {
    sendWith(indexClass(), "DESTROY", table);
    send(table, "OPEN");
    return;
  }
  send(table, "OPEN");
  if (copied) return;
  Item indices = access::var(table, tbl::aIndices);
  for (size_t i = 1; i <= indices.length(); ++i) send(indices.get(i), "BUILD");
  sendWith(indexClass(), "OPEN", table);
}

bool restructure(const Item& table, Operation op) {
  BusyScope busy;
  ExclusiveScope exclusive;
  if (!exclusive.held()) return false;
  CopyState st;
  bool completed = false;
  Item caught;
  bool broke;
  {
    BreakOnError breaking;
    broke = !host::error::protect(
        [&] {
          completed = copySteps(table, op, st);
          reopen(table, op, st.inPlace);
        },
        [&](const Item& value) { caught = value; });
    if (broke) takeBack(st);
  }
  if (broke) handOn(caught);
  return completed;
}

// alter: rebuilds the file to the current definition, keeping the data; true when copied.
void alter(Frame& f) { f.retLogical(restructure(f.receiver(), Operation::Alter)); }

// pack: copies the live records into a fresh file; true when copied.
void pack(Frame& f) { f.retLogical(restructure(f.receiver(), Operation::Pack)); }

// ---- grab -------------------------------------------------------------------------------------

// The columns of a table from the structure of a file open in `area`.
void defineColumns(const Item& table, WorkArea& area) {
  int fields = area.fieldCount();
  const bool transact = fields > 0 && copy::isControlField(area.field(fields));
  access::setLogical(table, tbl::transact, transact);
  if (transact) --fields;
  Item columnClassObject = host::classkit::classObject(columnClass());
  for (int i = 1; i <= fields; ++i) {
    const host::rdd::FieldDesc& field = area.field(i);
    const char type = field.type == kMemoFieldType ? kTypeVariable : upper(std::string(1, field.type))[0];
    sendWith(columnClassObject, "NEW", table, Item::text(field.name),
             Item::text(std::string(1, type)), Item::integer(field.len), Item::integer(field.dec));
  }
}

// grab: defines the columns from the file path + filename; error 947 when the table has
// columns already.  Returns the table.
void grab(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  Item caught;
  bool broke;
  {
    BreakOnError breaking;
    host::rdd::AreaScope keepSelection(host::rdd::currentArea());
    broke = !host::error::protect(
        [&] {
          if (access::var(self, tbl::aColumns).length() > 0) {
            reportError(err::kGrabDefined, Item(), access::var(self, tbl::filename));
            return;
          }
          host::rdd::OpenOptions shared;
          if (!host::rdd::use(access::varText(self, tbl::path) + access::varText(self, tbl::filename),
                              kGrabAlias, true, shared))
            return;
          defineColumns(self, *host::rdd::areaByAlias(kGrabAlias));
        },
        [&](const Item& value) { caught = value; });
    host::error::protect([] { closeAlias(kGrabAlias); });
  }
  if (broke) handOn(caught);
}

struct Registrations {
  Registrations() {
    registerTableMessage("alter", [](Frame& f) { alter(f); }, Access::Exported);
    registerTableMessage("pack", [](Frame& f) { pack(f); }, Access::Exported);
    registerTableMessage("grab", [](Frame& f) { grab(f); }, Access::Exported);
  }
};
const Registrations registrations;

}  // namespace

std::string memoExtension(std::string_view driver, bool forPack) {
  const std::string name = trimUpper(driver);
  if (name == kDriverFlexFile) return std::string(kMemoFlexFile);
  if (name == kDriverSixNsx && !forPack) return std::string(kMemoSixNsx);
  if (name == kDriverSixCdx) return std::string(kMemoSixCdx);
  return std::string(kMemoDbt);
}

bool recoverBeforeOpen(const Item& table) {
  const std::string dir = access::varText(table, tbl::path);
  if (!swap::unfinished(dir)) return true;
  int waits = sendDb("NTIMEOUT").asInt();
  for (;;) {
    swap::Recovery r = swap::recover(dir, memoFileExtension(Operation::Alter));
    if (r.outcome != swap::Recovery::Outcome::Busy && r.outcome != swap::Recovery::Outcome::Failed)
      return true;
    if (r.outcome == swap::Recovery::Outcome::Busy && waits-- > 0) {
      waitOneSecond();
      continue;
    }
    if (!reportError(err::kTableOpenFailed, Item(), access::var(table, tbl::filename)).asLogical())
      return false;
  }
}

}  // namespace tw::schema::restructure

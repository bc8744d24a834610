// One work area: a DBF table (with its DBT memo file when it has memo fields) open shared,
// exclusive or read-only, its current record with the host's BOF/EOF and phantom-record rules,
// field get and put, append, delete, recall, pack and zap, record and file locks, the order
// list of NTX indexes with its controlling order, the filter, and the DOS handles of its files.
//
// The area table, aliases, the current area, USE and the hide-deleted setting are work_areas.h's;
// the NTX B-tree is the index engine's (ntx_*.h); expression text is compiled by host/expr.
// Every method that fails raises the host's error (host/error/error.h) with subsystem "DBFNTX"
// and the file name; when the error block answers, the method returns its neutral result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"
#include "host/rdd/dbf_file.h"

namespace host::rdd {

class DbtMemo;
class OrderList;
class RecordLocks;
class NtxFile;
struct NtxDefinition;
struct Order;

// How a table is opened.
struct OpenOptions {
  bool shared = true;     // false: exclusive (nobody else may open the file)
  bool readOnly = false;  // the area refuses every write
};

// Conditions of an index creation (the host's ORDCONDSET / INDEX ON ... FOR ... EVAL ... EVERY).
struct IndexOptions {
  std::string forText;     // FOR condition as text ("" = every record); stored in the file
  Item forBlock;           // the FOR condition as a block; NIL: compiled from forText
  Item keyBlock;           // the key as a block; NIL: compiled from the key text
  bool unique = false;     // only the first record of each key enters the index
  bool descending = false; // the order runs from the highest key down
  Item evalBlock;          // progress block, evaluated without arguments every `every` records
  int every = 1;           // records between two evaluations of evalBlock (< 1 counts as 1)
};

class WorkArea {
 public:
  // Opens `path` (a DOS-style path; ".DBF" is added when it has no extension) as area `number`
  // under `alias` (already upper case and checked unique by the caller).  On failure raises
  // the open error (see work_areas.h for the rules) and returns nullptr.
  static std::unique_ptr<WorkArea> open(int number, std::string_view path, std::string alias,
                                        const OpenOptions& options);
  ~WorkArea();  // flushes and closes every file; releases every lock
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // ---- identity -------------------------------------------------------------------------
  int number() const { return number_; }
  const std::string& alias() const { return alias_; }
  const std::string& fileName() const;  // the path the .dbf was opened under, as given
  bool shared() const { return options_.shared; }
  bool readOnly() const { return options_.readOnly; }

  // ---- structure --------------------------------------------------------------------------
  int fieldCount() const;
  // Field i (1-based).  REQUIRES: 1 <= i <= fieldCount().  Valid while the area is open.
  const FieldDesc& field(int i) const;
  // Position (1-based) of the field with this name (any case, trimmed), 0 when none.
  int fieldPos(std::string_view name) const;
  // DBSTRUCT(): an array of {name, type, len, dec} arrays, one per field.
  Item structure() const;

  // ---- position ---------------------------------------------------------------------------
  // The current record number; LASTREC()+1 on the phantom record (at EOF).
  uint32_t recNo() const { return recNo_; }
  // LASTREC()/RECCOUNT(): the header count in exclusive use, counted from the file size in
  // shared use (another process may have appended).
  uint32_t lastRec();
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool found() const { return found_; }

  // Moves respect the controlling order, the filter and the hide-deleted setting.  A pending
  // change of the current record is written (and the orders updated) before any move.
  void goTop();
  void goBottom();
  // Goes to record `recNo` whatever the filter says; out of range: the phantom record, with BOF
  // and EOF true.
  void goTo(uint32_t recNo);
  // Skips n visible records forward (n > 0) or back (n < 0).  Past the end: EOF on the phantom
  // record; before the start: BOF on the first visible record.  skip(0) re-reads the record.
  void skip(int64_t n);
  // Seeks `key` in the controlling order (text: prefix match; number or date: converted to the
  // order's key text).  Not found: EOF, or with `soft` the next key in order.  found() tells.
  // No controlling order: raises the no-order error and returns false.
  bool seek(const Item& key, bool soft, bool last = false);

  // ---- fields -----------------------------------------------------------------------------
  // Value of field i of the current record; blank/0/.F./empty date/"" on the phantom record.
  // Numbers carry the field's width and decimals.  Out of range i: NIL.
  Item getField(int i);
  Item getField(std::string_view name);  // NIL when there is no such field
  // Stores v into field i of the current record (buffered until the record is left or
  // flushed).  Raises: data type (wrong kind), data width (number does not fit: the field is
  // filled with "*"), read-only, lock required (shared, record not locked), and does nothing
  // on the phantom record.  Returns true when the value was stored.
  bool putField(int i, const Item& v);
  bool putField(std::string_view name, const Item& v);

  bool deleted();  // deleted flag of the current record (false on the phantom record)
  void deleteRecord();  // DELETE: marks the current record (same rules as putField)
  void recall();        // RECALL: clears the mark

  // APPEND BLANK: adds a blank record, makes it current and locks it.  Other record locks and
  // an own file lock are kept unless `releaseLocks`.  In shared use a failed lock (file locked
  // elsewhere, or the new record's lock held elsewhere) sets the network-error flag, raises the
  // append-lock error (can-default) and returns false.
  bool append(bool releaseLocks = false);
  // PACK (exclusive use): removes deleted records, truncates the file and rebuilds the orders.
  // ZAP (exclusive use): removes every record.  Both leave the area at the top.
  bool pack();
  bool zap();
  // COMMIT: writes the pending record change, the header and the memo, and flushes the files.
  void flush();
  // Writes the pending change and every record and header change held back in exclusive use
  // to the file, without forcing the file to disk: a process killed afterwards leaves them in
  // the file (flush() also survives the machine stopping).  False when a write failed (the
  // write error has been raised).
  bool writeOut();
  // Writes the pending change of the current record and updates the orders, as any move
  // does.  CLOSE calls it while the area can still be reached by its number, since key
  // expressions read the fields through it.
  void writePending() { goCold(); }

  // ---- locks ------------------------------------------------------------------------------
  // RLOCK of record recNo (0 = the current record).  Unless `keepOthers` the area's other
  // record locks and its file lock are released first.  In exclusive use it just succeeds.
  // Phantom or out-of-range record: false.
  bool lockRecord(uint32_t recNo = 0, bool keepOthers = false);
  // FLOCK: releases the area's record locks, then locks the whole file.
  bool lockFile();
  // Releases one record lock (true when it was held) / every lock of the area.  A pending
  // change is written first, so another process sees it once the lock is gone.
  bool unlockRecord(uint32_t recNo);
  void unlockAll();
  bool fileLocked() const;
  // Held by this area (its file lock included); always true in exclusive use.
  bool recordLocked(uint32_t recNo) const;
  // Record locks held, in the order taken; empty in exclusive use (nothing is tracked there).
  std::vector<uint32_t> lockList() const;

  // ---- orders -----------------------------------------------------------------------------
  int orderCount() const;
  // SET INDEX TO ... ADDITIVE: opens an existing NTX file into the order list (at most 15).
  // The first order added becomes the controlling order when there was none.  Raises the open
  // error (or corruption) and returns false when the file cannot be used.
  bool orderListAdd(std::string_view path);
  void orderListClear();  // closes every index; natural order
  // Creates (or overwrites) the NTX file `path` over `keyText` from every record (the filter
  // and the hide-deleted setting do not apply; the FOR condition does), adds it to the order
  // list (replacing an order of the same file) and makes it the controlling order; the area is
  // left at the top.  The key's type and size come from its value for record 1.  The index is
  // written beside its place and put there in one step (a kill leaves the old file or the new
  // one).  In shared use the table's file lock is held while the records are read and the file
  // is put in place (the area's record locks are released, as FLOCK releases them): when it
  // cannot be had, or when another process has the index open, the create error is raised
  // with DOS code 33 or 32 and the old index is left alone.
  bool orderCreate(std::string_view path, std::string_view keyText, const IndexOptions& options);
  // ---- repairs after a crash (work_area_repair.cpp) ----
  // The problems of order n's tree (pages, counts, key order, free list); empty when sound.
  // Changes nothing.  An index that cannot be read at all is one problem.
  std::vector<std::string> checkOrder(int n);
  // Puts order n right for the given records: entries that name one of them under another key
  // than the record's present key are removed, and the record's key is added when missing (none
  // when the order's FOR condition leaves the record out); a record past the end of the table
  // keeps no entry.  Walks the index once; other records' entries are not touched.  Answers the number of entries removed or added.  REQUIRES: the
  // records hold still (this process holds their locks, or the file).
  uint32_t repairOrderEntries(int n, const std::vector<uint32_t>& records);
  // Builds order n anew from the table, in place (same position in the order list, same file
  // and definition).  In shared use the table's file lock is held meanwhile (the area's record
  // locks are released, as FLOCK releases them); refused when it cannot be had or when another
  // process has the index open.  False, with the error raised, when it was not rebuilt.
  bool rebuildOrder(int n);
  // Selects the controlling order (0 = natural record order; out of range: natural).  Does not
  // move.  Returns the previous order number.
  int setOrder(int n);
  int order() const;  // the controlling order, 0 for natural order
  // Key expression, FOR text and file name of order n (0 = the controlling one); "" when none.
  std::string orderKey(int n = 0) const;
  std::string orderFor(int n = 0) const;
  std::string orderFile(int n = 0) const;
  // Key of the current record in order n (0 = controlling) as stored; "" when none.
  std::string orderKeyValue(int n = 0);

  // ---- filter -----------------------------------------------------------------------------
  // SET FILTER: records for which `block` is not true are skipped.  Does not move.
  void setFilter(const Item& block, std::string_view text = {});
  void clearFilter();
  const Item& filterBlock() const { return filter_; }
  const std::string& filterText() const { return filterText_; }

  // ---- DOS handles, for the natives ------------------------------------------------------
  int dbfHandle() const;
  int dbtHandle() const;        // -1 when the table has no memo file
  int indexHandle(int n) const; // order n (1-15); -1 when there is none

  // ---- for the driver's own use -------------------------------------------------------
  // True when the current record passes the hide-deleted setting and the filter.
  bool visible();
  DbfFile& dbf() { return *dbf_; }
  DbtMemo* memo() { return memo_.get(); }  // nullptr when the table has no memo file

 private:
  WorkArea(int number, std::string alias, const OpenOptions& options);

  // record buffer
  bool loadRecord(uint32_t recNo);  // reads the record into rec_; false: phantom instead
  void takeRecord(uint32_t recNo, const uint8_t* bytes);  // makes these bytes the record
  void setPhantom(bool bof);        // the phantom record (EOF), BOF as given
  void goCold();                    // writes a pending change and updates the orders
  bool canWrite();                  // read-only, phantom and lock checks before a change
  void beginChange();               // remembers the old keys before the first change
  void updateOrders();
  void reloadIfShared();
  // navigation in the current order
  bool firstVisible();
  bool lastVisible();
  bool stepForward();
  bool stepBack();
  bool placeCursor();  // puts the controlling order's cursor on the current record
  bool cursorRecord(bool forward);  // loads the cursor's record, moving on past hidden ones
  // orders
  std::optional<std::string> keyFor(int n);  // key of the current record in order n
  bool rebuildOrders();
  bool createOrder(const std::string& path, std::string_view keyText, const IndexOptions& options,
                   std::unique_ptr<Order> order);
  bool buildOrder(Order& o, const std::string& path, const NtxDefinition& def,
                  const Item& evalBlock, int every, std::unique_ptr<NtxFile>* out);
  char keyTypeOf(const Item& keyBlock);

  int number_;
  std::string alias_;
  OpenOptions options_;
  std::unique_ptr<DbfFile> dbf_;
  std::unique_ptr<DbtMemo> memo_;      // null when the table has no memo fields
  std::unique_ptr<RecordLocks> locks_;
  std::unique_ptr<OrderList> orders_;
  std::vector<uint8_t> rec_;   // the current record's bytes (all blanks on the phantom)
  std::vector<uint8_t> blank_; // a blank record
  uint32_t recNo_ = 1;  // current record; lastRec()+1 on the phantom record
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool dirty_ = false;       // rec_ differs from the file
  bool cursorOnRec_ = false; // the controlling order's cursor stands on recNo_
  std::vector<std::optional<std::string>> oldKeys_;  // keys before the pending change
  Item filter_;             // filter block, NIL when none
  std::string filterText_;  // the filter as text, for DBFILTER()
};

}  // namespace host::rdd

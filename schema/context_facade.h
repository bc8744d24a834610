// A thin typed facade over contexts, cells and triggers, in the style of schema.h, so that C++
// application code reads `ctx.seek("SMITH")` and `ctx.value("LNAME")` instead of message sends.
// Each call sends the message of the same name to the wrapped object and converts the reply;
// the behaviour is the classes' (context.h, cell.h, trigger.h) and the context engine's.  A
// wrapper holds only the object, which it keeps alive; copies share it.
//
// Library errors (an unknown column name is 907, a refused assignment 925/928/931/935/951, ...)
// go to the session's error handling as with any message; the calls then answer the neutral
// value the class gives (NIL, false, 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"
#include "schema/schema.h"

namespace tw {

class Context;

class Cell {
 public:
  explicit Cell(host::Item object) : object_(std::move(object)) {}
  const host::Item& object() const { return object_; }
  bool isNil() const { return object_.isNil(); }

  // The value of the context's current row (loaded on demand; a virtual column computed).
  host::Item value() const;
  // Assigns through the column's checks; answers the value as stored.
  host::Item assign(const host::Item& value) const;
  bool isNull() const;
  bool changed() const;
  host::Item preimage() const;  // the value as the row was loaded; NIL for a virtual column
  Column column() const;

 private:
  host::Item object_;
};

class Context {
 public:
  explicit Context(host::Item object) : object_(std::move(object)) {}
  // context:new(table, index, , lRI): ordered by the index (by default the table's primary key;
  // record-number order when the table has none); the context starts on its first record.
  // status() is false on a closed database or for an index alias the table does not know.
  static Context open(const Table& table, std::string_view indexAlias = "", bool lRI = false);
  static Context open(const Table& table, const Index& index, bool lRI = false);
  // The same with the class sysCon, which moves to any record by number.
  static Context openSystem(const Table& table, std::string_view indexAlias = "");
  const host::Item& object() const { return object_; }

  // ---- state -------------------------------------------------------------------------------
  bool status() const;
  uint32_t recno() const;
  bool found() const;  // the last seek matched exactly
  bool atTop() const;  // on the first record after a move that hit the top, or empty
  bool atBot() const;
  int32_t pos() const;      // position of the current record within the context
  int32_t numrecs() const;  // number of the context's records
  bool isEmpty() const;
  bool loaded() const;      // the cells hold the current record
  int handle() const;
  Table table() const;
  Index index() const;
  Context parent() const;   // NIL object when it has none
  // Any variable by its read message (exported and read-only ones).
  host::Item get(std::string_view variable) const;

  // ---- order, scope and filter -----------------------------------------------------------------
  Context& setIndex(std::string_view alias);
  Context& setIndex(const Index& index);
  Context& natural();
  // Leading key values (an array), or key text; answers the previous scope.  Goes to the top.
  host::Item setScope(const host::Item& scope);
  host::Item setScope(std::initializer_list<host::Item> values);
  host::Item clearScope() { return setScope(host::Item::array(0)); }
  Context& setDistinct(bool on = true);
  // A block evaluated without arguments on the work area's record, or NIL; answers the previous.
  host::Item setFilter(const host::Item& block);
  // Answers the previous setting.
  bool setDirtyRead(bool on);

  // ---- moves -------------------------------------------------------------------------------
  Context& top();
  Context& bottom();
  int32_t skip(int32_t n = 1);  // records moved
  // Key text of the index (without the marker byte), or an array of key values.
  bool seek(const host::Item& key, bool soft = false);
  bool seek(std::string_view key, bool soft = false) { return seek(host::Item::text(key), soft); }
  bool moveTo(int32_t position);
  bool movePhysical(uint32_t recno);
  Context& refresh();

  // ---- cells and the record buffer -------------------------------------------------------------
  Cell cell(int position) const;
  Cell cell(std::string_view column) const;  // 907 and a NIL cell for an unknown name
  host::Item value(std::string_view column) const { return cell(column).value(); }
  host::Item value(int position) const { return cell(position).value(); }
  host::Item assign(std::string_view column, const host::Item& v) const {
    return cell(column).assign(v);
  }
  Context& newrec();
  int testNull();
  Context& loadRec();
  Context& load(const host::Item& fieldValues);
  host::Item fldget(int position);
  Context& fldput(int position, const host::Item& value);
  host::Item fldblock(const host::Item& column);
  host::Item fldarray(bool withNulls = false);
  host::Item keyColArray();

  // ---- relations and iteration -----------------------------------------------------------------
  // Follows the parent on these parent columns (default: the parent's primary-key columns).
  Context& childOf(const Context& parent, const std::vector<std::string>& parentColumns = {});
  Context& setRelation(const Context& child);  // the child is one of this context's (once)
  Context& synch();
  Context& invalidate();
  Context& loadRelated();
  // Calls fn with the context on each of its records (from the first unless `rest`) for which
  // `forEach` holds, while `whileTrue` holds (empty functions hold always).
  Context& eval(const std::function<void(Context&)>& fn,
                const std::function<bool(Context&)>& forEach = {},
                const std::function<bool(Context&)>& whileTrue = {}, bool rest = false);

  // ---- browsing ------------------------------------------------------------------------------
  // A table browse (host/screen/tbrowse.h) over the window whose data source is this context:
  // `columns` an array of positions and names (empty: every column), NIL for none; columns of
  // type V are left out.  Headings are the columns' descriptions unless `headings` is false.
  host::Item browser(const host::Item& columns, int top, int left, int bottom, int right,
                     bool headings = true);

  // ---- writes (their checks and errors: schema/context_writes.cpp) -------------------------------
  // addrec: the cells as a new record; the context moves to it.
  bool add();
  // putrec: the current record rewritten from the cells (true without writing when nothing is
  // loaded).
  bool put();
  // delrec: the current record deleted; the context moves to the next record (or the previous).
  bool del();
  // The alias of the first unique index that the cells' key would violate, or "".
  std::string testUnique(bool newRecord = false);
  bool entInteg(bool newRecord = false);

  // ---- locks -----------------------------------------------------------------------------------
  // The record's lock for the session (default the current record), counted by the context.
  bool lock(uint32_t recno = 0);
  // One hold given back; refused inside a transaction (error 912, and false here).
  bool unlock(uint32_t recno = 0);
  bool lockAndLoad();
  bool locked();
  std::vector<uint32_t> recLockArray();
  bool tabLock();
  bool tabUnLock();
  bool tabLocked();
  Context& unLockAll();

  void destroy();

 private:
  host::Item object_;
};

class Trigger {
 public:
  explicit Trigger(host::Item object) : object_(std::move(object)) {}
  // trigger:new(name, table, block, when, on insert, on update, on delete).  `when` < 0: a
  // pre-trigger, > 0: a post-trigger (schema/trigger.h).  An empty name gets PREn or POSTn.
  // The block gets the context and answers whether the write may go on.
  static Trigger declare(std::string_view name, const Table& table, const host::Item& block,
                         int when, bool onInsert = true, bool onUpdate = true, bool onDelete = true);
  const host::Item& object() const { return object_; }

  std::string name() const;
  bool enabled() const;
  host::Item fire(const Context& context) const;
  Trigger& enable();
  Trigger& disable();

 private:
  host::Item object_;
};

}  // namespace tw

// A thin typed facade over the dictionary objects, so that application code and tests read
// `tw::Table::declare("parts").open()` instead of message sends.  Each call sends the message of
// the same name to the wrapped object and converts the reply; the behaviour is the classes'
// (table.h, column.h, index.h).  A wrapper holds only the object, which it keeps alive; copies
// share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"

namespace tw {

class Table;

// A column declaration: the arguments of the column constructor.
//   ColumnDef("part_no", "C", 6).withNotNull()
struct ColumnDef {
  explicit ColumnDef(std::string_view n, std::string_view t = "C", int w = 0, int d = 0)
      : name(n), type(t), width(w), decimals(d) {}
  ColumnDef& withDesc(std::string_view d) { desc = d; return *this; }
  ColumnDef& withNotNull(bool on = true) { notNull = on; return *this; }
  ColumnDef& withPicture(std::string_view p) { picture = p; return *this; }
  ColumnDef& withDomain(const host::Item& d) { domain = d; return *this; }
  ColumnDef& withAutoInc(bool on = true) { autoInc = on; return *this; }
  ColumnDef& withIncBy(std::string_view column) { incBy = column; return *this; }

  std::string name;
  std::string type;   // a type word: its first letter counts ("Numeric" is "N")
  int width;          // 0: none given
  int decimals;
  std::string desc;
  bool notNull = false;
  std::string picture;
  host::Item domain;  // NIL, an array of permitted values or a judging block
  bool autoInc = false;
  std::string incBy;  // "" for one numbering over the whole table
};

class Column {
 public:
  explicit Column(host::Item object) : object_(std::move(object)) {}
  // column:new(table, ...) and vcolumn:new(table, name, block, description, picture).
  static Column declare(const Table& table, const ColumnDef& def);
  static Column declareVirtual(const Table& table, std::string_view name, const host::Item& block,
                               std::string_view desc = "", std::string_view picture = "");
  const host::Item& object() const { return object_; }

  std::string name() const;
  std::string type() const;
  int width() const;
  int decimals() const;
  int nPos() const;  // field number, 0 for a virtual column
  bool notNull() const;
  bool autoInc() const;
  host::Item incBy() const;
  host::Item domain() const;
  // The column's answer for a value assigned in a context (see column.h).
  host::Item inDomain(const host::Item& value, const host::Item& context = host::Item()) const;

 private:
  host::Item object_;
};

// An index declaration: the arguments of the index constructor.
//   IndexDef::on({"lname", "fname"}).withDescending({false, true}).named("byName")
struct IndexDef {
  static IndexDef on(std::vector<std::string> keyColumns) {
    IndexDef d;
    d.columns = std::move(keyColumns);
    return d;
  }
  static IndexDef onExpression(std::string_view text) {
    IndexDef d;
    d.expression = text;
    return d;
  }
  IndexDef& named(std::string_view n) { name = n; return *this; }
  IndexDef& withDescending(std::vector<bool> flags) { descending = std::move(flags); return *this; }
  IndexDef& asCaseSensitive() { caseSensitive = true; return *this; }
  IndexDef& asPrimary() { primary = true; return *this; }
  IndexDef& asUnique() { unique = true; return *this; }
  // Both columns and an expression (a definition error the index reports).
  IndexDef& withExpression(std::string_view text) { expression = text; return *this; }

  std::string name;                  // "" for PRIMARY or INDEXn
  std::vector<std::string> columns;  // key columns, in key order
  std::vector<bool> descending;      // per key column; missing flags are false
  bool caseSensitive = false;
  bool primary = false;
  bool unique = false;
  std::string expression;  // a free key expression instead of columns
};

class Index {
 public:
  explicit Index(host::Item object) : object_(std::move(object)) {}
  // new on the session's index class (or on `indexClass` when given).
  static Index declare(const Table& table, const IndexDef& def,
                       const host::Item& indexClass = host::Item());
  const host::Item& object() const { return object_; }
  bool isNil() const { return object_.isNil(); }

  std::string alias() const;
  int nOrd() const;
  bool unique() const;
  host::Item key() const;  // the expression of an expression index, else the column names
  // The key expression text (the class's protected `expression`).
  std::string expression(bool alternative = false) const;
  std::string fileName() const;  // the NTX file
  std::string format(const host::Item& values) const;
  std::string incformat(const host::Item& values) const;
  uint32_t where(const host::Item& values) const;
  bool exists() const;
  Index& build();
  Index& establish();
  bool isSet() const;
  int32_t logPos(uint32_t recNo) const;
  uint32_t logRec(int32_t position) const;

 private:
  host::Item object_;
};

class Table {
 public:
  explicit Table(host::Item object) : object_(std::move(object)) {}
  // table:new(session, name, alias, description, transact, singleton, read-only).
  static Table declare(std::string_view name, std::string_view alias = "",
                       std::string_view desc = "", bool transact = true, bool singleton = false,
                       bool readOnly = false);
  const host::Item& object() const { return object_; }

  // ---- dictionary ----------------------------------------------------------------------
  Column column(const ColumnDef& def) const { return Column::declare(*this, def); }
  Column column(std::string_view name, std::string_view type = "C", int width = 0,
                int decimals = 0) const {
    return Column::declare(*this, ColumnDef(name, type, width, decimals));
  }
  Index index(const IndexDef& def) const { return Index::declare(*this, def); }
  Column getColumn(std::string_view name) const;  // NIL object after error 907
  int colPos(std::string_view name) const;
  int physColPos(std::string_view name) const;
  int numCols() const;
  int numPhysCols() const;
  Index getIndex(std::string_view alias) const;  // NIL object after error 905
  Index primaryKey() const;                      // NIL object when there is none
  // The caller's array of names is upper-cased in place.
  Index findIndex(const host::Item& names) const;
  Table& engage();

  // ---- file --------------------------------------------------------------------------------
  bool open();
  Table& close();
  int32_t numrecs();
  bool isEmpty();
  bool destroy();
  // The session's lock of the whole table, counted (opens the table when it is closed).
  bool lock();
  bool unlock();
  // The protected structure check (table.h's tableMatchesFile).
  bool testStruct() const;

  // ---- maintenance (table_restructure.h) ---------------------------------------------------
  // Rebuilds the file to the current definition, keeping the data; true when it was copied.
  bool alter();
  // Drops the deleted records; true when the file was copied.
  bool pack();
  // Defines the columns from the existing file (error 947 when there are columns already).
  Table& grab();

  // ---- state -------------------------------------------------------------------------------
  bool status() const;
  std::string filename() const;
  std::string path() const;
  std::string alias() const;
  int area() const;  // 0 when closed
  int handles() const;
  int niw() const;
  bool transact() const;
  // Any variable by its read message.
  host::Item get(std::string_view variable) const;

 private:
  host::Item object_;
};

// A referential-integrity rule: the child's foreign-key columns refer to the parent's primary
// key; what happens to the child rows when a parent's key changes and when a parent row is
// deleted ("CASCADE", "NULLIFY" or "RESTRICT", the default).  Declared after both tables and the
// child's index on the foreign key, which the rule finds by itself when none is given.
//   Rule::declare(customers, {"cust_id"}, invoices, "CASCADE", "CASCADE");
class Rule {
 public:
  explicit Rule(host::Item object) : object_(std::move(object)) {}
  // rule:new(parent, foreign-key columns, child, update rule, delete rule, child index).  Key
  // columns that differ in type, width or decimals are error 916 (the rule is then in neither
  // table's lists); a rule word that is none of the three is error 934.
  static Rule declare(const Table& parent, const std::vector<std::string>& foreignKey,
                      const Table& child, std::string_view onUpdate = "",
                      std::string_view onDelete = "", const Index& childIndex = Index(host::Item()));
  const host::Item& object() const { return object_; }

  Table parent() const;
  Table child() const;
  std::string onUpdate() const;  // cURule
  std::string onDelete() const;  // cDRule
  // The upper-case key column names: the parent's primary key, the child's foreign key.
  std::vector<std::string> primaryKey() const;
  std::vector<std::string> foreignKey() const;

 private:
  host::Item object_;
};

}  // namespace tw

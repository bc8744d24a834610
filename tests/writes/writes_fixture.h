// Test fixture of the write path and the context writes: a defined, opened database
// (schema_fixture.h) with the tables these tests write, contexts on them, and helpers to read
// what reached the files: rows as text, record control fields, and the rows of the log.
#pragma once

#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "native/log/array_serialiser.h"
#include "schema/context_facade.h"
#include "session/db_layout.h"
#include "session/log_module.h"
#include "tests/schema/schema_fixture.h"

namespace writestest {

using host::Item;
using tw::ColumnDef;
using tw::Context;
using tw::IndexDef;
using tw::Table;

// One row of the log table, its images read back.
struct LogRow {
  std::string table;
  uint32_t record = 0;
  Item pre;
  Item post;
  bool deleted = false;
};

class WritesTest : public schematest::SchemaTest {
 protected:
  // "items" (or another name): code C 4 not-null (primary key), name C 10 (unique index
  // BYNAME), qty N 5, notes V (a memo).
  Table items(const std::string& name = "items", bool transact = true) {
    Table t = Table::declare(name, "", "", transact);
    t.column(ColumnDef("code", "C", 4).withNotNull());
    t.column("name", "C", 10);
    t.column("qty", "N", 5);
    t.column("notes", "V");
    t.index(IndexDef::on({"code"}).asPrimary());
    t.index(IndexDef::on({"name"}).named("byname").asUnique());
    EXPECT_TRUE(t.open());
    return t;
  }

  // A context on the table, on a new record whose cells hold the values (by column name).
  Context newRow(const Table& t, const std::vector<std::pair<std::string, Item>>& values) {
    Context c = Context::open(t);
    c.newrec();
    for (const auto& [column, v] : values) c.assign(column, v);
    return c;
  }

  // The session's update (context, mode).
  bool update(const Context& c, int mode) {
    return host::classkit::sendWith(db.object(), "UPDATE", c.object(), Item::integer(mode)).asLogical();
  }

  // Marks a transaction as in progress without the transaction messages (a test double for
  // `begin`): writes are logged and owned from now on.
  void pretendTransaction(bool on = true) {
    tw::access::setVar(db.object(), tw::dbv::inProcess, Item::logical(on));
  }

  // Every row of the log, in order.
  std::vector<LogRow> logRows() {
    std::vector<LogRow> out;
    host::rdd::WorkArea* log = tw::txlog::logArea();
    if (!log) return out;
    const uint32_t keep = log->recNo();
    for (uint32_t r = 1; r <= log->lastRec(); ++r) {
      log->goTo(r);
      LogRow row;
      row.table = tw::schema::trim(log->getField(tw::txlog::kFieldTable).str());
      row.record = static_cast<uint32_t>(log->getField(tw::txlog::kFieldRecord).asInt());
      row.pre = tw::txlog::preImage();
      row.post = tw::txlog::postImage();
      row.deleted = log->deleted();
      out.push_back(row);
    }
    log->goTo(keep);
    return out;
  }

  // The record control field of record r of an open table.
  std::string controlOf(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    std::string field = a.getField(a.fieldCount()).textCopy();
    tw::context::forgetCurrentContext();
    return field;
  }

  // Record r of an open table as recordText() shows it.
  std::string rowText(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    std::string text = schematest::recordText(a);
    tw::context::forgetCurrentContext();
    return text;
  }

  std::vector<std::string> rowTexts(const Table& t) {
    std::vector<std::string> out = schematest::recordTexts(areaOf(t));
    tw::context::forgetCurrentContext();
    return out;
  }

  // Stamps record r's owner code (a row that another user is changing).
  void stampOwner(const Table& t, uint32_t r, uint16_t owner) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    std::string field = a.getField(a.fieldCount()).textCopy();
    field[0] = static_cast<char>(owner & 0xFF);
    field[1] = static_cast<char>(owner >> 8);
    a.putField(a.fieldCount(), Item::text(field));
    a.flush();
    tw::context::forgetCurrentContext();
  }
};

}  // namespace writestest

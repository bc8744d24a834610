// Test fixture of the schema classes: a fresh data folder per test (also the configuration
// folder through TWKCONFIG), an application error handler installed before `define` that
// records every error and answers as told, a defined database with the ntxIndex class, a user
// row written as the administration tool writes it, and helpers to log on and open, to write
// rows straight through the driver, and to read what the handler got.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/item/dates.h"
#include "host/item/numtext.h"
#include "host/rdd/work_areas.h"
#include "native/keys/control_field.h"
#include "schema/index.h"
#include "schema/schema.h"
#include "schema/schema_util.h"
#include "schema/table.h"
#include "session/db.h"
#include "session/users_table.h"

namespace schematest {

using host::Item;

// The current record of a work area as tests compare it: the data fields as text with "|"
// between them (texts and memos without trailing blanks, numbers without padding, dates as
// YYYYMMDD, logicals T/F), NULL for a field whose null indicator is set, and "*" first for a
// deleted record.
inline std::string recordText(host::rdd::WorkArea& a) {
  std::string out = a.deleted() ? "*" : "";
  int fields = a.fieldCount();
  std::string control;
  if (fields > 0 && a.field(fields).name == tw::schema::kControlFieldName)
    control = std::string(a.getField(fields--).str());
  for (int i = 1; i <= fields; ++i) {
    if (i > 1) out += "|";
    if (!control.empty() && tw::keys::testNullBit(control, i)) {
      out += "NULL";
      continue;
    }
    Item v = a.getField(i);
    std::string text;
    switch (v.type()) {
      case Item::Type::Character: text = std::string(v.str()); break;
      case Item::Type::Numeric: text = tw::schema::trim(host::strOf(v)); break;
      case Item::Type::Date: text = host::dtos(v.asDate()); break;
      case Item::Type::Logical: text = v.asLogical() ? "T" : "F"; break;
      default: text = "?";
    }
    out += text.substr(0, text.find_last_not_of(' ') + 1);
  }
  return out;
}

// Every record of a work area in record order, as recordText() shows them.
inline std::vector<std::string> recordTexts(host::rdd::WorkArea& a) {
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= a.lastRec(); ++r) {
    a.goTo(r);
    out.push_back(recordText(a));
  }
  return out;
}

struct Recorded {
  int code = 0;          // subcode of a library error, 0 for the host's own errors
  int osCode = 0;        // the DOS error of a host error
  std::string operation;
  std::string fileName;
  Item args;
};

class SchemaTest : public ::testing::Test {
 protected:
  // The configuration written before `define`; single-user unless a test says otherwise.
  virtual std::string config() const { return "MULTIUSER=NO\r\nTIMEOUT=2\r\n"; }
  // The test-structure flag given to `define`.
  virtual bool testStructures() const { return true; }

  void SetUp() override {
    static int serial = 0;
    // Digits only: the session keeps paths in upper case and the DOS layer matches them to the
    // folder case-insensitively.
    dir_ = (std::filesystem::temp_directory_path() /
            ("twschema-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
               .string();
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ::setenv("TWKCONFIG", dir_.c_str(), 1);
    std::ofstream(dir_ + "/tarnwick.cfg", std::ios::binary) << config();
    host::dos::setQuiet(true);
    savedBlock_ = host::error::setErrorBlock(Item::block([this](host::Args a) {
      host::error::ErrorSpec spec = host::error::readError(a.empty() ? Item() : a[0]);
      Recorded r;
      r.code = spec.subSystem == "Tarnwick" ? spec.subCode : 0;
      r.osCode = spec.osCode;
      r.operation = spec.operation;
      r.fileName = spec.fileName;
      r.args = a.empty() ? Item() : a[0].get(host::error::errobj::args);
      errors.push_back(r);
      return respond ? respond(r) : answer;
    }));
    // Class settings outlive a test: start every test from none.
    Item ntx = host::classkit::classObject(tw::schema::ntxIndexClass());
    ntx.put(tw::schema::idxclass::bEval, Item());
    ntx.put(tw::schema::idxclass::nEvery, Item());
    db.define("test", dosDir(), std::nullopt, testStructures(), Item(), ntx);
    addUser("ann", "pw");
  }

  // Ends the session and defines the database again, as the next run of the program would;
  // the files stay.
  void redefine() {
    tw::session::resetForTesting();
    host::rdd::closeAll();
    Item ntx = host::classkit::classObject(tw::schema::ntxIndexClass());
    db.define("test", dosDir(), std::nullopt, testStructures(), Item(), ntx);
  }

  void TearDown() override {
    tw::session::resetForTesting();
    host::rdd::closeAll();
    host::error::setErrorBlock(savedBlock_);
    ::unsetenv("TWKCONFIG");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string dosDir() const { return dir_ + "\\"; }
  // The data folder as the session keeps it (upper case).
  std::string sessionDir() const { return tw::schema::upper(dosDir()); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // Logs "ann" on and opens the database.
  void logOnAndOpen() {
    ASSERT_TRUE(db.logOn("ann", "pw"));
    db.open();
    ASSERT_TRUE(db.isOpen());
  }

  // Library error codes the handler got, in order (host errors left out).
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const Recorded& r : errors)
      if (r.code) out.push_back(r.code);
    return out;
  }

  // The work area of an open table.
  host::rdd::WorkArea& areaOf(const tw::Table& t) {
    host::rdd::WorkArea* a = host::rdd::area(t.area());
    EXPECT_NE(a, nullptr);
    return *a;
  }

  // Appends a row and stores the values into its first fields.
  static void appendRow(host::rdd::WorkArea& a, std::initializer_list<Item> values) {
    ASSERT_TRUE(a.append());
    int i = 1;
    for (const Item& v : values) a.putField(i++, v);
    a.flush();
  }

  tw::Db db;
  std::vector<Recorded> errors;
  Item answer = Item::logical(false);  // what the application's handler answers
  std::function<Item(const Recorded&)> respond;  // when set, answers instead of `answer`
  std::string dir_;

  // A users row as the administration tool writes it.
  void addUser(const std::string& name, const std::string& password) {
    host::rdd::OpenOptions shared;
    ASSERT_TRUE(host::rdd::use(tw::users::filePath(dosDir(), tw::users::kTableFile), "ADDUSER",
                               true, shared));
    host::rdd::WorkArea* a = host::rdd::areaByAlias("ADDUSER");
    ASSERT_TRUE(a->orderListAdd(tw::users::filePath(dosDir(), tw::users::kIndexFile)));
    ASSERT_TRUE(a->append());
    a->putField(tw::users::kFieldName, Item::text(tw::users::scrambledName(name)));
    a->putField(tw::users::kFieldPassword, Item::text(tw::users::scrambledPassword(password)));
    a->putField(tw::users::kFieldLevel, Item::text(tw::users::scrambledLevel(1)));
    a->putField(tw::users::kFieldLogBase, Item::text(""));
    a->putField(tw::users::kFieldInTx, Item::logical(false));
    a->flush();
    host::rdd::closeArea(a->number());
  }

 private:
  Item savedBlock_;
};

}  // namespace schematest

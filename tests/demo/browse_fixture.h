// Test support for the demonstration's browse screens: the demonstration database (TARNWICK)
// opened by the demonstration user in a fresh data directory, with a few rows in every table,
// and a scripted walk: a list of steps, one per key wait, each looking at the screen and typing
// the next key.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo/error_handler.h"
#include "demo_fixture.h"
#include "host/item/dates.h"
#include "host/screen/colour.h"
#include "host/screen/keys.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo_test {

namespace hs = host::screen;
namespace keys = host::screen::key;
using host::Item;

// The rows every browse test starts with.  Customer 1 is the protected QUILLAN with two invoices
// (the first with two line items), customer 2 has one invoice with one line item, customer 3
// none.
struct SampleRow {
  const char* table;
  std::vector<std::pair<const char*, Item>> values;
};

class BrowseDemoTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    addDemoUser();
    if (HasFatalFailure()) return;
    // As the program: its error handler first, then the schema, whose definition puts the
    // session's interceptor in front of it (a failed write rolls a transaction back).
    demo::errorSys();
    demo::tarnwick();
    declareMore();
    ASSERT_TRUE(db.logOn(demo::demoUser(), demo::demoPassword()));
    db.open();
    ASSERT_TRUE(db.isOpen());
    const Item date = Item::date(host::julianFromYmd(2024, 3, 1));
    const SampleRow rows[] = {
        {"prt", {{"desc", Item::text("BOLT")}, {"price", Item::number(1.5, 6, 2)}}},
        {"prt", {{"desc", Item::text("NUT")}, {"price", Item::number(0.25, 6, 2)}}},
        {"sm", {{"lname", Item::text("SMITH")}, {"fname", Item::text("JOHN")}}},
        {"cus", customer(1, "QUILLAN", "DANA", "BOSTON", "MA")},
        {"cus", customer(2, "ABBOT", "ANN", "AUSTIN", "TX")},
        {"cus", customer(3, "BAKER", "BOB", "DENVER", "CO")},
        {"inv", {{"cust_id", Item::integer(1)}, {"date", date}, {"sm_code", Item::integer(1)}}},
        {"inv", {{"cust_id", Item::integer(1)}, {"date", date}, {"sm_code", Item::integer(1)}}},
        {"inv", {{"cust_id", Item::integer(2)}, {"date", date}, {"sm_code", Item::integer(1)}}},
        {"line", lineItem(1, 1, 1)},
        {"line", lineItem(1, 1, 2)},
        {"line", lineItem(2, 3, 1)},
    };
    for (const SampleRow& row : rows) addRow(row);
  }
  void TearDown() override {
    db.close();
    DataDirTest::TearDown();
  }
  // Tables a test declares beside the demonstration's, before the database opens.
  virtual void declareMore() {}

  static std::vector<std::pair<const char*, Item>> customer(int id, const char* lname,
                                                            const char* fname, const char* city,
                                                            const char* state) {
    return {{"cust_id", Item::integer(id)}, {"lname", Item::text(lname)},
            {"fname", Item::text(fname)},   {"city", Item::text(city)},
            {"state", Item::text(state)},   {"zip", Item::text("00000")}};
  }
  static std::vector<std::pair<const char*, Item>> lineItem(int customer, int invoice, int part) {
    return {{"cust_id", Item::integer(customer)},
            {"inv_no", Item::integer(invoice)},
            {"part_no", Item::integer(part)}};
  }
  void addRow(const SampleRow& row) {
    tw::Context c = tw::Context::open(tw::Table(db.table(row.table)));
    c.newrec();
    for (const auto& [column, value] : row.values) c.assign(column, value);
    EXPECT_TRUE(c.add()) << row.table;
    c.destroy();
  }
  // The number of rows of a table (through a context of its own).
  int rowCount(const char* table) {
    tw::Context c = tw::Context::open(tw::Table(db.table(table)));
    const int n = c.numrecs();
    c.destroy();
    return n;
  }

  // A walk through a screen: each step runs at a key wait (the screen is drawn then) and types
  // the next key(s).  When the steps are used up the key script ends the test's program with
  // KeyScriptExhausted, so the last step must leave the screen.
  void walk(std::vector<std::function<void()>> steps) {
    steps_ = std::deque<std::function<void()>>(steps.begin(), steps.end());
    backend.setIdleHook([this](hs::HeadlessBackend&) {
      if (steps_.empty()) return;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    });
  }
  size_t stepsLeft() const { return steps_.size(); }
  void key(int k) { backend.pushKey(k); }
  void type(std::string_view text) { backend.type(text); }

  static hs::Attr colour(std::string_view spec) { return hs::colourArg(spec); }
  // The text of `length` cells at row, col, with its attribute taken from the first cell.
  struct Cells {
    int row, col;
    std::string text;
    std::string colour;  // "" when the colour does not matter
  };
  static void expectCells(const std::vector<Cells>& table) {
    for (const Cells& c : table) {
      SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
      EXPECT_EQ(text(c.row, c.col, static_cast<int>(c.text.size())), c.text);
      if (!c.colour.empty()) {
        EXPECT_EQ(attr(c.row, c.col), colour(c.colour));
      }
    }
  }

  tw::Db db;
  std::string before;  // the screen as a step saw it

 private:
  std::deque<std::function<void()>> steps_;
};

}  // namespace demo_test

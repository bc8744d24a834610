// TRANSACT: the "Transaction Tracking" screen.  The customers and their invoices side by side at
// the top (each invoice with its salesman's name), the line items of the invoice below (each
// with its part's description).  Alt-B begins a transaction, Alt-C commits it, Alt-R rolls it
// back: every change made since Alt-B, a cascade of a customer's delete included, is undone and
// the windows show the rows as they were.  Row 0 shows " TRANSACTION " while one is open.
#include "demo/browse_handlers.h"
#include "demo/browse_screens.h"
#include "demo/main_menu.h"
#include "demo/routine.h"
#include "demo/routine_native.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/tbrowse.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo {
namespace {

using host::Item;
namespace hs = host::screen;
namespace keys = host::screen::key;

// A browse column over a column of another context (the row a relation found).
void addRelatedColumn(const Item& browse, std::string_view heading, tw::Context related,
                      std::string_view column) {
  host::classkit::sendWith(browse, "ADDCOLUMN",
                           hs::tbColumnNew(heading, related.fldblock(Item::text(column))));
}

}  // namespace

void transact() {
  DEMO_ROUTINE("TRANSACT");
  BrowseScreen screen;
  tw::Db db;
  auto open = [&](std::string_view table) {
    return tw::Context(screen.keep(tw::Context::open(tw::Table(db.table(table))).object()));
  };
  tw::Context customers = open("Customer");
  tw::Context invoices = open("Invoice");
  invoices.childOf(customers);
  tw::Context lines = open("Lineitem");
  lines.childOf(invoices);
  tw::Context part = open("Parts");
  part.childOf(lines, {"part_no"});
  tw::Context salesman = open("Salesmen");
  salesman.childOf(invoices, {"sm_code"});

  const Item firstThree = Item::arrayOf({Item::integer(1), Item::integer(2), Item::integer(3)});
  const std::vector<BrowseWindow> windows = {
      {customers.browser(firstThree, 3, 1, 12, 39), customers.object()},
      {invoices.browser(firstThree, 3, 41, 12, 78), invoices.object()},
      {lines.browser(Item::arrayOf({Item::text("cust_id"), Item::text("line_no")}), 16, 1, 22, 78),
       lines.object()},
  };
  addRelatedColumn(windows[1].browse, "Salesman", salesman, "lname");
  addRelatedColumn(windows[2].browse, "Part Desc", part, "desc");

  screen.open("T r a n s a c t i o n    T r a c k i n g ",
              statusPieces({" F2 : Source ", " Alt-B : Begin ", " Alt-C : Commit ",
                            " Alt-R : Rollback ", " ESC : Exit "}));
  hs::dispBox(1, 40, 13, 40, hs::kFrameSingle);
  hs::dispBox(13, 0, 13, hs::kMaxCol, hs::kFrameSingle);
  hs::fillChar(13, 40, 1, 0xC1, hs::activeColour());  // where the two lines meet
  setHeadingSeparators(windows);

  postKeyHandler(Item::integer(keys::kDel), handlerBlock("(b)TRANSACT", __LINE__, delFunc));
  postKeyHandler(Item::integer(keys::kIns), handlerBlock("(b)TRANSACT", __LINE__, insFunc));
  postKeyHandler(Item::integer(keys::kEnter), handlerBlock("(b)TRANSACT", __LINE__, editFunc));
  postKeyHandler(Item::integer(keys::kAltB),
                 handlerBlock("(b)TRANSACT", __LINE__,
                              [](const Item&, const Item&) { return beginTrans(); }));
  postKeyHandler(Item::integer(keys::kAltR),
                 handlerBlock("(b)TRANSACT", __LINE__,
                              [](const Item&, const Item&) { return rollbackTrans(); }));
  postKeyHandler(Item::integer(keys::kAltC),
                 handlerBlock("(b)TRANSACT", __LINE__,
                              [](const Item&, const Item&) { return commitTrans(); }));
  postKeyHandler(Item::integer(keys::kF2), handlerBlock("(b)TRANSACT", __LINE__, sourceHandler));
  DEMO_LINE();
  multiBrowse(windows, {}, kCaptionColours, false,
              routineBlock("(b)TRANSACT", __LINE__, [](host::Args) {
                testTrans();
                return Item();
              }));
}

TW_NATIVE("TRANSACT", routineNative<transact>);

}  // namespace demo

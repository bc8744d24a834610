// RI: the "Referential Integrity" screen.  Three windows side by side: the customers, the
// invoices of the customer in the first window, the line items of the invoice in the second.
// Deleting a customer deletes its invoices and their line items (the rules' CASCADE), which the
// other windows show at once; the customer QUILLAN cannot be deleted (the trigger "noWay").
#include "demo/browse_handlers.h"
#include "demo/browse_screens.h"
#include "demo/routine.h"
#include "demo/routine_native.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/screen/keys.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo {
namespace {

using host::Item;
namespace keys = host::screen::key;

}  // namespace

void ri() {
  DEMO_ROUTINE("RI");
  BrowseScreen screen;
  tw::Db db;
  tw::Context customers(screen.keep(tw::Context::open(tw::Table(db.table("Customer"))).object()));
  tw::Context invoices(screen.keep(tw::Context::open(tw::Table(db.table("Invoice"))).object()));
  invoices.childOf(customers);
  tw::Context lines(screen.keep(tw::Context::open(tw::Table(db.table("Lineitem"))).object()));
  lines.childOf(invoices);

  const std::vector<BrowseWindow> windows = {
      {customers.browser(Item::arrayOf({Item::integer(1), Item::integer(2)}), 3, 1, 22, 26),
       customers.object()},
      {invoices.browser(Item::arrayOf({Item::integer(1), Item::integer(2)}), 3, 28, 22, 52),
       invoices.object()},
      {lines.browser(Item::arrayOf({Item::text("cust_id"), Item::text("inv_no"),
                                    Item::text("line_no")}),
                     3, 54, 22, 78),
       lines.object()},
  };

  screen.open("R e f e r e n t i a l    I n t e g r i t y",
              statusPieces({" F2 : Source ", " Tab : Switch ", " Ins : Add ",
                            " \x11\xD9 : Edit ", " Del : Delete ", " ESC : Exit "}));
  drawColumnSeparators();
  for (const BrowseWindow& w : windows) {
    host::classkit::sendWith(w.browse, "_COLORSPEC", Item::text("w+/b*, n/w, w+/r, n/w"));
  }
  setHeadingSeparators(windows);

  postKeyHandler(Item::integer(keys::kDel), handlerBlock("(b)RI", __LINE__, delFunc));
  postKeyHandler(Item::integer(keys::kIns), handlerBlock("(b)RI", __LINE__, insFunc));
  postKeyHandler(Item::integer(keys::kEnter), handlerBlock("(b)RI", __LINE__, editFunc));
  postKeyHandler(Item::integer(keys::kF2), handlerBlock("(b)RI", __LINE__, sourceHandler));
  DEMO_LINE();
  multiBrowse(windows, {}, kCaptionColours, false);
}

TW_NATIVE("RI", routineNative<ri>);

}  // namespace demo

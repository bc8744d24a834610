// MVC: the "Multiple Contexts" screen.  Three contexts on the one customer table, each in its own
// order (ID, name, state and city) and each with its own filter (Alt-F), side by side: moving or
// filtering in one window leaves the others where they are.
#include "demo/browse_handlers.h"
#include "demo/browse_screens.h"
#include "demo/routine.h"
#include "demo/routine_native.h"
#include "host/classkit/natives.h"
#include "host/screen/keys.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo {
namespace {

using host::Item;
namespace keys = host::screen::key;

}  // namespace

void mvc() {
  DEMO_ROUTINE("MVC");
  BrowseScreen screen;
  const tw::Table customers(tw::Db().table("Cus"));
  tw::Context byId(screen.keep(tw::Context::open(customers).object()));
  tw::Context byName(screen.keep(tw::Context::open(customers, "cusname").object()));
  tw::Context byCity(screen.keep(tw::Context::open(customers, "city").object()));
  for (tw::Context* c : {&byId, &byName, &byCity}) c->childOf(tw::Context(Item()), {});

  const std::vector<BrowseWindow> windows = {
      {byId.browser(Item::arrayOf({Item::integer(1), Item::integer(2)}), 3, 1, 20, 26),
       byId.object()},
      {byName.browser(Item::arrayOf({Item::integer(2), Item::integer(3)}), 3, 28, 20, 52),
       byName.object()},
      {byCity.browser(Item::arrayOf({Item::text("state"), Item::text("city")}), 3, 54, 20, 79),
       byCity.object()},
  };

  screen.open("M u l t i p l e    V i r t u a l    C o n t e x t s",
              statusPieces({" F2 : Source ", " Tab/Shift Tab : Switch ", " Alt-F : Set Filter ",
                            " ESC : Exit "}));
  drawColumnSeparators();
  setHeadingSeparators(windows);

  postKeyHandler(Item::integer(keys::kAltF), handlerBlock("(b)MVC", __LINE__, setFilterFunc));
  postKeyHandler(Item::integer(keys::kF2), handlerBlock("(b)MVC", __LINE__, sourceHandler));
  DEMO_LINE();
  multiBrowse(windows, {"Cust ID", "Lname, Fname", "State, City"}, kCaptionColours, false);
}

TW_NATIVE("MVC", routineNative<mvc>);

}  // namespace demo

// PARTS, SALESMEN and BROWSEMODA.
#include "demo/pick_lists.h"

#include "demo/multi_browse.h"
#include "demo/routine.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/screen/backend.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo {
namespace {

namespace hs = host::screen;
namespace keys = host::screen::key;
using host::Item;
using host::classkit::send;

constexpr std::string_view kListColours = "w+/n, n/w";

struct PickList {
  std::string_view table;
  std::vector<std::string_view> shown;  // the columns in the list
  std::string_view key;                 // the column the answer holds
  int top, left, bottom, right;         // the list; the box is one larger all round
};

// A list over the table: true when the value is a key of a row; else the user's pick, {key}, or
// false.
Item pick(const PickList& list, const Item& value) {
  const int boxTop = list.top - 1, boxLeft = list.left - 1, boxBottom = list.bottom + 1,
            boxRight = list.right + 1;
  const std::string saved = hs::saveScreen(boxTop, boxLeft, boxBottom, boxRight);
  tw::Context context = tw::Context::open(tw::Table(tw::Db().table(list.table)));
  context.childOf(tw::Context(Item()), {});
  Item answer = Item::logical(false);
  if (context.seek(Item::arrayOf({value}))) {
    answer = Item::logical(true);
  } else {
    hs::dispBox(boxTop, boxLeft, boxBottom, boxRight, std::string(hs::kFrameSingle) + " ", "w+/n");
    Item columns = Item::array(0);
    for (std::string_view c : list.shown) columns.append(Item::text(c));
    const Item browse =
        context.browser(columns, list.top, list.left, list.bottom, list.right, false);
    host::classkit::sendWith(browse, "_COLORSPEC", Item::text(kListColours));
    if (browseModal(browse)) answer = Item::arrayOf({context.value(list.key)});
  }
  hs::restScreen(boxTop, boxLeft, boxBottom, boxRight, saved);
  context.destroy();
  return answer;
}

Item valueArg(host::Frame& f) { return f.count() > 0 ? f.item(1) : Item(); }
void partsNative(host::Frame& f) { f.ret(parts(valueArg(f))); }
void salesmenNative(host::Frame& f) { f.ret(salesmen(valueArg(f))); }
TW_NATIVE("PARTS", partsNative);
TW_NATIVE("SALESMEN", salesmenNative);

}  // namespace

Item parts(const Item& value) {
  DEMO_ROUTINE("PARTS");
  return pick({"parts", {"desc"}, "part_no", 10, 40, 20, 62}, value);
}

Item salesmen(const Item& value) {
  DEMO_ROUTINE("SALESMEN");
  return pick({"salesmen", {"lname", "fname"}, "sm_code", 7, 20, 15, 50}, value);
}

bool browseModal(const Item& browse) {
  DEMO_ROUTINE("BROWSEMODA");
  const int savedCursor = hs::setCursor(hs::kCursorNone);
  bool chosen = false;
  while (true) {
    while (hs::nextKey() == 0 && !send(browse, "STABILIZE").asLogical()) {
    }
    const int key = hs::inkey(0);
    if (hs::runKeyBinding(key)) continue;
    if (const char* move = browseMove(key, BrowseMoves::kVertical)) {
      send(browse, move);
    } else if (key == keys::kEnter) {
      // The chosen row is the one highlighted: moves typed ahead are finished first.
      send(browse, "FORCESTABLE");
      chosen = true;
      break;
    } else if (key == keys::kEsc) {
      break;
    }
  }
  hs::setCursor(savedCursor);
  return chosen;
}

}  // namespace demo

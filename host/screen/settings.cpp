// The screen and keyboard settings.
#include "host/screen/settings.h"

#include <array>

#include "host/screen/screen.h"

namespace host::screen {
namespace {

// Settings are stored in an array indexed directly by their id. kSetMCenter (37) is the highest
// id, so the array has 38 slots, and ids that are not kept leave their slot NIL.
constexpr int kLastSetting = kSetMCenter;
constexpr int kDefaultTypeahead = 50;
constexpr std::string_view kDefaultDelimiters = "::";

// A function-local static is built on its first call, so the array already exists when
// gInitialised's initialiser calls resetSettings.
std::array<Item, kLastSetting + 1>& values() {
  static std::array<Item, kLastSetting + 1> v;
  return v;
}

// Only the ids listed here are stored in the array. kSetColor and kSetCursor are read from the
// screen state, not from here. Any other id, negative or above 37 included, answers false, and
// that is what keeps the array indexing in set, settingOn and settingNumber in range.
bool kept(int id) {
  switch (id) {
    case kSetCancel: case kSetTypeahead: case kSetBell: case kSetConfirm: case kSetEscape:
    case kSetInsert: case kSetExit: case kSetIntensity: case kSetScoreboard:
    case kSetDelimiters: case kSetDelimChars: case kSetWrap: case kSetMessage: case kSetMCenter:
      return true;
    default:
      return false;
  }
}

// Typeahead and the message row must be numbers and the delimiter characters must be text. Every
// other kept id must be logical.
bool rightKind(int id, const Item& v) {
  switch (id) {
    case kSetTypeahead: case kSetMessage: return v.isNumeric();
    case kSetDelimChars: return v.isText();
    default: return v.isLogical();
  }
}

}  // namespace

namespace detail {
// Every slot is cleared to NIL first, so the unkept ids below 38 stay NIL. Then the defaults are
// written.
void resetSettings() {
  auto& v = values();
  for (Item& item : v) item = Item();
  v[kSetCancel] = Item::logical(true);
  v[kSetTypeahead] = Item::integer(kDefaultTypeahead);
  v[kSetBell] = Item::logical(false);
  v[kSetConfirm] = Item::logical(false);
  v[kSetEscape] = Item::logical(true);
  v[kSetInsert] = Item::logical(false);
  v[kSetExit] = Item::logical(false);
  v[kSetIntensity] = Item::logical(true);
  v[kSetScoreboard] = Item::logical(true);
  v[kSetDelimiters] = Item::logical(false);
  v[kSetDelimChars] = Item::text(kDefaultDelimiters);
  v[kSetWrap] = Item::logical(false);
  v[kSetMessage] = Item::integer(0);
  v[kSetMCenter] = Item::logical(false);
}
}  // namespace detail

namespace {
// Settings start at their defaults without anyone calling resetScreen().
const bool gInitialised = (detail::resetSettings(), true);
}  // namespace

// Colour and cursor are read live from the screen. A cursor shape of kCursorNone answers false,
// and any other shape answers true.
Item set(int id) {
  if (id == kSetColor) return Item::text(setColor());
  if (id == kSetCursor) return Item::logical(cursorShape() != kCursorNone);
  if (!kept(id)) return Item();
  return values()[id];
}

// The previous value is read before anything changes, so it is returned even when the new value is
// ignored for being of the wrong kind or for an unknown id.
Item set(int id, const Item& value) {
  Item previous = set(id);
  if (id == kSetColor) {
    if (value.isText()) setColor(value.str());
  } else if (id == kSetCursor) {
    if (value.isLogical()) setCursor(value.asLogical() ? kCursorNormal : kCursorNone);
  } else if (kept(id) && rightKind(id, value)) {
    values()[id] = value;
  }
  return previous;
}

// An unkept id reads as false here and as 0 from settingNumber.
bool settingOn(int id) { return kept(id) && values()[id].asLogical(); }
int settingNumber(int id) { return kept(id) ? values()[id].asInt() : 0; }

}  // namespace host::screen

// EDCON: the paged record form.
#include "demo/record_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "host/screen/backend.h"
#include "host/screen/get.h"
#include "host/screen/getsys.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "schema/column.h"

namespace demo {
namespace {

namespace hs = host::screen;
namespace keys = host::screen::key;
using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

// Shown on the status line while the form is open; statusLine answers the line it replaces, and
// restoreStatusLine puts that back at the end.
constexpr std::string_view kFormStatus = " Press CTRL-Enter to save or ESC to exit. ";
constexpr std::string_view kLabelSeparator = " : ";
constexpr int kLabelIndent = 2;      // the labels start this far right of the box's left edge
constexpr int kBoxMargins = 4;       // the box's width beyond the labels, separator and fields
constexpr int kCentreCol = 40;
constexpr double kCentreRow = 12.5;  // the middle of the 25 rows

// The keys that end a page's read as a write.
constexpr int kPageKeys[] = {keys::kPgUp, keys::kPgDn, keys::kCtrlEnter};

// One entry field of the form; column is the 1-based position in ACOLUMNS, which FLDBLOCK takes to
// reach the row's value.
struct FormField {
  int64_t column;  // position in the table
  std::string label;
  int width;
  std::string picture;
  std::string name;
};

// The editable columns of the context's table, in column order.
std::vector<FormField> formFields(const Item& context) {
  std::vector<FormField> fields;
  const Item columns = send(context, "ACOLUMNS");
  for (size_t i = 1; i <= columns.length(); ++i) {
    const Item column = columns.get(i);
    const std::string_view type = send(column, "TYPE").str();
    // A column with an empty type, a type of kTypeVariable or kTypeVirtual, or an autoincrement
    // column gets no field; the others keep their table order, and a missing description falls
    // back to the column's name.
    if (type.empty() || type.front() == tw::schema::kTypeVariable ||
        type.front() == tw::schema::kTypeVirtual || send(column, "AUTOINC").asLogical()) {
      continue;
    }
    std::string label = send(column, "DESC").textCopy();
    const std::string name = send(column, "NAME").textCopy();
    if (label.empty()) label = name;
    fields.push_back({static_cast<int64_t>(i), std::move(label), send(column, "WIDTH").asInt(),
                      send(column, "PICTURE").textCopy(), name});
  }
  return fields;
}

// Binds the page keys so that each ends the read as a write (the key stays LASTKEY()).
void bindPageKeys() {
  for (int key : kPageKeys) {
    // Each handler runs as an activation named "(b)EDCON"; when a get is active it sets that get's
    // exit state to kGeWrite, so readModal ends as though the field were written and lastKey()
    // still answers the page key.
    hs::setKey(key, routineBlock("(b)EDCON", __LINE__, [](host::Args) {
                 const Item get = hs::getActive();
                 if (get.isObject()) sendWith(get, "_EXITSTATE", Item::integer(hs::kGeWrite));
                 return Item();
               }));
  }
}
void unbindPageKeys() {
  for (int key : kPageKeys) hs::setKey(key, Item());
}

}  // namespace

bool edcon(const Item& context, EditMode mode, std::string_view fieldColours,
           std::string_view boxColour) {
  DEMO_ROUTINE("EDCON");
  const std::vector<FormField> fields = formFields(context);
  // Leaving here comes before anything is saved or bound, so nothing needs restoring; it also
  // keeps pageCount above zero for the modulo used when paging.
  if (fields.empty()) return false;

  size_t longestLabel = 0;
  int widest = 0;
  for (const FormField& f : fields) {
    longestLabel = std::max(longestLabel, f.label.size());
    widest = std::max(widest, f.width);
  }
  // Ceiling division: with kFormPageFields at 12, 13 fields make 2 pages and 12 fields make 1;
  // pageHeight is 12 either way, so every page uses a box of the same height.
  const size_t pageCount = (fields.size() + kFormPageFields - 1) / kFormPageFields;
  const int pageHeight = std::min<int>(kFormPageFields, static_cast<int>(fields.size()));

  if (mode == EditMode::kAdd) {
    send(context, "NEWREC");
    send(context, "LOADRELATED");
  }

  // Worked example: longest label 10, widest field 20: width is 10 + 20 + 4 + 3 = 37, left is
  // int(40 - 18.5) = 21, right 58; with 12 fields height is 14, top int(12.5 - 7) = 5, bottom 19;
  // fieldCol is 21 + 10 + 2 + 3 = 36, so the field ends at 56, inside the border.
  const int width = static_cast<int>(longestLabel) + widest + kBoxMargins +
                    static_cast<int>(kLabelSeparator.size());
  const int height = pageHeight + 2;
  const int left = static_cast<int>(kCentreCol - width / 2.0);
  const int top = static_cast<int>(kCentreRow - height / 2);  // the half row is dropped
  const int right = left + width;
  const int bottom = top + height;
  const int fieldCol = left + static_cast<int>(longestLabel) + kLabelIndent +
                       static_cast<int>(kLabelSeparator.size());

  // One row and one column beyond the box are saved too, and restored with the same bounds at the
  // end.
  const std::string savedRegion = hs::saveScreen(top, left, bottom + 1, right + 1);
  const std::string savedColour = hs::setColor();
  const int savedCursor = hs::cursorShape();
  const std::string savedStatus = statusLine(kFormStatus);
  bindPageKeys();

  bool store = false;
  size_t page = 0;
  while (true) {
    DEMO_LINE();
    hs::setColor(boxColour);
    hs::clearRegion(top, left, bottom, right);
    hs::dispBox(top, left, bottom, right, hs::kFrameSingle);
    shadow(top, left, bottom, right);
    Item getList = Item::array(0);
    const size_t first = page * kFormPageFields;
    const size_t last = std::min(fields.size(), first + kFormPageFields);
    for (size_t i = first; i < last; ++i) {
      const FormField& f = fields[i];
      const int row = top + 1 + static_cast<int>(i - first);
      hs::say(row, left + kLabelIndent,
              host::padRight(f.label, longestLabel) + std::string(kLabelSeparator));
      hs::atGet(getList, row, fieldCol, sendWith(context, "FLDBLOCK", Item::integer(f.column)),
                f.name, f.picture, fieldColours);
    }
    hs::setCursor(hs::kCursorNormal);
    hs::readModal(getList);
    const int key = hs::lastKey();
    if (key == keys::kPgUp) {
      // Adding pageCount - 1 instead of subtracting 1 keeps the unsigned page from going below
      // zero: with 3 pages, PgUp on page 0 gives 2, and PgDn on page 2 gives 0.
      page = (page + pageCount - 1) % pageCount;
    } else if (key == keys::kPgDn) {
      page = (page + 1) % pageCount;
    } else if (key == keys::kCtrlEnter) {
      // msgBox answers 1 for the first button, Yes; any other answer keeps the loop running, and
      // the page is drawn again.
      if (msgBox("Confirm", "Are you ready to save this screen?", {" Yes ", " No "}) == 1) {
        store = true;
        break;
      }
    } else if (key == keys::kEsc) {
      if (msgBox("Confirm", "Do you want to exit without saving?", {" Yes ", " No "}) == 1) {
        break;
      }
    }
  }

  unbindPageKeys();
  bool stored = false;
  // The row is written only after the loop has ended and the keys are unbound: ADDREC in add mode,
  // PUTREC in change mode. Its logical answer is what EDCON returns; after Esc, store stays false,
  // so nothing is written and false is answered.
  if (store) stored = send(context, mode == EditMode::kAdd ? "ADDREC" : "PUTREC").asLogical();
  restoreStatusLine(savedStatus);
  hs::restScreen(top, left, bottom + 1, right + 1, savedRegion);
  hs::setCursor(savedCursor);
  hs::setColor(savedColour);
  return stored;
}

}  // namespace demo

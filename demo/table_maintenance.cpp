// PARTSTABLE, SALESMENTA, BROWSEKEYS, EDITPART, EDITSALES and VLFBROWSEC.
#include "demo/table_maintenance.h"

#include <algorithm>
#include <functional>
#include <string>

#include "demo/multi_browse.h"
#include "demo/routine.h"
#include "demo/routine_native.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/item/ascii.h"
#include "host/screen/get.h"
#include "host/screen/getsys.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/memoedit.h"
#include "host/screen/screen.h"
#include "host/screen/tbrowse.h"
#include "schema/column.h"
#include "schema/context_facade.h"
#include "schema/schema_util.h"
#include "session/db.h"

namespace demo {
namespace {

namespace hs = host::screen;
namespace keys = host::screen::key;
using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

constexpr std::string_view kMaintenanceColour = "w+/b*";
constexpr std::string_view kTitleColour = "g+/b*";
constexpr std::string_view kBrowseColours = "gr+/b*, n/w, w+/b*, n/w";
constexpr std::string_view kHeadingSeparator = "\xC4";
constexpr std::string_view kColumnSeparator = "  ";
constexpr std::string_view kAddingStatus = "A d d i n g    R e c o r d";
constexpr std::string_view kChangingStatus = "C h a n g i n g    R e c o r d";
constexpr char kStatusBar = '\xB3';

// The browse's rows and columns and the box around them.
struct MaintenanceLayout {
  std::string_view table;
  int browseRight;  // the browse is rows 8-18 from column 5
  int boxRight;     // the box is rows 4-19 from column 4
  int titleWidth;   // the title is centred in this many columns at 5,5
};
constexpr int kBrowseTop = 8, kBrowseLeft = 5, kBrowseBottom = 18;
constexpr int kBoxTop = 4, kBoxLeft = 4, kBoxBottom = 19;
constexpr int kTitleRow = 5, kRuleRow = 7;

// Evaluates the database's wait block with true or false, and does nothing when no block is set;
// maintain turns it on before the table is opened and the browse built, and off again before the
// key loop starts.
void evalWaitBlock(bool on) {
  const Item block = tw::Db().waitBlock();
  if (block.isBlock()) block.evalWith(Item::logical(on));
}

// The maintenance browser of one table, its rows edited by `edit` (EDITPART or EDITSALES).
void maintain(const MaintenanceLayout& layout, const Item& edit) {
  // The status line, colour and screen region saved here are put back in reverse order once
  // browseKeys returns, so the caller's screen comes back as it was.
  const std::string savedStatus = statusLine();
  const std::string savedColour = hs::setColor(kMaintenanceColour);
  evalWaitBlock(true);
  tw::Context context = tw::Context::open(tw::Table(tw::Db().table(layout.table)));
  context.childOf(tw::Context(Item()), {});
  const Item browse =
      context.browser(Item(), kBrowseTop, kBrowseLeft, kBrowseBottom, layout.browseRight);

  // Saved before the box is drawn, so restScreen at the end brings back what lay under the box.
  const std::string savedRegion = hs::saveScreen(kBoxTop, kBoxLeft, kBoxBottom, layout.boxRight);
  hs::dispBox(kBoxTop, kBoxLeft, kBoxBottom, layout.boxRight, kBlockFrameFilled,
              kMaintenanceColour);
  hs::dispBox(kRuleRow, kBrowseLeft, kRuleRow, layout.boxRight - 1, hs::kFrameDouble);
  // The table's description, in upper case, is centred in titleWidth columns from column 5; for
  // the parts (45) that spans columns 5-49.
  hs::say(kTitleRow, kBrowseLeft,
          host::padCentre(host::upper(context.table().get("desc").str()),
                          static_cast<size_t>(layout.titleWidth)),
          kTitleColour);

  // Colour pairs 3 and 4, which vlfBrowseColumn gives every cell, are the third and fourth entries
  // of this list.
  sendWith(browse, "_COLORSPEC", Item::text(kBrowseColours));
  const int columns = context.table().numCols();
  // One browse column for each table column, numbered from 1 up to numCols.
  for (int n = 1; n <= columns; ++n) sendWith(browse, "ADDCOLUMN", vlfBrowseColumn(context.object(), n));
  sendWith(browse, "_HEADSEP", Item::text(kHeadingSeparator));
  sendWith(browse, "_COLSEP", Item::text(kColumnSeparator));
  evalWaitBlock(false);

  // Returns on Esc, or when the table is left empty; only then is the context destroyed and the
  // screen restored.
  browseKeys(context.object(), browse, edit);
  context.destroy();
  hs::setColor(savedColour);
  hs::restScreen(kBoxTop, kBoxLeft, kBoxBottom, layout.boxRight, savedRegion);
  restoreStatusLine(savedStatus);
}

// What an in-line editor shows and reads: the key column and the entry fields on one row.
struct InlineField {
  std::string_view column;
  // Name of the get, so a READVAR() test can tell which field is being read.
  std::string_view name;  // READVAR() of the field
  std::string_view picture;
  int col;
};
struct InlineEditor {
  std::string_view key;
  int row, keyCol;
  std::vector<InlineField> fields;
  // Row area cleared after every edit, as a run of blanks blankWidth wide from blankCol.
  int blankCol, blankWidth;  // the key area cleared at the end
};

// The in-line edit of EDITPART and EDITSALES up to the store; `more` runs after a read that was
// not left with Esc (the comments of a salesman).  Answers true unless Esc.
bool editInline(const Item& contextItem, const Item& browse, RowEdit mode,
                const InlineEditor& editor, const std::function<void(tw::Context&)>& more) {
  tw::Context context(contextItem);
  // The edit happens on the row above the browse, so the browse's highlight is taken off while it
  // runs.
  send(browse, "DEHILITE");
  bool result = true;
  if (mode != RowEdit::kDelete) {
    std::string savedStatus;
    if (mode == RowEdit::kAdd) {
      // Blank record first, so the gets below bind to empty fields rather than the current row's.
      context.newrec();
      savedStatus = statusLine(kAddingStatus);
    } else {
      savedStatus = statusLine(kChangingStatus);
      // Only a change shows the key value; an add leaves the key area as it was.
      hs::say(editor.row, editor.keyCol, context.value(editor.key), "");
    }
    const Item getList = Item::array(0);
    for (const InlineField& f : editor.fields) {
      // Each get reads and writes its column through the context's field block, with the field's
      // picture.
      hs::atGet(getList, editor.row, f.col, context.fldblock(Item::text(f.column)), f.name,
                f.picture);
    }
    hs::readModal(getList);
    restoreStatusLine(savedStatus);
    // Esc ends the edit without storing anything; a delete never reads, so its result stays true.
    result = hs::lastKey() != keys::kEsc;
    if (result && more) more(context);
  }
  if (result) {
    bool done = false;
    switch (mode) {
      case RowEdit::kAdd: done = context.add(); break;
      case RowEdit::kChange: done = context.put(); break;
      case RowEdit::kDelete: done = context.del(); break;
    }
    (void)done;  // a refused write was reported by the library's error handling
    const int row = send(browse, "ROWPOS").asInt();
    // Keeps the browse cursor between 1 and the context's position: a cursor on row 7 with
    // position 5 goes to row 5, and position 0 gives row 1.
    sendWith(browse, "_ROWPOS", Item::integer(std::max(1, std::min(row, context.pos()))));
    send(browse, "REFRESHALL");
  } else {
    // On Esc the record is loaded again, so nothing typed before Esc stays in the context.
    context.loadRec();
  }
  hs::say(editor.row, editor.blankCol, std::string(static_cast<size_t>(editor.blankWidth), ' '),
          kMaintenanceColour);
  return result;
}

// The salesman's comments in the text editor over the browse; Esc keeps them as they were.
void editComments(tw::Context& context) {
  // The editor box covers rows 12-21 and columns 28-77, over the lower right of the browse.
  constexpr int top = 12, left = 28, bottom = 21, right = 77;
  const std::string saved = hs::saveScreen(top, left, bottom, right);
  const std::string savedColour = hs::setColor("n/g");
  hs::dispBox(top, left, bottom, right, std::string(hs::kFrameSingle) + " ");
  // Centred in right - left - 1 = 48 columns, the inside width of the box.
  hs::say(top + 1, left + 1, host::padCentre("Comments", right - left - 1), "gr+/g");
  hs::dispBox(top + 2, left + 1, top + 2, right - 1, hs::kFrameSingle);
  const Item text = hs::memoEdit(context.value("comments"), top + 3, left + 2, bottom - 1,
                                 right - 2);
  // Esc leaves the comments unassigned, so the old text stays in the record.
  if (hs::lastKey() != keys::kEsc) context.assign("comments", text);
  hs::setColor(savedColour);
  hs::restScreen(top, left, bottom, right, saved);
}

// Wraps a C++ edit function as a routine block called with (context, browse, mode); an argument
// that is not passed becomes an empty Item, and a missing mode is converted from 0.
Item editBlock(const char* name, bool (*fn)(const Item&, const Item&, RowEdit)) {
  return routineBlock(name, __LINE__, [fn](host::Args a) {
    return Item::logical(fn(a.size() > 0 ? a[0] : Item(), a.size() > 1 ? a[1] : Item(),
                            static_cast<RowEdit>(a.size() > 2 ? a[2].asInt() : 0)));
  });
}



}  // namespace

void partsTable() {
  DEMO_ROUTINE("PARTSTABLE");
  // Browse right edge 49, box right edge 50, title 45 columns wide.
  maintain({"parts", 49, 50, 45}, editBlock("(b)PARTSTABLE", editPart));
}

void salesmenTable() {
  DEMO_ROUTINE("SALESMENTA");
  // Browse right edge 64, box right edge 65, title 58 columns wide.
  maintain({"sm", 64, 65, 58}, editBlock("(b)SALESMENTA", editSales));
}

TW_NATIVE("PARTSTABLE", routineNative<partsTable>);
TW_NATIVE("SALESMENTA", routineNative<salesmenTable>);

void browseKeys(const Item& contextItem, const Item& browse, const Item& edit) {
  DEMO_ROUTINE("BROWSEKEYS");
  tw::Context context(contextItem);
  statusLine(std::string("INS : Add  ") + kStatusBar + "  Enter : Modify  " + kStatusBar +
             "  Del : Delete  " + kStatusBar + "  Esc : Exit");
  auto runEdit = [&](RowEdit mode) {
    return edit.evalWith(contextItem, browse, Item::integer(static_cast<int>(mode))).asLogical();
  };
  while (true) {
    DEMO_LINE();
    // Stabilizes the browse one step at a time until it is stable or a key is waiting, so typing
    // is never held up by drawing.
    while (hs::nextKey() == 0 && !send(browse, "STABILIZE").asLogical()) {
    }
    // With no rows, Ins is acted on without a key being read, so an empty table opens straight
    // into an add.
    const int key = context.isEmpty() ? keys::kIns : hs::inkey(0);
    // Ins never goes to a key binding, so it always means add.
    if (key != keys::kIns && hs::runKeyBinding(key)) continue;
    if (const char* move = browseMove(key, BrowseMoves::kVerticalAndColumns)) {
      send(browse, move);
      continue;
    }
    // The edits work on the row the browse shows as current.
    if (key == keys::kEnter || key == keys::kDel) send(browse, "FORCESTABLE");
    if (key == keys::kEnter) {
      runEdit(RowEdit::kChange);
    } else if (key == keys::kIns) {
      // An add left with Esc on an empty table ends the loop; otherwise the forced Ins at 241
      // would start the add again at once.
      if (!runEdit(RowEdit::kAdd) && context.isEmpty()) break;
    } else if (key == keys::kDel) {
      runEdit(RowEdit::kDelete);
      // Deleting the last row ends the loop as well.
      if (context.isEmpty()) break;
    } else if (key == keys::kEsc) {
      break;
    }
  }
}

bool editPart(const Item& context, const Item& browse, RowEdit mode) {
  DEMO_ROUTINE("EDITPART");
  const int top = send(browse, "NTOP").asInt(), left = send(browse, "NLEFT").asInt();
  // Placed relative to the browse: with the browse at row 8, column 5, the edit row is 6, the key
  // sits at column 11, the description at 17 and the price at 39, and 41 columns are cleared from
  // column 6.
  const InlineEditor editor{"part_no",
                            top - 2,
                            left + 6,
                            {{"desc", "oParts:flds:desc:value", "@!", left + 12},
                             {"price", "oParts:flds:price:value", "999.99", left + 34}},
                            left + 1,
                            41};
  return editInline(context, browse, mode, editor, {});
}

bool editSales(const Item& context, const Item& browse, RowEdit mode) {
  DEMO_ROUTINE("EDITSALES");
  // Fixed placement: row 6, key at column 10, the names at 14 and 31, the hire date at 43, and 48
  // columns cleared from column 10.
  const InlineEditor editor{"sm_code",
                            6,
                            10,
                            {{"lname", "oSalesmen:flds:lname:value", "@!", 14},
                             {"fname", "oSalesmen:flds:fname:value", "@!", 31},
                             {"hired", "oSalesmen:flds:hired:value", "", 43}},
                            10,
                            48};
  // The comments are edited only after a read not left with Esc, and are stored together with the
  // fields.
  return editInline(context, browse, mode, editor, editComments);
}

Item vlfBrowseColumn(const Item& contextItem, int column) {
  DEMO_ROUTINE("VLFBROWSEC");
  tw::Context context(contextItem);
  const Item columnObject = send(contextItem, "ACOLUMNS").get(static_cast<size_t>(column));
  const std::string_view type = send(columnObject, "TYPE").str();
  Item block;
  // A column whose type starts with the variable-type letter shows only whether its cell is null.
  if (!type.empty() && type.front() == tw::schema::kTypeVariable) {
    block = tw::schema::capturingBlock(
        {contextItem, Item::integer(column)}, [](const std::vector<Item>& captured, host::Args) {
          const bool isNull = tw::Context(captured[0]).cell(captured[1].asInt()).isNull();
          return Item::text(isNull ? "N" : "Y");
        });
  } else {
    // Every other column shows its value through the context's field block, addressed by column
    // number.
    block = context.fldblock(Item::integer(column));
  }
  const Item browseColumn = hs::tbColumnNew(send(columnObject, "DESC").str(), block);
  sendWith(browseColumn, "_DEFCOLOR", Item::arrayOf({Item::integer(3), Item::integer(4)}));
  return browseColumn;
}

}  // namespace demo

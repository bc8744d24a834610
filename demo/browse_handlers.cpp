// INSFUNC, EDITFUNC, DELFUNC, COMMIT, ROLLBACK, SETFILTER, GETVALUE and TESTTRANS.
#include "demo/browse_handlers.h"

#include "demo/record_editor.h"
#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/expr/expr.h"
#include "host/item/ascii.h"
#include "host/rdd/work_areas.h"
#include "host/screen/backend.h"
#include "host/screen/get.h"
#include "host/screen/getsys.h"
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

// After the record editor: the window is read again when the row was stored; otherwise the
// context's cells go back to the row as stored.
void afterEditor(const Item& browse, const Item& context, bool stored) {
  // A stored row is shown by reading the whole window again. When the editor did not store,
  // LOADREC puts the stored row back into the context's cells, so values typed and then abandoned
  // do not stay behind.
  if (stored) {
    send(browse, "REFRESHALL");
  } else {
    send(context, "LOADREC");
  }
}

// The filter dialog.
constexpr int kDialogSavedTop = 10, kDialogSavedLeft = 35, kDialogSavedBottom = 15,
              kDialogSavedRight = 69;
// The saved region reaches one row lower and one column further right than the box (15 and 69
// against 14 and 68), so restScreen puts back a rectangle that covers the whole box.
constexpr int kDialogTop = 10, kDialogLeft = 35, kDialogBottom = 14, kDialogRight = 68;
constexpr std::string_view kDialogColour = "w+/br";
constexpr std::string_view kDialogPromptColour = "gr+/br";
constexpr std::string_view kDialogFieldColours = "w+/br, n/w";
// The GET edits a text of 30 spaces, so at most 30 characters can be typed. getValue trims the
// spaces that are left over.
constexpr size_t kFilterWidth = 30;

// The transaction indicator on row 0.
constexpr int kIndicatorRow = 0, kIndicatorCol = 3;
// When no transaction is in progress, testTrans writes as many spaces as this text has characters
// (13) in kIndicatorOffColour, which erases the indicator.
constexpr std::string_view kIndicatorText = " TRANSACTION ";
constexpr std::string_view kIndicatorColour = "gr+/rb";
constexpr std::string_view kIndicatorOffColour = "b/w";

// Whether the host's TYPE() of the text, in the context's work area, is anything but undefined
// ("U", and "UE"/"UI" for texts that do not compile or name nothing).
bool filterIsValid(const Item& context, const std::string& text) {
  // An empty text, as after Esc or when nothing was typed, is rejected without asking the host.
  if (text.empty()) return false;
  // TYPE() resolves field names in the current work area, so the check runs with the context's
  // table area selected. An area of 0 or less leaves the current area as it is.
  const int area = tw::Context(context).table().area();
  const int previous = host::rdd::currentArea();
  if (area > 0) host::rdd::select(area);
  const std::string type = host::expr::typeOf(text);
  // The previous area is selected again before the answer is given, whatever TYPE() returned.
  host::rdd::select(previous);
  return !type.empty() && type.front() != 'U';
}

}  // namespace

bool insFunc(const Item& browse, const Item& context) {
  DEMO_ROUTINE("INSFUNC");
  // NEWREC gives the context a blank row before the editor opens it in add mode.
  send(context, "NEWREC");
  afterEditor(browse, context,
              edcon(context, EditMode::kAdd, kEditorFieldColours, kEditorBoxColour));
  return true;
}

bool editFunc(const Item& browse, const Item& context) {
  DEMO_ROUTINE("EDITFUNC");
  afterEditor(browse, context,
              edcon(context, EditMode::kChange, kEditorFieldColours, kEditorBoxColour));
  return true;
}

bool delFunc(const Item& browse, const Item& context) {
  DEMO_ROUTINE("DELFUNC");
  // DELREC's result is not checked here. The window is read again in either case.
  send(context, "DELREC");
  send(browse, "REFRESHALL");
  return true;
}

bool commitTrans() {
  DEMO_ROUTINE("COMMIT");
  tw::Db db;
  // Outside a transaction nothing is committed and no message appears, but the handler still
  // answers true, so there is no redraw.
  if (db.tx()) {
    send(db.object(), "COMMIT");
    msgBox("Tarnwick", "The transaction has been committed.", {" OK "});
  }
  return true;
}

bool rollbackTrans() {
  DEMO_ROUTINE("ROLLBACK");
  tw::Db db;
  if (db.tx()) {
    db.rollback();
    msgBox("Tarnwick", "The transaction has been rolled back.", {" OK "});
  }
  // The handler answers false even when no transaction was in progress, so every window is
  // redrawn.
  return false;
}

bool setFilterFunc(const Item& /*browse*/, const Item& context) {
  DEMO_ROUTINE("SETFILTER");
  const std::string text = getValue();
  if (filterIsValid(context, text)) {
    // The text is wrapped as a code-block literal and compiled by the host's macro. Answering
    // false makes the screen redraw every window under the new filter.
    tw::Context(context).setFilter(host::expr::macro("{||" + text + "}"));
    return false;
  }
  msgBox("Error", "The specified filter condition is invalid.", {" OK "});
  return true;
}

std::string getValue() {
  DEMO_ROUTINE("GETVALUE");
  const std::string savedRegion =
      hs::saveScreen(kDialogSavedTop, kDialogSavedLeft, kDialogSavedBottom, kDialogSavedRight);
  const std::string savedColour = hs::setColor(kDialogColour);
  hs::clearRegion(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight);
  hs::dispBox(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight, hs::kFrameDouble);
  hs::say(kDialogTop + 1, kDialogLeft + 2, "Filter Expression:", kDialogPromptColour);
  // The edited text lives in a one-element array. elementBlock(value, 1) lets the GET read and
  // write element 1, and getValue reads that element once the read has ended.
  const Item value = Item::arrayOf({Item::text(std::string(kFilterWidth, ' '))});
  const Item getList = Item::array(0);
  hs::atGet(getList, kDialogTop + 2, kDialogLeft + 2, hs::elementBlock(value, 1), "cValue", "@!",
            kDialogFieldColours);
  // The cursor shape follows the insert mode during the read, and the previous shape is restored
  // afterwards.
  const int savedCursor =
      hs::setCursor(hs::readInsert() ? hs::kCursorInsert : hs::kCursorNormal);
  hs::readModal(getList);
  hs::setCursor(savedCursor);
  // The screen and colour are put back before Esc is checked, so the dialog leaves no trace in
  // either outcome.
  hs::restScreen(kDialogSavedTop, kDialogSavedLeft, kDialogSavedBottom, kDialogSavedRight,
                 savedRegion);
  hs::setColor(savedColour);
  // lastKey is the key that ended readModal. Esc yields "", which filterIsValid rejects.
  if (hs::lastKey() == keys::kEsc) return {};
  return host::trim(value.get(1).str());
}

void testTrans() {
  DEMO_ROUTINE("TESTTRANS");
  tw::Db db;
  // The COMMIT sent after the message clears the system-rollback state, so the next key does not
  // report it again.
  if (db.sysRollback()) {
    msgBox("System Rollback",
           "Tarnwick has rolled back the transaction in response to a runtime error.", {" OK "});
    send(db.object(), "COMMIT");
  }
  if (db.inProcess()) {
    hs::say(kIndicatorRow, kIndicatorCol, kIndicatorText, kIndicatorColour);
  } else {
    hs::say(kIndicatorRow, kIndicatorCol, std::string(kIndicatorText.size(), ' '),
            kIndicatorOffColour);
  }
}

}  // namespace demo

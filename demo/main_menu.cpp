// MAINMENU, TABLEMENU, DISPMSG, VIEWDICT, DEMOUDF and BEGINTRANS.
#include "demo/main_menu.h"

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "demo/source_viewer.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"
#include "host/screen/memoedit.h"
#include "host/screen/menu.h"
#include "host/screen/screen.h"
#include "session/db.h"

namespace demo {
namespace {

namespace hs = host::screen;
using host::Item;

// ---- main menu -------------------------------------------------------------------------------
constexpr int kMenuTop = 6, kMenuLeft = 25, kMenuBottom = 14, kMenuRight = 55;
constexpr char kLeftEdge = '\xDD', kRightEdge = '\xDE', kFoot = '\xDF';  // half blocks
constexpr int kFootCol = 24, kFootLength = 33;
constexpr std::string_view kMenuColours = "bg+/b, n/w";
// One prompt per row from row 7, so the six entries fill rows 7 to 12, each centred in 29 columns.
constexpr int kPromptCol = 26, kFirstPromptRow = 7, kPromptWidth = 29;
constexpr int kNoticeRow = 24;
constexpr std::string_view kNoticeColour = "n/w";

struct MenuEntry {
  const char* prompt;
  const char* message;
};
// An entry's position here, counted from 1, is the Choice value menuTo returns, so Exit must stay
// sixth.
constexpr MenuEntry kMenu[] = {
    {"Referential Integrity",
     "Demonstrates tarnwick enforcement of referential and entity integrity."},
    {"Transaction Tracking", "Begin, commit, roll back, and do data entry."},
    {"Multiple Contexts", "Demonstrates tarnwick support for multiple virtual contexts."},
    {"View Data Dictionary",
     "Display active data dictionary with declarative referential integrity."},
    {"Table Maintenance", "Edit Parts table, Salesmen table, and Store table."},
    {"Exit", "Exit Tarnwick demo."},
};
enum Choice : int { kRi = 1, kTransact, kMvc, kViewDict, kTables, kExit };

// ---- table sub-menu --------------------------------------------------------------------------
constexpr int kSubTop = 12, kSubLeft = 42, kSubBottom = 15, kSubRight = 59;
constexpr std::string_view kSubColours = "w+/b*, n/w";
// These numbers follow the order of the two atPrompt calls in tableMenu.
enum TableChoice : int { kSalesmenTable = 1, kPartsTable = 2 };

// ---- message row -----------------------------------------------------------------------------
constexpr int kMessageRow = 23;
constexpr std::string_view kMessageColour = "w+/n";

// ---- schema viewer ---------------------------------------------------------------------------
constexpr int kStatusRow = 24;
constexpr std::string_view kViewerFileLabel = "File: demodict.prg";
constexpr std::string_view kViewerStatusColour = "w/n";
constexpr std::string_view kViewerColour = "w+/b";
constexpr int kViewerLineLength = 90;
constexpr int kLineCol = 50, kColumnCol = 61, kTimeCol = 73;

void drawMenuFrame() {
  hs::scroll(kMenuTop, kMenuLeft, kMenuBottom, kMenuRight);
  const hs::Attr colour = hs::activeColour();
  // The side edges cover rows 6 to 13; on row 14 the foot runs from column 24 to 56, one column
  // beyond each edge.
  for (int row = kMenuTop; row < kMenuBottom; ++row) {
    hs::fillChar(row, kMenuLeft, 1, static_cast<uint8_t>(kLeftEdge), colour);
    hs::fillChar(row, kMenuRight, 1, static_cast<uint8_t>(kRightEdge), colour);
  }
  hs::fillChar(kMenuBottom, kFootCol, kFootLength, static_cast<uint8_t>(kFoot), colour);
  hs::say(kNoticeRow, 0, host::padCentre(kNoticeLine, hs::kCols), kNoticeColour);
}

// Runs the screen of a menu choice, by the host name of its routine.
void runScreen(int choice) {
  // A choice of 0 (Esc) falls to default and runs nothing, as does a sub-menu answer of 0.
  switch (choice) {
    case kRi: callRoutine("RI"); break;
    case kTransact: callRoutine("TRANSACT"); break;
    case kMvc: callRoutine("MVC"); break;
    case kViewDict: viewDict(); break;
    case kTables:
      switch (tableMenu()) {
        case kSalesmenTable: callRoutine("SALESMENTA"); break;
        case kPartsTable: callRoutine("PARTSTABLE"); break;
        default: break;
      }
      break;
    default: break;
  }
}

std::string leftAligned(int n, size_t width) { return host::padRight(std::to_string(n), width); }

}  // namespace

void mainMenu() {
  DEMO_ROUTINE("MAINMENU");
  drawMenuFrame();
  // Passed back to menuTo as its starting choice, so the highlight comes back to the last entry
  // chosen.
  int choice = 0;  // nChoice
  for (;;) {
    hs::setColor(kMenuColours);
    int row = kFirstPromptRow;
    // Each block captures its own entry's message and writes it to the message row through
    // DISPMSG.
    for (const MenuEntry& entry : kMenu) {
      const char* message = entry.message;
      hs::atPrompt(row++, kPromptCol, host::padCentre(entry.prompt, kPromptWidth),
                   routineBlock("(b)MAINMENU", __LINE__, [message](host::Args) {
                     return Item::text(dispMsg(message));
                   }));
    }
    DEMO_LINE();
    choice = hs::menuTo(choice, "nChoice");
    // The whole screen is saved after the choice and restored after the sub-screen or the Exit
    // box.
    const std::string screen = hs::saveScreen();
    bool leave = false;
    DEMO_LINE();
    // Only Yes, the first button, leaves; No or Esc keep the menu running.
    if (choice == kExit)
      leave = msgBox("Confirm", "Exit Tarnwick Demo Application?", {" Yes ", " No "}) == 1;
    else
      runScreen(choice);
    hs::restScreen(screen);
    if (leave) return;
  }
}

int tableMenu() {
  DEMO_ROUTINE("TABLEMENU");
  const std::string saved = hs::saveScreen(kSubTop, kSubLeft, kSubBottom, kSubRight);
  const std::string previous = hs::setColor(kSubColours);
  hs::dispBox(kSubTop, kSubLeft, kSubBottom, kSubRight, std::string(hs::kFrameSingle) + " ");
  hs::atPrompt(kSubTop + 1, kSubLeft + 1, " Salesmen Table ");
  hs::atPrompt(kSubTop + 2, kSubLeft + 1, "   Part Table   ");
  DEMO_LINE();
  const int choice = hs::menuTo(1, "nRet");
  hs::restScreen(kSubTop, kSubLeft, kSubBottom, kSubRight, saved);
  hs::setColor(previous);
  return choice;
}

std::string dispMsg(std::string_view text) {
  DEMO_ROUTINE("DISPMSG");
  hs::say(kMessageRow, 0, host::padRight(text, hs::kCols), kMessageColour);
  // The empty answer lets DISPMSG stand as the value of a prompt's block.
  return "";
}

void viewDict() {
  DEMO_ROUTINE("VIEWDICT");
  // Without the file this menu choice does nothing and shows no message.
  if (!host::dos::exists(kSchemaSourceFile)) return;
  const std::string screen = hs::saveScreen();
  const std::string previousColour = hs::setColor();
  const int previousCursor = hs::setCursor(hs::kCursorNormal);
  hs::setColor(kViewerStatusColour);
  hs::clearToEndOfRow(kStatusRow, 0);
  hs::say(kStatusRow, 0, kViewerFileLabel);
  hs::setColor(kViewerColour);
  DEMO_LINE();
  // The viewer covers rows 0 to 23, leaving row 24 for the status that demoUdf writes; it names
  // its status routine demoUDF, which the native registered below resolves.
  hs::memoEdit(Item::text(readTextFile(kSchemaSourceFile)), 0, 0, kStatusRow - 1, hs::kMaxCol,
               true, Item::text("demoUDF"), kViewerLineLength);
  hs::restScreen(screen);
  hs::setColor(previousColour);
  hs::setCursor(previousCursor);
}

int demoUdf(int mode, int line, int column) {
  DEMO_ROUTINE("DEMOUDF");
  hs::setColor(kViewerStatusColour);
  hs::setCursor(hs::kCursorNone);
  hs::say(kStatusRow, kLineCol, " Line: " + leftAligned(line, 3));
  hs::say(kStatusRow, kColumnCol, " Col: " + leftAligned(column, 2));
  hs::say(kStatusRow, kTimeCol, host::timeOfDay().substr(0, 5));
  hs::setCursor(hs::kCursorNormal);
  // The viewer's colour and the normal cursor are put back so the editor goes on as before; the
  // answer is 0 for every mode.
  hs::setColor(kViewerColour);
  return 0;
}

bool beginTrans() {
  DEMO_ROUTINE("BEGINTRANS");
  // The answer is true whatever BEGIN returns.
  host::classkit::send(tw::Db().object(), "BEGIN");
  return true;
}

namespace {
// DEMOUDF by its host name: the viewer calls its status routine by name.
void demoUdfNative(host::Frame& f) { f.retInt(demoUdf(f.i32(1), f.i32(2), f.i32(3))); }
// Registers the native under DEMOUDF so the viewer's call by name reaches demoUdf with mode, line
// and column.
TW_NATIVE("DEMOUDF", demoUdfNative);
}  // namespace

}  // namespace demo

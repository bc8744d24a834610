// MAIN, BANNER, PASSWORD and DEMOREADER: start-up and log-on of the demonstration.
#include "demo/startup.h"

#include <string>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo/main_menu.h"
#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "host/screen/get.h"
#include "host/screen/getsys.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"
#include "session/db.h"

namespace demo {
namespace {

namespace hs = host::screen;
using host::Item;

// ---- start-up --------------------------------------------------------------------------------
constexpr int kMessageRow = 23;  // menu messages
constexpr std::string_view kPlainColour = "w/n";

// ---- banner ----------------------------------------------------------------------------------
constexpr int kBannerBottom = 5;
constexpr std::string_view kBannerColour = "bg+/b";
constexpr std::string_view kBannerEdgeColour = "w+/b";
constexpr char kShade = '\xB2';  // a dark shaded block
constexpr std::string_view kTitle = "Tarnwick Demonstration Program";
// A width of 76 from column 2 ends at column 77, inside the two shaded columns at each edge.
constexpr int kTitleRow = 2, kTitleCol = 2, kTitleWidth = 76;

// ---- log-on dialog ---------------------------------------------------------------------------
constexpr int kDialogTop = 9, kDialogLeft = 25, kDialogBottom = 15, kDialogRight = 55;
constexpr std::string_view kDialogColour = "w+/b*";
constexpr std::string_view kDialogTitle = "Log on to Tarnwick";
constexpr std::string_view kDialogTitleColour = "gr+/b";
// Width 29 from column 26 covers columns 26 to 54, the inside of the box between columns 25 and
// 55.
constexpr int kDialogTitleRow = 10, kDialogTitleCol = 26, kDialogTitleWidth = 29;
constexpr int kUserRow = 12, kPasswordRow = 13, kLabelCol = 27;
constexpr std::string_view kUserLabel = "User ID  :";
constexpr std::string_view kPasswordLabel = "Password :";
constexpr std::string_view kFieldColours = "w+/b*, n/w";
constexpr std::string_view kUpperPicture = "@!";
// The fields' variables start as blanks of these lengths, which fixes how much each field can
// hold.
constexpr size_t kUserWidth = 15, kPasswordWidth = 10;
constexpr int kMaxAttempts = 3;  // counted from 1: the dialog gives up after the second failure
constexpr double kFailureTone = 400, kFailureTicks = 1;
constexpr double kTypingPause = 0.2;  // seconds between two typed characters
constexpr char kCarriageReturn = '\r';

// Each reader takes characters off the front of this one string, so the password field goes on
// where the user field's reader stopped. Once the string is empty, a reader ends its field as
// Enter would.
std::string& script() {
  static std::string s = demoUser() + kCarriageReturn + demoPassword();
  return s;
}

// Set only when the attempts run out; each call of password() clears it first, and Esc leaves it
// false.
bool& refused() {
  static bool r = false;
  return r;
}

Item sessionObject() { return tw::Db().object(); }

// The settings of the host that the whole program runs with.
void prepareScreen() {
  hs::set(hs::kSetScoreboard, Item::logical(false));
  hs::set(hs::kSetWrap, Item::logical(true));
  hs::setColor(kPlainColour);
  hs::setCursor(hs::kCursorNone);
  hs::setBlink(false);
  hs::set(hs::kSetCancel, Item::logical(false));
  hs::set(hs::kSetMessage, Item::integer(kMessageRow));
  hs::set(hs::kSetMCenter, Item::logical(false));
  hs::cls();
  hs::setPos(0, 0);
}

// Alt-X ends the program from anywhere.
void bindQuitKey() {
  // Bound before the banner and the log-on, so Alt-X also works in the dialog, including while
  // demoReader types, since it runs key bindings.
  hs::setKey(hs::key::kAltX, routineBlock("(b)MAIN", __LINE__, [](host::Args) -> Item {
    host::error::quit();
  }));
}

// Runs whether or not the log-on succeeded, undoing prepareScreen's blink, cursor and colour.
void restoreScreen() {
  hs::setBlink(true);
  hs::setCursor(hs::kCursorNormal);
  hs::setColor(kPlainColour);
  hs::cls();
  hs::setPos(0, 0);
}

int exitState(const Item& get) { return get.get(hs::getv::exitState).asInt(); }
void setExitState(const Item& get, int state) {
  host::classkit::sendWith(get, "_EXITSTATE", Item::integer(state));
}

}  // namespace

// The session is opened only after a successful log-on and closed after the main menu returns.
// Answers whether the user logged on.
bool demoMain() {
  DEMO_ROUTINE("MAIN");
  prepareScreen();
  bindQuitKey();
  banner();
  // Shown by hand while tarnwick() runs, since the wait block is installed only afterwards; the
  // matching false keeps the nesting count balanced.
  waitMsg(true);
  DEMO_LINE();
  tarnwick();
  tw::Db().waitBlock(routineBlock("(b)MAIN", __LINE__, [](host::Args a) {
    // A missing argument or anything but a true logical turns the indicator off.
    waitMsg(!a.empty() && a[0].asLogical());
    return Item();
  }));
  waitMsg(false);
  DEMO_LINE();
  const bool loggedOn = password();
  if (loggedOn) {
    DEMO_LINE();
    host::classkit::send(sessionObject(), "OPEN");
    DEMO_LINE();
    mainMenu();
    DEMO_LINE();
    host::classkit::send(sessionObject(), "CLOSE");
  }
  restoreScreen();
  return loggedOn;
}

void banner() {
  DEMO_ROUTINE("BANNER");
  hs::setColor(kBannerColour);
  hs::scroll(0, 0, kBannerBottom, hs::kMaxCol);
  // One full row of shade for the top and bottom rows of the banner, and two cells for each side,
  // at columns 0-1 and kMaxCol-1 to kMaxCol.
  const std::string full(hs::kCols, kShade), edge(2, kShade);
  hs::say(0, 0, full, kBannerEdgeColour);
  hs::say(kBannerBottom, 0, full, kBannerEdgeColour);
  for (int row = 1; row < kBannerBottom; ++row) {
    hs::say(row, 0, edge, kBannerEdgeColour);
    hs::say(row, hs::kMaxCol - 1, edge, kBannerEdgeColour);
  }
  hs::say(kTitleRow, kTitleCol, host::padCentre(kTitle, kTitleWidth));
}

bool password() {
  DEMO_ROUTINE("PASSWORD");
  const std::string saved = hs::saveScreen(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight);
  const std::string previousColour = hs::setColor(kDialogColour);
  hs::dispBox(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight,
              std::string(hs::kFrameSingle) + " ", kDialogColour);
  hs::say(kDialogTitleRow, kDialogTitleCol, host::padCentre(kDialogTitle, kDialogTitleWidth),
          kDialogTitleColour);

  // The two variables the fields edit, cUserID and cPassword.
  Item values = Item::arrayOf({Item::text(std::string(kUserWidth, ' ')),
                               Item::text(std::string(kPasswordWidth, ' '))});
  Item gets = Item::array(0);
  // 27 plus the 10-character label plus one blank puts both fields at column 38.
  const int fieldCol = kLabelCol + static_cast<int>(kUserLabel.size()) + 1;
  hs::say(kUserRow, kLabelCol, kUserLabel);
  hs::atGet(gets, kUserRow, fieldCol, hs::elementBlock(values, 1), "cUserID", kUpperPicture,
            kFieldColours);
  hs::say(kPasswordRow, kLabelCol, kPasswordLabel);
  Item passwordGet = hs::atGet(gets, kPasswordRow, fieldCol, hs::elementBlock(values, 2),
                               "cPassword", kUpperPicture, kFieldColours);
  // A password is never shown: its characters appear as "*".
  hs::setHideText(passwordGet, true);
  // Automatic typing is skipped when the program was started with the no-auto-log switch;
  // otherwise demoReader replaces the reader of every field.
  if (!host::callNativeWith("TWISCMDARG", Item::text(kNoAutoLogSwitch)).asLogical()) {
    Item reader = routineBlock("(b)PASSWORD", __LINE__, [](host::Args a) {
      demoReader(a[0]);
      return Item();
    });
    for (size_t i = 1; i <= gets.length(); ++i)
      host::classkit::sendWith(gets.get(i), "_READER", reader);
  }

  bool loggedOn = false;
  refused() = false;
  for (int attempt = 1;;) {
    // The cursor shows the insert mode only while the fields are read, and is hidden again before
    // the log-on is tried.
    hs::setCursor(hs::settingOn(hs::kSetInsert) ? hs::kCursorInsert : hs::kCursorNormal);
    DEMO_LINE();
    hs::readModal(gets);
    hs::setCursor(hs::kCursorNone);
    if (hs::lastKey() == hs::key::kEsc) break;
    DEMO_LINE();
    if (tw::Db().logOn(values.get(1).str(), values.get(2).str())) {
      loggedOn = true;
      break;
    }
    hs::tone(kFailureTone, kFailureTicks);
    // The first failure makes attempt 2 and the dialog goes round again; the second makes it 3 and
    // ends the dialog as refused.
    if (++attempt == kMaxAttempts) {
      refused() = true;
      break;
    }
  }
  hs::setColor(previousColour);
  hs::restScreen(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight, saved);
  return loggedOn;
}

void demoReader(const Item& get) {
  DEMO_ROUTINE("DEMOREADER");
  // Forcing no-exit first makes the loop run even if the field was left in another state.
  setExitState(get, hs::kGeNoExit);
  host::classkit::send(get, "SETFOCUS");
  while (exitState(get) == hs::kGeNoExit) {
    std::string& typing = script();
    if (typing.empty()) {
      setExitState(get, hs::kGeEnter);
      continue;
    }
    // The cast keeps a character above 127 from becoming a negative key code.
    hs::getApplyKey(get, static_cast<unsigned char>(typing.front()));
    typing.erase(0, 1);
    // A key pressed meanwhile is taken; a bound one (Alt-X) does what it is bound to.
    if (int k = hs::inkey(kTypingPause)) hs::runKeyBinding(k);
  }
  // The edited buffer is written into the field's variable before focus is dropped.
  host::classkit::send(get, "ASSIGN");
  host::classkit::send(get, "KILLFOCUS");
}

bool logOnRefused() { return refused(); }

const std::string& autoTypingScript() { return script(); }
// Rebuilds the script from the demonstration user and password, so the next log-on dialog types it
// from the start again.
void restartAutoTyping() { script() = demoUser() + kCarriageReturn + demoPassword(); }

}  // namespace demo

// READ and the standard reader.
#include "host/screen/getsys.h"

#include "host/classkit/classkit.h"
#include "host/error/error.h"
#include "host/screen/get.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

using host::classkit::send;
using host::classkit::sendWith;

// Where READ's status shows.
constexpr int kScoreRow = 0;
// Column of the scoreboard on row 0; "Ins" and "Invalid date" both start here, so the date message
// covers the insert mark until cleared.
constexpr int kScoreCol = 60;
constexpr std::string_view kInsertMark = "Ins";
constexpr std::string_view kInvalidDate = "Invalid date";
// Frequency and length handed to tone() when typing runs past the field.
constexpr double kBellFrequency = 700;
constexpr double kBellTicks = 1;

// The state of the READ in progress; a nested READ saves and restores it.
struct ReadState {
  // The GET being read, answered by getActive().
  Item active;
  // Set by setReadKill(); validation and key bindings turn it into an Escape exit.
  bool kill = false;
  // Set when an edited GET was assigned during this READ.
  bool updated = false;
  // The last GET left by a real move, not skipped by WHEN; a bounce at either end returns there.
  int lastPos = 0;
  // Direction of the last move, repeated to keep skipping GETs whose WHEN refuses.
  int lastExit = kGeNoExit;
  // The READ bounced off the first GET; bumpBottom is the same for the last, and each stops a
  // second bounce the other way.
  bool bumpTop = false;
  bool bumpBottom = false;
  bool dateMessage = false;  // "Invalid date" is showing on the scoreboard
};

ReadState& current() {
  // One state for the process; ReadScope swaps it out for each nested READ.
  static ReadState s;
  return s;
}

// Outlives ReadScope, so UPDATED() answers for the last READ after it returned.
bool lastRead = false;  // UPDATED() after the READ ended

int exitState(const Item& get) { return get.get(getv::exitState).asInt(); }
void setExitState(const Item& get, int state) { get.put(getv::exitState, Item::integer(state)); }

void showScoreboard() {
  if (!settingOn(kSetScoreboard)) return;
  // Three blanks overwrite "Ins" when insert mode is off.
  putText(kScoreRow, kScoreCol, settingOn(kSetInsert) ? kInsertMark : "   ", activeColour());
}

void showDateMessage() {
  if (!settingOn(kSetScoreboard)) return;
  putText(kScoreRow, kScoreCol, kInvalidDate, activeColour());
  current().dateMessage = true;
}

void clearDateMessage() {
  if (!current().dateMessage) return;
  // Blanks as many columns as the message used, then redraws the insert mark it covered.
  putText(kScoreRow, kScoreCol, std::string(kInvalidDate.size(), ' '), activeColour());
  current().dateMessage = false;
  showScoreboard();
}

// The next GET to read after the current one was left, 0 to end the READ.
int settle(const Item& getList, int pos) {
  ReadState& s = current();
  int count = static_cast<int>(getList.length());
  // pos 0 is the start of the READ, handled as a move down from before the first GET.
  int state = pos == 0 ? kGeDown : exitState(getList.get(static_cast<size_t>(pos)));
  // Escape and Write end the READ wherever the cursor is.
  if (state == kGeEscape || state == kGeWrite) return 0;
  if (state != kGeWhen) {
    s.lastPos = pos;
    s.bumpTop = s.bumpBottom = false;
  } else {
    // A GET refused by WHEN does not count as visited: the move that led to it is repeated, so
    // skipping goes on in the same direction.
    state = s.lastExit;
  }
  switch (state) {
    case kGeUp: --pos; break;
    case kGeDown: ++pos; break;
    // Ctrl-Home goes to the first GET and then counts as a move down, so refused GETs at the top
    // are skipped downwards.
    case kGeTop: pos = 1; s.bumpTop = true; state = kGeDown; break;
    case kGeBottom: pos = count; s.bumpBottom = true; state = kGeUp; break;
    case kGeEnter: ++pos; break;
    default: break;
  }
  // Past the first GET with SET EXIT off, the READ goes back to the last GET visited, unless it
  // already bounced off the bottom, in which case it ends.
  if (pos == 0) {
    if (!readExit() && !s.bumpBottom) {
      s.bumpTop = true;
      pos = s.lastPos;
      state = kGeDown;
    }
  } else if (pos == count + 1) {
    // Past the last GET, Enter, SET EXIT or an earlier bounce off the top end the READ; otherwise
    // it goes back: with three GETs and SET EXIT off, Down on the third gives 4, which becomes 3
    // again.
    if (!readExit() && state != kGeEnter && !s.bumpTop) {
      s.bumpBottom = true;
      pos = s.lastPos;
      state = kGeUp;
    }
  }
  s.lastExit = state;
  if (pos < 0 || pos > count) return 0;
  // The chosen GET starts with the move's direction as its exit state.
  if (pos != 0) setExitState(getList.get(static_cast<size_t>(pos)), state);
  return pos;
}

void typeKey(const Item& get, int key) {
  std::string ch(1, static_cast<char>(key));
  std::string type = get.get(getv::type).textCopy();
  // In a number "." and "," jump to the decimal point instead of being typed.
  if (type == "N" && (ch == "." || ch == ",")) {
    send(get, "toDecPos");
  } else {
    sendWith(get, settingOn(kSetInsert) ? "insert" : "overStrike", Item::text(ch));
  }
  // A key that left the cursor outside the buffer rings the bell under SET BELL and, unless SET
  // CONFIRM is on, leaves the field as Enter would.
  if (get.get(getv::typeOut).asLogical()) {
    if (settingOn(kSetBell)) tone(kBellFrequency, kBellTicks);
    if (!settingOn(kSetConfirm)) setExitState(get, kGeEnter);
  }
}

// The state of the READ around this one, put back however this one ends (also by BREAK or
// QUIT out of a key binding).
class ReadScope {
 public:
  // Each READ starts from an empty state; the destructor puts back the outer state and READVAR(),
  // also when the stack unwinds.
  ReadScope() : saved_(current()), savedVar_(readVar()) { current() = ReadState{}; }
  ~ReadScope() {
    current() = saved_;
    setReadVar(savedVar_);
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  ReadState saved_;
  std::string savedVar_;
};

}  // namespace

bool readModal(const Item& getList, int start) {
  // Not an array, or empty: no state is touched and UPDATED() keeps its last answer.
  if (!getList.isArray() || getList.length() == 0) return false;
  ReadScope scope;
  showScoreboard();
  int count = static_cast<int>(getList.length());
  // A start outside 1..count goes through settle, which begins at the first GET.
  int pos = start >= 1 && start <= count ? start : settle(getList, 0);
  while (pos != 0) {
    Item get = getList.get(static_cast<size_t>(pos));
    current().active = get;
    setReadVar(get.get(getv::name).str());
    Item reader = get.get(getv::reader);
    // A READER block replaces the standard reader for this GET; settle then reads whatever exit
    // state it left.
    if (reader.isBlock()) {
      reader.evalWith(get);
    } else {
      getReader(get);
    }
    pos = settle(getList, pos);
  }
  // Taken while this READ's state is still current; the scope restores the outer state only as the
  // function returns.
  lastRead = current().updated;
  return lastRead;
}

void getReader(const Item& get) {
  // WHEN refused: the GET never gets the focus, and its exit state is kGeWhen.
  if (!getPreValidate(get)) return;
  send(get, "setFocus");
  while (exitState(get) == kGeNoExit) {
    // A field with nothing editable, or typed full, is left at once as by Enter.
    if (get.get(getv::typeOut).asLogical()) setExitState(get, kGeEnter);
    while (exitState(get) == kGeNoExit) {
      int k = inkey(0);
      // Any key takes the "Invalid date" message down.
      clearDateMessage();
      getApplyKey(get, k);
    }
    // A failed check (bad date or VALID false) sets the exit back to none, so editing goes on in
    // the same field.
    if (!getPostValidate(get)) setExitState(get, kGeNoExit);
  }
  send(get, "killFocus");
}

void getApplyKey(const Item& get, int k) {
  // A SET KEY binding wins over every built-in meaning of the key.
  Item binding = setKey(k);
  if (binding.isBlock()) {
    getDoSetKey(binding, get);
    return;
  }
  switch (k) {
    case key::kUp: case key::kShiftTab: setExitState(get, kGeUp); break;
    case key::kDown: case key::kTab: setExitState(get, kGeDown); break;
    case key::kEnter: setExitState(get, kGeEnter); break;
    case key::kEsc:
      // With SET ESCAPE off, Esc is ignored.
      if (settingOn(kSetEscape)) {
        send(get, "undo");
        setExitState(get, kGeEscape);
      }
      break;
    case key::kPgUp: case key::kPgDn: case key::kCtrlW: setExitState(get, kGeWrite); break;
    case key::kCtrlHome: setExitState(get, kGeTop); break;
    case key::kIns:
      set(kSetInsert, Item::logical(!settingOn(kSetInsert)));
      showScoreboard();
      break;
    case key::kCtrlU: send(get, "undo"); break;
    case key::kHome: send(get, "home"); break;
    case key::kEnd: send(get, "end"); break;
    case key::kRight: send(get, "right"); break;
    case key::kLeft: send(get, "left"); break;
    case key::kCtrlRight: send(get, "wordRight"); break;
    case key::kCtrlLeft: send(get, "wordLeft"); break;
    case key::kBackspace: send(get, "backSpace"); break;
    case key::kDel: send(get, "delete"); break;
    case key::kCtrlT: send(get, "delWordRight"); break;
    case key::kCtrlY: send(get, "delEnd"); break;
    case key::kCtrlBackspace: send(get, "delWordLeft"); break;
    default:
      // Other keys from blank to 0xFF are typed as characters; remaining codes are ignored.
      if (k >= ' ' && k <= 0xFF) typeKey(get, k);
      break;
  }
}

bool getPreValidate(const Item& get) {
  bool when = true;
  Item pre = get.get(getv::preBlock);
  if (pre.isBlock()) {
    // The WHEN block gets the GET; the field is redisplayed since the block may have changed the
    // variable.
    when = pre.evalWith(get).asLogical();
    send(get, "display");
    if (current().kill) {
      when = false;
      setExitState(get, kGeEscape);
      return false;
    }
  }
  setExitState(get, when ? kGeNoExit : kGeWhen);
  return when;
}

bool getPostValidate(const Item& get) {
  // An Escape exit is accepted without any check or assignment.
  if (exitState(get) == kGeEscape) return true;
  // An invalid date keeps the focus, with the cursor at home and the message on the scoreboard.
  if (sendWith(get, "badDate").asLogical()) {
    send(get, "home");
    showDateMessage();
    return false;
  }
  if (get.get(getv::changed).asLogical()) {
    send(get, "assign");
    current().updated = true;
  }
  // Reloads the buffer from the variable, so the field shows the value in picture form and changed
  // goes back to false.
  send(get, "reset");
  bool valid = true;
  Item post = get.get(getv::postBlock);
  if (post.isBlock()) {
    valid = post.evalWith(get).asLogical();
    // The VALID block may have changed the variable, so the buffer is reloaded from it.
    send(get, "updateBuffer");
    if (current().kill) {
      setExitState(get, kGeEscape);
      // A kill set inside VALID ends the READ as Escape and is never refused.
      valid = true;
    }
  }
  return valid;
}

void getDoSetKey(const Item& keyBlock, const Item& get) {
  // Pending edits are assigned first, so the key's block sees the field's current value.
  if (get.get(getv::changed).asLogical()) {
    send(get, "assign");
    current().updated = true;
  }
  // The block gets the procedure name, the line and READVAR().
  keyBlock.evalWith(Item::text(host::error::procName(0)), Item::integer(host::error::procLine(0)),
                    Item::text(readVar()));
  showScoreboard();
  // The block may have changed the insert mode or the variable; both are drawn again.
  send(get, "updateBuffer");
  if (current().kill) setExitState(get, kGeEscape);
}

Item getActive() { return current().active; }
bool readKill() { return current().kill; }
void setReadKill(bool kill) { current().kill = kill; }
bool updated() { return lastRead; }

bool readInsert() { return settingOn(kSetInsert); }
bool setReadInsert(bool on) { return set(kSetInsert, Item::logical(on)).asLogical(); }
bool readExit() { return settingOn(kSetExit); }
bool setReadExit(bool on) { return set(kSetExit, Item::logical(on)).asLogical(); }

}  // namespace host::screen

// The typeahead buffer, INKEY() and key bindings.
#include "host/screen/keyboard.h"

#include <deque>
#include <map>

#include "host/error/error.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

// One instance serves the whole program through state(); detail::resetKeyboard() replaces it
// wholesale, which empties the typeahead, LASTKEY(), every binding and READVAR().
struct KeyboardState {
  std::deque<int> typeahead;
  int lastKey = 0;
  std::map<int, Item> bindings;
  std::string readVar;
};

KeyboardState& state() {
  static KeyboardState s;
  return s;
}

// SET TYPEAHEAD at zero or below gives a capacity of 0, so pushKeys() and keyboard() then add
// nothing.
size_t typeaheadSize() {
  int n = settingNumber(kSetTypeahead);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// A key from the back end.  Alt-C ends the program while SET CANCEL is on.
int fromBackend(double seconds) {
  Backend* b = backend();
  if (!b) return 0;
  int k = b->readKey(seconds);
  if (k == key::kAltC && settingOn(kSetCancel)) host::error::quit();
  return k;
}

// The next key without taking it, or 0.
int peek() {
  KeyboardState& s = state();
  if (s.typeahead.empty()) {
    // A key fetched here from the back end is kept in the typeahead, so the next take() answers
    // this same key.
    int k = fromBackend(0);
    if (k != 0) s.typeahead.push_back(k);
  }
  return s.typeahead.empty() ? 0 : s.typeahead.front();
}

int take(double seconds) {
  // The screen is shown before any key is taken; keys already in the typeahead come before keys
  // from the back end.
  refresh();
  KeyboardState& s = state();
  int k = 0;
  if (!s.typeahead.empty()) {
    k = s.typeahead.front();
    s.typeahead.pop_front();
  } else {
    k = fromBackend(seconds);
  }
  // No key (0) leaves LASTKEY() as it was.
  if (k != 0) s.lastKey = k;
  return k;
}

}  // namespace

namespace detail {
void resetKeyboard() { state() = KeyboardState{}; }
}  // namespace detail

int inkey() { return take(0); }

// Zero or fewer seconds become -1, the back end's wait without a timeout.
int inkey(double seconds) { return take(seconds > 0 ? seconds : -1); }

int nextKey() { return peek(); }

int lastKey() { return state().lastKey; }

void setLastKey(int key) { state().lastKey = key; }

void keyboard(std::string_view keys) {
  clearTypeahead();
  std::vector<int> codes;
  for (char c : keys) codes.push_back(static_cast<unsigned char>(c));
  pushKeys(codes);
}

void pushKeys(const std::vector<int>& keys) {
  KeyboardState& s = state();
  for (int k : keys) {
    // Keys beyond the capacity are dropped: with SET TYPEAHEAD 15 and 14 keys waiting, pushing 3
    // keeps only the first.
    if (s.typeahead.size() >= typeaheadSize()) break;
    s.typeahead.push_back(k);
  }
}

void clearTypeahead() { state().typeahead.clear(); }

Item setKey(int key) {
  auto it = state().bindings.find(key);
  return it == state().bindings.end() ? Item() : it->second;
}

Item setKey(int key, const Item& block) {
  Item previous = setKey(key);
  // Any item that is not a block, NIL included, removes the binding.
  if (block.isBlock()) {
    state().bindings[key] = block;
  } else {
    state().bindings.erase(key);
  }
  return previous;
}

bool runKeyBinding(int key) {
  Item block = setKey(key);  // a copy: the block may change the bindings while it runs
  if (!block.isBlock()) return false;
  // The block gets three arguments: the current routine's name, its line and READVAR().
  block.evalWith(Item::text(host::error::procName(0)),
                 Item::integer(host::error::procLine(0)), Item::text(state().readVar));
  return true;
}

std::string readVar() { return state().readVar; }

std::string setReadVar(std::string_view name) {
  // The old name is moved out before the new one is stored, so the caller gets it back intact.
  std::string previous = std::move(state().readVar);
  state().readVar = std::string(name);
  return previous;
}

}  // namespace host::screen

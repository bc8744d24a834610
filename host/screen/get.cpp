// The GET class: focus, display, assignment and the editing messages.
#include "host/screen/get.h"

#include <algorithm>

#include "host/item/frame.h"
#include "host/item/gc.h"
#include "host/screen/colour.h"
#include "host/screen/object_vars.h"
#include "host/screen/picture.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

using host::classkit::Access;
using host::classkit::ClassBuilder;

// ---- reading and writing the variables -------------------------------------------------------

using detail::flag;
using detail::put;
using detail::var;
void putBool(const Item& g, int i, bool v) { detail::putFlag(g, i, v); }

// A GET whose block variable holds no block answers NIL, and varPut ignores assignments to it.
Item varGet(const Item& g) {
  Item block = var(g, getv::block);
  return block.isBlock() ? block.eval() : Item();
}

void varPut(const Item& g, const Item& v) {
  Item block = var(g, getv::block);
  if (block.isBlock()) block.evalWith(v);
}

// The edit buffer is rebuilt from the instance variables on every call; a change to it lasts only
// once storeEdit or loadBuffer writes it back. An empty type gives 'U'.
EditBuffer editorOf(const Item& g) {
  std::string type = var(g, getv::type).textCopy();
  return EditBuffer(type.empty() ? 'U' : type[0], var(g, getv::picture).str(),
                    var(g, getv::buffer).textCopy(), var(g, getv::editTemplate).textCopy());
}

// The cursor position, from 0.
size_t cursor(const Item& g) {
  // pos is 1-based; 0 or a negative value both mean the first position.
  int p = var(g, getv::pos).asInt();
  return p > 0 ? static_cast<size_t>(p - 1) : 0;
}

void storeCursor(const Item& g, size_t pos) { put(g, getv::pos, Item::integer(static_cast<int64_t>(pos) + 1)); }

// ---- display --------------------------------------------------------------------------------

Attr fieldColour(const Item& g, bool focused) {
  // With SET INTENSITY off every field shows in the standard colour, focused or not.
  if (!settingOn(kSetIntensity)) return colours()[kStandard];
  Attr fallback = colours()[focused ? kEnhanced : kUnselected];
  // Pair 0 of COLORSPEC is the unselected colour and pair 1 the focused one; a missing or empty
  // pair falls back to the current SETCOLOR() slot.
  return colourPairAt(var(g, getv::colorSpec).str(), focused ? 1 : 0, fallback);
}

void display(const Item& g) {
  bool focused = flag(g, getv::hasFocus);
  std::string picture = var(g, getv::picture).textCopy();
  // Without focus the buffer is NIL, so the text is the variable's value formatted through the
  // picture.
  std::string text = focused ? var(g, getv::buffer).textCopy() : fieldText(varGet(g), picture);
  int scroll = parsePicture(picture).scrollWidth;
  // An @S picture narrows the window to its width; without one the whole text shows.
  size_t width = scroll > 0 ? std::min(static_cast<size_t>(scroll), text.size()) : text.size();
  size_t offset = static_cast<size_t>(std::max(0, var(g, getv::scrollOffset).asInt()));
  size_t pos = cursor(g);
  // The window follows the cursor: with 20 characters, width 8, offset 0 and cursor 10, offset
  // becomes 3, positions 3-10 show and the cursor sits in the last column. Without focus, or when
  // the text fits, the window starts at 0.
  if (focused && width > 0 && width < text.size()) {
    if (pos < offset) offset = pos;
    if (pos >= offset + width) offset = pos - width + 1;
    offset = std::min(offset, text.size() - width);
  } else {
    offset = 0;
  }
  // Stored so the next display scrolls on from this window instead of jumping back.
  put(g, getv::scrollOffset, Item::integer(static_cast<int64_t>(offset)));
  if (flag(g, getv::hideText))
    for (char& ch : text)
      if (ch != ' ') ch = '*';
  int r = var(g, getv::row).asInt(), c = var(g, getv::col).asInt();
  dispBegin();
  if (settingOn(kSetDelimiters)) {
    // Two blanks are appended so both substr calls find a character even when the delimiter
    // setting is shorter.
    std::string delims = set(kSetDelimChars).textCopy() + "  ";
    putText(r, c - 1, delims.substr(0, 1), colours()[kStandard]);
    // The closing delimiter sits just after the visible window, not after the whole buffer.
    putText(r, c + static_cast<int>(width), delims.substr(1, 1), colours()[kStandard]);
  }
  putText(r, c, text.substr(offset, width), fieldColour(g, focused));
  // Only a focused GET moves the screen cursor, to its column inside the window.
  if (focused) setPos(r, c + static_cast<int>(pos - offset));
  dispEnd();
}

// ---- focus ----------------------------------------------------------------------------------

void loadBuffer(const Item& g, const Item& value) {
  EditBuffer e(value, var(g, getv::picture).str());
  put(g, getv::type, Item::text(std::string(1, e.type())));
  put(g, getv::buffer, Item::text(e.text()));
  put(g, getv::editTemplate, Item::text(e.tmpl()));
  size_t point = e.decimalPoint();
  // decPos is 1-based like pos, 0 when the buffer has no decimal point.
  put(g, getv::decPos, Item::integer(point == std::string::npos ? 0 : static_cast<int64_t>(point) + 1));
}

void setFocus(const Item& g) {
  // A second SETFOCUS does nothing, so the original value taken at the first one is kept for UNDO.
  if (flag(g, getv::hasFocus)) return;
  Item value = varGet(g);
  put(g, getv::original, value);
  loadBuffer(g, value);
  // Reads back the buffer, type and template that loadBuffer just stored.
  EditBuffer e = editorOf(g);
  size_t first = e.firstEditable();
  storeCursor(g, first);
  putBool(g, getv::hasFocus, true);
  putBool(g, getv::changed, false);
  // Numbers and K pictures clear on the first typed key, so typing replaces the shown value
  // instead of editing it.
  putBool(g, getv::clear, e.type() == 'N' || parsePicture(var(g, getv::picture).str()).has('K'));
  putBool(g, getv::rejected, false);
  // With no editable position the cursor starts outside the buffer, and the standard reader leaves
  // the field at once.
  putBool(g, getv::typeOut, first >= e.size());
  putBool(g, getv::minus, false);
  put(g, getv::scrollOffset, Item::integer(0));
  display(g);
}

void killFocus(const Item& g) {
  // Nothing is assigned here; getPostValidate assigns before the reader takes the focus away, and
  // the redisplay then shows the formatted value.
  putBool(g, getv::hasFocus, false);
  put(g, getv::buffer, Item());
  put(g, getv::pos, Item::integer(0));
  display(g);
}

void reset(const Item& g) {
  if (!flag(g, getv::hasFocus)) return;
  // Reloads the buffer from the variable, so a value changed by a block shows in picture form;
  // original and clear stay as they were.
  loadBuffer(g, varGet(g));
  EditBuffer e = editorOf(g);
  storeCursor(g, e.firstEditable());
  putBool(g, getv::changed, false);
  putBool(g, getv::typeOut, e.firstEditable() >= e.size());
  display(g);
}

void assign(const Item& g) {
  if (!flag(g, getv::hasFocus)) return;
  // The buffer's text is turned back into a value, with the original value passed along, and
  // written through the block; without focus nothing is written.
  varPut(g, editorOf(g).value(var(g, getv::original)));
}

void updateBuffer(const Item& g) {
  if (!flag(g, getv::hasFocus)) return;
  loadBuffer(g, varGet(g));
  display(g);
}

void undo(const Item& g) {
  if (!flag(g, getv::hasFocus)) return;
  // Writes the value from focus time back, then reset reloads the buffer from it and clears
  // changed.
  varPut(g, var(g, getv::original));
  reset(g);
}

// ---- editing --------------------------------------------------------------------------------

void storeEdit(const Item& g, const EditBuffer& e, size_t pos, bool changed) {
  put(g, getv::buffer, Item::text(e.text()));
  storeCursor(g, pos);
  // changed only ever turns on here; a refused edit leaves it as it was.
  if (changed) putBool(g, getv::changed, true);
  display(g);
}

// A cursor move: it ends the first-key clearing.
void moveTo(const Item& g, size_t pos, bool outside) {
  putBool(g, getv::clear, false);
  // outside means the move found no position in that direction and the cursor stayed where it was.
  putBool(g, getv::typeOut, outside);
  storeCursor(g, pos);
  display(g);
}

void typeChar(const Item& g, const Item& text, bool inserting) {
  // Only the first character of the text is typed; without focus, or with a non-text or empty
  // argument, nothing happens.
  if (!flag(g, getv::hasFocus) || !text.isText() || text.length() == 0) return;
  char ch = text.str()[0];
  EditBuffer e = editorOf(g);
  size_t pos = cursor(g);
  // The first key into a clearing field empties the buffer and starts at the first editable
  // position, wherever the cursor was.
  if (flag(g, getv::clear)) {
    e.clearAll();
    pos = e.firstEditable();
    putBool(g, getv::clear, false);
  }
  bool ok = inserting ? e.insert(pos, ch) : e.overStrike(pos, ch);
  // rejected reflects only this key; an accepted key turns it off again.
  putBool(g, getv::rejected, !ok);
  if (ok && ch == '-' && e.type() == 'N') putBool(g, getv::minus, true);
  // When pos is past the last position after the call, typeOut makes the reader leave the field.
  putBool(g, getv::typeOut, pos >= e.size());
  storeEdit(g, e, pos, ok);
}

void left(const Item& g) {
  EditBuffer e = editorOf(g);
  size_t p = e.prevEditable(cursor(g));
  // Nothing editable before the cursor: it stays and typeOut is set.
  if (p == std::string::npos) return moveTo(g, cursor(g), true);
  moveTo(g, p, false);
}

void right(const Item& g) {
  EditBuffer e = editorOf(g);
  size_t p = e.nextEditable(cursor(g));
  if (p >= e.size()) return moveTo(g, cursor(g), true);
  moveTo(g, p, false);
}

void home(const Item& g) { moveTo(g, editorOf(g).firstEditable(), false); }

void end(const Item& g) {
  EditBuffer e = editorOf(g);
  size_t last = std::string::npos;
  // Finds the last editable position that holds a non-blank character.
  for (size_t p = 0; p < e.size(); ++p)
    if (e.editable(p) && e.text()[p] != ' ') last = p;
  // An all-blank field puts the cursor on the first editable position.
  if (last == std::string::npos) return moveTo(g, e.firstEditable(), false);
  size_t after = e.nextEditable(last);
  // The cursor goes to the next editable position after the text when there is one, else onto its
  // last character: for "AB  " with every position editable, last is 1 and the cursor goes to 2.
  moveTo(g, after < e.size() ? after : last, false);
}

// Words are runs of non-blank characters; punctuation counts as part of a word.
bool isWordChar(char c) { return c != ' '; }

void wordRight(const Item& g) {
  EditBuffer e = editorOf(g);
  size_t p = cursor(g);
  while (p < e.size() && isWordChar(e.text()[p])) p = e.nextEditable(p);
  while (p < e.size() && !isWordChar(e.text()[p])) p = e.nextEditable(p);
  // The loops step past the current word, then past the blanks; when no word follows, the cursor
  // stays and typeOut is set.
  if (p >= e.size()) return moveTo(g, cursor(g), true);
  moveTo(g, p, false);
}

void wordLeft(const Item& g) {
  EditBuffer e = editorOf(g);
  // Starting one position back lets a cursor already at a word's start reach the previous word;
  // blanks are skipped, then the walk goes back while the character before is still a word
  // character.
  size_t p = e.prevEditable(cursor(g));
  while (p != std::string::npos && !isWordChar(e.text()[p])) p = e.prevEditable(p);
  while (p != std::string::npos) {
    size_t q = e.prevEditable(p);
    if (q == std::string::npos || !isWordChar(e.text()[q])) break;
    p = q;
  }
  // No word before the cursor: it stays, with typeOut set.
  if (p == std::string::npos) return moveTo(g, cursor(g), true);
  moveTo(g, p, false);
}

// An edit at `pos` that ends the first-key clearing; the cursor goes to `cursorAfter`.
template <class Edit>
void editAt(const Item& g, size_t pos, size_t cursorAfter, Edit edit) {
  // Every edit through here marks the buffer changed, even one that removed nothing.
  EditBuffer e = editorOf(g);
  edit(e, pos);
  putBool(g, getv::clear, false);
  storeEdit(g, e, cursorAfter, true);
}

void deleteChar(const Item& g) {
  editAt(g, cursor(g), cursor(g), [](EditBuffer& e, size_t p) { e.deleteAt(p); });
}

void backSpace(const Item& g) {
  size_t p = editorOf(g).prevEditable(cursor(g));
  // Nothing editable before the cursor: no change and no redisplay.
  if (p == std::string::npos) return;
  editAt(g, p, p, [](EditBuffer& e, size_t at) { e.deleteAt(at); });
}

void deleteToEnd(const Item& g) {
  editAt(g, cursor(g), cursor(g), [](EditBuffer& e, size_t p) { e.deleteToEnd(p); });
}

// Deletes from the cursor to the start of the next word (within the run of editable positions).
void deleteWordRight(const Item& g) {
  // end stops at the first position that is not editable, so a literal picture character ends the
  // deletion.
  editAt(g, cursor(g), cursor(g), [](EditBuffer& e, size_t p) {
    size_t end = p;
    while (e.editable(end) && isWordChar(e.text()[end])) ++end;
    while (e.editable(end) && !isWordChar(e.text()[end])) ++end;
    // Each deleteAt shifts the rest left, so deleting at p (end - p) times removes the whole span.
    for (size_t i = p; i < end; ++i) e.deleteAt(p);
  });
}

void deleteWordLeft(const Item& g) {
  size_t before = cursor(g);
  // wordLeft moves and shows the cursor first and ends the first-key clearing; if it finds no word
  // the cursor stays and nothing is deleted.
  wordLeft(g);
  size_t start = cursor(g);
  EditBuffer e = editorOf(g);
  for (size_t i = start; i < before; ++i) e.deleteAt(start);
  // changed is set only when something was deleted.
  storeEdit(g, e, start, before > start);
}

void toDecPos(const Item& g) {
  EditBuffer e = editorOf(g);
  // Only a number has a decimal point to jump to; for other types the key does nothing.
  if (e.type() != 'N') return;
  // toDecimalPoint answers the cursor position after the jump; the buffer is stored back and the
  // field counts as changed.
  size_t pos = e.toDecimalPoint();
  putBool(g, getv::clear, false);
  storeEdit(g, e, pos, true);
}

// ---- the class ------------------------------------------------------------------------------

using detail::onSelf;
using detail::Op;

}  // namespace

host::classkit::ClassHandle getClass() {
  // Built once, on the first call, in a function-local static, so every GET shares one class.
  static const host::classkit::ClassHandle handle = [] {
    ClassBuilder b("GET", host::classkit::objectClass());
    struct VarSpec {
      const char* name;
      Access access;
    };
    // Declaration order is the getv order.
    const VarSpec vars[] = {
        {"BLOCK", Access::Exported},      {"BUFFER", Access::Exported},
        {"CARGO", Access::Exported},      {"CHANGED", Access::Exported},
        {"CLEAR", Access::Exported},      {"COL", Access::Exported},
        {"COLORSPEC", Access::Exported},  {"DECPOS", Access::ReadOnly},
        {"EXITSTATE", Access::Exported},  {"HASFOCUS", Access::ReadOnly},
        {"MINUS", Access::Exported},      {"NAME", Access::Exported},
        {"ORIGINAL", Access::ReadOnly},   {"PICTURE", Access::Exported},
        {"POS", Access::Exported},        {"POSTBLOCK", Access::Exported},
        {"PREBLOCK", Access::Exported},   {"READER", Access::Exported},
        {"REJECTED", Access::ReadOnly},   {"ROW", Access::Exported},
        {"SUBSCRIPT", Access::Exported},  {"TYPE", Access::ReadOnly},
        {"TYPEOUT", Access::ReadOnly},    {"EDITTEMPLATE", Access::Hidden},
        {"SCROLLOFFSET", Access::Hidden}, {"HIDETEXT", Access::Hidden},
    };
    // b.var runs in array order, so the first entry takes getv::block (1) and each later one the
    // next index; the three hidden variables come last.
    for (const VarSpec& v : vars) b.var(v.name, v.access);
    // DELLEFT and DELRIGHT are other names for BACKSPACE and DELETE.
    const std::pair<const char*, Op> ops[] = {
        {"SETFOCUS", setFocus}, {"KILLFOCUS", killFocus}, {"DISPLAY", display},
        {"RESET", reset},       {"ASSIGN", assign},       {"UPDATEBUFFER", updateBuffer},
        {"UNDO", undo},         {"HOME", home},           {"END", end},
        {"LEFT", left},         {"RIGHT", right},         {"WORDLEFT", wordLeft},
        {"WORDRIGHT", wordRight}, {"BACKSPACE", backSpace}, {"DELETE", deleteChar},
        {"DELEND", deleteToEnd}, {"DELLEFT", backSpace},   {"DELRIGHT", deleteChar},
        {"DELWORDLEFT", deleteWordLeft}, {"DELWORDRIGHT", deleteWordRight},
        {"TODECPOS", toDecPos},
    };
    for (const auto& [name, op] : ops) b.method(name, onSelf(op));
    // INSERT and OVERSTRIKE answer the GET itself.
    b.method("INSERT", [](Frame& f) {
      Item self = f.receiver();
      typeChar(self, f.item(1), true);
      f.ret(self);
    });
    b.method("OVERSTRIKE", [](Frame& f) {
      Item self = f.receiver();
      typeChar(self, f.item(1), false);
      f.ret(self);
    });
    b.method("VARGET", [](Frame& f) { f.ret(varGet(f.receiver())); });
    b.method("VARPUT", [](Frame& f) {
      varPut(f.receiver(), f.item(1));
      // VARPUT answers the value it was given, not what the block returns.
      f.ret(f.item(1));
    });
    b.method("UNTRANSFORM", [](Frame& f) {
      Item self = f.receiver();
      // Without focus there is no buffer, so UNTRANSFORM answers NIL.
      f.ret(flag(self, getv::hasFocus) ? editorOf(self).value(var(self, getv::original)) : Item());
    });
    b.method("BADDATE", [](Frame& f) {
      Item self = f.receiver();
      f.retLogical(flag(self, getv::hasFocus) && editorOf(self).badDate());
    });
    b.method("COLORDISP", [](Frame& f) {
      Item self = f.receiver();
      // A non-text argument keeps the current COLORSPEC, and the GET is still redisplayed.
      if (f.item(1).isText()) put(self, getv::colorSpec, f.item(1));
      display(self);
      f.ret(self);
    });
    return b.build();
  }();
  return handle;
}

Item getNew(int row, int col, const Item& block, std::string_view name, std::string_view picture,
            std::string_view colour) {
  Item g = host::classkit::instantiate(getClass());
  put(g, getv::block, block);
  put(g, getv::row, Item::integer(row));
  put(g, getv::col, Item::integer(col));
  put(g, getv::name, Item::text(name));
  put(g, getv::picture, Item::text(picture));
  // Without a colour the spec comes from the current SETCOLOR(): with the start colours it is
  // "N/W,N/W".
  std::string spec = colour.empty() ? colourPairText(colours()[kUnselected]) + "," +
                                          colourPairText(colours()[kEnhanced])
                                    : std::string(colour);
  put(g, getv::colorSpec, Item::text(spec));
  put(g, getv::exitState, Item::integer(kGeNoExit));
  // pos 0 reads as the first position, as cursor() maps it.
  put(g, getv::pos, Item::integer(0));
  putBool(g, getv::hasFocus, false);
  putBool(g, getv::changed, false);
  putBool(g, getv::clear, false);
  putBool(g, getv::minus, false);
  putBool(g, getv::rejected, false);
  putBool(g, getv::typeOut, false);
  put(g, getv::decPos, Item::integer(0));
  // The type comes from the variable's current value, so the block has to be stored before this
  // line.
  put(g, getv::type, Item::text(std::string(1, editType(varGet(g)))));
  put(g, getv::scrollOffset, Item::integer(0));
  putBool(g, getv::hideText, false);
  return g;
}

void setHideText(const Item& get, bool hide) {
  putBool(get, getv::hideText, hide);
  // Redisplays so the change shows at once.
  display(get);
}

Item atGet(const Item& getList, int row, int col, const Item& block, std::string_view name,
           std::string_view picture, std::string_view colour) {
  Item g = getNew(row, col, block, name, picture, colour);
  // Shown before being appended, so the field appears even when no READ follows.
  display(g);
  getList.append(g);
  return g;
}

Item elementBlock(const Item& array, size_t index) {
  // The array is kept in the block's captured items, where the cycle collector sees it; the
  // function reads it from there.
  Item block = Item::block(nullptr, {array});
  // The function needs the block's own data: it reads the array from captured[0] at each call.
  host::BlockData* self = block.blockData();
  self->fn = [self, index](Args a) {
    const Item& target = self->captured[0];
    // A missing or NIL argument only reads; any other argument is stored at index first, and the
    // element is answered either way.
    if (!a.empty() && !a[0].isNil()) target.put(index, a[0]);
    return target.get(index);
  };
  return block;
}

}  // namespace host::screen

// The layer that every native shares to reach host objects: instance variables by position
// (layouts.h), the session object registered through SYSHANDLE, messages sent back to objects,
// library errors reported to the session, the live-record key marker, the invalidation of
// dependent contexts, and the fatal assertion for internal faults.  It owns no work-area access
// (fieldValue and the current-context marker belong to the context natives) and no class
// definitions (schema/ and session/ build the classes).
//
// Kind mismatches give neutral values: a variable that is not a number reads as 0, not a
// logical as false, not a text as "".  Reads and writes outside an object's length are NIL and
// ignored respectively, so natives go on with them as the host's natives do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"
#include "native/context/layouts.h"

namespace tw::access {

using host::Item;

// ---- index key markers -----------------------------------------------------------------------
inline constexpr char kLiveMarker = 'A';     // first byte of the key of a live record
inline constexpr char kDeletedMarker = 'Z';  // first byte of the key of a deleted record
// Keys shorter than this are assembled in a fixed scratch buffer of kScratchKeyBytes.
inline constexpr size_t kScratchKeyLimit = 255;
inline constexpr size_t kScratchKeyBytes = 256;
// Extra bytes of the block that holds a longer key while it is assembled.
inline constexpr size_t kKeyBlockSlack = 20;

// ---- process exit of internal faults -----------------------------------------------------------
inline constexpr int kFatalExitCode = 100;

// ---- messages the natives send -----------------------------------------------------------
inline constexpr std::string_view kMsgOpen = "OPEN";
inline constexpr std::string_view kMsgEstablish = "ESTABLISH";
inline constexpr std::string_view kMsgSynch = "SYNCH";
inline constexpr std::string_view kMsgTop = "TOP";
inline constexpr std::string_view kMsgBottom = "BOTTOM";
inline constexpr std::string_view kMsgSetEmpty = "SETEMPTY";
inline constexpr std::string_view kMsgIsEmpty = "ISEMPTY";
inline constexpr std::string_view kMsgDskip = "DSKIP";
inline constexpr std::string_view kMsgSetMru = "SETMRU";
inline constexpr std::string_view kMsgInDomain = "INDOMAIN";
inline constexpr std::string_view kMsgError = "ERROR";

// ---- instance variables by position ------------------------------------------------------------
// `obj` is any item; positions count from 1.

// The accessors run on every move and cell read, so they are inline.
namespace detail {
// The variable's slot, or nullptr outside the object; no reference is taken.
inline const Item* slot(const Item& obj, int pos) {
  return pos >= 1 ? obj.at(static_cast<size_t>(pos)) : nullptr;
}
}  // namespace detail

// The variable itself: a shared reference for arrays, objects and blocks, a copy otherwise.
inline Item var(const Item& obj, int pos) {
  const Item* s = detail::slot(obj, pos);
  return s ? *s : Item();
}
// The host kind code of the variable (0 for NIL or outside the object).
inline int varKind(const Item& obj, int pos) {
  const Item* s = detail::slot(obj, pos);
  return s ? s->kindCode() : host::kKindNil;
}
inline int32_t varInt(const Item& obj, int pos) {
  const Item* s = detail::slot(obj, pos);
  return s ? s->asInt() : 0;
}
inline bool varLogical(const Item& obj, int pos) {
  const Item* s = detail::slot(obj, pos);
  return s && s->asLogical();
}
// The variable's text without copying.  Valid until the variable is assigned or the object
// dies; "" when it is not a text.
inline std::string_view varTextView(const Item& obj, int pos) {
  const Item* s = detail::slot(obj, pos);
  return s ? s->str() : std::string_view();
}
// A copy of the variable's text ("" when it is not a text).
inline std::string varText(const Item& obj, int pos) { return std::string(varTextView(obj, pos)); }

inline void setVar(const Item& obj, int pos, Item value) {
  if (pos >= 1) obj.put(static_cast<size_t>(pos), std::move(value));
}
inline void setInt(const Item& obj, int pos, int32_t value) { setVar(obj, pos, Item::integer(value)); }
inline void setLogical(const Item& obj, int pos, bool value) { setVar(obj, pos, Item::logical(value)); }
inline void setText(const Item& obj, int pos, std::string_view value) {
  if (detail::slot(obj, pos)) setVar(obj, pos, Item::text(value));  // no text made for nothing
}

// ---- navigation ------------------------------------------------------------------------------
enum class NavigationMode {
  naturalMode,  // record-number order
  scopedMode,   // an index, restricted to keys beginning with the fixed prefix fscope
  indexedMode,  // an index, unrestricted
};
// naturalMode when the context's nat is true (its fscope is then ignored); otherwise
// scopedMode when fscope is a text; otherwise indexedMode.
NavigationMode navigationMode(const Item& context);

// ---- the session object ---------------------------------------------------------------------
// The class handle given to SYSHANDLE (low 16 bits), 0 before.
host::classkit::ClassHandle sessionClassHandle();
// The class object of the session class, looked up once after SYSHANDLE and kept for the run
// (a later SYSHANDLE does not replace it); NIL while no handle is registered.
Item sessionObject();
// Forgets the registered handle and the cached object.  Tests only.
void resetSessionForTesting();

// ---- keys -------------------------------------------------------------------------------------
// A new text: the live marker followed by the bytes of `key` (one byte longer; a key that is
// not a text counts as empty).  Keys of kScratchKeyLimit bytes or more are assembled in a block
// of their length plus kKeyBlockSlack; NIL when that block cannot be had.
Item liveKey(const Item& key);
// Replaces the allocator of liveKey's long-key block (nullptr restores malloc).  Tests only.
using KeyBlockAllocator = void* (*)(size_t);
void setKeyBlockAllocatorForTesting(KeyBlockAllocator allocate);

// ---- messages ------------------------------------------------------------------------------
// Sends "OPEN", "ESTABLISH", "SYNCH", "TOP", "BOTTOM" or "SETEMPTY" (any message without
// arguments), ignoring the reply.
void sendVoid(const Item& obj, std::string_view message);
// "ISEMPTY" to a context, the reply as a logical.
bool sendIsEmpty(const Item& context);
// "DSKIP" (n) to a context, the reply as a 32-bit integer.
int32_t sendDskip(const Item& context, int32_t n);
// "SETMRU" (table, context) to the session; nothing when no session is registered (it only
// orders the table-closing list).
void sendSetMru(const Item& table, const Item& context);
// "INDOMAIN" (value, context) to a column, the reply as an item.
Item sendInDomain(const Item& column, const Item& value, const Item& context);

// Reports library error `code` to the session: sends "ERROR" (code, operation, file name,
// arguments), NIL standing for a detail the caller does not give, and returns when the send
// returns.  Without a registered session the error is raised through the host's error block
// directly (subsystem "Tarnwick", the code as subcode), so that it is never lost.
void sendError(int code, const Item& operation = Item(), const Item& fileName = Item(),
               const Item& args = Item());

// New argument arrays for the arguments detail of errors: {x} and {x, y}.
Item argArray(const Item& x);
Item argArray(const Item& x, const Item& y);

// ---- dependent contexts ---------------------------------------------------------------------
// Calls mark(context) for every context of the array and, first, for all of its descendants
// through aChildren: depth first, a context's children before the context itself.
template <class Mark>
void forEachContextChildrenFirst(const Item& contexts, Mark&& mark) {
  if (!contexts.isArray()) return;
  const size_t n = contexts.length();
  for (size_t i = 1; i <= n; ++i) {
    Item context = contexts.get(i);
    forEachContextChildrenFirst(var(context, ctx::aChildren), mark);
    mark(context);
  }
}
// Sets lInvalid of every context of the array and of all their descendants, each context's
// children before the context.  An empty array does nothing.
void invalidateChildren(const Item& contexts);

// ---- internal faults -------------------------------------------------------------------------
// Writes "Assertion failed: ", module, a blank and condition to standard output without a line
// end, flushes it and ends the program with exit code 100 through the host's normal exit (the
// exit procedures run; nothing else is cleaned up).
[[noreturn]] void fatalAssert(std::string_view module, std::string_view condition);

}  // namespace tw::access

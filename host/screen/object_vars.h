// Internal to the screen layer: reading and writing the instance variables of its host objects
// (GET, TBROWSE, TBCOLUMN) by position, and messages that act on the receiver and answer it.
// The positions are the constants of get.h and tbrowse.h.
#pragma once

#include <utility>

#include "host/classkit/classkit.h"
#include "host/item/frame.h"
#include "host/item/item.h"

namespace host::screen::detail {

inline Item var(const Item& o, int i) { return o.get(static_cast<size_t>(i)); }
inline void put(const Item& o, int i, Item v) { o.put(static_cast<size_t>(i), std::move(v)); }
inline int num(const Item& o, int i) { return var(o, i).asInt(); }
inline void putNum(const Item& o, int i, int v) { put(o, i, Item::integer(v)); }
inline bool flag(const Item& o, int i) { return var(o, i).asLogical(); }
inline void putFlag(const Item& o, int i, bool v) { put(o, i, Item::logical(v)); }

using Op = void (*)(const Item&);

// A message that runs `op` on the receiver and answers the receiver.
inline host::classkit::Method onSelf(Op op) {
  return [op](Frame& f) {
    Item self = f.receiver();
    op(self);
    f.ret(self);
  };
}

}  // namespace host::screen::detail

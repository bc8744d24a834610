// Firing a table's triggers for a write: the session's `firePreTrigs` (exported: a context
// calls it after a row's own checks, before the referential-integrity checks) and
// `firePostTrigs` (hidden: the write path calls it after the row is written).  Triggers are
// walked in registration order; one applies when its flag for the kind of write is set; the
// first answer that is false (937 pre, 938 post) or not logical (939) stops the walk.  Nothing
// fires while a rollback runs.  This module owns the walk, not the trigger class (schema/).
#pragma once

#include "host/item/item.h"

namespace tw::session {

// The kinds of write, as the write path numbers them.
enum class WriteKind : int { insert = 1, update = 2, remove = 3 };

// Fires the pre-triggers (post false) or post-triggers (post true) of the context's table for a
// write of that kind; true when every applicable trigger answered true.
bool fireTriggers(const host::Item& context, int kind, bool post);

}  // namespace tw::session

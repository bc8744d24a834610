// The class `context`: the application's view of one table, with a current record of its own,
// an order (an index of the table, or record-number order), an optional scope (the records
// whose key begins with given values), distinct mode, a filter, a buffer of cells holding the
// current record, and an optional parent context that it follows.  Any number of contexts share
// their table's one work area through the native context engine (native/context), which also
// carries the hot paths bound here as messages: top, bottom, skip, seek, isEmpty, testNull and
// newrec.  Its subclass `sysCon` accepts any record by number, deleted or filtered out.
//
// Variable positions are layouts.h's (tw::ctx).  This module owns construction, order, scope
// and filter, moves by position and record number, the distinct skip, relations, the record
// buffer methods and iteration.  The writes (addrec, putrec, delrec), their checks and the lock
// methods are added by the module of the write path through registerContextMessage; until then
// those messages are not understood (the host's "no method" error), so nothing pretends to
// write.  `browser` (context_browser.cpp) is added the same way.
//
// Library errors go through the session's `error`: 905 (unknown index alias given to the
// constructor), 936 (a scope of more values than key columns, from the index's `format`), 954
// (circular relation).
#pragma once

#include <span>
#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"
#include "schema/class_spec.h"

namespace tw::schema {

// The classes `context` and `sysCon`; built on the first call, also host-callable as CONTEXT()
// and SYSCON(), which answer the class objects.
host::classkit::ClassHandle contextClass();
host::classkit::ClassHandle sysConClass();

// Adds a message to the context class (for the modules that extend it: writes, locks,
// browsing).  REQUIRES: called before the class is built, that is at static initialisation; a
// later call throws std::logic_error.
void registerContextMessage(std::string_view name, host::classkit::Method method,
                            host::classkit::Access access);
// The same for a table of messages.
void registerContextMessages(std::span<const MessageSpec> messages);

}  // namespace tw::schema

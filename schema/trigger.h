// The class `trigger`: a code block attached to a table that runs before (pre-trigger) or after
// (post-trigger) a row of the table is inserted, updated or deleted, and that can refuse the
// write.  A trigger registers itself with its table when made (the table refuses one that fires
// on no event, and a name taken in its list with error 956); the session fires them
// (firePreTrigs, firePostTrigs in session/triggers.cpp).
//
// Variable positions are layouts.h's (tw::trg).
#pragma once

#include "host/classkit/classkit.h"

namespace tw::schema {

// Negative `when`: a pre-trigger; positive: a post-trigger; 0: registered nowhere.
inline constexpr int kPreTrigger = -1;
inline constexpr int kPostTrigger = 1;

// The class `trigger`; built on the first call, also host-callable as TRIGGER(), which answers
// the class object.
host::classkit::ClassHandle triggerClass();

}  // namespace tw::schema

// The host natives behind the demonstration's screens: the main menu calls a screen by its host
// name ("RI", "PARTSTABLE", ...), as a host program calls a function without arguments.
#pragma once

#include "host/item/frame.h"
#include "host/item/item.h"

namespace demo {

// A native that runs `Routine` and answers NIL:  TW_NATIVE("RI", routineNative<ri>);
template <void (*Routine)()>
void routineNative(host::Frame& f) {
  Routine();
  f.ret(host::Item());
}

}  // namespace demo

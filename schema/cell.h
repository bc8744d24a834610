// The class `cell`: the value of one column in one context's current row, whether it is null,
// and how it compares with the row as it was last read.  Every context has one cell per column
// of its table, reached by position or by column name through its record object (`flds`).
// Reading and assigning the value are natives of the context engine (_TWCEL001, _TWCEL002:
// loading on demand, virtual columns, the not-null, domain and type checks); this module owns
// the class and its other messages.
//
// Variable positions are layouts.h's (tw::cell).
#pragma once

#include "host/classkit/classkit.h"

namespace tw::schema {

// The class `cell`; built on the first call, also host-callable as CELL(), which answers the
// class object.
host::classkit::ClassHandle cellClass();

}  // namespace tw::schema

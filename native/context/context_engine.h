// The native context engine: the hot paths of the host-side `context` and `cell` classes.  It
// owns the one process-wide current-context marker (which context the work areas were last
// set up for), making a context current on its table's work area, taking over the work area's
// position, the scope test, and loading the current record into the context's cells.  The
// natives built on these (top, bottom, skip, seek, isEmpty, newrec, testNull, cell value and
// assignment) register themselves by their host names in the files of this folder.
//
// It does not own the classes (schema/ declares `context` and `cell` with the variable
// positions of layouts.h) nor the work areas (host/rdd).  Internal faults end the program
// through access::fatalAssert with the module names below.
//
// Work areas: a context's work area is looked up afresh after anything that may run host code
// (a message send, a block), because such code may close or reopen the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::context {

using host::Item;

// Modules and conditions of the fatal assertion.
inline constexpr std::string_view kModuleLoad = "TWCON001";    // record loading
inline constexpr std::string_view kModuleScope = "TWCON007";   // scope test
inline constexpr std::string_view kModuleNewRec = "TWCON013";  // new-record buffer
inline constexpr std::string_view kFieldUnreadable = "! err";  // a field could not be read
inline constexpr std::string_view kNoWorkArea = "wa";          // the table has no work area

// Library errors the engine reports through the session (access::sendError).
inline constexpr int kErrNullColumn = 925;       // "Column cannot be NULL"
inline constexpr int kErrNotInDomain = 928;      // "Value is not in domain"
inline constexpr int kErrTypeMismatch = 931;     // "Type mismatch in column"
inline constexpr int kErrVirtualAssign = 935;    // "Cannot assign to a virtual column"
inline constexpr int kErrFormatExprIndex = 943;  // "Cannot format on an expression index"
inline constexpr int kErrAutoIncAssign = 951;    // "Cannot assign to an autoincrement column"

// ---- the current-context marker -------------------------------------------------------------
// The handle of the context for which the work areas were last set up; 0 for none.
int32_t currentContextHandle();
// No context is current: the next makeCurrent of any context sets its work area up in full.
void forgetCurrentContext();

// Makes the context the current user of its table's work area.  Unless `force`, nothing is done
// when the marker already names the context (one read and one compare).  Otherwise, in order:
// the marker names it; a closed table is sent "OPEN"; the session is sent "SETMRU"; the work
// area gets the context's filter (or none), record and order; a context whose parent moved is
// sent "SYNCH".  A context with handle 0 (never registered) is never taken as current.  When
// the table has no work area after "OPEN", the marker is cleared and nothing else is done.
void makeCurrent(const Item& context, bool force);

// The work area of the context's table: its `area`, nullptr when none is open there.
host::rdd::WorkArea* contextArea(const Item& context);

// After the work area moved for the context: lLoaded false, recno from the work area, and every
// dependent context (at any depth) marked for re-synchronisation.
void refreshPosition(const Item& context);

// Whether the work area's current record is inside the context's fixed key prefix `fscope`:
// false at end of file and on a deleted record; otherwise the key built from the record's key
// columns (no marker byte) must begin with the prefix.  Does not call makeCurrent.  No work area
// for the table ends the program (kModuleScope, kNoWorkArea).
bool inScope(const Item& context);

// Copies the work area's current record into the context's cells and pre-image (see
// record_buffer.cpp); the signature too when `takeSignature` and the table has a record control
// field.  Does not call makeCurrent.  Nothing happens when the table has no work area.
void loadRecord(const Item& context, bool takeSignature);

// Writes the context's cells into the record buffer of the work area's current record, field by
// field through the table's field-to-cell map, and sets the null-indicator bit of every null
// cell in `indicators` (niw blanks to start with).  When nothing is loaded the context's own
// record is loaded first (_TWDB002; record_store.cpp).  The record reaches the file when the work
// area writes its pending change.
void storeCells(const Item& context, std::string& indicators);

// Puts the work area on its end-of-file record (go to bottom, then one record forward), where an
// empty context is parked and whose fields are blank.
void parkAtEnd(host::rdd::WorkArea& area);

// Physical field i (from 1) of the work area's current record.  A field the work area cannot
// give ends the program through fatalAssert (module, kFieldUnreadable).
Item fieldValue(host::rdd::WorkArea& area, int i, std::string_view module);
// Makes fieldValue take field `field` (0: none) for one the work area cannot give.  Tests only:
// the driver itself never refuses a field that exists.
void setUnreadableFieldForTesting(int field);

// While a move of the work area runs for a context: when the scope is left by an exception (an
// error handler that BREAKs out of a filter block, say), the marker is cleared, so the next use
// of any context puts the work area back on that context's own record.
class MoveGuard {
 public:
  MoveGuard();
  ~MoveGuard();
  MoveGuard(const MoveGuard&) = delete;
  MoveGuard& operator=(const MoveGuard&) = delete;

 private:
  int exceptions_;  // uncaught exceptions when the guard was made
};

}  // namespace tw::context

// Positions of the instance variables of the library's host-side objects (1-based, the
// superclass's first), shared by the natives and by the classes that declare them.  The
// natives reach variables only through these names; the classes of schema/ must declare their
// variables in exactly this order, and their tests check it.  This file owns positions only,
// not access levels or meanings (those belong to the declaring classes).
#pragma once

namespace tw {

// context (and its subclass sysCon): 33 variables.
namespace ctx {
enum : int {
  optimizer = 1,
  aRLocks,
  nTLocks,
  nTxTLocks,
  scope,
  fscope,      // fixed key prefix; only a character value counts
  nat,         // navigate in record-number order
  bUsrFilter,
  bFilter,     // filter set on the work area when the context becomes current
  posInvalid,  // logicalPos is not known
  logicalPos,  // 1-based position within the context; 0 when empty
  lDirty,
  lChildren,
  aRelOn,
  cxtAtTop,    // at the first record after a move that hit the top, or empty
  cxtAtBot,    // at the last record after a move that hit the bottom, or empty
  handle,      // identity in the current-context marker
  lLoaded,     // the cells hold the current record
  lInvalid,    // a parent moved: re-synchronise before use
  oIndex,
  oTable,
  status,
  recno,
  found,
  lRI,
  lDistinct,   // skip over records with equal keys
  oParent,
  aChildren,   // contexts that depend on this one
  flds,        // one cell per column, in column order
  fields,
  sig,         // signature of the current record
  preimage,    // physical field values as last loaded, then the record control field
  cargo,
};
inline constexpr int kVarCount = cargo;
static_assert(kVarCount == 33, "a context has 33 instance variables");
}  // namespace ctx

// table: 26 variables.
namespace tbl {
enum : int {
  twk_data = 1,  // field-to-cell map: 16-bit little-endian words, one per physical field
  engaged,
  status,        // open in a work area
  filename,
  desc,
  area,          // host work-area number while open
  aRules,
  aBackRules,
  aColumns,      // every column, stored and virtual, in column order
  aPColumns,
  handles,
  alias,
  oDB,
  niw,
  singleton,
  aPreTrigs,
  aPostTrigs,
  transact,      // the last physical field is the record control field
  path,
  aAICs,
  readonly,
  cargo,
  nPriKey,
  aIndices,
  numVLFs,
  aPhysLoc,
};
inline constexpr int kVarCount = aPhysLoc;
static_assert(kVarCount == 26, "a table has 26 instance variables");
}  // namespace tbl

// column: 14 variables; vcolumn adds bExpr.
namespace col {
enum : int {
  twk_data = 1,  // packed column descriptor
  oTable,
  name,
  desc,
  type,          // first letter: C N L D V E
  width,
  decs,
  nPos,
  notnull,
  domain,
  autoinc,
  incBy,
  picture,
  cargo,
  bExpr,         // vcolumn only: block computing the value from the context
};
inline constexpr int kVarCount = cargo;
inline constexpr int kVcolumnVarCount = bExpr;
static_assert(kVarCount == 14 && kVcolumnVarCount == 15, "column 14, vcolumn 15 variables");
}  // namespace col

// baseIndex (and its subclass ntxIndex): 15 variables.
namespace idx {
enum : int {
  oTable = 1,
  alias,
  nOrd,
  aColumns,
  aColPos,    // column numbers of the key columns, in key order
  aOrder,
  lCaseSens,
  lUnique,
  cExpr,
  bExpr,
  cFor,
  bFor,
  bEval,
  nEvery,
  isExpr,     // built on an expression rather than on columns
};
inline constexpr int kVarCount = isExpr;
static_assert(kVarCount == 15, "an index has 15 instance variables");
}  // namespace idx

// cell: 4 variables.
namespace cell {
enum : int {
  cellValue = 1,
  oContext,
  cellNull,
  oColumn,
};
inline constexpr int kVarCount = oColumn;
static_assert(kVarCount == 4, "a cell has 4 instance variables");
}  // namespace cell

// trigger: 8 variables.  Only the host-side classes use them; they live here with the others.
namespace trg {
enum : int {
  bAction = 1,  // block evaluated with the context: may the write go on?
  enabled,
  oTable,
  name,
  onInsert,
  onUpdate,
  onDelete,
  cargo,
};
inline constexpr int kVarCount = cargo;
static_assert(kVarCount == 8, "a trigger has 8 instance variables");
}  // namespace trg

}  // namespace tw

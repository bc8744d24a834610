// The class `rule`: a referential-integrity rule between a parent table (its primary key) and a
// child table (foreign-key columns of the same types, widths and decimals), with what happens to
// the child rows when a parent's key changes ("CASCADE", "NULLIFY", "RESTRICT") and when the
// parent row is deleted.  A rule registers with both tables when made (the parent's aRules, the
// child's aBackRules); contexts ask it before their writes (urestrict, drestrict, satisfy) and
// let it change the child rows (update, delete) through a context of its own on the child.
//
// The rule owns the matching of child rows to a parent key and its private context; the write
// sequence that calls it is the context's (schema/context_writes.cpp).  Library errors go through
// the session's `error`: 916 (key columns that do not match, the rule is not registered), 934
// (a rule word that is none of the three).
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"

namespace tw {

// rule: 14 variables.  Only the rule class addresses them.
namespace rul {
enum : int {
  aPKfldnum = 1,  // column numbers of the parent key columns in the parent table
  aFKfldnum,      // column numbers of the foreign-key columns in the child table
  aPKpfldnum,     // field numbers of the parent key columns
  aFKpfldnum,     // field numbers of the foreign-key columns
  oIndex,         // index of the child on the foreign-key columns, or NIL
  oCon,           // the rule's own context on the child table; NIL until first needed
  lCS,            // character key values are compared with case
  oPriTab,        // parent table
  aPriKey,        // upper-case names of the parent's primary-key columns
  oForTab,        // child table
  aForKey,        // upper-case names of the foreign-key columns, in the order of aPriKey
  cURule,         // on a change of the parent key
  cDRule,         // on deletion of the parent row
  cargo,
};
inline constexpr int kVarCount = cargo;
}  // namespace rul

namespace schema {

// The rule words.
inline constexpr std::string_view kCascade = "CASCADE";
inline constexpr std::string_view kNullify = "NULLIFY";
inline constexpr std::string_view kRestrict = "RESTRICT";

// The class `rule`; built on the first call, also host-callable as RULE(), which answers the
// class object.
host::classkit::ClassHandle ruleClass();

}  // namespace schema
}  // namespace tw

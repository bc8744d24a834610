// The table of work areas of the process: areas numbered 1 to kMaxAreas, their aliases (upper
// case, unique), the current area, USE and CLOSE, the process-wide setting that hides deleted
// records (SET DELETED), DBCREATE and the name of the default driver.  Entry 0 of the table is
// the current area.
//
// What one open table does (records, locks, orders) is work_area.h's.  The expression compiler
// reaches fields, DELETED() and RECNO() of the areas through the data environment that this
// subsystem installs (installDataEnvironment()).
#pragma once

#include <string>
#include <string_view>

#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace host::rdd {

inline constexpr int kMaxAreas = 250;  // areas 1 ... kMaxAreas
inline constexpr std::string_view kDefaultDriver = "DBFNTX";

// The work area `n`; n = 0 is the current area.  nullptr when no table is open there (or n is
// out of range).  The pointer stays valid until that area is closed.
WorkArea* area(int n = 0);
// The area open under `alias` (any case, trimmed), or nullptr.
WorkArea* areaByAlias(std::string_view alias);
// Number of the area open under `alias`, 0 when none.
int aliasArea(std::string_view alias);

// The current area's number (1 ... kMaxAreas), whether or not a table is open there.
int currentArea();
// SELECT n: makes area n current; n = 0 selects the lowest free area.  Returns the number now
// current, or 0 (and nothing changes) when n is out of range or no area is free.
int select(int n);
// SELECT alias: makes the area open under `alias` current; false (no change) when none.
bool selectAlias(std::string_view alias);
int lowestFreeArea();  // 0 when every area is in use

// USE path [ALIAS alias] [NEW] [SHARED|EXCLUSIVE] [READONLY].
//  - newArea: select the lowest free area first; otherwise the current area is used (a table
//    open there is closed first).
//  - alias: "" takes the file name without directory and extension; stored in upper case.
//    An alias already in use raises the duplicate-alias error and nothing is opened.
// The network-error flag is cleared first.  A refused open (the file is held exclusively
// elsewhere, or shared elsewhere when we ask for exclusive use: DOS error 32) sets the flag and
// raises the open error with that OS code, can-default (the default handler answers false);
// a missing file raises the open error with OS code 2.  Answered true when the error allows a
// retry, the open is tried again.  Returns true when the table is open in the current area.
bool use(std::string_view path, std::string_view alias, bool newArea, const OpenOptions& options);
// CLOSE: closes area n (0 = current); the area becomes free.  Nothing when it is free already.
void closeArea(int n = 0);
void closeAll();  // CLOSE DATABASES: every area; area 1 becomes current

// SET DELETED: hide deleted records in every area.  Returns the previous setting.
bool setHideDeleted(bool hide);
bool hideDeleted();

// DBCREATE(path, struct): creates the table `path` (".DBF" added when it has no extension) from
// an array of {name, type, len, dec} arrays, with a DBT memo file when it has "M" fields.
// Character fields longer than 255 are stored with the high byte of the length in the decimal
// byte.  Raises the create error (bad structure: argument error) and returns false on failure.
bool createTable(std::string_view path, const Item& structure);

// RDDSETDEFAULT(): always "DBFNTX".
inline std::string_view defaultDriver() { return kDefaultDriver; }

// Installs the data environment through which compiled expressions read the areas' fields,
// DELETED(), RECNO() and aliases.  Done once, on first use of any function above; callable
// explicitly by programs that compile expressions before opening a table.
void installDataEnvironment();

}  // namespace host::rdd

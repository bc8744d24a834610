// The users table "sysusers.dbf" and its index "sysusers.twk": the row format (scrambled user
// name, password and access level, the base name of the user's log files and the flag of an
// unfinished transaction), creating the files when they are missing, and the work area the
// session keeps them open in (alias "SYSU").
//
// The library reads rows and writes only F4 and F5; it never adds users.  The administration
// tool (tools/twadmin) adds and changes rows with the same scrambling helpers, so that what it
// writes is exactly what log-on reads.  Scrambling is obfuscation, not protection
// (native/keys/scramble.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::users {

inline constexpr std::string_view kTableFile = "sysusers.dbf";
inline constexpr std::string_view kIndexFile = "sysusers.twk";
inline constexpr std::string_view kAlias = "SYSU";
// Live rows first ("A"), deleted rows after them ("Z"), each in scrambled-name order.
inline constexpr std::string_view kIndexKey = "IF(DELETED(),'Z','A')+F1";

// Fields, in file order.
inline constexpr std::string_view kFieldName = "F1";      // scrambled user name
inline constexpr std::string_view kFieldPassword = "F2";  // scrambled password
inline constexpr std::string_view kFieldLevel = "F3";     // scrambled access level digit
inline constexpr std::string_view kFieldLogBase = "F4";   // base name of the user's log files
inline constexpr std::string_view kFieldInTx = "F5";      // a transaction of the user is open
inline constexpr size_t kNameWidth = 15;
inline constexpr size_t kPasswordWidth = 10;
inline constexpr size_t kLevelWidth = 1;
inline constexpr size_t kLogBaseWidth = 8;

// The session's forms of a typed name and password: upper case, padded (or cut) to the width;
// a name without blanks before or after it (" carol" and "carol" are one user).
std::string normalName(std::string_view name);
std::string normalPassword(std::string_view password);
// True when the name and password keep every byte when scrambled (keys::scramblesWhole of
// their normal forms).  Others are never stored nor accepted at log-on: their stored text
// would be cut at a byte 0 and compare equal to other names or passwords.
bool storable(std::string_view name, std::string_view password);

// Field values as stored: TWENCRYPT of the normal form; the level digit scrambled.
// REQUIRES for scrambledLevel: 0 <= level <= 9.
std::string scrambledName(std::string_view name);
std::string scrambledPassword(std::string_view password);
std::string scrambledLevel(int level);
// The access level that a stored F3 value gives (the numeric value of its unscrambled text).
int levelOf(std::string_view storedLevel);

// DBCREATE structure of the users table.
host::Item structure();

// The path of a users file in `dir` (a directory as the session keeps it: "" or ending in "\").
std::string filePath(std::string_view dir, std::string_view file);

// Creates "sysusers.dbf" in dir when it does not exist.  The host's error handling applies to a
// failure (the create error); returns whether the file exists afterwards.
bool createTableIfMissing(std::string_view dir);
// Builds "sysusers.twk" over the table open in `area` (not unique) and closes it again.
// Returns false when the index could not be built.
bool buildIndex(host::rdd::WorkArea& area, std::string_view dir);

// Opens the users table of `dir` shared under kAlias in a new work area, with its index (built
// when missing), for tools that manage the rows.  nullptr when the table does not exist or does
// not open (the driver's error handling applies).
host::rdd::WorkArea* openForAdministration(std::string_view dir);
// Moves the users table open under kAlias to the live row of `name`; false when there is none.
bool seekUser(std::string_view name);

// Appends a row for a user to the users table open in `area`, as log-on reads it (scrambled
// name, password and level; no log files yet; no transaction), and writes it to disk.  The
// append's record lock is given back.  REQUIRES: 0 <= level <= 9 and storable(name, password).
// False when the driver refuses the append.
bool appendUser(host::rdd::WorkArea& area, std::string_view name, std::string_view password,
                int level);

// The session's users table, open under kAlias; nullptr before the database is defined.
host::rdd::WorkArea* area();

// The F5 flag (a transaction of the user is in progress) of row `row`.  The users table is
// left on that row.  REQUIRES: the users table is open.
bool inTransaction(uint32_t row);
// Writes F5 of row `row` to the users table file, so that another process (or the next run)
// sees it, and unless `toDisk` is false forces it to disk.  REQUIRES: the users table is open
// and this session holds the row's lock.
void writeInTransaction(uint32_t row, bool inTransaction, bool toDisk = true);

}  // namespace tw::users

// The log module: the logged-on user's transaction log files.  The log table
// (logpath + "TWnnnnnn.log", a DBF opened exclusively under the alias "SYSLOG") holds one row
// per logged write with the locators of its before- and after-image; the images themselves
// are serialised arrays in the image file (same base name, ".twk"), a buffered file of
// native/log.  The module creates or reopens them, flushes, empties, packs, closes and deletes
// them, stores and reads the images of the current log row, and tells the native layer which
// files to delete when the program ends outside a transaction (_TWKINIT, _TWINTX, _TWRESETTX).
//
// These are plain functions, also registered as natives under their host names (_TWINITLOG,
// _TWLOGFLSH, _TWLOGZAP, _TWPACKLOG, _TWCLSLOG, _TWSETPRE, _TWSETPOST, _TWGETPRE, _TWGETPOST),
// so that host code and the session's transaction engine can call them by name.  What is
// logged, and when, is the transaction engine's business.
//
// The host's only table driver is DBF/NTX, whose memo fields hold text, not arrays; the images
// therefore always live in the image file (drivers with array memos would keep them in the log
// table's memo fields instead; no such driver exists here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::txlog {

inline constexpr std::string_view kAlias = "SYSLOG";
inline constexpr std::string_view kTableExt = ".log";
inline constexpr std::string_view kImageExt = ".twk";
inline constexpr std::string_view kBasePrefix = "TW";  // then six decimal digits
inline constexpr int kBaseDigits = 6;
inline constexpr int kMaxBaseNumber = 999999;
inline constexpr int kImageBufferSize = 1024;  // buffer of the image file

// Fields of the log table.
inline constexpr std::string_view kFieldTable = "TABLE";          // file name of the table written
inline constexpr std::string_view kFieldRecord = "RECORD";        // record number written
inline constexpr std::string_view kFieldPreImage = "PREIMAGE";    // locator of the before-image
inline constexpr std::string_view kFieldPostImage = "POSTIMAGE";  // locator of the after-image
inline constexpr int kTableWidth = 8;
inline constexpr int kRecordWidth = 10;
inline constexpr int kLocatorWidth = 10;

// The base name "TW" + six digits for a number.
std::string baseName(int number);
// DBCREATE structure of the log table.
host::Item structure();

// _TWINITLOG: creates or reopens the log of the user on the users table's current row.  When
// the row's F5 is false a new log is made under the first free base name (no ".log" of that
// name in logpath), and the base name is stored in F4; when F5 is set, the log named by F4 is
// reopened (it holds the unfinished transaction).  Any host error on the way, or no free base
// name, reports error 922 and answers false; the files made so far are closed again.  A log
// already open is refused the same way (error 922, false) and left open and whole.
// REQUIRES: the database is defined, the users table stands on the user's row and that row is
// locked by this session.
bool initLog();
// _TWLOGFLSH: the log table and the image file to disk.
void flushLog();
// _TWLOGZAP: every log row removed; the image file deleted and created anew.
void zapLog();
// _TWPACKLOG: rows marked deleted removed from the log table.
void packLog();
// _TWCLSLOG: closes the image file and deletes it.  The log table is closed (and its file
// deleted) by the caller.
void closeLogFiles();
// Closes the image file and forgets the log without deleting anything (a log that a recovery
// could not replay stays on disk for a later try).  The log table is closed by the caller.
void forgetLogFiles();

// The images of the log table's current row.  set*: the array serialised into the image file,
// its locator into the field; get*: the array read back (an empty array when the row holds no
// usable locator).  REQUIRES: the log is open.
void setPreImage(const host::Item& array);
void setPostImage(const host::Item& array);
host::Item preImage();
host::Item postImage();

// ---- the rows of a transaction ------------------------------------------------------------------
// The table name of the row that marks the logged transaction as committed: written, and forced
// to disk, before the first owner stamp of the transaction is cleared, so that a crash in the
// middle of a commit is finished by the next recovery instead of being half undone.  No table
// file can be named so ("*" is not allowed in file names).
inline constexpr std::string_view kCommitMark = "*COMMIT*";

// Appends a row for a write that is about to happen: the table's file name, the record number (0
// for an insert until setRowRecord names it) and the before- and after-image serialised into the
// image file.  Answers the row's number, or 0 when the row or one of its images could not be
// written: such a row keeps record 0 (a rollback passes over it; it is not marked deleted, so
// that packing the log never renumbers the rows a savepoint counts) and the write must not
// happen.  The log table stays on the new row.  REQUIRES: the log is open.
uint32_t appendRow(std::string_view tableFile, uint32_t recNo, const host::Item& pre,
                   const host::Item& post);
// Names the record of row `row` (an insert's, before the record is appended or recycled, and
// again when the append gave another one).  The log table is left on that row.
void setRowRecord(uint32_t row, uint32_t recNo);
// Write-ahead: the bytes of the image file and the rows of the log table that are still held in
// memory go out to the files, and with alwaysCommit on they are forced to disk.  The write path
// calls it after making a row and before any byte of the table or its indexes changes; then a
// killed process (or with alwaysCommit a stopped machine) leaves a log that names the change.
// False when a write failed.
bool writeAhead();
// Forces the log to disk (image file, then log table) and answers whether every write worked.
bool forceLog();

// ---- the log's owner --------------------------------------------------------------------------
// The image file starts with a serialised array that names its log: {kIdentityTag, the user's
// number (row of the users table), base name}; the images follow it.  It is written whenever
// the image file is made (a new log, or the log emptied) and checked before a recovery replays
// the log, so that a log that belongs to another user, or another log's image file, is refused.
inline constexpr std::string_view kIdentityTag = "TARNWICK LOG";
inline constexpr int kIdentityElements = 3;
// The identity found at the start of the image file; nullopt when there is none that reads whole.
struct LogIdentity {
  int32_t userNumber = 0;
  std::string baseName;
};
std::optional<LogIdentity> readIdentity();
// The image file's size in bytes (what is still buffered written out first); -1 when none is open.
int64_t imageSize();
// The base name (no directory) of the open log; "" when none is open.
std::string openBaseName();

// The log table's work area, nullptr when no log is open.
host::rdd::WorkArea* logArea();
// logpath + base name of the open log (no extension); "" when none is open.
const std::string& logBasePath();
// The image file's handle (buffered layer, native/log), 0 when none is open.
int imageHandle();

}  // namespace tw::txlog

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

// The images of the log table's current row.  set*: the array serialised into the image file,
// its locator into the field; get*: the array read back (an empty array when the row holds no
// usable locator).  REQUIRES: the log is open.
void setPreImage(const host::Item& array);
void setPostImage(const host::Item& array);
host::Item preImage();
host::Item postImage();

// The log table's work area, nullptr when no log is open.
host::rdd::WorkArea* logArea();
// logpath + base name of the open log (no extension); "" when none is open.
const std::string& logBasePath();
// The image file's handle (buffered layer, native/log), 0 when none is open.
int imageHandle();

}  // namespace tw::txlog

// The per-process record of this user's transaction log files (the log table, and the image
// file or the table's memo file) and the clean-up that runs when the program ends: it closes
// them and, unless a transaction was in progress, deletes base + ".log", ".dbv" and ".twk".
// The natives _TWKINIT, _TWINTX and _TWRESETTX feed it.
//
// This file does not create, open or empty the log files (the session's log code does); it only
// remembers them so that an abnormal end outside a transaction leaves no log behind, while an
// end inside one keeps the log for the next log-on to roll back.
#pragma once

#include <string>
#include <string_view>

namespace tw::logio {

// Extensions of the log file set, deleted in this order.
inline constexpr std::string_view kLogTableExt = ".log";   // the log table
inline constexpr std::string_view kLogMemoExt = ".dbv";    // its memo file, memo-capable drivers
inline constexpr std::string_view kImageFileExt = ".twk";  // serialised images, default driver

// Records the DOS handles of the log table and of the image (or memo) file and the base path
// (log directory and base name, no extension; kept whole at any length), and registers the
// exit clean-up with the host on the first call.
void initLogFiles(int tableHandle, int secondHandle, std::string_view basePath);

// Whether a transaction is in progress: an end of the program meanwhile keeps the log files.
void setInTransaction(bool inTransaction);

// Replaces the recorded second handle after the image file was recreated.
void resetSecondHandle(int secondHandle);

// The exit clean-up.  Does nothing unless initLogFiles() was called with a base path.
// Otherwise writes out what is still buffered above the files (the image file's buffer; the
// log table's work area, which is then closed), closes both recorded handles (each only while
// it is open on a file of the set: the session may have closed a log file and the program
// reused the handle number for another file), and, outside a transaction, deletes the file
// set.  Failures are ignored.  The host runs it as an exit procedure; it is public for the
// session's own use.
void cleanUpLogFiles();

}  // namespace tw::logio

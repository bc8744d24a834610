// DOS services over Linux: file handles (small integers) with DOS access and sharing modes,
// byte-range locks with DOS semantics, DOS-style path mapping, the BIOS tick counter, the
// environment, the command line and tones.  This file owns the emulation of the operating
// system only; tables, memos and indexes are the database driver's (host/rdd).
//
// Sharing modes are emulated with flock() (shared for a shared open, exclusive for an
// exclusive or deny-all one) and byte-range locks with Linux open-file-description locks, as
// another xBase runtime does on Linux, so its processes and ours can share files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host::dos {

// DOS error codes (the "last error" of a file call).
enum DosError : int {
  kErrNone = 0,
  kErrInvalidFunction = 1,  // bad argument: unknown whence, zero-length lock, standard handle
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrWriteFault = 29,      // the device reported an I/O error while writing
  kErrReadFault = 30,       // the device reported an I/O error while reading
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrSharingBufferExceeded = 36,  // the system's table of locks is full
  kErrDiskFull = 39,
  kErrFileExists = 80,
  kErrNegativeSeek = 131,   // a seek before the start of the file
};

// Open mode = access + sharing (+ kNoInherit).
enum OpenMode : int {
  kAccessRead = 0,
  kAccessWrite = 1,
  kAccessReadWrite = 2,
  kShareCompat = 0,
  kShareDenyAll = 16,
  kShareDenyWrite = 32,
  kShareDenyRead = 48,
  kShareDenyNone = 64,
  kNoInherit = 128,
};

// Create attributes.
enum Attribute : int { kAttrNormal = 0, kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4 };

enum Whence : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// ---- path mapping --------------------------------------------------------------------------
// Maps a DOS path (backslashes, an optional drive letter, any case) to a Linux path: separators
// become '/', the drive letter is dropped, and each component that exists on disk under another
// case is matched case-insensitively.  A relative path stays relative to the working directory.
std::string mapPath(std::string_view dosPath);

// ---- files ---------------------------------------------------------------------------------
// Every call sets lastError(); handles are small non-negative integers, -1 on failure.
// Handles 0, 1 and 2 are standard input, output and error (read and write work, close and
// lock do not); 3 and 4 are reserved as on DOS; files get the lowest free handle from 5 up.
inline constexpr int kFirstFileHandle = 5;
inline constexpr int kDefaultHandleLimit = 255;  // handle numbers 0 ... 254, as DOS allows
// Test hook: the number of handle numbers (standard ones included) before open and create fail
// with error 4.  Does not affect handles already open.
void setHandleLimit(int limit);

// Opens an existing file.  Sharing: a deny-none (shared) or compatibility open takes a shared
// flock, a deny-all, deny-write or deny-read open an exclusive one; when another open file
// description (another process, or another handle of this one) holds a conflicting flock the
// open fails with error 32.  The descriptor is opened read/write whenever the file permits, so
// that byte-range locks work on every handle; read() and write() still honour the access mode.
// Descriptors are always close-on-exec (kNoInherit is implied): no program we start inherits
// a sharing lock.  An open that finds the file replaced under its name while it took the
// sharing lock (see replace()) opens the new file instead, so nobody keeps working on a file
// that has gone.
int open(std::string_view path, int mode);
// Creates or truncates a file; the handle is read/write with compatibility sharing (a shared
// flock).  A file that any other handle has open, in this process or another, is left
// untouched and error 32 is set, as DOS with file sharing refuses to truncate an open file.
int create(std::string_view path, int attribute = kAttrNormal);
bool close(int handle);
// Count moved, 0 on error.  Writing 0 bytes truncates (or extends) the file at the position.
uint32_t read(int handle, void* buffer, uint32_t n);
uint32_t write(int handle, const void* buffer, uint32_t n);
// New position, or -1 on error.
int64_t seek(int handle, int64_t offset, int whence);
bool commit(int handle);  // a real flush to disk
// remove and rename refuse (error 32) a file that any handle has open, in this process or
// another, as DOS with file sharing does; close it first.  rename refuses an existing target
// (error 5).  So neither destroys a table that another process is using.
bool remove(std::string_view path);
bool rename(std::string_view from, std::string_view to);
// Puts the file `from` in the place of `to` in one step (a kill leaves either the old `to` or
// the new one), replacing `to` when it exists.  Refuses with error 32, changing nothing, when
// any handle has `to` or `from` open; a process that opens `to` at the same moment gets the
// old file refused or the new one, never the old one open.  Both must be in one folder.
bool replace(std::string_view from, std::string_view to);
bool exists(std::string_view path);
int64_t fileSize(int handle);  // -1 on error; the position is unchanged
int lastError();
// The Linux descriptor behind a handle (-1 when none), for callers that must look at the file
// itself (fstat).  Reads and writes go through readAt()/writeAt() below.  Valid until
// close(handle); the caller must not close it or change its flags.
int nativeFd(int handle);

// ---- positional I/O ---------------------------------------------------------------------------
// Every read and write of the database driver and the log files at a file offset goes through
// these calls; they leave the handle's position alone.  They retry interrupted and partial
// transfers and turn a failure into a DOS error code in lastError(): a full disk is 39, an
// I/O error 29 when writing and 30 when reading.  Offsets are 64-bit; callers that keep DOS's
// 32-bit limit check it themselves.  readAt() copies from a shared memory mapping of the file
// (the page cache every process's writes reach), so a read makes no system call; a file cut
// by another process under the mapping is guarded against (file_view.h says how).  Callers
// only ever see bytes copied into their buffer.
//
// Reads up to n bytes at `offset`.  Returns the count read: n, or fewer at the end of the file
// (lastError() 0) or after a failure (lastError() its code).
uint32_t readAt(int handle, uint64_t offset, void* buffer, uint32_t n);
// Writes n bytes at `offset`, extending the file when needed.  False when fewer than n bytes
// were written (some may have been); lastError() tells why.
bool writeAt(int handle, uint64_t offset, const void* buffer, uint32_t n);
// Sets the file's size (cuts or extends with zeros).  False on failure, with lastError().
bool setFileSize(int handle, uint64_t size);

// Test hook for injected failures.  Before each positional read, write, size change and
// commit, the hook is asked with what is about to happen; a non-zero answer is a Linux errno
// value (ENOSPC, EIO ...) with which the call then fails before moving any byte, exactly as
// if the system had answered it.  nullptr removes the hook.
enum class IoKind { Read, Write, SetSize, Commit };
struct IoRequest {
  IoKind kind;
  std::string_view path;  // the path the handle was opened or created under, as mapped
  uint64_t offset;        // file offset (the new size for SetSize, 0 for Commit)
  uint32_t length;        // bytes asked for (0 for SetSize and Commit)
};
using IoFaultHook = std::function<int(const IoRequest&)>;
void setIoFaultHook(IoFaultHook hook);

// ---- byte-range locks ------------------------------------------------------------------------
// DOS semantics: a lock belongs to a handle; a range overlapping any range held in this process
// fails with error 33, even for the same handle; a range held by another process fails with 33.
// An unlock must name exactly a range this handle holds.  A zero length fails with error 1.
// Locks are released by close().  A child made by fork() holds none of its parent's locks
// (the registry of the child starts empty), as DOS child processes inherit no locks.  On a file
// system that cannot lock at all every lock is granted, like DOS without file sharing; a full
// kernel lock table fails with error 36.
bool lock(int handle, uint32_t offset, uint32_t length);
bool unlock(int handle, uint32_t offset, uint32_t length);
// A shared (read) lock for readers that may overlap each other across processes (the index
// semaphore while a shared index is read).  Same ownership rules as lock().
bool lockShared(int handle, uint32_t offset, uint32_t length);

// ---- clock ---------------------------------------------------------------------------------
inline constexpr uint32_t kTicksPerDay = 1573040;  // 0x1800B0: the counter wraps at midnight
inline constexpr double kTicksPerSecond = 1193180.0 / 65536.0;  // about 18.2065
// BIOS ticks since local midnight (0 ... 1,573,039).
uint32_t ticks();
// Test hook: when set, ticks() returns what the function returns.  nullptr restores the clock.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

// ---- environment, command line, tones ------------------------------------------------------
std::string getenv(std::string_view name);  // "" when not set
void setCommandLine(int argc, char** argv);
int argCount();                              // arguments after the program path
std::string arg(int n);                      // n = 0: the program path
void tone(double frequency, double durationTicks);  // a terminal bell, or nothing when quiet
// Sends tones elsewhere (the screen's speaker) instead of the bell; nullptr restores the bell.
using ToneSink = void (*)(double frequency, double durationTicks);
void setToneSink(ToneSink sink);
void setQuiet(bool quiet);                   // no bells at all (tests, headless runs)

}  // namespace host::dos

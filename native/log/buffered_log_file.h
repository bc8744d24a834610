// Buffered files of the transaction log: a DOS file opened deny-all for reading and writing,
// one buffer that serves either for writing or for reading, and a small positive integer handle
// that host code keeps and passes back.  The image file of the log (serialised arrays) lives in
// such a file; array_serialiser.h builds its format on top of these operations.
//
// This layer owns the buffer, the switch between writing and reading and the logical file
// position.  It does not know what the bytes mean, and it never raises errors: every operation
// on handle 0 or on a handle that names no open file returns its neutral value and does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::logio {

// Buffer size used when the opener names none; a buffer of n bytes holds n - 1 bytes of data.
inline constexpr int kDefaultBufferSize = 1024;
// Smallest usable buffer size: a buffer of 1 byte would hold no data at all.
inline constexpr int kMinBufferSize = 2;
// Largest buffer size: the size and the counts of the buffer header are 16-bit words, and the
// header takes 15 bytes of the 64 KiB block.
inline constexpr int kMaxBufferSize = 65535 - 15;

enum : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };  // whence of seek()

// Opens path for reading and writing with the deny-all sharing mode, creating an empty file
// when none exists (an existing file is never truncated).  A new file starts in writing mode at
// offset 0.  Returns a handle above 0, or 0 when the file can be neither opened nor created or
// when bufferSize lies outside [kMinBufferSize, kMaxBufferSize].
int open(std::string_view path, int bufferSize = kDefaultBufferSize);

// Writes the bytes at the logical position.  A full buffer goes to the file only when a further
// byte needs room or at flush().  Returns false on handle 0 / unknown handle or when the file
// took fewer bytes than offered; bytes that did not reach the file stay in the buffer.
bool write(int handle, std::string_view bytes);

// Writes the bytes waiting in the buffer and commits the file to disk.  Returns true when all
// waiting bytes were written; false in reading mode (the file is still committed) and for an
// unknown handle.
bool flush(int handle);

// Flushes, closes the DOS file and forgets the handle.  Handle 0 or an unknown handle: nothing.
void close(int handle);

// Moves the logical position and returns the new one; seek(h, 0, kFromCurrent) only reports the
// position.  Bytes waiting in the buffer are written out first (not committed to disk).  In
// reading mode the buffer is refilled from the new position, which clears the read-past-end
// flag.  Returns -1 when the DOS seek fails (the position is then unchanged) and 0 for an
// unknown handle.
int64_t seek(int handle, int64_t offset, int whence);

// Reads up to count bytes from the logical position into dst.  Returns the number read; fewer
// than count means the end of the file was reached, and eof() then reports true.
// REQUIRES: dst has room for count bytes.
uint32_t read(int handle, char* dst, uint32_t count);

// Reads one line of at most maximum bytes into dst and returns its length.  A line ends with
// CR LF, which is consumed and not stored; a longer line comes back in pieces of maximum bytes.
// A CR LF split by the maximum (the CR as the last byte allowed) still ends the line.
// REQUIRES: dst has room for maximum bytes.
uint32_t readLine(int handle, char* dst, uint32_t maximum);

// True when a read wanted bytes past the end of the file; false for an unknown handle.
bool eof(int handle);

// Writes out the buffer and cuts the file at offset; the next write continues there.
void truncate(int handle, int64_t offset);

// The DOS handle of the open file, or -1 for handle 0 or an unknown handle.
int dosHandle(int handle);

// Writes the bytes waiting in the buffer to the file without committing it to disk (a process
// that dies afterwards leaves them in the file; a machine that stops may not).  True when all
// of them were written or none were waiting; false for an unknown handle.
bool writeOut(int handle);

// Closes (flushing first) the buffered file that owns the given DOS handle.  Returns false when
// no open buffered file owns it.  Used by the exit clean-up, which knows DOS handles only.
bool closeByDosHandle(int dosHandle);

}  // namespace tw::logio

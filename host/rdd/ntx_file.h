// The NTX index file engine: one B-tree of (key bytes, record number) entries per .ntx file,
// in the page layout that other xBase runtimes read and write (1024-byte pages, offset tables,
// items with child pointers; see ntx_format.h).  It creates and bulk-builds index files, opens
// any writer's files and validates every page it reads, positions a cursor (seek, first, last,
// next, previous), inserts and deletes entries with splits and merges, and walks the whole tree
// for the checker.  Shared use follows the index semaphore and change counter of the format;
// a cursor move takes no semaphore while the counter is unchanged and no writer is at work
// (ntx_store.h says why that is safe).
//
// It owns nothing above the key bytes: key expressions, FOR conditions, deleted-record rules
// and work areas are the database driver's; it hands this engine finished keys and record
// numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host::rdd {

// Every failure of the engine: a malformed file, an I/O error, a lock that could not be had.
// The file name is the path as the caller gave it; the driver turns this into a host error
// by what failed (a read error, a write error, corruption ...).
class NtxError : public std::runtime_error {
 public:
  enum class Failure {
    Malformed,  // the file's contents contradict themselves (dosError() is 0)
    Open,       // the file cannot be opened
    Create,     // a new file cannot be created or put in place
    Read,       // a read failed
    Write,      // a write failed (the header's included)
    Lock,       // the index semaphore could not be had in time
  };
  NtxError(std::string file, std::string problem, int dosError = 0,
           Failure failure = Failure::Malformed);
  const std::string& file() const { return file_; }
  const std::string& problem() const { return problem_; }
  // The DOS error code of a failed file call (open, read, write, lock), 0 for a bad file.
  int dosError() const { return dosError_; }
  Failure failure() const { return failure_; }

 private:
  std::string file_;
  std::string problem_;
  int dosError_;
  Failure failure_;
};

// What an index is over; stored in the file header.
struct NtxDefinition {
  std::string keyExpr;       // key expression text, at most 255 bytes
  std::string forExpr;       // FOR condition text, at most 255 bytes; empty when none
  uint16_t keySize = 0;      // 1 ... 256 bytes
  uint16_t keyDecimals = 0;  // decimals of a numeric key expression
  bool unique = false;       // only the first record of each key gets an entry
  bool descending = false;   // the tree holds keys in descending byte order
};

// One entry of an index.
struct NtxEntry {
  std::string key;  // exactly keySize bytes
  uint32_t recno = 0;
  friend bool operator==(const NtxEntry&, const NtxEntry&) = default;
};

struct NtxOpenOptions {
  // Other processes may use the file at the same time: every operation takes the index
  // semaphore and trusts cached pages only while the header's change counter is unchanged.
  // When false the file is opened deny-all and pages are cached freely.
  bool shared = false;
  bool readOnly = false;
  // How long an operation retries when another process holds the index semaphore.
  uint32_t lockTimeoutMs = 5000;
};

// A new index is written under its name with this added, then put in place (NtxFile::create).
inline constexpr std::string_view kBuildSuffix = ".tmp";

// Called while a build writes its entries: keys written so far and the total.
using NtxProgress = std::function<void(uint64_t done, uint64_t total)>;

// Collects the keys of a new index before it is written.  Keys may come in any order (the
// driver adds them in record order); build() sorts them.  Keys shorter than the key size are
// padded with blanks, longer ones are cut: the expression decides the size, not this class.
class NtxBuilder {
 public:
  explicit NtxBuilder(NtxDefinition def);
  NtxBuilder(const NtxBuilder&) = delete;
  NtxBuilder& operator=(const NtxBuilder&) = delete;

  void add(std::string_view key, uint32_t recno);
  // Room for n entries, so that adding them moves nothing.
  void reserve(uint64_t n);
  uint64_t size() const { return recnos_.size(); }
  const NtxDefinition& definition() const { return def_; }

  // The entries in index order (unique indexes: the first record of each key only); consumed
  // by NtxFile::create().  Exposed for tests.
  std::vector<uint32_t> sortedOrder() const;
  std::string_view keyAt(uint32_t i) const;
  uint32_t recnoAt(uint32_t i) const { return recnos_[i]; }

 private:
  NtxDefinition def_;
  std::string keys_;              // keySize bytes per entry, in the order added
  std::vector<uint32_t> recnos_;  // parallel to keys_
};

// Result of a full walk of the tree.
struct NtxCheckReport {
  std::vector<NtxEntry> entries;      // every entry reached, in walk order
  std::vector<std::string> problems;  // empty when the file is sound
  uint32_t pages = 0;                 // tree pages reached, root included
  uint32_t freePages = 0;             // pages on the free list
  // Depths (root = 1) of the pages with a child pointer 0, where the tree bottoms out; equal
  // in trees this engine writes, not in every writer's.
  uint32_t minLeafDepth = 0;
  uint32_t maxLeafDepth = 0;
  bool ok() const { return problems.empty(); }
};

// An open index file with one cursor.  Not copyable; owns its DOS handle until destroyed.
//
// Cursor: after a successful move it stands on an entry (valid()).  Moving past the last entry
// leaves it at the end, before the first at the beginning; next() from the beginning and
// previous() from the end move onto the first and last entry.  When the entry under the cursor
// disappears (a remove() here, or another process's change in shared use), the cursor keeps
// its place between the neighbouring entries: valid() turns false at the next operation, and
// next()/previous() move to the entry after/before the place where it was.
//
// Every operation that reads or writes the file may throw NtxError.  After an NtxError the
// cursor is at the end and the object may still be used (or destroyed).
class NtxFile {
 public:
  NtxFile(const NtxFile&) = delete;
  NtxFile& operator=(const NtxFile&) = delete;
  ~NtxFile();

  // Writes a new index file at `path` (replacing any file there) from the builder's keys and
  // opens it with `options`.  `progress`, when set, is called after every `progressEvery`
  // keys written and once at the end.  The file is written beside `path` under the name
  // `path` + kBuildSuffix and then put in its place in one step, so that a kill leaves the old
  // index or the new one, never a part of either; on failure the partial file is removed and
  // the old index stays.  An index that any handle (another process's, or another work area's)
  // has open is not replaced: NtxError Failure::Create with DOS error 32, before any work.
  static std::unique_ptr<NtxFile> create(std::string_view path, const NtxBuilder& keys,
                                         const NtxOpenOptions& options = {},
                                         const NtxProgress& progress = nullptr,
                                         uint64_t progressEvery = 0);
  // Opens an existing index file and validates its header.
  static std::unique_ptr<NtxFile> open(std::string_view path, const NtxOpenOptions& options = {});

  // ---- what the index is ----
  const std::string& path() const { return path_; }
  int handle() const { return handle_; }  // the DOS handle (for direct page readers)
  bool shared() const { return options_.shared; }
  bool readOnly() const { return options_.readOnly; }
  const NtxDefinition& definition() const;
  uint16_t keySize() const { return definition().keySize; }
  uint16_t maxKeys() const;   // per page
  uint16_t halfPage() const;  // minimum fill of a non-root page

  // ---- cursor ----
  // Each returns true when the cursor stands on an entry afterwards.
  bool first();
  bool last();
  bool next();
  bool previous();
  // Moves to the first entry whose key, compared on the length of `key` only (a prefix; a key
  // longer than the key size is cut), does not sort before `key` in index order.  Returns true
  // when that entry's key starts with `key`; valid() tells whether any entry was found (a soft
  // seek stays there; an exact seek that failed is the driver's end of file).
  bool seek(std::string_view key);
  // Moves to the last entry whose key starts with `key` (compared as in seek()) and returns
  // true; when no key starts with it, does what seek() does and returns false.
  bool seekLast(std::string_view key);
  // Moves to the entry (key, recno) exactly.  False when there is none; the cursor then stands
  // where that entry would be (as after its removal).
  bool find(std::string_view key, uint32_t recno);
  // Re-reads what another process may have changed and re-finds the cursor's entry.
  bool refresh();

  bool valid() const;        // on an entry (as of the last operation)
  bool atEnd() const;        // moved past the last entry (or the index is empty)
  bool atBeginning() const;  // moved before the first entry
  // Key and record number of the entry under the cursor.  REQUIRES: valid().  The view stays
  // good until the next call that moves the cursor.
  std::string_view key() const;
  uint32_t recno() const;

  // ---- changes ----
  // Each change is written to the file before it returns (pages first, then the header); a
  // failed write, the header's included, throws NtxError Failure::Write with its DOS code.  An
  // I/O error in the middle of a change that spans several pages can leave the tree damaged;
  // check() finds that and a rebuild repairs it.  After any failure the next operation reads
  // the header and pages afresh.  On a read-only opening both throw.
  //
  // Adds (key, recno); key padded or cut to the key size.  False (no change) when the entry
  // exists already, or in a unique index when the key does: a later record with an existing
  // key gets no entry, and keeps none when the earlier record's key goes away.
  bool insert(std::string_view key, uint32_t recno);
  // Removes the entry (key, recno); false when there is none (e.g. a record without an entry
  // in a unique index).
  bool remove(std::string_view key, uint32_t recno);
  // remove(oldKey, recno) then insert(newKey, recno) as one operation: one semaphore hold and
  // one header update in shared use.  Returns what insert() returns.
  bool replace(std::string_view oldKey, std::string_view newKey, uint32_t recno);
  // Writes anything still buffered; afterwards the file on disk is current.
  void flush();

  // ---- whole index ----
  // Walks every page from the root, checking page offsets, counts, item offsets, loops, key
  // order (and distinct keys in a unique index) and the free list.  Problems are reported, not
  // thrown (except for an unreadable header or a lock that cannot be had).
  NtxCheckReport check();
  // Number of entries (walks the tree).
  uint64_t count();

  class Impl;  // internal

 private:
  NtxFile(std::string path, int handle, NtxOpenOptions options);

  std::string path_;
  int handle_ = -1;
  NtxOpenOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::rdd

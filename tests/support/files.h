// Test support for files: the reference tables and indexes written by another xBase runtime
// (kept in tests/data/xbase-runtime of the source tree), fresh folders under the system's
// temporary directory ($TMPDIR, default /tmp), and whole-file reads and writes.
// Header-only; tests/support holds no test of its own.
//
// A missing reference file or a folder that cannot be made throws std::runtime_error with the
// path: GoogleTest reports it as the test's failure and ends that test, so no test goes on
// with an empty table or a folder that does not exist.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace twtest {

// The folder of the reference files, inside the source tree.
inline std::string referenceDir() {
  return std::string(TW_SOURCE_DIR) + "/tests/data/xbase-runtime";
}

// The path of a reference file (for reading only: tests that open a file copy it first).
inline std::string referencePath(const std::string& name) {
  std::string p = referenceDir() + "/" + name;
  if (!std::filesystem::is_regular_file(p))
    throw std::runtime_error("reference file missing: " + p);
  return p;
}

// Copies reference files into `dir`, writable, and answers the path of the first copy.  Tests
// always work on copies: a file opened in place could be changed, or locked against another
// test process running at the same time.
inline std::string copyReference(const std::vector<std::string>& names, const std::string& dir) {
  namespace fs = std::filesystem;
  std::string first;
  for (const std::string& n : names) {
    fs::path to = fs::path(dir) / n;
    fs::copy_file(referencePath(n), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
    if (first.empty()) first = to.string();
  }
  return first;
}

// A new, empty folder named <prefix>.XXXXXX under the system's temporary directory.
inline std::string makeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder like " + tmpl);
  return tmpl;
}

// A temporary folder that is removed with everything in it when the object goes.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix = "twtest") : path_(makeTempDir(prefix)) {}
  ~ScopedTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace twtest

// DOS path names on Linux: backslashes become slashes, a drive letter is dropped, and each
// component that exists under another case is found case-insensitively.  A path that exists as
// written costs one stat(); only a miss reads directories.  The folders a miss resolved are
// remembered, so that the files of one folder written in another case ("/TMP/DATA/T1.DBF" for
// /tmp/data) cost a look into that folder only, not a scan of every folder above it.
#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/dos/dos.h"
#include "host/item/ascii.h"

namespace host::dos {
namespace {

bool isDriveLetter(char c) { return host::isAsciiLetter(c); }

// DOS names compare without regard to ASCII case; bytes above 127 compare exactly.
bool sameName(std::string_view a, std::string_view b) { return host::equalsIgnoringCase(a, b); }

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders as written -> as found.  An entry is used only while the folder it names still is
// one, and a folder that exists as written is never entered (the written name wins then).
class ResolvedFolders {
 public:
  std::string find(const std::string& written) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = folders_.find(written);
    if (it == folders_.end()) return {};
    if (isDirectory(it->second)) return it->second;
    folders_.erase(it);
    return {};
  }
  void remember(const std::string& written, const std::string& found) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (folders_.size() >= kLimit) folders_.clear();
    folders_[written] = found;
  }

 private:
  static constexpr size_t kLimit = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> folders_;
};

ResolvedFolders& resolvedFolders() {
  static ResolvedFolders folders;
  return folders;
}

// The entry of `dir` that equals `name` in any case; the smallest such when there are several
// (so the choice does not depend on directory order); empty when none.
std::string findInDirectory(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (sameName(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Walks the components, replacing each missing one by its match in another case.  Once a
// component exists in no case, the rest cannot exist either and are kept as written.
std::string resolveCase(const std::string& path) {
  std::string out = path[0] == '/' ? "/" : "";
  bool searching = true;
  for (std::string_view part : components(path)) {
    std::string dir = out;
    if (!out.empty() && out.back() != '/') out += '/';
    std::string candidate = out + std::string(part);
    if (searching && part != "." && part != ".." && !present(candidate)) {
      std::string match = findInDirectory(dir, part);
      if (match.empty()) {
        searching = false;
      } else {
        candidate = out + match;
      }
    }
    out = std::move(candidate);
  }
  if (path.size() > 1 && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

}  // namespace

std::string mapPath(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':' && isDriveLetter(dosPath[0])) {
    dosPath.remove_prefix(2);
  }
  std::string path(dosPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty()) return ".";  // "C:" alone: the current folder of the drive
  if (present(path)) return path;
  // The folder part as written: its case is looked up once and remembered.
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return resolveCase(path);
  std::string folder = path.substr(0, slash);
  if (present(folder)) return resolveCase(path);  // only the last name needs a look
  std::string found = resolvedFolders().find(folder);
  if (found.empty()) {
    found = resolveCase(folder);
    if (!isDirectory(found)) return resolveCase(path);
    resolvedFolders().remember(folder, found);
  }
  return resolveCase(found + path.substr(slash));
}

}  // namespace host::dos

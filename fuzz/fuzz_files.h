// Fuzz input as the files of one table: the bytes are split at the first two occurrences of
// "\n--\n" into a table (F.DBF), its memo (F.DBT) and an index (F.NTX); missing parts are left
// out.  The files are written to a folder of this process under the system's temporary
// directory, replacing the previous input's.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace twfuzz {

struct FuzzFiles {
  std::string table;  // path of F.DBF
  std::string memo;   // path of F.DBT, "" when the input has no memo part
  std::string index;  // path of F.NTX, "" when the input has no index part
};

inline FuzzFiles writeFuzzFiles(const uint8_t* data, size_t size) {
  constexpr std::string_view kSeparator = "\n--\n";
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("tw_fuzz_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  int n = 0;
  for (; n < 2; ++n) {
    size_t at = in.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts[n] = in.substr(0, at);
    in.remove_prefix(at + kSeparator.size());
  }
  parts[n] = in;
  const char* names[] = {"F.DBF", "F.DBT", "F.NTX"};
  FuzzFiles files;
  std::string* paths[] = {&files.table, &files.memo, &files.index};
  for (int i = 0; i < 3; ++i) {
    fs::path p = dir / names[i];
    std::error_code ec;
    fs::remove(p, ec);
    if (i > n) continue;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(parts[i].data(), std::streamsize(parts[i].size()));
    *paths[i] = p.string();
  }
  return files;
}

}  // namespace twfuzz

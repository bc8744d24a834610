// The session's run-time configuration: the defaults and the configuration file
// "tarnwick.cfg" (message `configure`, hidden).
//
// The file is looked for in the directory named by the environment variable TWKCONFIG, else in
// the current directory.  Lines are "KEY = VALUE"; blanks anywhere are dropped and case does
// not matter.  Reading stops at the end of the file or at the first empty line.
#include <algorithm>
#include <string>

#include "host/dos/dos.h"
#include "host/item/frame.h"
#include "native/keys/index_keys.h"
#include "native/log/line_reader.h"
#include "session/error_table.h"
#include "session/session_util.h"

namespace tw::session {
namespace {

constexpr std::string_view kConfigFileName = "tarnwick.cfg";
constexpr std::string_view kConfigDirVariable = "TWKCONFIG";
constexpr int kLineMaximum = 80;  // longest piece of a line read at once

constexpr int kDefaultTimeOut = 30;   // seconds of lock retries
constexpr int kDefaultEscalate = 16;  // record locks per table before a table lock
constexpr int kMaxEscalate = 1000;

constexpr std::string_view kYes = "YES";

// A switch of the file: key and the session variable it sets.
struct SwitchKey {
  std::string_view key;
  int var;
};
constexpr SwitchKey kSwitches[] = {
    {"ALWAYSCOMMIT", dbv::alwaysCommit},
    {"ERRORBLIP", dbv::errorBlip},
    {"IMPLICITTRANSACTIONS", dbv::lImplicit},
    {"AUTOALTER", dbv::autoAlter},
    {"OPENTABLES", dbv::onOpen},
    {"MULTIUSER", dbv::multiUser},
    {"RECYCLE", dbv::recycle},
    {"NEGATIVEINDEX", dbv::specialNeg},
};

void setDefaults() {
  setSv(dbv::nTimeOut, Item::integer(kDefaultTimeOut));
  setSv(dbv::nEscalate, Item::integer(kDefaultEscalate));
  setSv(dbv::alwaysCommit, Item::logical(true));
  setSv(dbv::errorBlip, Item::logical(true));
  setSv(dbv::lImplicit, Item::logical(false));
  setSv(dbv::autoAlter, Item::logical(false));
  setSv(dbv::onOpen, Item::logical(false));
  setSv(dbv::multiUser, Item::logical(true));
  setSv(dbv::recycle, Item::logical(true));
  setSv(dbv::specialNeg, Item::logical(false));
}

std::string configFilePath() {
  std::string dir = host::dos::getenv(kConfigDirVariable);
  return withBackslash(dir) + std::string(kConfigFileName);
}

std::string withoutBlanks(std::string_view line) {
  std::string out;
  for (char c : line)
    if (c != ' ') out += c;
  return out;
}

int32_t clampedEscalation(std::string_view value) {
  double n = numericValue(value).asDouble();
  return static_cast<int32_t>(std::min<double>(std::max<double>(n, 0), kMaxEscalate));
}

// Dispatches one line, already without blanks and in upper case.
void applyLine(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  std::string key = line.substr(0, eq);
  std::string value = line.substr(eq + 1);
  for (const SwitchKey& s : kSwitches) {
    if (key == s.key) {
      setSv(s.var, Item::logical(value == kYes));
      return;
    }
  }
  if (key == "TIMEOUT") {
    setSv(dbv::nTimeOut, numericValue(value));
  } else if (key == "LOCKESCALATE") {
    setSv(dbv::nEscalate, Item::integer(clampedEscalation(value)));
  } else if (key == "DATABASEPATH") {
    setSv(dbv::path, Item::text(withBackslash(value.empty() ? "\\" : value)));
  } else if (key == "LOGPATH") {
    setSv(dbv::logpath, Item::text(withBackslash(value.empty() ? "\\" : value)));
  } else if (key == "EXTRADBVS") {
    reportError(err::kArchaicOption, Item::text(key));
  } else {
    reportError(err::kUnknownOption, Item::text(key));
  }
}

void readConfigFile(int handle) {
  for (;;) {
    std::string line = logio::readLine(handle, kLineMaximum);
    if (line.empty()) return;  // end of file, or the empty line that ends the settings
    applyLine(upper(withoutBlanks(line)));
  }
}

// The configuration file open for reading; closed on every path out, also when an error
// handler leaves the reading with BREAK.
struct ConfigFile {
  explicit ConfigFile(const std::string& path)
      : handle(host::dos::open(path, host::dos::kAccessRead | host::dos::kShareDenyNone)) {}
  ~ConfigFile() {
    if (handle >= 0) host::dos::close(handle);
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  int handle;  // DOS handle, -1 when the file did not open
};

// configure: the defaults, then the file when it opens.  Returns the session.
void configure(host::Frame& f) {
  setDefaults();
  ConfigFile file(configFilePath());
  if (file.handle >= 0) readConfigFile(file.handle);
  keys::setNegativeKeys(svLogical(dbv::specialNeg));
  f.ret(f.receiver());
}

}  // namespace

TW_DB_MESSAGE("configure", configure, Access::Hidden);

}  // namespace tw::session

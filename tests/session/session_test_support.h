// Test support for the session: a fresh data folder per test (also the configuration folder
// through TWKCONFIG), an application error handler installed before `define` that records
// every error object it gets and answers as told, users rows written as twadmin writes them,
// stand-in table and rule objects for the registries, and children that run in the
// background for the multi-process tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/item/frame.h"
#include "host/rdd/work_areas.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "session/db.h"
#include "session/db_class.h"
#include "session/db_layout.h"
#include "session/users_table.h"

namespace twtest {

using host::Item;

// The session's variable at a position (also hidden ones).
inline Item dbVar(int pos) { return tw::access::var(tw::session::db(), pos); }
inline void setDbVar(int pos, const Item& v) { tw::access::setVar(tw::session::db(), pos, v); }

struct RecordedError {
  host::error::ErrorSpec spec;  // the values when the handler got it
  Item object;                  // the error object itself
  bool inProcessSeen = false;   // the session's inProcess when the handler got it
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Digits only: the session keeps paths in upper case, and the DOS layer matches them to
    // the folder case-insensitively, so two folders may not differ by case alone.
    static int serial = 0;
    dir_ = (std::filesystem::temp_directory_path() /
            ("twsess-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
               .string();
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ::setenv("TWKCONFIG", dir_.c_str(), 1);
    host::dos::setQuiet(true);
    savedBlock_ = host::error::setErrorBlock(Item::block([this](host::Args a) {
      RecordedError r;
      r.object = a.empty() ? Item() : a[0];
      r.spec = host::error::readError(r.object);
      r.inProcessSeen = dbVar(tw::dbv::inProcess).asLogical();
      errors.push_back(r);
      return answer;
    }));
  }

  void TearDown() override {
    tw::session::resetForTesting();
    host::rdd::closeAll();
    host::error::setErrorBlock(savedBlock_);
    ::unsetenv("TWKCONFIG");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The data folder as the session keeps directories.
  std::string dosDir() const { return dir_ + "\\"; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  void writeConfig(const std::string& text) const {
    std::ofstream(file("tarnwick.cfg"), std::ios::binary) << text;
  }

  tw::Db& define() { return db.define("demo", dosDir()); }

  // Subcodes of the Tarnwick errors the handler got, in order.
  std::vector<int> libraryCodes() const {
    std::vector<int> out;
    for (const RecordedError& e : errors)
      if (e.spec.subSystem == "Tarnwick") out.push_back(e.spec.subCode);
    return out;
  }

  tw::Db db;
  std::vector<RecordedError> errors;
  Item answer = Item::logical(false);  // what the application's handler answers
  std::string dir_;

 private:
  Item savedBlock_;
};

// Adds a users row to the users table in `dir` as twadmin does (the table must exist; the
// session's define creates it).  Uses its own work area and closes it again.
inline void addUserRow(const std::string& dosDir, const std::string& name,
                       const std::string& password, int level) {
  host::rdd::OpenOptions shared;
  ASSERT_TRUE(host::rdd::use(tw::users::filePath(dosDir, tw::users::kTableFile), "ADDUSER",
                             true, shared));
  host::rdd::WorkArea* a = host::rdd::area(host::rdd::aliasArea("ADDUSER"));
  ASSERT_TRUE(a->orderListAdd(tw::users::filePath(dosDir, tw::users::kIndexFile)));
  ASSERT_TRUE(a->append());
  a->putField(tw::users::kFieldName, Item::text(tw::users::scrambledName(name)));
  a->putField(tw::users::kFieldPassword, Item::text(tw::users::scrambledPassword(password)));
  a->putField(tw::users::kFieldLevel, Item::text(tw::users::scrambledLevel(level)));
  a->putField(tw::users::kFieldLogBase, Item::text(""));
  a->putField(tw::users::kFieldInTx, Item::logical(false));
  a->flush();
  host::rdd::closeArea(a->number());
}

// ---- stand-in schema objects -----------------------------------------------------------------

// Counts CLOSE messages received by stand-in tables.
inline int& closeCount() {
  static int n = 0;
  return n;
}

// A class with the table layout's 26 variables, CLOSE (status false) and OPEN (status true).
inline host::classkit::ClassHandle fakeTableClass() {
  static const host::classkit::ClassHandle h = [] {
    host::classkit::ClassBuilder b("FAKETABLE", host::classkit::objectClass());
    for (int i = 1; i <= tw::tbl::kVarCount; ++i) b.var("V" + std::to_string(i));
    b.method("CLOSE", [](host::Frame& f) {
      ++closeCount();
      tw::access::setLogical(f.receiver(), tw::tbl::status, false);
      f.ret(f.receiver());
    });
    b.method("OPEN", [](host::Frame& f) {
      tw::access::setLogical(f.receiver(), tw::tbl::status, true);
      f.retLogical(true);
    });
    return b.build();
  }();
  return h;
}

inline Item fakeTable(const std::string& fileName, const std::string& alias, int handles = 1,
                      bool open = true, const std::string& desc = "") {
  Item t = host::classkit::instantiate(fakeTableClass());
  tw::access::setText(t, tw::tbl::filename, fileName);
  tw::access::setText(t, tw::tbl::alias, alias);
  tw::access::setText(t, tw::tbl::desc, desc);
  tw::access::setInt(t, tw::tbl::handles, handles);
  tw::access::setLogical(t, tw::tbl::status, open);
  tw::access::setVar(t, tw::tbl::aRules, Item::array(0));
  tw::access::setVar(t, tw::tbl::aBackRules, Item::array(0));
  tw::access::setVar(t, tw::tbl::aColumns, Item::array(0));
  return t;
}

// A rule: only its parent table (OPRITAB) matters to the session.
inline Item fakeRule(const Item& parent, const Item& child) {
  static const host::classkit::ClassHandle h =
      host::classkit::ClassBuilder("FAKERULE", host::classkit::objectClass())
          .var("OPRITAB", host::classkit::Access::ReadOnly)
          .build();
  Item rule = host::classkit::instantiate(h);
  rule.put(1, parent);
  tw::access::var(parent, tw::tbl::aRules).append(rule);
  tw::access::var(child, tw::tbl::aBackRules).append(rule);
  return rule;
}

// A context as the session reads it: the context layout with a table, a handle and lRI.
inline Item fakeContext(const Item& table, int handle, bool ri = false) {
  Item c = Item::array(tw::ctx::kVarCount);
  c.put(tw::ctx::oTable, table);
  c.put(tw::ctx::handle, Item::integer(handle));
  c.put(tw::ctx::lRI, Item::logical(ri));
  return c;
}

// ---- background children -----------------------------------------------------------------

// A forked child that runs `body` and then waits to be killed; `body` answers a byte that the
// parent reads with ready() (a child that fails says so with its byte).
class BackgroundChild {
 public:
  // `afterReady`, when given, runs in the child once its byte is written.
  explicit BackgroundChild(const std::function<char()>& body,
                           const std::function<void()>& afterReady = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      char c = body();
      (void)!::write(fds[1], &c, 1);
      if (afterReady) afterReady();
      for (int i = 0; i < 600; ++i) ::usleep(100000);  // at most a minute, then give up
      ::_exit(0);
    }
    ::close(fds[1]);
    readFd_ = fds[0];
  }
  ~BackgroundChild() {
    kill();
    if (readFd_ >= 0) ::close(readFd_);
  }
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  // The child's byte, or 0 when it ended or did not answer within 20 seconds.
  char ready() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(readFd_, &set);
      timeval tv{0, 100000};
      if (::select(readFd_ + 1, &set, nullptr, nullptr, &tv) > 0) {
        char c = 0;
        return ::read(readFd_, &c, 1) == 1 ? c : 0;
      }
    }
    return 0;
  }
  // Kills the child (as a crash would end it) and waits for it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
};

}  // namespace twtest

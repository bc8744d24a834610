// Test support: runs a function in a forked child process and waits for it with a bound, so a
// multi-process test can neither hang nor run GoogleTest's teardown twice.  The child ends
// with _exit and the function's answer as its exit code.  Header-only; tests/support holds no
// test of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace twtest {

struct ChildResult {
  bool exited = false;  // ended by itself (not killed, not timed out)
  int code = -1;        // its exit code when it exited
  std::string out;      // what it wrote to standard output (when captured)
  std::string err;      // what it wrote to standard error (when captured)
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs fn in a child.  With captureDir set, the child's standard output and error go to files
// in that folder and come back in the result.  A child still running after timeoutSeconds is
// killed and reported as not exited.
inline ChildResult runInChild(const std::function<int()>& fn, int timeoutSeconds = 20,
                              const std::string& captureDir = {}) {
  std::string outPath = captureDir + "/child.out";
  std::string errPath = captureDir + "/child.err";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!captureDir.empty()) {
      int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, STDOUT_FILENO);
      ::dup2(e, STDERR_FILENO);
      ::close(o);
      ::close(e);
    }
    int code = fn();
    std::fflush(nullptr);
    ::_exit(code);
  }
  ChildResult r;
  if (pid < 0) return r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  if (!captureDir.empty()) {
    r.out = slurp(outPath);
    r.err = slurp(errPath);
  }
  return r;
}

}  // namespace twtest

// Test support for end-to-end runs in a real terminal: a tmux server of the test's own (its own
// socket, so that tests and developers never share one) with one session of a given size
// running a command; keys are sent and the pane's text captured as a person would see it.
// Header-only.  Tests skip themselves when tmux is not installed (hasTmux()).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace twtest {

// Runs a shell command and answers its standard output.
inline std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline bool hasTmux() { return !runCommand("command -v tmux").empty(); }

class Tmux {
 public:
  // The socket's name is `name`, the process id and a serial number: every server has a socket
  // of its own.  A server that was just killed may still be ending, and on its way out it
  // removes its socket file: a new server on the same name would lose its socket to it.
  Tmux(int cols, int rows, const std::string& command, const std::string& name = "twtest")
      : socket_(name + std::to_string(::getpid()) + "-" + std::to_string(nextSerial())) {
    runCommand(tmux() + " -f /dev/null new-session -d -s t -x " + std::to_string(cols) +
               " -y " + std::to_string(rows) + " \"" + command + "\" 2>&1");
  }
  ~Tmux() { runCommand(tmux() + " kill-server 2>/dev/null"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string capture() { return runCommand(tmux() + " capture-pane -p -t t 2>/dev/null"); }
  // Key names as tmux send-keys takes them ("Up C-PPage M-x Enter").
  void keys(const std::string& keyNames) { runCommand(tmux() + " send-keys -t t " + keyNames); }
  void literal(const std::string& text) {
    runCommand(tmux() + " send-keys -t t -l '" + text + "'");
  }
  void resize(int cols, int rows) {
    runCommand(tmux() + " resize-window -t t -x " + std::to_string(cols) + " -y " +
               std::to_string(rows));
  }
  bool alive() { return runCommand(tmux() + " has-session -t t 2>&1").empty(); }

  // Waits until the pane shows `text` (at most `seconds`); answers the last capture.  A pane
  // that never shows it fails the test.
  std::string waitFor(const std::string& text, double seconds = 10) {
    std::string screen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      screen = capture();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    ADD_FAILURE() << "the pane never showed \"" << text << "\"; it shows:\n" << screen;
    return screen;
  }
  // Waits until the session has ended (at most `seconds`); answers whether it has.
  bool waitForEnd(double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (alive() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !alive();
  }

 private:
  static int nextSerial() {
    static int serial = 0;
    return ++serial;
  }
  std::string tmux() const { return "LANG=C.UTF-8 tmux -u -L " + socket_; }
  std::string socket_;
};

}  // namespace twtest

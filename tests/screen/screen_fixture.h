// A test fixture with the screen reset and the headless back end installed, and helpers that
// read cells back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/screen/headless.h"
#include "host/screen/screen.h"

namespace screen_test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::screen::resetScreen();
    host::screen::setBackend(&backend);
  }
  void TearDown() override {
    host::screen::setBackend(nullptr);
    host::screen::resetScreen();
  }

  // The characters of a row from col, `length` cells.
  static std::string text(int row, int col, int length) {
    return host::screen::screenText(row, col, length);
  }
  static host::screen::Attr attr(int row, int col) { return host::screen::cellAt(row, col).attr; }
  static uint8_t ch(int row, int col) { return host::screen::cellAt(row, col).ch; }

  host::screen::HeadlessBackend backend;
};

}  // namespace screen_test

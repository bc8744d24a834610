// The host's key codes, as INKEY() answers them: the PC BIOS codes of the keys, Ctrl-letters
// 1-26 (so Ctrl-E is Up), Alt-letters 256 + scan code, function keys as negative numbers.
// Every part of the screen layer and every program above it names keys with these constants;
// the terminal back end maps terminal input to them (terminal_keys.h).
#pragma once

namespace host::screen::key {

enum : int {
  kNone = 0,  // no key (INKEY() with nothing waiting)

  kUp = 5, kDown = 24, kLeft = 19, kRight = 4,
  kHome = 1, kEnd = 6, kPgUp = 18, kPgDn = 3,
  kCtrlPgUp = 31, kCtrlPgDn = 30, kCtrlHome = 29, kCtrlEnd = 23,
  kCtrlLeft = 26, kCtrlRight = 2, kCtrlUp = 397, kCtrlDown = 401,
  kIns = 22, kDel = 7, kBackspace = 8, kCtrlBackspace = 127,
  kEnter = 13, kCtrlEnter = 10, kEsc = 27, kTab = 9, kShiftTab = 271, kSpace = 32,

  // Ctrl-letters that editors use by these names.
  kCtrlB = 2, kCtrlT = 20, kCtrlU = 21, kCtrlV = 22, kCtrlW = 23, kCtrlY = 25,

  kF1 = 28, kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7, kF9 = -8,
  kF10 = -9, kF11 = -40, kF12 = -41,
  // Shift-Fn = kShiftF1 - (n-1) for n = 1..10; Ctrl- and Alt- alike.
  kShiftF1 = -10, kCtrlF1 = -20, kAltF1 = -30,
  kShiftF11 = -42, kShiftF12 = -43, kCtrlF11 = -44, kCtrlF12 = -45, kAltF11 = -46,
  kAltF12 = -47,

  kAltA = 286, kAltB = 304, kAltC = 302, kAltD = 288, kAltE = 274, kAltF = 289, kAltG = 290,
  kAltH = 291, kAltI = 279, kAltJ = 292, kAltK = 293, kAltL = 294, kAltM = 306, kAltN = 305,
  kAltO = 280, kAltP = 281, kAltQ = 272, kAltR = 275, kAltS = 287, kAltT = 276, kAltU = 278,
  kAltV = 303, kAltW = 273, kAltX = 301, kAltY = 277, kAltZ = 300,
  kAlt1 = 376,  // Alt-1 ... Alt-9 are 376 ... 384
  kAlt0 = 385,
};

// F1 ... F12 by number (1-12); 0 for another number.
constexpr int functionKey(int n) {
  if (n == 1) return kF1;
  if (n >= 2 && n <= 10) return 1 - n;
  if (n == 11) return kF11;
  if (n == 12) return kF12;
  return kNone;
}

// The Alt-letter code of a letter (either case); 0 for anything else.
constexpr int altLetter(char c) {
  constexpr int kAltCodes[26] = {kAltA, kAltB, kAltC, kAltD, kAltE, kAltF, kAltG, kAltH, kAltI,
                                 kAltJ, kAltK, kAltL, kAltM, kAltN, kAltO, kAltP, kAltQ, kAltR,
                                 kAltS, kAltT, kAltU, kAltV, kAltW, kAltX, kAltY, kAltZ};
  if (c >= 'a' && c <= 'z') return kAltCodes[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltCodes[c - 'A'];
  return kNone;
}

// The Alt-digit code of '0' ... '9'; 0 for anything else.
constexpr int altDigit(char c) {
  if (c == '0') return kAlt0;
  if (c >= '1' && c <= '9') return kAlt1 + (c - '1');
  return kNone;
}

}  // namespace host::screen::key

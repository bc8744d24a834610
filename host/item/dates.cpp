/*
 * Converts between calendar dates, Julian day numbers and DTOS() text, and reads the local clock.
 * Both directions check the range 0100 to 2999, so anything outside it becomes day 0, the empty
 * date, which dtos() turns into blanks and dayOfWeek() into 0.
 */
#include "host/item/dates.h"

#include <cstdio>
#include <ctime>

namespace host {

namespace {
constexpr int32_t kFirstValid = 1757585;  // 1 Jan 0100
constexpr int32_t kLastValid = 2816787;   // 31 Dec 2999

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

int32_t julianFromYmd(int year, int month, int day) {
  // Checked before the arithmetic: 29 Feb 1900 gives 0, because 1900 divides by 100 but not by
  // 400.
  if (year < 100 || year > 2999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
    return 0;
  // Fliegel and Van Flandern's conversion for the Gregorian calendar.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  // For 1 Jan 2000: a = 1, y = 6799, m = 10, so 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 =
  // 2451545, which is kJulian2000.
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

bool ymdFromJulian(int32_t julian, int& year, int& month, int& day) {
  year = month = day = 0;
  // The empty date 0 falls below kFirstValid here.
  if (julian < kFirstValid || julian > kLastValid) return false;
  int a = julian + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int d = (4 * c + 3) / 1461;
  int e = c - 1461 * d / 4;
  int m = (5 * e + 2) / 153;
  day = e - (153 * m + 2) / 5 + 1;
  month = m + 3 - 12 * (m / 10);
  year = 100 * b + d - 4800 + m / 10;
  return true;
}

std::string dtos(int32_t julian) {
  int y, m, d;
  if (!ymdFromJulian(julian, y, m, d)) return std::string(8, ' ');
  char buf[9];
  buf[0] = static_cast<char>('0' + y / 1000);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = static_cast<char>('0' + m / 10);
  buf[5] = static_cast<char>('0' + m % 10);
  buf[6] = static_cast<char>('0' + d / 10);
  buf[7] = static_cast<char>('0' + d % 10);
  return std::string(buf, 8);
}

int32_t stod(std::string_view text) {
  if (text.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    // A blank or any other non-digit in the first eight bytes gives 0; any bytes after them are
    // ignored.
    if (text[i] < '0' || text[i] > '9') return 0;
    v[i] = text[i] - '0';
  }
  return julianFromYmd(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5],
                       v[6] * 10 + v[7]);
}

// For 2451545 (1 Jan 2000): 2451546 % 7 = 6, plus 1 gives 7, Saturday.
int dayOfWeek(int32_t julian) { return julian == 0 ? 0 : (julian + 1) % 7 + 1; }

int32_t today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  // Each field is cut to two digits, so the text fits the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100,
                tm.tm_sec % 100);
  return text;
}

}  // namespace host

// Dates as the host keeps them: Julian day numbers of the proleptic Gregorian calendar, 0 for
// the empty date.  Valid dates run from 01/01/0100 to 12/31/2999.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

inline constexpr int32_t kJulian2000 = 2451545;  // 1 Jan 2000

// Day number of a calendar date, 0 when the date is not valid.
int32_t julianFromYmd(int year, int month, int day);
// Calendar date of a day number; false (and zeros) for 0 or a number outside the valid range.
bool ymdFromJulian(int32_t julian, int& year, int& month, int& day);
// "YYYYMMDD", or 8 blanks for the empty date (DTOS()).
std::string dtos(int32_t julian);
// Day number of "YYYYMMDD"; 0 for blanks, "00000000" or anything that is not a valid date.
int32_t stod(std::string_view text);
// 1 = Sunday ... 7 = Saturday; 0 for the empty date.
int dayOfWeek(int32_t julian);
// Today's date (local time).
int32_t today();
// The time of day as "HH:MM:SS" (local time, TIME()).
std::string timeOfDay();

}  // namespace host

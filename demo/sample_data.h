// Preparing a demonstration data directory (`twadmin demo DIR`): the configuration file, the
// users table with the demonstration user, the tables of the demonstration's schema created by
// the library from TARNWICK and filled with sample rows, their indexes, and the shipped source
// texts that the program's viewers show.
//
// The sample rows are the same on every run (a fixed pseudo-random sequence): a few hundred
// customers, among them DANA QUILLAN (whom the delete trigger protects) with invoices and line
// items, invoices and a few thousand line items over them, parts, salesmen with comments, and the
// help texts of the three browse screens in "demoinfo".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace demo {

// The protected customer of the sample data.
inline constexpr std::string_view kQuillanLastName = "QUILLAN";
inline constexpr std::string_view kQuillanFirstName = "DANA";
inline constexpr int kQuillanId = 42;

// What a prepared directory holds.
struct SampleCounts {
  int customers = 0;
  int invoices = 0;
  int lineItems = 0;
  int parts = 0;
  int salesmen = 0;
  int helpTexts = 0;
};

// Prepares `dir` (made when missing) as a demonstration data directory.  Refuses, with *error
// set and nothing changed, when `dir` holds a users table or any table of the schema already.
// The library's session is defined, the demonstration user logged on and off again inside
// (the process can define no other database afterwards).  `progress` gets one line per step.
// Works in `dir` as the current directory and returns to the previous one.
bool prepareDataDirectory(const std::string& dir, SampleCounts* counts, std::string* error,
                          const std::function<void(std::string_view)>& progress = {});

// The configuration file written into a prepared directory (tarnwick.cfg).
std::string_view sampleConfiguration();

}  // namespace demo

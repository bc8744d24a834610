// The demonstration's database: the routine that declares it to the library.  The file
// datadict.cpp is also the text that the schema viewer shows (shipped as "datadict.prg").
#pragma once

namespace demo {

// TARNWICK: defines the database "sample" in the current directory with NTX indexes and
// declares the tables parts, customer, salesmen, invoice, lineitem and demoinfo with their
// columns, indexes, referential-integrity rules and the customer's delete trigger.  Called once,
// before anyone logs on.
void tarnwick();

// The six tables of TARNWICK with their columns, indexes, rules, trigger and domains, declared
// to the session as it stands (TARNWICK's second half, without `define`): tests of the library
// declare the demonstration's tables in their own database with it.
void declareTables();

}  // namespace demo

// Internal to the table class: the messages that work on the table's file and work area
// (creating, opening with retries, the structure check, the indexes, counting, closing,
// destroying).  table.cpp registers them; their contracts are in the comments of
// table_files.cpp.  Application code sends the messages instead.
#pragma once

#include <string>

#include "host/item/frame.h"
#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::schema::files {

void open(host::Frame& f);         // -> status
void netOpen(host::Frame& f);      // protected -> opened
void close(host::Frame& f);        // -> the table
void numrecs(host::Frame& f);      // -> live records
void isEmpty(host::Frame& f);      // -> no live record first in the current order
void lock(host::Frame& f);         // -> the session's lockTable answer
void unlock(host::Frame& f);       // -> the session's unlockTable answer
void create(host::Frame& f);       // protected -> the table
void testStruct(host::Frame& f);   // protected -> the file matches the definition
void openIndices(host::Frame& f);  // protected -> every index open and matching
void engage(host::Frame& f);       // -> the table
void destroy(host::Frame& f);      // -> the table file was erased

// For the table's other modules (restructuring): the table file's path (path + filename +
// ".DBF"), the DBCREATE structure of the definition (stored columns, then the record control
// field of a transact table), and whether a file open in `area` matches the definition.
std::string tableFilePath(const host::Item& table);
host::Item fileStructure(const host::Item& table);
bool structureMatches(const host::Item& table, host::rdd::WorkArea& area);

}  // namespace tw::schema::files

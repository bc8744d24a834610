// The logical position of a record in an NTX index, and the record at a position, found by
// reading the index file's pages directly (the driver itself only seeks and skips).  Positions
// count every key in key order from 1, live and deleted records alike.  The natives read the
// file on disk without locks and without the driver's page cache; they put the file position
// back where the driver left it.  The page layout is the driver's (host/rdd/ntx_format.h).
#pragma once

#include <cstdint>

namespace tw::ntx {

// Position (from 1) of record `recNo` in the index file behind DOS handle `handle`; 0 when the
// record has no key or the file cannot be read.
uint32_t positionOfRecord(int handle, uint32_t recNo);
// Record number at `position` (from 1); 0 when the position is out of range.
uint32_t recordAtPosition(int handle, uint32_t position);

}  // namespace tw::ntx

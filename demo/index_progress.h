// The window that shows how far the building of an index has come.  The index class calls it as
// its progress block (the demonstration's schema installs it): once with true when a build
// starts (with the table's file name and the index's alias), with nothing every few records of
// the table, and once with false when the build ends.
#pragma once

#include "host/item/item.h"

namespace demo {

// IDXPROGRES (state, part1, part2): true opens the window with "part1/part2" as its title;
// false closes it (putting back what it covered and the colour); any other state draws the bar
// to the share of the current work area's records read so far (the current record number over
// the record count), rounded to the bar's 33 cells, when that differs from what is drawn.
// Answers true in every case.
bool idxProgress(const host::Item& state, const host::Item& part1 = host::Item(),
                 const host::Item& part2 = host::Item());
// The number of bar cells drawn now (0 while no window is open).
int idxProgressCells();

}  // namespace demo

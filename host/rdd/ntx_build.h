// Writing a new NTX file in one pass from sorted keys.  Owns the shape of a freshly built tree:
// leaves and interior pages are filled to the maximum from left to right, each full page
// followed by the separator that goes one level up; when the last page of a level would stay
// below half full it shares the keys of its left neighbour evenly.  Every page is written once,
// children before their parent, so pages lie in the file in that order and the root comes last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"

namespace host::rdd::ntx {

// Keys per page of each level, leaves first, for n keys; the last level holds the root.
std::vector<std::vector<uint32_t>> buildShape(uint64_t n, uint16_t maxKeys, uint16_t halfPage);

// Writes header and tree for the builder's keys to the open DOS handle (an empty file).
// Throws NtxError naming `path`.
void writeNewIndex(int handle, const std::string& path, const NtxBuilder& keys,
                   const NtxProgress& progress, uint64_t progressEvery);

}  // namespace host::rdd::ntx

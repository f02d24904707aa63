// The memory pool table (AutoPools.xml): the game's small-block size classes as rows of a spreadsheet in
// XML, each one pool serving the request sizes from its first column to its second (both inclusive), with
// its elements per bunch and the bunches made at once. The first row names the columns.
//
// The table lies among the scripts a mod can replace, and its pools are made at start-up before anything
// else: a row that addresses no size class, makes an empty pool, or would take more than
// kQvMemoryPoolRowMostBytes at once is skipped with a logged line, and so is every row past
// kQvMemoryPoolTableMostBytes for the whole table.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
class XMLSSWorkbook;
}

// One row of the memory pool table: the request sizes it serves and the pool's growth.
struct MemoryPoolRange {
    std::int32_t fromSize = 0;
    std::int32_t toSize = 0;
    std::int32_t elementsPerBunch = 0;
    std::int32_t initialBunches = 0;
};

// The largest request size a pool of the table may serve (the engine's size-class table ends there).
inline constexpr std::int32_t kQvLargestPooledSize = 2048;
// What one row's pool and the whole table may take at start-up: the game's own table takes about 1 MB
// (bunches of about 32 KB, one each).
inline constexpr std::uint64_t kQvMemoryPoolRowMostBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kQvMemoryPoolTableMostBytes = std::uint64_t{64} << 20;

// The bytes a row's pool takes when it is made: its bunches, each element with its block header
// (UINT64_MAX when that passes 64 bits).
std::uint64_t MemoryPoolTable_StartBytes(const MemoryPoolRange& range);
// The rows of the workbook's current sheet that may be made (see above), in the table's order; name is
// the table's name for the log.
std::vector<MemoryPoolRange> MemoryPoolTable_Read(QV::XMLSSWorkbook& workbook, const char* name);

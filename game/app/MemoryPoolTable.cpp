/*
 * Turns spreadsheet rows of four integers into pool ranges, leaving out rows that are malformed,
 * out of range or too large. Each row passes through cell parsing, range checks and a size
 * estimate, in that order. A running total of the accepted rows carries the budget forward, so
 * table order decides which rows still fit.
 */
#include "game/app/MemoryPoolTable.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// A cell holding a decimal integer (blanks around it allowed); false for anything else.
bool ReadIntegerCell(const QV::XMLWString* text, std::int32_t* value) {
    if (!text) return false;
    std::string narrow;
    for (const char16_t c : *text) {
        // Refused before the narrowing cast, which would keep only the low byte: U+0131 would turn
        // into the digit 1.
        if (c > 0x7F) return false;
        narrow.push_back(static_cast<char>(c));
    }
    const char* start = narrow.c_str();
    char* end = nullptr;
    const long number = std::strtol(start, &end, 10);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    // Anything left after the number and its blanks refuses the cell, so "12 " gives 12 but "12.5"
    // fails.
    if (*end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
    *value = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

std::uint64_t MemoryPoolTable_StartBytes(const MemoryPoolRange& range) {
    const std::uint64_t element = static_cast<std::uint64_t>(std::clamp(range.toSize, 1, kQvLargestPooledSize)) + QV_MEM_HEADER_SIZE;
    // Zero initial bunches passes the reader's check but is counted here as one bunch.
    const std::uint64_t bunches = static_cast<std::uint64_t>(std::max(range.initialBunches, 1));
    const std::uint64_t elements = static_cast<std::uint64_t>(std::max(range.elementsPerBunch, 0));
    // Two 31-bit counts and a size multiply past 64 bits: such a row takes "everything".
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(element, elements, &bytes) || __builtin_mul_overflow(bytes, bunches, &bytes)) return UINT64_MAX;
    return bytes;
}

std::vector<MemoryPoolRange> MemoryPoolTable_Read(QV::XMLSSWorkbook& workbook, const char* name) {
    std::vector<MemoryPoolRange> ranges;
    std::uint64_t tableBytes = 0;
    workbook.Rewind();
    // The first row names the columns.
    while (workbook.NextRow(false)) {
        std::int32_t cells[4] = {};
        int read = 0;
        for (bool more = workbook.NextCell(true); more && read < 4; more = workbook.NextCell(false)) {
            const QV::XMLWString* text = nullptr;
            if (!workbook.GetCell(text) || !ReadIntegerCell(text, &cells[read])) break;
            ++read;
        }
        // A missing or non-integer cell among the first four ends the row early and drops it
        // without a log line; cells past the fourth are not read.
        if (read != 4) continue;
        // A row that would address size classes below 1 or name no pool is refused, not guessed at.
        const MemoryPoolRange range{cells[0], cells[1], cells[2], cells[3]};
        if (range.fromSize < 0 || range.toSize < 1 || range.fromSize > range.toSize || range.elementsPerBunch < 1 ||
            range.initialBunches < 0) {
            qv_Log("%s: row %d %d %d %d skipped (sizes, elements per bunch or bunches out of range)", name,
                   range.fromSize, range.toSize, range.elementsPerBunch, range.initialBunches);
            continue;
        }
        const std::uint64_t bytes = MemoryPoolTable_StartBytes(range);
        // The budget is compared by subtraction because adding a UINT64_MAX estimate to the total
        // would wrap. The total never exceeds the limit, so the difference cannot go below zero.
        // With 60 MiB taken, a 5 MiB row is skipped, yet a later 3 MiB row still fits.
        if (bytes > kQvMemoryPoolRowMostBytes || bytes > kQvMemoryPoolTableMostBytes - tableBytes) {
            qv_Log("%s: row %d %d %d %d skipped (its pool would take %llu bytes at start, the table %llu at most)", name,
                   range.fromSize, range.toSize, range.elementsPerBunch, range.initialBunches,
                   static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(kQvMemoryPoolTableMostBytes));
            continue;
        }
        tableBytes += bytes;
        ranges.push_back(range);
    }
    return ranges;
}

// qv_PointGraph: a small binary file of a graph of 3D points, each point with a list of indices (its
// neighbours or members), and two record tables that refer to them. The reader and writer copy the
// records field by field; what the fields stand for is the caller's.
//
// File (little-endian, no padding):
//   u32 format word (256; not checked when reading)
//   u32 first-record count A, u32 second-record count B, u32 point count C, u32 extra value
//   A first records: the tag as a 32-bit int (only its low byte is kept), four 32-bit ints
//   C index lists: u32 count, that many 32-bit ints
//   B second records: the tag as one byte, six 32-bit ints
//   C points: x, y, z as 32-bit floats
//
// A file that does not hold what its counts say is refused (null, last error 15, a log line naming it):
// the counts come from outside and are checked against the bytes left before anything is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

struct PointGraph {
    struct FirstRecord {
        std::int32_t values[4] = {};
        std::uint8_t tag = 0;
    };
    struct SecondRecord {
        std::int32_t values[6] = {};
        std::uint8_t tag = 0;
    };

    std::vector<qvV3> points;
    std::vector<std::vector<std::int32_t>> indexLists;  // one per point
    std::vector<FirstRecord> firstRecords;
    std::vector<SecondRecord> secondRecords;
    std::int32_t extraValue = 0;
};

}  // namespace QV

inline constexpr std::uint32_t kQvPointGraphFormat = 256;

// Null with last error 20 when the file cannot be opened, 15 when it is shorter than its counts.
std::unique_ptr<QV::PointGraph> qv_PointGraph_Read(const char* path);
// 0, or 20 when the file cannot be opened for writing.
int qv_PointGraph_Write(const QV::PointGraph& graph, const char* path);
// The index list of the point stored last among those within 0.0001 of the position on every axis; null
// with last error 57 when none is.
const std::vector<std::int32_t>* qv_PointGraph_FindPoint(const QV::PointGraph& graph, const qvV3& position);

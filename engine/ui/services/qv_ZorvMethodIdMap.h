// Method id maps: how animation data calls the methods of a part class by number. The numbers are the
// shared method ids of the opcode table (qv_MenuAnimOpcodes.h, 0 to 127); a class's map holds, for each
// id, the index of the first method in the class's method list whose name is the id's name, or -1.
//
// Threads: built once when the classes are registered; read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kQvMethodIdCount = 128;
using CZorvMethodIdMap = std::array<std::int32_t, kQvMethodIdCount>;

// Fills the map from the class's method names (count of them; a null name is skipped): every entry -1,
// then for each method in order and each id of the opcode table in order, a still-empty entry of the
// id whose name equals the method's (case-sensitive) takes the method's index.
void qv_Zorv_BuildMethodIdMap(CZorvMethodIdMap& map, const char* const* names, std::size_t count);

// The same over a method list of rows with a `name` member, ended by a row whose name is null.
template <class Row>
void qv_Zorv_BuildMethodIdMapFromRows(CZorvMethodIdMap& map, const Row* rows) {
    std::size_t count = 0;
    while (rows && rows[count].name) ++count;
    constexpr std::size_t kMaxRows = 512;
    const char* names[kMaxRows];
    if (count > kMaxRows) count = kMaxRows;
    for (std::size_t i = 0; i < count; ++i) names[i] = rows[i].name;
    qv_Zorv_BuildMethodIdMap(map, names, count);
}

// Triangle records of a model's render geometry: a 32-bit count, then per triangle its three 32-bit
// vertex indices, its 16-bit part and its 16-bit flags (16 bytes), little-endian.
//
// Reading is bounded by the cursor: a count that runs past the data, or a vertex index the geometry does
// not have, reads nothing and leaves the model as it was.
#pragma once

#include "engine/system/platform/qv_ByteCursor.h"

#include <cstdint>
#include <string>

namespace QV {
class Model;
}

inline constexpr std::size_t kQvTriangleRecordBytes = 16;

// Appends the records of the model's render triangles (a count of 0 without geometry).
void qv_Model_WriteTriangles(const QV::Model* model, std::string& out);
// Replaces the model's render triangles with the records at the cursor; false (nothing changed) for a
// model without geometry or records that do not fit.
bool qv_Model_ReadTriangles(QV::Model* model, QV::ByteCursor& cursor);

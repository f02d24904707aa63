// The skeleton and skin block of model files: a skinned model's bones (names, boxes, parent offsets,
// links, bind poses) and, per render vertex, the bones that move it and their weights.
//
// The block, little-endian, no alignment: u16 bone count B, u16 slots per vertex, u16 root bone; B
// zero-terminated names (a longer name keeps its first 32 characters); B records of 39 bytes (box
// minimum and maximum, parent offset, three link bytes: parent, first child, next sibling, 255 for
// none); B bind poses of 32 bytes (quaternion x, y, z, w, translation, four unused bytes); one 8-byte
// entry per render vertex (u16 influence count, two unused bytes, u32 first influence); u32 N, N u16
// bones, N float weights.
//
// Reading checks the block against its image and its own counts (bones, links, influences) before it is
// kept; nothing is allocated beyond what the image can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct qvFileHandle;

namespace QV {
class ByteCursor;
class Model;
struct ModelSkeleton;
}  // namespace QV

// The block at the cursor for vertexCount render vertices, with each bone's inverse bind matrix computed
// from its bind pose, and its bone names interned in the shared bone maps; the cursor ends past the
// block. Null when the block runs past the image or contradicts itself (the cursor is then anywhere).
std::unique_ptr<QV::ModelSkeleton> qv_Skeleton_ReadFromMemory(QV::ByteCursor& cursor, std::uint32_t vertexCount);
// Appends the block to bytes; the bytes appended: 6 + the names with their terminators + 71 x B + 8 x V
// + 4 + 6 x N. The influence lists are written whole; when the last vertex's first influence plus its
// count differs from their length, the mismatch is logged.
std::uint32_t qv_Skeleton_Write(const QV::ModelSkeleton& skeleton, std::vector<std::uint8_t>& bytes);
// The same, written to an open engine file; the bytes written (fewer when the file refused some).
std::uint32_t qv_Skeleton_WriteToFile(const QV::ModelSkeleton& skeleton, qvFileHandle* file);
// Reads a block from memory (for the model's render vertex count) as the model's skeleton, then
// refreshes its render data (blend bytes, vertex format, render buffers). False, with the model as it
// was, when the block is malformed.
bool qv_Model_SetSkinData(QV::Model* model, const std::uint8_t* data, std::size_t size);

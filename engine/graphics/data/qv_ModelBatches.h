// Render batches of a model: its source geometry (positions, faces with per-corner normals, texture
// coordinates, colours and one material) turned into render geometry: output vertices in which every
// distinct (source vertex, corner attributes) combination occurs once per batch, and one mesh part per
// batch of faces that share a material, with 16-bit indices, a box, a centre and a radius.
//
// Batches follow a sort key per material: the order in which materials first appear, or, when the model
// already has render geometry, the order of its previous parts (materials new to the model after them),
// so that a rebuild keeps the batch order. The keys live in the build, not in the shared materials, so
// two threads building models that share a material do not race on it.
//
// A batch holds at most 16,383 corners (its indices stay 16-bit); hidden faces (flag bit 0) and faces
// marked degenerate are left out of batches, face records and the face order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Material;
class Model;
struct ModelAppData;
struct ModelPart;
}  // namespace QV

inline constexpr std::uint32_t kQvBatchMaxCorners = 0x3FFF;
// Per-corner attributes closer than this share an output vertex.
inline constexpr float kQvBatchAttributeTolerance = 1e-4f;

// Clears what the previous build left on the source geometry: every source vertex's output vertices
// (group and count) and the list they point into.
void qv_Model_PrepareBuild(QV::ModelAppData& app);
// Fills a part from a batch: its material (one reference, the previous one released), its vertex range
// [first, end), its corners (three per face, relative to first), its box, and the centre and radius
// (the box's middle and the largest distance from it to a corner's position).
void qv_Model_SetBatch(QV::ModelPart& part, QV::Material* material, std::uint32_t first, std::uint32_t end,
                       std::vector<std::uint16_t> corners, const qvBox& box, const std::vector<qvV3>& positions);
// Builds the model's render geometry from its source geometry (replacing the previous one), the source
// faces' order in appData->derivedA, each source vertex's output vertices (derivedC, renderGroup,
// renderCount), and the GPU buffers. 0; 30 without source geometry.
int qv_Model_BuildBatches(QV::Model* model);
// Drops the render geometry's skin binding and, for skinned source geometry, binds its skin record to the
// current render vertices. 0.
int qv_Model_RebuildSkinData(QV::Model* model);
// The face indices ordered by their material's key (ascending, as signed 16-bit values), then by index.
void qv_Model_SortFaces(std::vector<std::uint32_t>& order, const std::vector<std::int16_t>& faceKeys);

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

namespace QV {
class Model;
struct ModelAppData;
}  // namespace QV

inline constexpr std::uint32_t kQvBatchMaxCorners = 0x3FFF;
// Per-corner attributes closer than this share an output vertex.
inline constexpr float kQvBatchAttributeTolerance = 1e-4f;

// Builds the model's render geometry from its source geometry (replacing the previous one), the source
// faces' order in appData->derivedA, each source vertex's output vertices (derivedC, renderGroup,
// renderCount), and the GPU buffers. 0; 30 without source geometry.
int qv_Model_BuildBatches(QV::Model* model);
// Drops the render geometry's skin binding and, for skinned source geometry, binds its skin record to the
// current render vertices. 0.
int qv_Model_RebuildSkinData(QV::Model* model);
// The face indices ordered by their material's key (ascending, as signed 16-bit values), then by index.
void qv_Model_SortFaces(std::vector<std::uint32_t>& order, const std::vector<std::int16_t>& faceKeys);
